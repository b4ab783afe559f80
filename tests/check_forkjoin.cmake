# Runs the built forkjoin as a child process for one test case and checks its standard output
# byte for byte, its standard error and its exit status:
#
#   cmake -DPROGRAM=<exe> -DCASE=<case> -DTEAM=<n|default> -DWORK=<scratch dir> [-DRUNS=<n>]
#         [-DEMULATOR=<launcher;args>] [-DCRLF=ON] [-DPIPE=<cat>] [-DSETTINGS=<NAME=VALUE;...>]
#         [-DSTACK=<OMP_STACKSIZE>] -P check_forkjoin.cmake
#
# CASE is one of
#   team          OMP_NUM_THREADS=TEAM: the opening line, TEAM region lines, the closing line;
#                 TEAM=default leaves the team's size to the runtime: one region line or more
#   arguments     as team, with arguments on the command line, which must change nothing
#   contention    as team, RUNS times over, with standard output read through PIPE when given
#   fork-failure  as team (TEAM of 2 or more), with STACK, a stack size that no thread can get,
#                 so that the runtime ends the process at the fork: a status other than 0 and
#                 the opening line alone on standard output; standard error is the runtime's
#   full          standard output is /dev/full: exit status 1 and one line on standard error
#   closed        standard output is closed: exit status 1 and one line on standard error
#   race          PROGRAM is a fixture with a data race, built with ThreadSanitizer: its exit
#                 status 66 and its report on standard error, which names RACE_AT (file:line),
#                 with the OpenMP tool that SETTINGS names started (Archer)
#
# Every case runs without the caller's OpenMP settings (runtime_settings.cmake), but for the
# NAME=VALUE list in SETTINGS, which the build hands to every case (FORKJOIN_RUNTIME_SETTINGS).
#
# EMULATOR runs a cross-compiled program (CMAKE_CROSSCOMPILING_EMULATOR). CRLF says that the
# target C runtime's text mode writes each "\n" as "\r\n", as Windows does.
#
# Output is compared as bytes: CMake's own text reading turns "\r\n" into "\n".
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_arguments.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/runtime_settings.cmake)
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

# The team's size comes from OMP_NUM_THREADS alone, or, for the "default" team, from nothing.
function(use_team team)
  clear_runtime_settings(${SETTINGS})
  if(NOT team STREQUAL "default")
    set(ENV{OMP_NUM_THREADS} ${team})
  endif()
endfunction()

# A case of many runs says in <context> which run failed.
function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${context}${text}")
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

# Standard output must be exactly <expected>, which <what> describes for a failure message.
function(expect_output expected what)
  read_hex("${out}" actual)
  string(HEX "${expected}" expected)
  if(NOT actual STREQUAL expected)
    shown("${out}" text)
    fail("standard output should be ${what}, each line ending in ${eol_name}, but got:\n${text}\n"
         "(bytes ${actual})")
  endif()
endfunction()

# Exactly the opening line, <team> region lines and the closing line. For the "default" team the
# number of region lines is read off the output's length and must be at least one.
function(expect_lines team)
  if(team STREQUAL "default")
    file(SIZE "${out}" bytes)
    string(LENGTH "${opening}${closing}" frame)
    string(LENGTH "${region}" line)
    math(EXPR team "(${bytes} - ${frame}) / ${line}")
    if(team LESS 1)
      set(team 1)
    endif()
  endif()
  string(REPEAT "${region}" ${team} middle)
  expect_output("${opening}${middle}${closing}"
                "the opening line, ${team} region line(s) and the closing line")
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
    set(context "run ${run} of ${RUNS} (exit statuses ${statuses}): ")
    expect_success("${status}" ${TEAM})
  endforeach()
elseif(CASE STREQUAL "fork-failure")
  require_arguments(STACK)
  set(ENV{OMP_STACKSIZE} ${STACK})
  execute_process(COMMAND ${launch} OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE status)
  if(status STREQUAL "0")
    fail("exit status 0, but the runtime should have failed to form the team")
  endif()
  expect_output("${opening}" "the opening line alone")
elseif(CASE STREQUAL "full")
  execute_process(COMMAND ${launch} OUTPUT_FILE /dev/full ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_write_error("${status}")
elseif(CASE STREQUAL "closed")
  execute_process(COMMAND sh -c "exec \"$@\" >&-" sh ${launch}
                  ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_write_error("${status}")
elseif(CASE STREQUAL "race")
  # The runtime logs the tools it tries on standard error, beside the report. The tool started
  # must be the one that SETTINGS names: failing that, libomp tries a libarcher.so of its own
  # finding.
  set(ENV{OMP_TOOL_VERBOSE_INIT} stderr)
  execute_process(COMMAND ${launch} OUTPUT_QUIET ERROR_FILE "${err}" RESULT_VARIABLE status)
  expect_status("${status}" 66)
  file(READ "${err}" text)
  string(FIND "${text}" "\nOpening $ENV{OMP_TOOL_LIBRARIES}... Success." opened)
  string(REPLACE "." "\\." race_at "${RACE_AT}")
  if(opened EQUAL -1
     OR NOT text MATCHES "\nTool was started and is using the OMPT interface\\."
     OR NOT text MATCHES "\nWARNING: ThreadSanitizer: data race "
     OR NOT text MATCHES "\nSUMMARY: ThreadSanitizer: data race [^\n]*${race_at}[: ]")
    shown("${err}" text)
    fail("standard error should hold the runtime's word that it started the tool "
         "\"$ENV{OMP_TOOL_LIBRARIES}\", and "
         "ThreadSanitizer's report of a data race at ${RACE_AT}, but got:\n${text}")
  endif()
else()
  fail("unknown case \"${CASE}\"")
endif()
