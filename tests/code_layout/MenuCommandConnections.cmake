# Every command of a menu, popup menu or tool bar and every handler that fills a menu as it
# opens runs through the one catch of src/platform/gui/MenuCommands.h (OnCommand, AddCommand,
# OnClick, OnMenuShow), which reports its error in the user's words and keeps it from unwinding
# through the toolkit's action, button and menu code. This check fails on a file under src that
# connects one past it: an addAction call given what to run (a receiver and a slot or function,
# or a function alone), or any naming of an action's triggered or toggled signal, a menu's
# triggered or aboutToShow, or a tool button's clicked or triggered, however it is written (in
# a connect call, through qOverload, held in a variable) but to disconnect it, and the string
# form SIGNAL(triggered()) and its kind.
#
# Run by CTest: cmake -DSOURCE_DIR=<repository>/src -P MenuCommandConnections.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the src folder of the repository (got '${SOURCE_DIR}')")
endif()

# One argument of a call: anything but a top-level comma, with parentheses nested four deep.
set(nested "\\([^;()]*\\)")
foreach(depth RANGE 2 4)
  set(nested "\\(([^;()]|${nested})*\\)")
endforeach()
set(arg "([^;(),]|${nested})*")
set(blank "[ \t\r\n]*")
# The patterns hold semicolons, so they are kept apart rather than in one list.
# addAction(text, receiver, slot), addAction(text, shortcut, receiver, slot) and the like
set(receiver_slot "addAction\\(${arg},${arg},")
# addAction(text, function)
set(function "addAction\\(${arg},${blank}(\\[|&[A-Za-z_][A-Za-z0-9_]*::)")
set(signal "&${blank}(QAction|QMenu|QToolButton)${blank}::${blank}(triggered|toggled|aboutToShow|clicked)")
set(string_signal "SIGNAL${blank}\\(${blank}(triggered|toggled|aboutToShow)${blank}\\(")
# Taking a connection apart runs nothing.
set(disconnect "disconnect\\(${arg},${blank}&${blank}(QAction|QMenu|QToolButton)${blank}::${blank}[A-Za-z]+")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)
set(report "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
  if(name STREQUAL "platform/gui/MenuCommands.h")
    continue()
  endif()
  file(READ "${file}" text)
  string(REGEX REPLACE "${disconnect}" "disconnect(" text "${text}")
  foreach(pattern IN ITEMS "${receiver_slot}" "${function}" "${signal}" "${string_signal}")
    string(REGEX MATCHALL "${pattern}" found "${text}")
    foreach(match IN LISTS found)
      string(REGEX REPLACE "[ \t\r\n]+" " " match "${match}")
      string(APPEND report "  ${name}: ${match}\n")
    endforeach()
  endforeach()
endforeach()

if(report)
  message(FATAL_ERROR "Menu commands connected past the one catch of platform/gui/MenuCommands.h:\n${report}"
                      "Connect the item with AddCommand or OnCommand, the tool button with OnClick, the filling with OnMenuShow.")
endif()
message(STATUS "Every menu command and menu filling goes through platform/gui/MenuCommands.h")
