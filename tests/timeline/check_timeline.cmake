# Runs a program twice, as it is and with forkjoin-timeline loaded, for one test case:
#
#   cmake -DPROGRAM=<exe> -DTOOL=<library> -DCASE=<case> -DWORK=<scratch dir>
#         [-DSETTINGS=<NAME=VALUE;...>] [-DTEAMS=<n;...>] [-DJSON=<file>] [-DREASON=<text>]
#         [-DLINUX=ON] -P check_timeline.cmake
#
# In every case the tool changes neither standard output, byte for byte, nor the exit status.
# SETTINGS are the runtime settings of both runs (the caller's are cleared). CASE is one of
#   chart       exit status 0; on standard error one chart per region, TEAMS giving the team of
#               each (chart_facts below says what makes a chart); the JSON trace has the facts
#               that trace_facts.cmake checks
#   unwritable  the trace goes to JSON, which cannot be written: the charts still come, and one
#               line "forkjoin-timeline: cannot write <JSON>: <REASON>"
#   aborted     the runtime ends the process: nothing from the tool, and no trace written
#
# The tool's run starts through `sh`, which writes its process id before it becomes the program.
# LINUX says that the kernel's id of the initial thread is the process id.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../script_arguments.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../runtime_settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/trace_facts.cmake)
require_arguments(PROGRAM TOOL CASE WORK)

# The lines of a file, empty ones kept.
function(read_lines file var)
  file(READ "${file}" text)
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()

# A lane: the member, its OS thread, "init" for the initial thread, the bar and three figures.
set(lane_pattern "^T([0-9]+) +([0-9]+) (init|    ) \\|([^|]*)\\| +[0-9.]+ +[0-9.]+ +[0-9.]+$")

# One chart per region, in order, each with the header, a lane per member in a team of up to 32
# (a few lanes and the spread of all in a larger one), member 0's lane marked as the initial
# thread's, a body on every lane, the legend, and no line over 100 columns.
function(chart_facts err teams pid)
  read_lines("${err}" lines)
  set(charts 0)
  list(LENGTH teams count)
  foreach(line IN LISTS lines)
    # The message of an unwritable trace is as long as the file's name.
    string(LENGTH "${line}" width)
    if(width GREATER 100 AND NOT line MATCHES "^forkjoin-timeline: cannot write ")
      message(FATAL_ERROR "a line of ${width} columns, over 100:\n${line}")
    endif()
    if(line MATCHES "^forkjoin-timeline: region ([0-9]+) of ([0-9]+), .")
      if(charts GREATER 0)
        check_lanes()
      endif()
      math(EXPR charts "${charts} + 1")
      if(NOT CMAKE_MATCH_1 EQUAL charts OR NOT CMAKE_MATCH_2 EQUAL count)
        message(FATAL_ERROR "chart header \"${line}\", expected region ${charts} of ${count}")
      endif()
      math(EXPR index "${charts} - 1")
      list(GET teams ${index} team)
      set(lanes "")
      set(summary OFF)
      set(legend OFF)
    elseif(line MATCHES "^team of ([0-9]+), fork->join [0-9.]+ us, one column = [0-9.]+ us$")
      if(NOT CMAKE_MATCH_1 EQUAL team)
        message(FATAL_ERROR "chart ${charts} says \"${line}\", expected a team of ${team}")
      endif()
    elseif(line MATCHES "${lane_pattern}")
      set(member ${CMAKE_MATCH_1})
      if(CMAKE_MATCH_3 STREQUAL "init" AND NOT member EQUAL 0)
        message(FATAL_ERROR "member ${member}'s lane is marked as the initial thread's:\n${line}")
      endif()
      if(member EQUAL 0 AND (NOT CMAKE_MATCH_3 STREQUAL "init" OR
                             (LINUX AND NOT CMAKE_MATCH_2 EQUAL pid)))
        message(FATAL_ERROR "member 0's lane is not the initial thread's (process ${pid}):\n"
                            "${line}")
      endif()
      if(NOT CMAKE_MATCH_4 MATCHES "#")
        message(FATAL_ERROR "member ${member}'s lane shows no body:\n${line}")
      endif()
      list(APPEND lanes ${member})
    elseif(line MATCHES " more members not drawn; over all [0-9]+ ")
      set(summary ON)
    elseif(line MATCHES "^ +'=' primary creates the team")
      set(legend ON)
    endif()
  endforeach()
  if(charts GREATER 0)
    check_lanes()
  endif()
  if(NOT charts EQUAL count)
    message(FATAL_ERROR "${charts} chart(s) on standard error, expected ${count}")
  endif()
endfunction()

# The lanes of the chart just read, against its team.
macro(check_lanes)
  math(EXPR last "${team} - 1")
  if(team LESS_EQUAL 32)
    set(expected "")
    foreach(member RANGE ${last})
      list(APPEND expected ${member})
    endforeach()
    if(NOT lanes STREQUAL expected)
      message(FATAL_ERROR "chart ${charts}, team of ${team}, has the lanes of members ${lanes}")
    endif()
  else()
    list(LENGTH lanes drawn)
    if(NOT summary OR drawn GREATER 5 OR NOT lanes MATCHES "^0(;|$)")
      message(FATAL_ERROR "chart ${charts}, team of ${team}, should summarise it in at most 5 "
                          "lanes, member 0's first, but has the lanes of members ${lanes}")
    endif()
  endif()
  if(NOT legend)
    message(FATAL_ERROR "chart ${charts} has no legend")
  endif()
endmacro()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The caller's own trace file must not reach either run.
unset(ENV{FORKJOIN_TIMELINE_JSON})

clear_runtime_settings(${SETTINGS})
execute_process(COMMAND "${PROGRAM}" OUTPUT_FILE "${WORK}/usual.out" ERROR_FILE "${WORK}/usual.err"
                RESULT_VARIABLE usual_status)

if(NOT DEFINED JSON)
  set(JSON "${WORK}/trace.json")
endif()
clear_runtime_settings(OMP_TOOL_LIBRARIES=${TOOL} ${SETTINGS})
set(ENV{FORKJOIN_TIMELINE_JSON} "${JSON}")
execute_process(COMMAND sh -c "echo $$ > \"$0\" && exec \"$@\"" "${WORK}/pid" "${PROGRAM}"
                OUTPUT_FILE "${WORK}/stdout" ERROR_FILE "${WORK}/stderr" RESULT_VARIABLE status)
file(READ "${WORK}/pid" pid)
string(STRIP "${pid}" pid)

file(READ "${WORK}/usual.out" usual HEX)
file(READ "${WORK}/stdout" output HEX)
if(NOT output STREQUAL usual)
  message(FATAL_ERROR "standard output with the tool differs from the program's usual output "
                      "(${WORK}/usual.out, ${WORK}/stdout)")
endif()
if(NOT status STREQUAL usual_status)
  message(FATAL_ERROR "exit status ${status} with the tool, ${usual_status} without")
endif()

if(CASE STREQUAL "chart")
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "exit status ${status}, expected 0; standard error is in ${WORK}/stderr")
  endif()
  chart_facts("${WORK}/stderr" "${TEAMS}" ${pid})
  check_trace("${JSON}" "${TEAMS}" ${pid} "${LINUX}")
elseif(CASE STREQUAL "unwritable")
  chart_facts("${WORK}/stderr" "${TEAMS}" ${pid})
  read_lines("${WORK}/stderr" lines)
  list(FILTER lines INCLUDE REGEX "cannot write")
  if(NOT lines STREQUAL "forkjoin-timeline: cannot write ${JSON}: ${REASON}")
    message(FATAL_ERROR "standard error should have the one line \"forkjoin-timeline: cannot "
                        "write ${JSON}: ${REASON}\", but has \"${lines}\"")
  endif()
elseif(CASE STREQUAL "aborted")
  if(status STREQUAL "0")
    message(FATAL_ERROR "exit status 0, but the runtime should have ended the process")
  endif()
  file(READ "${WORK}/stderr" errors)
  if(errors MATCHES "forkjoin-timeline" OR EXISTS "${JSON}")
    message(FATAL_ERROR "the tool drew or wrote something for a run that the runtime ended:\n"
                        "${errors}")
  endif()
else()
  message(FATAL_ERROR "unknown case \"${CASE}\"")
endif()
