# Runs forkjoin (a team of two, one region) under the forkjoin-timeline launcher as the ranks of
# an MPI job, for one test case:
#
#   cmake -DPROGRAM=<forkjoin> -DLAUNCHER=<forkjoin-timeline> -DCASE=<case> -DWORK=<scratch dir>
#         [-DMPIRUN=<launcher of MPI jobs> -DFLAVOUR=openmpi|mpich] [-DLINUX=ON]
#         -P check_ranks.cmake
#
# Every rank of a job is given the same --json, --svg and --summary; each must write files of its
# own, each a valid trace of its run (trace_facts.cmake), picture and summary, and only rank 0
# may draw on standard error: its chart and the one line that says where every rank's files
# are. CASE is one of
#   by-hand    the launchers' variables set by hand, one run after another: ranks 0 and 1 of
#              Open MPI's; rank 1 with --output, whose chart and lines go there; rank 1 whose
#              file cannot be written, said on standard error with its rank, and nothing else;
#              rank 1 by each other launcher's variable; Open MPI's over Slurm's; a rank that is
#              not a number, which uses the names as they are and says so; a placeholder that is
#              none, in a variable set by hand, which a rank says and leaves that file out; %r,
#              %h and %p; without a rank, every name as it is, a % of its own too
#   mpirun     MPIRUN -np 2 (Open MPI's with --oversubscribe, and --allow-run-as-root as root):
#              two ranks' files, distinct, each valid, and one chart on standard error; their
#              recordings drawn by the report as one job: a trace of a process a rank, each
#              with its facts, the summary of both, a picture of both
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../script_arguments.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../runtime_settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/trace_facts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/summary_facts.cmake)
require_arguments(PROGRAM LAUNCHER CASE WORK)

# The launchers' variables, which the caller may have from a job of its own, and the tool's.
set(rank_variables OMPI_COMM_WORLD_RANK OMPI_COMM_WORLD_SIZE PMIX_RANK PMI_RANK PMI_SIZE
  SLURM_PROCID SLURM_NTASKS)
foreach(variable ${rank_variables} FORKJOIN_TIMELINE_JSON FORKJOIN_TIMELINE_SVG
    FORKJOIN_TIMELINE_SUMMARY FORKJOIN_TIMELINE_OUTPUT FORKJOIN_TIMELINE_RECORD FORKJOIN_TIMELINE_PID
    FORKJOIN_TIMELINE_RECORDS LD_PRELOAD)
  unset(ENV{${variable}})
endforeach()
clear_runtime_settings(OMP_NUM_THREADS=2)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# forkjoin's output, as every rank must write it; an MPI program runs only as a job.
if(NOT CASE MATCHES "^mpi-")
  execute_process(COMMAND "${PROGRAM}" OUTPUT_VARIABLE usual RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} on its own exits with ${status}")
  endif()
endif()

# Runs the program under the launcher with the variables given (NAME=VALUE...) and the launcher's
# options after OPTIONS, into the process id, standard error and status; stops unless it writes
# what it writes on its own.
function(run_rank)
  cmake_parse_arguments(PARSE_ARGV 0 run "" "" "OPTIONS")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${run_UNPARSED_ARGUMENTS}
            sh -c "echo $$ > \"$0\" && exec \"$@\"" "${WORK}/pid" "${LAUNCHER}" ${run_OPTIONS}
            "${PROGRAM}"
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  file(READ "${WORK}/pid" pid)
  string(STRIP "${pid}" pid)
  if(NOT status STREQUAL "0" OR NOT output STREQUAL usual)
    message(FATAL_ERROR "${run_UNPARSED_ARGUMENTS}: status ${status} and output\n${output}\n"
                        "where forkjoin exits with 0 and writes\n${usual}\n${errors}")
  endif()
  set(pid ${pid} PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# The files of one rank's run, whose process was `pid`: a trace of one region of two, a picture
# and a summary.
function(check_files trace picture summary pid)
  foreach(file "${trace}" "${picture}" "${summary}")
    if(NOT EXISTS "${file}")
      file(GLOB written RELATIVE "${WORK}" "${WORK}/*")
      message(FATAL_ERROR "no ${file}; ${WORK} has ${written}")
    endif()
  endforeach()
  check_trace("${trace}" 2 ${pid} "${LINUX}")
  file(READ "${picture}" svg)
  if(NOT svg MATCHES "<svg[ >].*</svg>\n$")
    message(FATAL_ERROR "${picture} is not a picture")
  endif()
  check_summary("${summary}")
endfunction()

# Standard error of rank 0 of a job of `size` (empty: not known) found by `variable`: the chart of
# one region, then the line that says where every rank's files are, whose patterns follow.
function(check_rank_0 errors variable size)
  set(of "")
  if(size)
    set(of " of ${size}")
  endif()
  set(line "forkjoin-timeline: rank 0${of} (${variable}) alone is drawn here\n")
  string(APPEND line "forkjoin-timeline: each rank's files:\n")
  foreach(pattern IN LISTS ARGN)
    string(APPEND line "forkjoin-timeline:   ${pattern}\n")
  endforeach()
  string(FIND "${errors}" "\nregion 1 of 1, level 1\n" first)
  string(FIND "${errors}" "\nregion 1 of 1, level 1\n" last REVERSE)
  string(FIND "${errors}" "\n${line}" said)
  string(REGEX MATCHALL "forkjoin-timeline: rank " lines "${errors}")
  list(LENGTH lines lines)
  if(first EQUAL -1 OR NOT first EQUAL last OR said LESS first OR NOT lines EQUAL 1)
    message(FATAL_ERROR "rank 0 should write one chart, then the line\n${line}but wrote\n"
                        "${errors}")
  endif()
endfunction()

if(CASE STREQUAL "by-hand")
  set(options OPTIONS --json t.json --svg p.svg --summary s.json)
  # Ranks 0 and 1, one after the other, with the same files.
  foreach(rank 0 1)
    run_rank(OMPI_COMM_WORLD_RANK=${rank} OMPI_COMM_WORLD_SIZE=2 ${options})
    check_files("${WORK}/t.rank-${rank}.json" "${WORK}/p.rank-${rank}.svg"
      "${WORK}/s.rank-${rank}.json" ${pid})
    if(rank EQUAL 0)
      check_rank_0("${errors}" OMPI_COMM_WORLD_RANK 2 "${WORK}/t.rank-%r.json"
        "${WORK}/p.rank-%r.svg" "${WORK}/s.rank-%r.json")
    elseif(NOT errors STREQUAL "")
      message(FATAL_ERROR "rank 1 wrote on standard error:\n${errors}")
    endif()
  endforeach()
  file(GLOB written RELATIVE "${WORK}" "${WORK}/*.json" "${WORK}/*.svg")
  list(SORT written)
  set(expected p.rank-0.svg p.rank-1.svg s.rank-0.json s.rank-1.json t.rank-0.json
    t.rank-1.json)
  if(NOT written STREQUAL expected)
    message(FATAL_ERROR "the two ranks wrote ${written}, expected ${expected}")
  endif()

  # Rank 1 with --output: its chart goes to its own file, and nothing to standard error.
  run_rank(OMPI_COMM_WORLD_RANK=1 OPTIONS --output chart.txt)
  file(READ "${WORK}/chart.rank-1.txt" chart)
  if(NOT errors STREQUAL "" OR NOT chart MATCHES "\nregion 1 of 1, level 1\n")
    message(FATAL_ERROR "rank 1's chart should be in chart.rank-1.txt, and nothing on standard "
                        "error:\n${chart}\n${errors}")
  endif()
  # Rank 1's lines of what it cannot write: in its --output file as a process on its own has
  # them; without one, on standard error with its rank, which no chart follows there; and of an
  # --output file that it cannot open, there too.
  set(cannot "cannot write ${WORK}/no/such")
  set(missing "No such file or directory")
  run_rank(OMPI_COMM_WORLD_RANK=1 OPTIONS --output chart.txt --json no/such/t.json)
  file(READ "${WORK}/chart.rank-1.txt" chart)
  string(FIND "${chart}" "\nforkjoin-timeline: ${cannot}/t.rank-1.json: ${missing}\n" said)
  if(NOT errors STREQUAL "" OR said EQUAL -1)
    message(FATAL_ERROR "rank 1 should say that it cannot write no/such/t.rank-1.json in "
                        "chart.rank-1.txt, and nothing on standard error:\n${chart}\n${errors}")
  endif()
  foreach(option --json --output)
    run_rank(OMPI_COMM_WORLD_RANK=1 OPTIONS ${option} no/such/f.txt)
    set(line "forkjoin-timeline: rank 1: ${cannot}/f.rank-1.txt: ${missing}\n")
    if(NOT errors STREQUAL line)
      message(FATAL_ERROR "rank 1 with ${option} no/such/f.txt should write\n${line}on standard "
                          "error, and nothing else, but wrote\n${errors}")
    endif()
  endforeach()

  # Rank 1 by each launcher's variable, and by Open MPI's where Slurm's says 0: the process that
  # srun started may be the mpirun that started this one; an empty variable is none.
  foreach(variables PMIX_RANK=1 PMI_RANK=1 SLURM_PROCID=1
      "OMPI_COMM_WORLD_RANK=1;SLURM_PROCID=0" "PMI_RANK=1;SLURM_PROCID=0"
      "OMPI_COMM_WORLD_RANK=;PMI_RANK=1")
    file(REMOVE "${WORK}/t.rank-1.json")
    run_rank(${variables} OPTIONS --json t.json)
    if(NOT EXISTS "${WORK}/t.rank-1.json" OR NOT errors STREQUAL "")
      message(FATAL_ERROR "${variables}: no t.rank-1.json, or standard error\n${errors}")
    endif()
  endforeach()
  # Rank 0 by a variable that gives no size.
  run_rank(PMIX_RANK=0 OPTIONS --json t.json)
  check_rank_0("${errors}" PMIX_RANK "" "${WORK}/t.rank-%r.json")

  # A rank that is not a plain number: the names used as they are, which it says once.
  file(REMOVE "${WORK}/t.json")
  run_rank(OMPI_COMM_WORLD_RANK=+1 OPTIONS --json t.json --svg p-%r%.svg)
  string(REGEX MATCHALL "not a rank" said "${errors}")
  if(NOT EXISTS "${WORK}/t.json" OR NOT EXISTS "${WORK}/p-%r%.svg" OR
     NOT said STREQUAL "not a rank" OR
     NOT errors MATCHES "^forkjoin-timeline: OMPI_COMM_WORLD_RANK is \"\\+1\", not a rank: the files are named as for a process on its own\n.*\nregion 1 of 1, level 1\n")
    message(FATAL_ERROR "OMPI_COMM_WORLD_RANK=+1 should write t.json and p-%r%.svg, with one "
                        "line that it is not a rank, then the chart:\n${errors}")
  endif()

  # A placeholder that is none, in a variable set by hand: a rank does not write that file, and
  # says so.
  file(REMOVE "${WORK}/p.rank-0.svg")
  run_rank(OMPI_COMM_WORLD_RANK=0 FORKJOIN_TIMELINE_JSON=t%q.json OPTIONS --svg p.svg)
  file(GLOB written RELATIVE "${WORK}" "${WORK}/t*q*.json")
  string(CONCAT line "^forkjoin-timeline: FORKJOIN_TIMELINE_JSON=t%q.json: %q is not one of %r "
    "\\(the rank\\), %h \\(the host\\), %p \\(the process\\), %% \\(a percent sign\\); "
    "it is not written\n")
  if(NOT written STREQUAL "" OR NOT errors MATCHES "${line}.*\nregion 1 of 1, level 1\n" OR
     NOT EXISTS "${WORK}/p.rank-0.svg")
    message(FATAL_ERROR "FORKJOIN_TIMELINE_JSON=t%q.json should write no trace (${written}) and "
                        "say so, then draw the rest:\n${errors}")
  endif()

  # Without a rank, every name as it is, byte for byte, be it an option's or a variable's: no
  # placeholder replaced, no % refused, no .rank-N, and nothing said of them.
  file(MAKE_DIRECTORY "${WORK}/alone")
  run_rank(FORKJOIN_TIMELINE_JSON=alone/t%q.json
    OPTIONS --svg alone/100%done.svg --summary alone/s-%r%%.json --output alone/c-%p)
  file(GLOB written RELATIVE "${WORK}/alone" "${WORK}/alone/*")
  list(SORT written)
  set(expected 100%done.svg c-%p s-%r%%.json t%q.json)
  if(NOT written STREQUAL expected OR NOT errors STREQUAL "")
    message(FATAL_ERROR "without a rank, the files should be ${expected} as named, and nothing "
                        "on standard error, but are ${written}:\n${errors}")
  endif()

  # %r, %h and %p: the rank, the host and the process, no suffix beside %r, a dot in a
  # directory's name no extension; %%r no rank.
  cmake_host_system_information(RESULT host QUERY HOSTNAME)
  file(MAKE_DIRECTORY "${WORK}/${host}/runs.d" "${WORK}/runs.d")
  run_rank(OMPI_COMM_WORLD_RANK=3 OPTIONS --json "%h/runs.d/t-%p-%r" --svg "runs.d/p-%%r")
  set(trace "${WORK}/${host}/runs.d/t-${pid}-3")
  if(NOT EXISTS "${trace}" OR NOT EXISTS "${WORK}/runs.d/p-%r.rank-3")
    file(GLOB_RECURSE written RELATIVE "${WORK}" "${WORK}/*")
    message(FATAL_ERROR "no ${trace} or runs.d/p-%r.rank-3, but ${written}")
  endif()
  check_trace("${trace}" 2 ${pid} "${LINUX}")
endif()

# The flags that MPIRUN of FLAVOUR takes for a job of more ranks than processors, as root too.
# Open MPI hands the ranks only the variables that it is told, ThreadSanitizer's options too.
set(flags "")
if(DEFINED FLAVOUR AND FLAVOUR STREQUAL "openmpi")
  set(flags --oversubscribe -x OMP_NUM_THREADS)
  if(DEFINED ENV{TSAN_OPTIONS})
    list(APPEND flags -x TSAN_OPTIONS)
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(user STREQUAL "0")
    list(APPEND flags --allow-run-as-root)
  endif()
endif()

if(CASE STREQUAL "by-hand" OR CASE MATCHES "^mpi-")
  # Done above, or below.
elseif(CASE STREQUAL "mpirun")
  require_arguments(MPIRUN FLAVOUR)
  # The process id in each file's name, to check each trace against its own process.
  execute_process(
    COMMAND "${MPIRUN}" -np 2 ${flags} "${LAUNCHER}" --json t-%p.json --svg p-%p.svg
            --summary s-%p.json --record r.rec "${PROGRAM}"
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  # The ranks' lines come as they write them, in any order.
  string(REPLACE "\n" ";" lines "${output}")
  string(REPLACE "\n" ";" expected "${usual}${usual}")
  list(SORT lines)
  list(SORT expected)
  if(NOT status STREQUAL "0" OR NOT lines STREQUAL expected)
    message(FATAL_ERROR "${MPIRUN}: status ${status} and output\n${output}\nwhere each rank "
                        "writes\n${usual}\n${errors}")
  endif()
  set(pids "")
  foreach(rank 0 1)
    file(GLOB traces RELATIVE "${WORK}" "${WORK}/t-*.rank-${rank}.json")
    list(LENGTH traces count)
    if(NOT count EQUAL 1 OR NOT traces MATCHES "^t-([0-9]+)\\.rank-${rank}\\.json$")
      message(FATAL_ERROR "rank ${rank}'s trace should be one t-<pid>.rank-${rank}.json: "
                          "${traces}")
    endif()
    set(pid ${CMAKE_MATCH_1})
    list(APPEND pids ${pid})
    check_files("${WORK}/t-${pid}.rank-${rank}.json" "${WORK}/p-${pid}.rank-${rank}.svg"
      "${WORK}/s-${pid}.rank-${rank}.json" ${pid})
  endforeach()
  list(REMOVE_DUPLICATES pids)
  list(LENGTH pids count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the two ranks ran as one process, ${pids}")
  endif()
  if(FLAVOUR STREQUAL "openmpi")
    set(variable OMPI_COMM_WORLD_RANK)
  else()
    set(variable PMI_RANK)
  endif()
  check_rank_0("${errors}" ${variable} 2 "${WORK}/t-%p.rank-%r.json" "${WORK}/p-%p.rank-%r.svg"
    "${WORK}/s-%p.rank-%r.json" "${WORK}/r.rank-%r.rec")
  # The two ranks' recordings drawn as one job: a process a rank in the trace, each with the
  # facts of its team of two, and a summary of both ranks.
  execute_process(
    COMMAND "${LAUNCHER}" report --json job.json --svg job.svg --summary job.summary.json
            r.rank-1.rec r.rank-0.rec
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE chart ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT chart MATCHES "^forkjoin-timeline: 2 ranks, 2 parallel regions")
    message(FATAL_ERROR "the report of both ranks' recordings exits with ${status} and draws\n"
                        "${chart}${errors}")
  endif()
  check_ranks_trace("${WORK}/job.json" "2;2" "${WORK}/job")
  check_ranks_summary("${WORK}/job.summary.json")
  file(READ "${WORK}/job.svg" picture)
  if(NOT picture MATCHES "<svg[ >].*Rank 0 on .*Rank 1 on .*</svg>")
    message(FATAL_ERROR "the picture of both ranks has no time line of each: ${WORK}/job.svg")
  endif()
else()
  message(FATAL_ERROR "unknown case \"${CASE}\"")
endif()

# PROGRAM is mpi_job.cpp, two regions of two around an MPI_Allreduce and an MPI_Barrier:
#   mpi-calls  MPIRUN -np 2, recorded: each rank's chart and summary say its time in MPI, its
#              trace has both calls on its initial thread, nested as the facts say; the report of
#              both ranks has each one's time in MPI
#   mpi-other  PROGRAM of another MPI than the tool's MPI part: the launcher says in one line that
#              its calls are not watched, and the run is watched all the same
if(CASE MATCHES "^mpi-")
  require_arguments(MPIRUN FLAVOUR)
  execute_process(
    COMMAND "${MPIRUN}" -n 2 ${flags} "${LAUNCHER}" --json t-%p.json --summary s-%p.json
            --output c-%p.txt --record r.rec "${PROGRAM}"
    WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE output ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0" OR NOT output STREQUAL "sum 3, team 2\nsum 3, team 2\n")
    message(FATAL_ERROR "${MPIRUN}: status ${status} and output\n${output}${errors}")
  endif()
  foreach(rank 0 1)
    file(GLOB traces RELATIVE "${WORK}" "${WORK}/t-*.rank-${rank}.json")
    if(NOT traces MATCHES "^t-([0-9]+)\\.rank-${rank}\\.json$")
      message(FATAL_ERROR "rank ${rank}'s trace should be one t-<pid>.rank-${rank}.json: "
                          "${traces}")
    endif()
    set(pid ${CMAKE_MATCH_1})
    check_trace("${WORK}/t-${pid}.rank-${rank}.json" "2;2" ${pid} ON)
    file(READ "${WORK}/c-${pid}.rank-${rank}.txt" chart)
    file(READ "${WORK}/s-${pid}.rank-${rank}.json" summary)
    string(JSON share ERROR_VARIABLE no_mpi GET "${summary}" mpi share)
    if(CASE STREQUAL "mpi-calls")
      foreach(call MPI_Allreduce MPI_Barrier)
        if(NOT "${call}@${pid}" IN_LIST trace_mpi_spans)
          message(FATAL_ERROR "rank ${rank}'s trace has no ${call} on its initial thread ${pid}: "
                              "${trace_mpi_spans}")
        endif()
      endforeach()
      # The share is the initial thread's time in all its calls, each of them in the sum.
      string(JSON in_mpi ERROR_VARIABLE no_mpi GET "${summary}" mpi time_ns)
      string(JSON calls LENGTH "${summary}" mpi calls)
      set(sum 0)
      math(EXPR last "${calls} - 1")
      foreach(index RANGE ${last})
        string(JSON time GET "${summary}" mpi calls ${index} time_ns)
        math(EXPR sum "${sum} + ${time}")
      endforeach()
      if(NOT sum EQUAL in_mpi OR NOT chart MATCHES "\nin MPI [0-9]+% of the run: MPI_" OR no_mpi OR
         NOT share MATCHES "^0\\.[0-9]+$|^1(\\.0+)?$")
        message(FATAL_ERROR "rank ${rank}'s chart and summary should say its time in MPI "
                            "(${share} ${no_mpi}):\n${chart}")
      endif()
    elseif(NOT trace_mpi_spans STREQUAL "" OR chart MATCHES "in MPI" OR NOT no_mpi)
      message(FATAL_ERROR "rank ${rank} of another MPI should have no MPI calls watched:\n"
                          "${chart}\n${trace_mpi_spans}")
    endif()
  endforeach()
  string(CONCAT pattern "forkjoin-timeline: [^\n]* uses [^\n]*, and the tool's MPI part is "
         "built for [^\n]*: its MPI calls are not watched\n")
  string(REGEX MATCHALL "${pattern}" said "${errors}")
  list(LENGTH said lines)
  if(CASE STREQUAL "mpi-other" AND NOT lines EQUAL 2 OR CASE STREQUAL "mpi-calls" AND lines)
    message(FATAL_ERROR "the ranks of ${CASE} said ${lines} times that their MPI calls are not "
                        "watched:\n${errors}")
  endif()
  if(CASE STREQUAL "mpi-calls")
    execute_process(
      COMMAND "${LAUNCHER}" report --summary job.json r.rank-1.rec r.rank-0.rec
      WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE chart ERROR_VARIABLE errors
      RESULT_VARIABLE status)
    file(READ "${WORK}/job.json" summary)
    string(JSON in_mpi ERROR_VARIABLE no_mpi GET "${summary}" ranks 1 in_mpi_ns)
    if(NOT status STREQUAL "0" OR NOT chart MATCHES "outside share in MPI\n" OR no_mpi OR
       NOT in_mpi GREATER 0)
      message(FATAL_ERROR "the report of both ranks should say each one's time in MPI "
                          "(${in_mpi} ${no_mpi}):\n${chart}${errors}")
    endif()
  endif()
endif()
