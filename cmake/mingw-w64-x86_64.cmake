# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model).
#
#   cmake -S . -B build/windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=$PWD/build/mingw-deps
#
# Everything is linked statically, so an exe imports only system DLLs.
# Libraries are searched for only in the mingw-w64 sysroot and in the
# CMAKE_PREFIX_PATH folders (scripts/build-mingw-deps.sh fills build/mingw-deps),
# never among the host's own libraries.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kestomat_triplet x86_64-w64-mingw32)
set(_kestomat_sysroot /usr/${_kestomat_triplet})

set(CMAKE_C_COMPILER   ${_kestomat_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kestomat_triplet}-g++-posix)
set(CMAKE_RC_COMPILER  ${_kestomat_triplet}-windres)

# Where find_package/find_library/find_path look: the sysroot plus every
# CMAKE_PREFIX_PATH entry given on the command line, in a preset or in the
# environment (a root is searched as it is, not re-rooted twice). A host
# library is never found, even when the prefix is missing.
# Programs (nasm, awk, ...) come from the host.
set(CMAKE_FIND_ROOT_PATH ${_kestomat_sysroot})
foreach(_kestomat_prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_kestomat_prefix}")
endforeach()
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" _kestomat_env_prefixes "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${_kestomat_env_prefixes})
endif()
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libz-mingw-w64-dev ships both libz.a and the import library libz.dll.a;
# FindZLIB would take the import library first (CMake's mingw platform file
# lists ".dll.a" before ".a").  This makes it take libz.a, for the project
# and for libpng's own build alike.
set(ZLIB_USE_STATIC_LIBS ON)

# Fully static: libgcc, libstdc++ and winpthread are linked into the binary.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
