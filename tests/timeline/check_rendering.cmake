# Checks what is drawn of a fixed run, from its recording, committed in expected/ beside what is
# drawn of it (fixed_runs.cpp writes the recordings):
#
#   cmake -DCHECK=same -DPROGRAM=<program> -DARGUMENTS=<arguments> -DEXPECTED=<file>
#         -DWORK=<scratch dir> [-DCOPIES=<recording;name;...>] [-DDIFF=<diff>]
#         -P check_rendering.cmake
#     the program (forkjoin-timeline-commands, or forkjoin-timeline-render for what the commands
#     do not draw) writes the expected file, byte for byte, to the file that @OUTPUT@ stands for
#     among the arguments, or else to standard output, and says nothing; where it does not, the
#     difference is shown as a unified diff, with the command that makes the expected file anew.
#     Each recording of COPIES is copied into WORK under the name after it, and the program run
#     there: the diff names its runs by the paths that it is given.
#   cmake -DCHECK=recording -DRUNS=<forkjoin-timeline-runs> -DNAME=<recording>
#         -DEXPECTED=<file.rec> -DWORK=<scratch dir> -P check_rendering.cmake
#     forkjoin-timeline-runs still writes the committed recording, byte for byte
#   cmake -DCHECK=trace -DRENDER=<forkjoin-timeline-render> -DRECORDINGS=<file.rec>
#         -DEXPECTED=<file.json> -P check_rendering.cmake
#     the expected trace has the fork-join facts (trace_facts.cmake) of the run's teams
#   cmake -DCHECK=ranks-trace -DRENDER=<forkjoin-timeline-render> -DRECORDINGS=<file.rec;...>
#         -DEXPECTED=<file.json> -DWORK=<scratch dir> -P check_rendering.cmake
#     the expected trace of a job has a process a rank, each with the fork-join facts of its teams
#     (check_ranks_trace() of trace_facts.cmake)
#
# After a deliberate change of a renderer, look at the new drawing, then make the expected files
# anew from the committed recordings, as a failing case says; all of a run's at once, from the
# worktree's root:
#
#   cd tests/timeline/expected &&
#     ../../../build/default/timeline/capture/forkjoin-timeline-commands report --json ompt.json \
#     --svg ompt.svg ompt.rec > ompt.txt
#
# (with --summary <run>.summary.json where the run has one). After a deliberate change of the
# recording's writer or of a fixed run, make its recording anew, and its expected files after it;
# `forkjoin-timeline-runs` alone lists every recording's name:
#
#   build/default/tests/timeline/forkjoin-timeline-runs ompt > tests/timeline/expected/ompt.rec
#
# The golden cases read the committed recordings as they were written: they are what shows that a
# newer reader still reads the files of an older writer, so that a change of the format that the
# reader cannot take fails them, until the recordings are made anew. Where the format changes,
# look at what each case draws of the older recordings before making them anew.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../script_arguments.cmake)
require_arguments(CHECK EXPECTED)

# <var> = the team of each region of the recordings, as forkjoin-timeline-render gives them.
function(teams var)
  execute_process(COMMAND ${RENDER} teams ${RECORDINGS}
    OUTPUT_VARIABLE teams ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${RENDER} teams ${RECORDINGS} exited with ${status}: ${error}")
  endif()
  set(${var} "${teams}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "same")
  require_arguments(PROGRAM ARGUMENTS WORK)
  # Byte for byte: a file read as text would lose a NUL, and compare the rest all the same.
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  # The recordings that a command names by the paths given, copied to be given those.
  set(copies ${COPIES})
  set(directory "")
  while(copies)
    list(POP_FRONT copies recording name)
    file(COPY_FILE "${recording}" "${WORK}/${name}")
    set(directory "cd ${WORK} && ")
  endwhile()
  # The drawing goes to the file of @OUTPUT@, or else to standard output.
  set(output_file "")
  set(chart_to "${WORK}/rendered")
  if(ARGUMENTS MATCHES "@OUTPUT@")
    set(chart_to "${WORK}/chart")
  endif()
  list(TRANSFORM ARGUMENTS REPLACE "^@OUTPUT@$" "${WORK}/rendered" OUTPUT_VARIABLE arguments)
  execute_process(COMMAND ${PROGRAM} ${arguments} WORKING_DIRECTORY "${WORK}"
    OUTPUT_FILE "${chart_to}" ERROR_VARIABLE error RESULT_VARIABLE status)
  list(JOIN ARGUMENTS " " command)
  set(command "${PROGRAM} ${command}")
  if(NOT status EQUAL 0 OR NOT error STREQUAL "")
    message(FATAL_ERROR "${command} exited with ${status}, saying: ${error}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}" "${WORK}/rendered"
    RESULT_VARIABLE differs)
  if(differs)
    # The difference goes to standard output as it is: a message would reflow it.
    if(DIFF)
      execute_process(COMMAND ${DIFF} -u --label "${EXPECTED}" --label "${command}"
        "${EXPECTED}" "${WORK}/rendered")
    endif()
    if(ARGUMENTS MATCHES "@OUTPUT@")
      string(REPLACE "@OUTPUT@" "${EXPECTED}" again "${directory}${command} > /dev/null")
    else()
      set(again "${directory}${command} > ${EXPECTED}")
    endif()
    message(FATAL_ERROR "${command} differs from ${EXPECTED}, as the unified diff above shows. "
      "If the change is meant, look at the new drawing and make it the expected one:\n"
      "  ${again}")
  endif()

elseif(CHECK STREQUAL "recording")
  require_arguments(RUNS NAME WORK)
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  execute_process(COMMAND ${RUNS} ${NAME} OUTPUT_FILE "${WORK}/written"
    ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${RUNS} ${NAME} exited with ${status}: ${error}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${EXPECTED}" "${WORK}/written"
    RESULT_VARIABLE differs)
  if(differs)
    file(SIZE "${EXPECTED}" committed)
    file(SIZE "${WORK}/written" written)
    message(FATAL_ERROR "${RUNS} ${NAME} no longer writes ${EXPECTED} (${committed} bytes) as "
      "it was committed, but ${written} bytes (${WORK}/written): the recording's writer or the "
      "run changed. If the change is meant, and the cases on the committed recording pass, "
      "which shows that the reader still reads it, make it anew, and its expected files after "
      "it:\n  ${RUNS} ${NAME} > ${EXPECTED}")
  endif()

elseif(CHECK STREQUAL "trace")
  require_arguments(RENDER RECORDINGS)
  include(${CMAKE_CURRENT_LIST_DIR}/trace_facts.cmake)
  teams(teams)
  # The fixed runs are of process 9142, whose initial thread has its id, as on Linux.
  check_trace("${EXPECTED}" "${teams}" 9142 ON)

elseif(CHECK STREQUAL "ranks-trace")
  require_arguments(RENDER RECORDINGS WORK)
  include(${CMAKE_CURRENT_LIST_DIR}/trace_facts.cmake)
  teams(teams)
  file(REMOVE_RECURSE "${WORK}")
  check_ranks_trace("${EXPECTED}" "${teams}" "${WORK}")

elseif(CHECK STREQUAL "summary")
  include(${CMAKE_CURRENT_LIST_DIR}/summary_facts.cmake)
  check_summary("${EXPECTED}")

elseif(CHECK STREQUAL "ranks-summary")
  include(${CMAKE_CURRENT_LIST_DIR}/summary_facts.cmake)
  check_ranks_summary("${EXPECTED}")

elseif(CHECK STREQUAL "diff-summary")
  include(${CMAKE_CURRENT_LIST_DIR}/summary_facts.cmake)
  check_diff_summary("${EXPECTED}")

elseif(CHECK STREQUAL "width")
  # In bytes, which are at least its columns.
  file(STRINGS "${EXPECTED}" lines)
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" width)
    if(width GREATER 80)
      message(FATAL_ERROR "${EXPECTED} has a line of ${width} columns, over 80:\n${line}")
    endif()
  endforeach()

elseif(CHECK STREQUAL "xml")
  file(READ "${EXPECTED}" picture)
  foreach(outside "<script" "href" "@import" "url\\([^#]" "<image" "<foreignObject")
    if(picture MATCHES "${outside}")
      message(FATAL_ERROR "${EXPECTED} is not self-contained: it has \"${CMAKE_MATCH_0}\"")
    endif()
  endforeach()
  set(parser "")
  if(DEFINED XMLLINT)
    set(parser ${XMLLINT} --noout --nonet)
  elseif(DEFINED PYTHON3)
    # A line each, for a semicolon would split the list.
    set(parser ${PYTHON3} -c "import sys, xml.etree.ElementTree as tree\ntree.parse(sys.argv[1])")
  endif()
  if(parser)
    execute_process(COMMAND ${parser} ${EXPECTED} ERROR_VARIABLE error RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${EXPECTED} is not well-formed XML:\n${error}")
    endif()
  endif()

elseif(CHECK STREQUAL "picture")
  include(${CMAKE_CURRENT_LIST_DIR}/picture_facts.cmake)
  check_picture("${EXPECTED}")

elseif(CHECK STREQUAL "pictures")
  include(${CMAKE_CURRENT_LIST_DIR}/picture_facts.cmake)
  file(GLOB pictures "${EXPECTED}/*.svg")
  check_pictures(${pictures})

elseif(CHECK STREQUAL "chromium")
  require_arguments(CHROMIUM WORK)
  file(READ "${EXPECTED}" picture)
  if(NOT picture MATCHES "<svg [^>]*width=\"([0-9]+)\" height=\"([0-9]+)\"")
    message(FATAL_ERROR "${EXPECTED} has no width and height in whole pixels")
  endif()
  set(size "${CMAKE_MATCH_1},${CMAKE_MATCH_2}")
  # Chromium's sandbox refuses to start as root.
  execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(sandbox "")
  if(user STREQUAL "0")
    set(sandbox --no-sandbox)
  endif()
  # A white page of the same size, whose screenshot is what a picture that drew nothing gives.
  file(REMOVE_RECURSE "${WORK}")
  file(MAKE_DIRECTORY "${WORK}")
  file(WRITE "${WORK}/blank.svg" "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" "
    "height=\"1\"><rect width=\"1\" height=\"1\" fill=\"#FFFFFF\"/></svg>\n")
  foreach(page blank picture)
    set(file "${WORK}/blank.svg")
    if(page STREQUAL "picture")
      set(file "${EXPECTED}")
    endif()
    # A home and a profile of its own each time, so that nothing of the caller's is read.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK} XDG_CONFIG_HOME=${WORK}
        XDG_CACHE_HOME=${WORK} ${CHROMIUM} --headless --disable-gpu --no-first-run
        --disable-background-networking --disable-component-update --disable-sync ${sandbox}
        --user-data-dir=${WORK}/profile-${page} --screenshot=${WORK}/${page}.png
        --window-size=${size} file://${file}
      OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status TIMEOUT 60)
    if(NOT status EQUAL 0 OR NOT EXISTS "${WORK}/${page}.png")
      message(FATAL_ERROR "${CHROMIUM} drew no screenshot of ${file} (${status}):\n${output}")
    endif()
    file(SIZE "${WORK}/${page}.png" ${page}_bytes)
  endforeach()
  # Lanes, bars and text compress far worse than white.
  math(EXPR least "${blank_bytes} * 4")
  if(picture_bytes LESS least)
    message(FATAL_ERROR "${CHROMIUM} drew ${EXPECTED} as a screenshot of ${picture_bytes} bytes,"
      " a blank page of its size takes ${blank_bytes}: it drew next to nothing")
  endif()
  message(STATUS "${EXPECTED}: ${picture_bytes} bytes of screenshot, ${blank_bytes} blank; "
    "the screenshot is ${WORK}/picture.png")

else()
  message(FATAL_ERROR "check_rendering.cmake: CHECK is same, recording, trace, ranks-trace, "
    "summary, ranks-summary, diff-summary, width, xml, picture, pictures or chromium, not "
    "\"${CHECK}\"")
endif()
