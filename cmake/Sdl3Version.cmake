# The one SDL 3 version kestomat.exe is built with, and the check that stops a
# build given any other.
#
# Our changes to SDL (scripts/patches/sdl3-*.patch) were made and tried for
# SDL 3.2.10, and they rest on what SDL does in that version: the DirectInput
# change picks exclusive access only when SDL made a helper window, and SDL
# 3.2.10 without its video part makes none; from 3.2.18 on SDL makes a helper
# window of its own, so the same change would silently ask for exclusive
# access again. Another version is refused rather than built.
#
# Two places ask it, with the same message:
# - scripts/build-mingw-deps.sh, for Debian's source package (before it builds
#   anything): cmake -DSDL3_DEBIAN_VERSION=<version> -P cmake/Sdl3Version.cmake
#   Debian's version is "<upstream>[+ds]-<revision>": any revision of 3.2.10 is
#   taken (a revision, or a stable update such as -1+deb13u1, carries Debian's
#   fixes on the same upstream code, and Debian's archive keeps only a suite's
#   newest one), and so is Debian's repack of its tarball ("+ds", files left
#   out, none changed); a snapshot past it ("+git...") or before it ("~rc1") is
#   not 3.2.10.
# - the project's configure (kestomat_find_sdl3, src/platform/windows), for the
#   SDL that find_package finds, whoever built it.

set(KESTOMAT_SDL3_VERSION 3.2.10)

# Stops the configure (or the script) unless `found` is the version above.
# `where` says which SDL was looked at.
function(kestomat_check_sdl3_version found where)
  if(NOT found STREQUAL KESTOMAT_SDL3_VERSION)
    if(found STREQUAL "")
      set(found "an SDL that does not say its version")
    else()
      set(found "SDL ${found}")
    endif()
    message(FATAL_ERROR
      "kestomat is built with SDL ${KESTOMAT_SDL3_VERSION} and no other version: our changes to SDL "
      "(scripts/patches/sdl3-*.patch) were made and tried for that version, and other versions "
      "differ in what they rely on (from 3.2.18 on, SDL makes a helper window of its own). "
      "Found ${found} (${where}).")
  endif()
endfunction()

# The upstream version of a Debian version of SDL 3.2.10's kind, or the whole
# version when it is not of that kind: 1:3.2.10+ds-1 -> 3.2.10, 3.2.10-2 ->
# 3.2.10, 3.2.10+git20250101-1 -> 3.2.10+git20250101-1.
function(kestomat_sdl3_upstream_of debian_version out)
  if(debian_version MATCHES "^([0-9]+:)?([0-9]+\\.[0-9]+\\.[0-9]+)(\\+ds[0-9]*)?-[0-9A-Za-z.+~]+$")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${debian_version}" PARENT_SCOPE)
  endif()
endfunction()

# find_package(SDL3 CONFIG REQUIRED COMPONENTS SDL3-static), then the check on
# the version it found. A macro: the package's variables stay in the caller's scope.
macro(kestomat_find_sdl3)
  find_package(SDL3 CONFIG REQUIRED COMPONENTS SDL3-static)
  kestomat_check_sdl3_version("${SDL3_VERSION}" "${SDL3_CONFIG}")
endmacro()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED SDL3_DEBIAN_VERSION)
    message(FATAL_ERROR "usage: cmake -DSDL3_DEBIAN_VERSION=<Debian's version of libsdl3> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  kestomat_sdl3_upstream_of("${SDL3_DEBIAN_VERSION}" upstream)
  kestomat_check_sdl3_version("${upstream}" "Debian's source package libsdl3 ${SDL3_DEBIAN_VERSION}")
endif()
