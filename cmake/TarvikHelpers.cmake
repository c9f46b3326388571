# Small helpers shared by every folder.

find_program(TARVIK_CCACHE ccache)
if(TARVIK_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TARVIK_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARVIK_CCACHE})
endif()

if(TARVIK_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# No -ffast-math anywhere: NaN and infinity must propagate through geometry code.
function(tarvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# tarvik_library(<name> DIRS <dir>... [DEPS <lib>...])
# Every .cpp under the listed folders (not recursing into sub-folders that own a CMakeLists)
# belongs to the library.
function(tarvik_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${found})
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
endfunction()

# tarvik_test(<folder> [DEPS <lib>...]): one GoogleTest executable for tests/<folder>.
function(tarvik_test folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" exe "test_${folder}")
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${exe} PRIVATE
    TARVIK_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    TARVIK_BUILD_DIR="${CMAKE_BINARY_DIR}")
  tarvik_warnings(${exe})
  add_test(NAME ${exe} COMMAND ${exe})
  set_tests_properties(${exe} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    TIMEOUT 900)
endfunction()

# tarvik_bench(<name> SOURCES <file>... [DEPS <lib>...])
function(tarvik_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  tarvik_warnings(${name})
endfunction()
