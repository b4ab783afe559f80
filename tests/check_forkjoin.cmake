# Runs the built forkjoin as a child process for one test case and checks its standard output
# byte for byte, its standard error and its exit status:
#
#   cmake -DPROGRAM=<exe> -DCASE=<case> -DTEAM=<n|default> -DWORK=<scratch dir> [-DRUNS=<n>]
#         [-DEMULATOR=<launcher;args>] [-DCRLF=ON] [-DPIPE=<cat>] -P check_forkjoin.cmake
#
# CASE is one of
#   team        OMP_NUM_THREADS=TEAM: the opening line, TEAM region lines, the closing line;
#               TEAM=default leaves the team's size to the runtime: one region line or more
#   arguments   as team, with arguments on the command line, which must change nothing
#   contention  as team, RUNS times over, with standard output read through PIPE when given
#   full        standard output is /dev/full: exit status 1 and one line on standard error
#   closed      standard output is closed: exit status 1 and one line on standard error
#
# EMULATOR runs a cross-compiled program (CMAKE_CROSSCOMPILING_EMULATOR). CRLF says that the
# target C runtime's text mode writes each "\n" as "\r\n", as Windows does.
#
# Output is compared as bytes: CMake's own text reading turns "\r\n" into "\n".
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_arguments.cmake)
require_arguments(PROGRAM CASE TEAM WORK)

if(CRLF)
  set(eol "\r\n")
  set(eol_name "\\r\\n")
else()
  set(eol "\n")
  set(eol_name "\\n")
endif()
set(opening "Non-parallel region 1${eol}")
set(region "Parallel region${eol}")
set(closing "Non-parallel region 2${eol}")

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(out "${WORK}/stdout")
set(err "${WORK}/stderr")
set(launch ${EMULATOR} "${PROGRAM}")

# The team size must come from OMP_NUM_THREADS alone (or from nothing, for the "default" team),
# whatever the caller's environment holds.
function(use_team team)
  unset(ENV{OMP_THREAD_LIMIT})
  unset(ENV{OMP_DYNAMIC})
  if(team STREQUAL "default")
    unset(ENV{OMP_NUM_THREADS})
  else()
    set(ENV{OMP_NUM_THREADS} ${team})
  endif()
endfunction()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# A file's text laid out for a failure message, each line feed shown as \n. A carriage return
# before a line feed shows only in the bytes, since CMake's text reading drops it.
function(shown file var)
  file(READ "${file}" text)
  string(REPLACE "\n" "\\n\n  " text "  ${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

function(read_hex file var)
  file(READ "${file}" hex HEX)
  set(${var} "${hex}" PARENT_SCOPE)
endfunction()

function(expect_status status expected)
  if(NOT status STREQUAL expected)
    shown("${err}" text)
    fail("exit status ${status}, expected ${expected}, with standard error:\n${text}")
  endif()
endfunction()

function(expect_no_stderr)
  read_hex("${err}" hex)
  if(NOT hex STREQUAL "")
    shown("${err}" text)
    fail("standard error should be empty, got:\n${text}")
  endif()
endfunction()

# Exactly the opening line, <team> region lines and the closing line. For the "default" team the
# number of region lines is read off the output's length and must be at least one.
function(expect_lines team)
  read_hex("${out}" actual)
  if(team STREQUAL "default")
    string(LENGTH "${actual}" hex_digits)
    string(LENGTH "${opening}${closing}" frame)
    string(LENGTH "${region}" line)
    math(EXPR team "(${hex_digits} / 2 - ${frame}) / ${line}")
    if(team LESS 1)
      set(team 1)
    endif()
  endif()
  string(REPEAT "${region}" ${team} middle)
  string(HEX "${opening}${middle}${closing}" expected)
  if(NOT actual STREQUAL expected)
    shown("${out}" text)
    fail("standard output should be the opening line, ${team} region line(s) and the closing line, "
         "each ending in ${eol_name}, but got:\n${text}\n(bytes ${actual})")
  endif()
endfunction()

# A run that went right: exit status 0, nothing on standard error, and the lines of a team of
# <team> members on standard output.
function(expect_success status team)
  expect_status("${status}" 0)
  expect_no_stderr()
  expect_lines(${team})
endfunction()

# Standard output failed: exit status 1 and exactly one line on standard error, which names the
# program and, after a colon, the system's reason.
function(expect_write_error status)
  expect_status("${status}" 1)
  file(READ "${err}" text)
  read_hex("${err}" actual)
  string(HEX "${eol}" end)
  if(NOT text MATCHES "^forkjoin: write error: [^\n]+\n$" OR NOT actual MATCHES "${end}$")
    shown("${err}" text)
    fail("standard error should be one line \"forkjoin: write error: <reason>${eol_name}\", got:\n"
         "${text}\n(bytes ${actual})")
  endif()
endfunction()

use_team(${TEAM})
if(CASE STREQUAL "team")
  execute_process(COMMAND ${launch} OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_success("${status}" ${TEAM})
elseif(CASE STREQUAL "arguments")
  # Quoted one by one: an empty string does not survive a CMake list.
  execute_process(COMMAND ${launch} "two words" --help "" -x 42
                  OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_success("${status}" ${TEAM})
elseif(CASE STREQUAL "contention")
  if(PIPE)
    set(reader COMMAND "${PIPE}")
  endif()
  foreach(run RANGE 1 ${RUNS})
    execute_process(COMMAND ${launch} ${reader} OUTPUT_FILE "${out}" ERROR_FILE "${err}"
                    RESULTS_VARIABLE statuses)
    list(GET statuses 0 status)
    expect_success("${status}" ${TEAM})
  endforeach()
elseif(CASE STREQUAL "full")
  execute_process(COMMAND ${launch} OUTPUT_FILE /dev/full ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_write_error("${status}")
elseif(CASE STREQUAL "closed")
  execute_process(COMMAND sh -c "exec \"$@\" >&-" sh ${launch}
                  ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_write_error("${status}")
else()
  fail("unknown case \"${CASE}\"")
endif()
