# What makes kestomat.exe a release: its version information, a build that
# gives the same bytes in any folder at any time, and the zip players download.
#
# The version is the one in project() of the top-level CMakeLists.txt. The
# time written into the exe and the zip is SOURCE_DATE_EPOCH when it is set,
# otherwise the time of the last commit.

# The copyright line, from LICENSE, so the exe's LegalCopyright and the
# licence can never disagree.
file(STRINGS "${CMAKE_SOURCE_DIR}/LICENSE" KESTOMAT_COPYRIGHT LIMIT_COUNT 1
     REGEX "^Copyright ")
if(NOT KESTOMAT_COPYRIGHT)
  message(FATAL_ERROR "LICENSE has no line starting with \"Copyright \"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/LICENSE")

# --- the time stamp -----------------------------------------------------------

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KESTOMAT_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  set(KESTOMAT_SOURCE_DATE_EPOCH "")
  if(GIT_FOUND)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE KESTOMAT_SOURCE_DATE_EPOCH
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    # A new commit, checkout or reset moves HEAD and writes its reflog; either
    # makes the next build configure again and take the new time.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute
              --git-path HEAD --git-path logs/HEAD
      WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
      OUTPUT_VARIABLE _kestomat_git_files
      OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
    string(REPLACE "\n" ";" _kestomat_git_files "${_kestomat_git_files}")
    foreach(_kestomat_git_file IN LISTS _kestomat_git_files)
      if(EXISTS "${_kestomat_git_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_kestomat_git_file}")
      endif()
    endforeach()
  endif()
endif()
if(NOT KESTOMAT_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "Neither SOURCE_DATE_EPOCH nor the last commit's time is known: "
                  "kestomat.exe and the zip get the time 1980-01-01 and are reproducible only with it.")
  set(KESTOMAT_SOURCE_DATE_EPOCH 315532800)
endif()

if(WIN32)
  # No build folder in the binary: __FILE__ and any debug information name
  # files relative to the source and build folders.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
endif()

# kestomat_release_exe(<target>): version information, the commit's time as
# the link time stamp, and a link map (what the link took from which library,
# read by the check of THIRD-PARTY-NOTICES.txt).
function(kestomat_release_exe target)
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_bin ${target} BINARY_DIR)
  set(KESTOMAT_VERSION_COMMA "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  file(CONFIGURE OUTPUT "${_bin}/kestomat_version.h" CONTENT [[
/* Made by cmake/Release.cmake from the project's version and LICENSE. */
#define KESTOMAT_VERSION_NUMBERS @KESTOMAT_VERSION_COMMA@
#define KESTOMAT_VERSION_TEXT "@PROJECT_VERSION@"
#define KESTOMAT_COPYRIGHT_TEXT "@KESTOMAT_COPYRIGHT@"
#define KESTOMAT_MANIFEST_FILE "kestomat-versioned.manifest"
]] @ONLY)
  # The manifest's own assembly version follows the project's too.
  file(READ "${_dir}/kestomat.manifest" _manifest)
  string(REGEX REPLACE "(name=\"Kestomat\\.Launcher\" version=\")[0-9.]+\""
         "\\1${PROJECT_VERSION}.0\"" _versioned "${_manifest}")
  if(_versioned STREQUAL _manifest AND NOT _manifest MATCHES "version=\"${PROJECT_VERSION}\\.0\"")
    message(FATAL_ERROR "${_dir}/kestomat.manifest: no assemblyIdentity Kestomat.Launcher with a version")
  endif()
  file(CONFIGURE OUTPUT "${_bin}/kestomat-versioned.manifest" CONTENT "${_versioned}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_dir}/kestomat.manifest")

  target_include_directories(${target} PRIVATE "${_bin}")
  set_property(SOURCE "${_dir}/kestomat.rc" DIRECTORY "${_dir}" APPEND PROPERTY
    OBJECT_DEPENDS "${_bin}/kestomat_version.h" "${_bin}/kestomat-versioned.manifest")

  if(MINGW)
    # GNU ld writes SOURCE_DATE_EPOCH as the PE header's time stamp.
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
      "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${KESTOMAT_SOURCE_DATE_EPOCH}")
    target_link_options(${target} PRIVATE "-Wl,-Map=${_bin}/${target}.map")
  endif()
endfunction()

# kestomat_release_zip(<exe target>): build/dist/kestomat-<version>-win64.zip
# and its .sha256, made whenever the exe or a file in it changes.
function(kestomat_release_zip target)
  # Debian's python3, as the tests use: the zlib it carries makes the deflated
  # bytes, so one interpreter for every build.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3)
  endif()
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT Python3_Interpreter_FOUND)
    message(STATUS "No Python 3: the release zip is not made")
    return()
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_arch win64)
  else()
    set(_arch win32)
  endif()
  set(_zip "${KESTOMAT_DIST_DIR}/kestomat-${PROJECT_VERSION}-${_arch}.zip")
  set(_script "${CMAKE_SOURCE_DIR}/packaging/make_zip.py")
  set(_files
    "Kestomat/kestomat.exe=$<TARGET_FILE:${target}>"
    "Kestomat/cbm.ttf=${CMAKE_SOURCE_DIR}/assets/cbm.ttf"
    "Kestomat/LICENSE.txt=${CMAKE_SOURCE_DIR}/LICENSE"
    "Kestomat/THIRD-PARTY-NOTICES.txt=${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt"
    "Kestomat/README.txt=${CMAKE_SOURCE_DIR}/packaging/README.txt")
  add_custom_command(
    OUTPUT "${_zip}" "${_zip}.sha256"
    COMMAND "${Python3_EXECUTABLE}" "${_script}"
            --output "${_zip}" --time "${KESTOMAT_SOURCE_DATE_EPOCH}"
            --text-suffix .txt ${_files}
    DEPENDS ${target} "${_script}"
            "${CMAKE_SOURCE_DIR}/assets/cbm.ttf" "${CMAKE_SOURCE_DIR}/LICENSE"
            "${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt" "${CMAKE_SOURCE_DIR}/packaging/README.txt"
    COMMENT "Packing ${_zip}"
    VERBATIM)
  add_custom_target(release_zip ALL DEPENDS "${_zip}" "${_zip}.sha256")
endfunction()
