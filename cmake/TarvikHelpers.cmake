# Small helpers shared by every folder.

# ccache keyed on paths relative to the source folder and not on the build folder, so that another
# clone of the tree (CI builds in a fresh one) finds what this one stored. Set here rather than in
# a ccache configuration file, which a new machine does not have.
find_program(TARVIK_CCACHE ccache)
set(TARVIK_COMPILER_LAUNCHER)
if(TARVIK_CCACHE)
  set(TARVIK_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${TARVIK_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${TARVIK_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARVIK_COMPILER_LAUNCHER})
endif()

# __FILE__ (in every test assertion) and the debug information name sources relative to the
# tree: the preprocessed text then holds no folder of this clone, so another clone hits the cache.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)

# Comes after CMake's -g on the command line, and the last level given holds.
if(NOT TARVIK_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# No hot/cold splitting of functions. GCC 12 at -O2 sometimes leaves a function's cold part
# empty and still writes an unwind entry of length zero for it, at the address where the next
# function's cold part begins; the lookup table then holds two entries for that address, and an
# exception unwinding through the real cold part finds the empty one and ends the program
# (abort, status 134) instead of reaching its handler. The test unwind_tables
# (tests/toolchain/check_unwind_tables.sh) looks for such entries in the program.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-fno-reorder-blocks-and-partition>)

# lld links the test programs in about a quarter of the default linker's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TARVIK_HAVE_LLD)
if(TARVIK_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

if(TARVIK_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TARVIK_UNITY_BATCH_SIZE})
endif()

# No -ffast-math anywhere: NaN and infinity must propagate through geometry code.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(TARVIK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# --- Compiling files on their own -------------------------------------------------------------
# A unity build compiles several sources as one translation unit, so a source that forgets an
# include still compiles when an earlier one in its batch brought it in; a header is never
# compiled alone at all. With TARVIK_CHECK_ALONE every source and header changed against a base
# commit is also compiled as its own translation unit (a header through a unit that includes
# it twice, or within its own source when that is compiled alone and includes it first),
# checked by the compiler's front end only (-fsyntax-only). The front end writes no
# object: cmake/SyntaxOnly.sh leaves an empty one, so that ninja, which reads the dependency file
# the front end still writes, compiles a unit again only when it or a header it includes
# changes; ccache keeps these results as it keeps objects.
# Compiling every file alone costs about as much as the unity build itself; the changed ones
# cost in proportion to the change.

# Sets TARVIK_ALONE_ALL (no base: check every file) and TARVIK_ALONE_FILES (absolute paths of
# the files changed against the base, uncommitted and untracked files included).
function(tarvik_find_changed_files)
  set(base "${TARVIK_CHECK_BASE}")
  find_package(Git QUIET)
  if(NOT GIT_FOUND OR NOT EXISTS ${CMAKE_SOURCE_DIR}/.git)
    set(TARVIK_ALONE_ALL ON PARENT_SCOPE)
    message(STATUS "Files compiled on their own: all (not a git checkout)")
    return()
  endif()
  macro(tarvik_git out)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE ${out} RESULT_VARIABLE rc ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
      set(${out} "")
    endif()
  endmacro()
  if(base STREQUAL "all")
    set(TARVIK_ALONE_ALL ON PARENT_SCOPE)
    message(STATUS "Files compiled on their own: all")
    return()
  endif()
  if(NOT base)
    foreach(ref main origin/main)
      tarvik_git(base merge-base HEAD ${ref})
      if(base)
        break()
      endif()
    endforeach()
    # On the main line itself: what its last commit (usually a merge) brought in.
    tarvik_git(head rev-parse HEAD)
    if(base STREQUAL head)
      tarvik_git(base rev-parse --verify -q HEAD~1)
    endif()
  endif()
  if(NOT base)
    set(TARVIK_ALONE_ALL ON PARENT_SCOPE)
    message(STATUS "Files compiled on their own: all (no base commit; set TARVIK_CHECK_BASE)")
    return()
  endif()
  tarvik_git(changed diff --name-only ${base})
  tarvik_git(untracked ls-files --others --exclude-standard)
  string(REPLACE "\n" ";" names "${changed}\n${untracked}")
  file(REAL_PATH ${CMAKE_SOURCE_DIR} root)
  set(files)
  set(paths)
  set(configuration_changed OFF)
  foreach(name IN LISTS names)
    if(name MATCHES "^(src|tests)/.*\\.(cpp|h)$" AND EXISTS ${CMAKE_SOURCE_DIR}/${name})
      list(APPEND files ${CMAKE_SOURCE_DIR}/${name})
    endif()
    if(name MATCHES "^((src/|bench/)?CMakeLists\\.txt|cmake/.*)$")
      set(configuration_changed ON)
    endif()
    if(name)
      string(APPEND paths "${root}/${name}\n")
    endif()
  endforeach()
  list(LENGTH files count)
  message(STATUS "Files compiled on their own: ${count} changed against ${base}")
  set(TARVIK_ALONE_ALL OFF PARENT_SCOPE)
  set(TARVIK_ALONE_FILES ${files} PARENT_SCOPE)
  string(REPLACE "\n" ";" every "${paths}")
  set(TARVIK_ALONE_CHANGED ${every} PARENT_SCOPE)
  # Every changed file, for the units checked only when they or what they include changed;
  # a change to the configuration of the build, the libraries or the benchmarks may change any
  # of them.
  set(TARVIK_ALONE_CHANGED_LIST "" PARENT_SCOPE)
  if(NOT configuration_changed)
    set(list ${CMAKE_BINARY_DIR}/alone/changed-files.txt)
    file(CONFIGURE OUTPUT ${list} CONTENT "${paths}")
    set(TARVIK_ALONE_CHANGED_LIST ${list} PARENT_SCOPE)
  endif()
endfunction()

if(TARVIK_CHECK_ALONE)
  tarvik_find_changed_files()
endif()

# Sets <out> to a regular expression that matches <text> and nothing else.
function(tarvik_regex_quote out text)
  foreach(char \\ . + * ? ^ $ | "(" ")" "[" "]")
    string(REPLACE "${char}" "\\${char}" text "${text}")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tarvik_check_alone(<target> SOURCES <file>... HEADERS <file>... INCLUDE_ROOT <dir>
#                    [DEPS <lib>...] [INCLUDES <dir>...] [DEFINITIONS <def>...])
# An object library <target>_alone that compiles the changed SOURCES and HEADERS of <target>
# one by one, with <target>'s dependencies; headers are named relative to INCLUDE_ROOT.
function(tarvik_check_alone target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;HEADERS;DEPS;INCLUDES;DEFINITIONS" ${ARGN})
  if(NOT TARVIK_CHECK_ALONE)
    return()
  endif()
  set(units)
  foreach(file IN LISTS ARG_SOURCES ARG_HEADERS)
    if(NOT TARVIK_ALONE_ALL AND NOT file IN_LIST TARVIK_ALONE_FILES)
      continue()
    endif()
    if(file MATCHES "\\.h$")
      # A header that its own source, checked too, includes first is compiled alone within that
      # source; #pragma once makes the second inclusion harmless.
      string(REGEX REPLACE "\\.h$" ".cpp" source ${file})
      if(source IN_LIST ARG_SOURCES AND (TARVIK_ALONE_ALL OR source IN_LIST TARVIK_ALONE_FILES))
        file(STRINGS ${source} first REGEX "^#include " LIMIT_COUNT 1)
        file(STRINGS ${file} once REGEX "^#pragma once" LIMIT_COUNT 1)
        get_filename_component(name ${file} NAME)
        tarvik_regex_quote(name ${name})
        if(once AND first MATCHES "[\"/]${name}\"")
          continue()
        endif()
      endif()
      file(RELATIVE_PATH rel ${ARG_INCLUDE_ROOT} ${file})
      set(unit ${CMAKE_BINARY_DIR}/alone/${target}/${rel}.cpp)
      # Twice: the second inclusion must be harmless too.
      file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${rel}\"\n#include \"${rel}\"\n")
      list(APPEND units ${unit})
    else()
      list(APPEND units ${file})
    endif()
  endforeach()
  if(NOT units)
    return()
  endif()
  if(NOT TARVIK_ALONE_ALL OR TARVIK_CHECK_ALONE_WITH_CLANG)
    tarvik_clang_check(${units})
  endif()
  add_library(${target}_alone OBJECT ${units})
  set_target_properties(${target}_alone PROPERTIES UNITY_BUILD OFF)
  # Then scripts/clang-check is the one pass over these units; the target still gives it their
  # commands, and builds when named.
  if(TARVIK_CHECK_ALONE_WITH_CLANG)
    set_target_properties(${target}_alone PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  target_include_directories(${target}_alone PRIVATE ${CMAKE_SOURCE_DIR}/src ${ARG_INCLUDES})
  target_link_libraries(${target}_alone PRIVATE ${ARG_DEPS})
  target_compile_definitions(${target}_alone PRIVATE ${ARG_DEFINITIONS})
  tarvik_syntax_only(${target}_alone)
endfunction()

# --- The clang check -----------------------------------------------------------------------------
# The build compiles with GCC, the fuzzing build (scripts/fuzz) with clang, which refuses some
# constructs GCC takes. Building every fuzz target with clang costs half an hour of CPU from
# cold, so scripts/clang-check runs only clang's front end, over the compile commands of a few
# units: the fuzz targets' own sources and the files compiled on their own because they changed
# (not when every file is: that would double the cost of a check that already takes hours;
# with TARVIK_CHECK_ALONE_WITH_CLANG this check is the only one that compiles them alone, so it
# takes every one). An unchanged file passed the check when it last changed. tarvik_clang_check(<file>...) adds
# units to the list that <build>/clang-check.txt holds once the configuration is done.
function(tarvik_clang_check)
  set_property(GLOBAL APPEND PROPERTY TARVIK_CLANG_CHECK_UNITS ${ARGN})
endfunction()

# Beside the list, clang-check-changed.txt names every file changed since the base when the
# configuration of the build did not change: a unit that includes none of them is skipped.
function(tarvik_write_clang_check_list)
  get_property(units GLOBAL PROPERTY TARVIK_CLANG_CHECK_UNITS)
  list(REMOVE_DUPLICATES units)
  list(JOIN units "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/clang-check.txt CONTENT "${text}\n")
  set(changed ${CMAKE_BINARY_DIR}/clang-check-changed.txt)
  if(TARVIK_CHECK_ALONE AND NOT TARVIK_ALONE_ALL AND TARVIK_ALONE_CHANGED_LIST)
    configure_file(${TARVIK_ALONE_CHANGED_LIST} ${changed} COPYONLY)
  else()
    file(REMOVE ${changed})
  endif()
endfunction()

# tarvik_syntax_only(<target> [IF_CHANGED])
# The units of an object library <target> are checked by the front end only, with the warnings
# of the build, never through a precompiled header (which would bring in what a file forgets to
# include). IF_CHANGED: a unit is checked only when it or a header it includes changed against
# the base commit (every unit without one).
function(tarvik_syntax_only target)
  cmake_parse_arguments(ARG "IF_CHANGED" "" "" ${ARGN})
  tarvik_warnings(${target})
  target_compile_options(${target} PRIVATE -fsyntax-only)
  set(launcher ${CMAKE_SOURCE_DIR}/cmake/SyntaxOnly.sh)
  if(ARG_IF_CHANGED AND NOT TARVIK_ALONE_ALL AND TARVIK_ALONE_CHANGED_LIST)
    list(APPEND launcher --if-changed ${TARVIK_ALONE_CHANGED_LIST})
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON
    CXX_COMPILER_LAUNCHER "${launcher};${TARVIK_COMPILER_LAUNCHER}")
endfunction()

# tarvik_leave_out_programs([CHECK_ALONE])
# The programs of the current folder (benchmarks, fuzz targets) and the libraries only they use
# are left out of the default target: they build when named (cmake --build build --target
# bench_polybool). With CHECK_ALONE and TARVIK_CHECK_ALONE every source of the programs is still
# compiled on its own when it or a header it includes changed: no other unit of the build
# compiles them, and a change to a library header can break them.
function(tarvik_leave_out_programs)
  cmake_parse_arguments(ARG "CHECK_ALONE" "" "" ${ARGN})
  tarvik_regex_quote(source ${CMAKE_SOURCE_DIR})
  tarvik_regex_quote(binary ${CMAKE_BINARY_DIR})
  set(tree "^(${source}|${binary})/")
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    if(NOT type STREQUAL "EXECUTABLE" OR NOT ARG_CHECK_ALONE OR NOT TARVIK_CHECK_ALONE)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    if(NOT sources)
      continue()
    endif()
    foreach(source IN LISTS sources)
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      file(REAL_PATH ${source} real)
      if(NOT TARVIK_ALONE_ALL AND real IN_LIST TARVIK_ALONE_CHANGED)
        tarvik_clang_check(${source})
      endif()
    endforeach()
    add_library(${target}_alone OBJECT ${sources})
    # What the program links brings its folders, definitions and options as for the program;
    # the program's own folders outside the tree are system folders, as for the program.
    foreach(property LINK_LIBRARIES INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
      get_target_property(${property} ${target} ${property})
      if(NOT ${property})
        set(${property})
      endif()
    endforeach()
    set(SYSTEM_DIRECTORIES ${INCLUDE_DIRECTORIES})
    list(FILTER INCLUDE_DIRECTORIES INCLUDE REGEX "${tree}")
    list(FILTER SYSTEM_DIRECTORIES EXCLUDE REGEX "${tree}")
    target_link_libraries(${target}_alone PRIVATE ${LINK_LIBRARIES})
    target_include_directories(${target}_alone PRIVATE ${INCLUDE_DIRECTORIES})
    target_include_directories(${target}_alone SYSTEM PRIVATE ${SYSTEM_DIRECTORIES})
    target_compile_definitions(${target}_alone PRIVATE ${COMPILE_DEFINITIONS})
    target_compile_options(${target}_alone PRIVATE ${COMPILE_OPTIONS})
    tarvik_syntax_only(${target}_alone IF_CHANGED)
  endforeach()
endfunction()

# tarvik_library(<name> DIRS <dir>... [DEPS <lib>...])
# Every .cpp under the listed folders (not recursing into sub-folders that own a CMakeLists)
# belongs to the library.
function(tarvik_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  set(headers)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND headers ${found})
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// placeholder: the library has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  tarvik_warnings(${name})
  tarvik_check_alone(${name} SOURCES ${sources} HEADERS ${headers}
                     INCLUDE_ROOT ${CMAKE_SOURCE_DIR}/src DEPS ${ARG_DEPS})
endfunction()

# tarvik_test(<folder> [GUI] [DEPS <lib>...]): one GoogleTest executable for tests/<folder>,
# linked with the shared test support (tests/support); GUI adds the offscreen application and
# the window helpers.
function(tarvik_test folder)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  string(REPLACE "/" "_" exe "test_${folder}")
  set(deps ${ARG_DEPS} tarvik_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_GUI)
    list(PREPEND deps tarvik_test_offscreen)
  endif()
  # Folders as calls into the support library (tests/support/TreePaths.h), not as text: the
  # compile commands then name no folder of this clone, and another clone hits the cache.
  set(definitions "TARVIK_FIXTURES=TarvikFixturesFolder()" "TARVIK_BUILD_DIR=TarvikBuildFolder()")
  set(tree_paths -include ${CMAKE_CURRENT_SOURCE_DIR}/support/TreePaths.h)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${deps})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE ${definitions})
  target_compile_options(${exe} PRIVATE ${tree_paths})
  tarvik_warnings(${exe})
  tarvik_check_alone(${exe} SOURCES ${sources} HEADERS ${headers}
                     INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} DEPS ${deps}
                     INCLUDES ${CMAKE_CURRENT_SOURCE_DIR} DEFINITIONS ${definitions})
  if(TARGET ${exe}_alone)
    target_compile_options(${exe}_alone PRIVATE ${tree_paths})
  endif()
  add_test(NAME ${exe} COMMAND ${exe})
  set_tests_properties(${exe} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    TIMEOUT 900)
endfunction()

# A test under the sanitizers runs about three times as long as in an optimised build: the
# time limits of the tests of the current folder are scaled so (deferred to the folder's end,
# where every test is defined).
function(tarvik_scale_test_timeouts)
  if(NOT TARVIK_SANITIZE)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(limit)
      math(EXPR limit "${limit} * 3")
      set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
    endif()
  endforeach()
endfunction()

# tarvik_bench(<name> SOURCES <file>... [DEPS <lib>...])
function(tarvik_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  tarvik_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TARVIK_BENCHMARKS ${name})
endfunction()
