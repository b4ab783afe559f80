# Runs forkjoin-timeline, the launcher, for one test case:
#
#   cmake -DLAUNCHER=<exe> -DLIBRARY=<tool library> -DCASE=<case> -DWORK=<scratch dir>
#         [-DARGUMENTS=<argument;...>] [-DSTATUS=<status>] [-DMESSAGE=<text>]
#         [-DPROGRAM=<exe>] [-DBUILD=<build dir>] [-DRANK=<rank>] [-DRECORDINGS=<exe>]
#         -P check_launcher.cmake
#
# Every run starts in WORK, which holds `plain`, a file without execute permission, and
# `directory`, and reads `input` on standard input; with RANK, as that rank of an MPI job, by
# OMPI_COMM_WORLD_RANK; with RECORDINGS (forkjoin-timeline-recordings), `run.rec` too, its run
# made by hand as a recording. CASE is one of
#   version       --version prints the one line MESSAGE
#   help          --help names LIBRARY as the one to preload, and the variables the tool reads
#   refused       the launcher, given ARGUMENTS, exits with STATUS, writes nothing on standard
#                 output and the one line "forkjoin-timeline: MESSAGE" on standard error; PATH
#                 holds WORK alone
#   pass-through  ARGUMENTS, a command, run as it is and through the launcher: the same standard
#                 output and exit status, which is STATUS unless that is empty
#   environment   what a program run through the launcher has: the library mapped, LD_PRELOAD
#                 with the library before the user's own, the files of --json FILE and
#                 --svg=FILE made absolute, and FORKJOIN_TIMELINE_PID its own process id; from a
#                 directory whose name has a %, the names as they are without a rank, a `%` of
#                 their own too, and for a rank a pattern that names the directory's % as it is
#   static        PROGRAM, statically linked, runs with its output, and standard error says in
#                 one line that it runs unwatched
#   windows       a file that starts as a Windows program does: the first line says so, and the
#                 status is not 0
#   installed     BUILD installed under WORK: the installed launcher preloads the installed library
#   no-library    a copy of the launcher with no library beside it exits with 2 and one line that
#                 names the two places it looked at, both beside the copy
#   named-report  WORK holds `report`, a program that prints "report ran with" and its arguments:
#                 the launcher, given ARGUMENTS, runs it rather than its own command, with
#                 MESSAGE and a line feed on standard output and the status STATUS; PATH holds
#                 WORK alone
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../script_arguments.cmake)
require_arguments(LAUNCHER LIBRARY CASE WORK)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/directory")
file(REAL_PATH "${WORK}" work)
file(REAL_PATH "${LIBRARY}" library)
file(WRITE "${work}/plain" "echo this must not run\n")
file(WRITE "${work}/input" "first line\nsecond line, without a line feed")
# Only what a case sets may reach the launcher and the program.
foreach(variable LD_PRELOAD FORKJOIN_TIMELINE_JSON FORKJOIN_TIMELINE_SVG FORKJOIN_TIMELINE_PID
    OMPI_COMM_WORLD_RANK PMIX_RANK PMI_RANK SLURM_PROCID)
  unset(ENV{${variable}})
endforeach()
if(DEFINED RANK)
  set(ENV{OMPI_COMM_WORLD_RANK} "${RANK}")
endif()
if(DEFINED RECORDINGS)
  execute_process(COMMAND "${RECORDINGS}" write "${work}/run.rec" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${RECORDINGS} cannot write ${work}/run.rec: ${status}")
  endif()
endif()

# Runs a command in WORK into output, errors and status.
macro(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" INPUT_FILE "${work}/input"
                  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
endmacro()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what} is\n  \"${actual}\"\nexpected\n  \"${expected}\"")
  endif()
endfunction()

# The library that a launcher's --help says to preload, which must be a file, after it has
# named the variables that the tool reads.
function(help_library launcher var)
  run("${launcher}" --help)
  expect("--help's status" "${status}" 0)
  expect("--help's standard error" "${errors}" "")
  foreach(variable FORKJOIN_TIMELINE_JSON FORKJOIN_TIMELINE_SVG)
    if(NOT output MATCHES "\n  ${variable}=FILE ")
      message(FATAL_ERROR "--help does not name ${variable}:\n${output}")
    endif()
  endforeach()
  if(NOT output MATCHES "\n  LD_PRELOAD=([^\n]+)\n.*\n  OMP_TOOL_LIBRARIES=([^\n]+)\n")
    message(FATAL_ERROR "--help names no library for LD_PRELOAD and OMP_TOOL_LIBRARIES:\n${output}")
  endif()
  expect("the library for OMP_TOOL_LIBRARIES" "${CMAKE_MATCH_2}" "${CMAKE_MATCH_1}")
  if(NOT EXISTS "${CMAKE_MATCH_1}")
    message(FATAL_ERROR "--help names ${CMAKE_MATCH_1}, which does not exist")
  endif()
  set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "version")
  run("${LAUNCHER}" --version)
  expect("--version's status" "${status}" 0)
  expect("--version's output" "${output}" "${MESSAGE}\n")
elseif(CASE STREQUAL "help")
  help_library("${LAUNCHER}" named)
  expect("the library --help names" "${named}" "${library}")
elseif(CASE STREQUAL "refused")
  set(ENV{PATH} "${work}")
  run("${LAUNCHER}" ${ARGUMENTS})
  expect("the status" "${status}" "${STATUS}")
  expect("standard output" "${output}" "")
  expect("standard error" "${errors}" "forkjoin-timeline: ${MESSAGE}\n")
elseif(CASE STREQUAL "pass-through")
  run(${ARGUMENTS})
  set(usual_output "${output}")
  set(usual_status "${status}")
  run("${LAUNCHER}" ${ARGUMENTS})
  expect("standard output through the launcher" "${output}" "${usual_output}")
  expect("the status through the launcher" "${status}" "${usual_status}")
  if(NOT STATUS STREQUAL "")
    expect("the status" "${status}" "${STATUS}")
  endif()
elseif(CASE STREQUAL "environment")
  # The user's own preload: the library again under another name, which the loader maps once.
  file(CREATE_LINK "${library}" "${work}/user.so" SYMBOLIC)
  set(ENV{LD_PRELOAD} "${work}/user.so")
  run("${LAUNCHER}" --json trace.json --svg=picture.svg sh -c [[
    grep -c -F "$0" /proc/$$/maps
    printf '%s\n' "$LD_PRELOAD" "$FORKJOIN_TIMELINE_JSON" "$FORKJOIN_TIMELINE_SVG"
    printf '%s %s\n' "$FORKJOIN_TIMELINE_PID" "$$"]] "${library}")
  if(NOT output MATCHES "^([0-9]+)\n([^\n]*)\n([^\n]*)\n([^\n]*)\n([0-9]+) ([0-9]+)\n$")
    message(FATAL_ERROR "the program wrote\n${output}\n${errors}")
  endif()
  if(CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "the library is not mapped into the program")
  endif()
  expect("LD_PRELOAD" "${CMAKE_MATCH_2}" "${library}:${work}/user.so")
  expect("FORKJOIN_TIMELINE_JSON" "${CMAKE_MATCH_3}" "${work}/trace.json")
  expect("FORKJOIN_TIMELINE_SVG" "${CMAKE_MATCH_4}" "${work}/picture.svg")
  expect("FORKJOIN_TIMELINE_PID" "${CMAKE_MATCH_5}" "${CMAKE_MATCH_6}")
  # The names from a directory with a % in its name: as they are without a rank, and with a rank
  # that is none; for a rank, patterns, which name the directory's % as it is.
  file(MAKE_DIRECTORY "${work}/100%r")
  set(print [[printf '%s|%s' "$FORKJOIN_TIMELINE_JSON" "$FORKJOIN_TIMELINE_SVG"]])
  foreach(rank --unset=OMPI_COMM_WORLD_RANK OMPI_COMM_WORLD_RANK=+1)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${rank} "${LAUNCHER}" --json 100%done.json --svg a%%b.svg
              sh -c "${print}"
      WORKING_DIRECTORY "${work}/100%r" OUTPUT_VARIABLE output)
    expect("the names from 100%r, ${rank}," "${output}"
      "${work}/100%r/100%done.json|${work}/100%r/a%%b.svg")
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env OMPI_COMM_WORLD_RANK=1 "${LAUNCHER}" --json t.json
            --svg a%%b.svg sh -c "${print}"
    WORKING_DIRECTORY "${work}/100%r" OUTPUT_VARIABLE output)
  expect("the patterns from 100%r of rank 1" "${output}"
    "${work}/100%%r/t.json|${work}/100%%r/a%%b.svg")
elseif(CASE STREQUAL "static")
  require_arguments(PROGRAM)
  run("${PROGRAM}")
  set(usual_output "${output}")
  run("${LAUNCHER}" "${PROGRAM}")
  expect("the status" "${status}" 0)
  expect("standard output through the launcher" "${output}" "${usual_output}")
  string(CONCAT line "forkjoin-timeline: ${PROGRAM} is statically linked, so the tool cannot be "
         "loaded into it; it runs unwatched\n")
  expect("standard error" "${errors}" "${line}")
elseif(CASE STREQUAL "windows")
  file(WRITE "${work}/program.exe" "MZ, as a Windows program starts")
  file(CHMOD "${work}/program.exe" PERMISSIONS OWNER_READ OWNER_EXECUTE)
  run("${LAUNCHER}" ./program.exe)
  if(status EQUAL 0)
    message(FATAL_ERROR "a file that is no program ran, and exited with 0")
  endif()
  string(REGEX MATCH "^[^\n]*" first "${errors}")
  string(CONCAT line "forkjoin-timeline: ./program.exe is a Windows program, into which the tool "
         "cannot be loaded; it is started unwatched")
  expect("the first line" "${first}" "${line}")
elseif(CASE STREQUAL "installed")
  require_arguments(BUILD)
  run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${work}/prefix")
  expect("the install's status" "${status}" 0)
  help_library("${work}/prefix/bin/forkjoin-timeline" named)
  string(FIND "${named}" "${work}/prefix/" at)
  expect("where the installed library is" "${at}" 0)
elseif(CASE STREQUAL "no-library")
  file(COPY "${LAUNCHER}" DESTINATION "${work}/bin")
  run("${work}/bin/forkjoin-timeline" sh -c true)
  expect("the status" "${status}" 2)
  # The paths are compared as text: a build directory's name may hold a regex's own characters.
  string(FIND "${errors}" " ${work}/bin/" in_bin)
  string(FIND "${errors}" " ${work}/lib/" in_lib)
  string(FIND "${errors}" "\n" line_end)
  string(LENGTH "${errors}" length)
  math(EXPR last "${length} - 1")
  if(NOT errors MATCHES "^forkjoin-timeline: " OR in_bin LESS 0 OR in_lib LESS 0 OR
     NOT line_end EQUAL last)
    message(FATAL_ERROR "standard error should be one line naming two places under ${work}, "
                        "but is\n${errors}")
  endif()
elseif(CASE STREQUAL "named-report")
  file(WRITE "${work}/report" "#!/bin/sh\necho report ran with \"$@\"\n")
  file(CHMOD "${work}/report" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(ENV{PATH} "${work}")
  run("${LAUNCHER}" ${ARGUMENTS})
  expect("the status" "${status}" "${STATUS}")
  expect("standard output" "${output}" "${MESSAGE}\n")
else()
  message(FATAL_ERROR "unknown case \"${CASE}\"")
endif()
