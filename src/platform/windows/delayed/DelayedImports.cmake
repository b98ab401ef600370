# SDL, linked statically for the game controllers, imports ole32.dll (its
# controllers' thread joins a COM apartment, and it makes DirectInput objects
# through COM) and shell32.dll (a user folder the launcher never asks for).
# Imported as usual, both libraries and those they bring (combase, rpcrt4,
# shlwapi, shcore) would be loaded and started at every start of the launcher,
# before its first picture, for nothing the title needs (under Wine 8 the
# multimedia timer's winmm brings ole32 anyway; shell32 and what it brings no
# longer come). Their imports are
# delayed instead: each library is loaded at SDL's first call into it, on the
# controllers' thread, well after the title shows (and, as every library the
# launcher loads, from the system folder alone: the search is limited before
# anything else runs). The launcher's own code loads both at run time where it
# needs them (Processes.cpp).
#
# kestomat_delay_imports(<target>) puts delay-import libraries made from the
# .def files beside this file, and mingw-w64's delay-load helper, ahead of the
# usual imports of SDL's target. tests/exe/check_imports.py checks that
# neither library is in the exe's load-time imports: a new function SDL
# imports from either, missing from its .def file, would bring its library back.

set(_kestomat_delayed_dir ${CMAKE_CURRENT_LIST_DIR})

function(kestomat_delay_imports sdl_target)
  if(NOT MINGW)
    return()
  endif()
  find_program(KESTOMAT_DLLTOOL NAMES ${CMAKE_CXX_COMPILER_TARGET}-dlltool x86_64-w64-mingw32-dlltool dlltool
               REQUIRED)
  set(out ${CMAKE_BINARY_DIR}/delayed-imports)
  file(MAKE_DIRECTORY ${out})
  set(libraries)
  foreach(dll IN ITEMS ole32 shell32)
    set(def ${_kestomat_delayed_dir}/${dll}.def)
    set(lib ${out}/lib${dll}_delayed.a)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    execute_process(
      COMMAND ${KESTOMAT_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${lib}
      RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dlltool could not make the delay-import library for ${dll}.dll")
    endif()
    list(APPEND libraries ${lib})
  endforeach()
  get_target_property(usual ${sdl_target} INTERFACE_LINK_LIBRARIES)
  set_target_properties(${sdl_target} PROPERTIES
    INTERFACE_LINK_LIBRARIES "${libraries};delayimp;${usual}")
endfunction()
