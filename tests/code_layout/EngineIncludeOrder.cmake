# The six folders of the map engine build into one library and may include each other freely,
# but they are meant to stack: crs < features < symbology < drawing < layout < project. This
# check counts the #include lines that go against that order (a file of a lower folder that
# includes a header of a higher one) and fails when their number grows past Allowed, so that
# new code adds no such include while the old ones are taken out one by one. The engine's
# shared declarations (project/MapInterface.h) and the project (project/Project.h), which
# every part of the engine reaches, do not count.
#
# Run by CTest: cmake -DSOURCE_DIR=<repository>/src -P EngineIncludeOrder.cmake
# When the count falls, lower Allowed to the new figure in the same commit.
cmake_minimum_required(VERSION 3.25)
set(Allowed 63)

set(folders crs features symbology drawing layout project)
set(exempt project/Project.h project/MapInterface.h)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the src folder of the repository (got '${SOURCE_DIR}')")
endif()

set(count 0)
set(report "")
foreach(folder IN LISTS folders)
  list(FIND folders ${folder} rank)
  # The engine library takes the files of each folder itself, not of its sub-folders (the
  # windows of crs/forms are a library above the engine).
  file(GLOB files LIST_DIRECTORIES false "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z]+/")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "\"(([a-z]+)/[^\"]+)\"")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      list(FIND folders ${CMAKE_MATCH_2} target)
      if(target GREATER rank AND NOT header IN_LIST exempt)
        math(EXPR count "${count} + 1")
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND report "  ${name}: ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(count GREATER Allowed)
  message(FATAL_ERROR "${count} includes go against the engine's folder order "
                      "crs < features < symbology < drawing < layout < project, "
                      "${Allowed} allowed:\n${report}"
                      "Take what the lower folder needs as an argument, or declare a small "
                      "interface in it that the higher folder implements.")
endif()
message(STATUS "${count} includes against the engine's folder order (${Allowed} allowed)")
if(count LESS Allowed)
  message(STATUS "Fewer than allowed: lower Allowed in ${CMAKE_CURRENT_LIST_FILE} to ${count}.")
endif()
