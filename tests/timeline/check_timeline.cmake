# Runs a program twice, as it is and under the forkjoin-timeline launcher, for one test case:
#
#   cmake -DPROGRAM=<exe> -DLAUNCHER=<forkjoin-timeline> -DCASE=<case> -DWORK=<scratch dir>
#         -DSOURCE=ompt|interposition [-DSETTINGS=<NAME=VALUE;...>] [-DTEAMS=<n;...>]
#         [-DARGUMENTS=<argument;...>] [-DJSON=<file>] [-DRECORD=<file>] [-DREASON=<text>]
#         [-DRUNTIME_DIR=<dir>]
#         [-DINSIDE=loops|tasks|locks -DCHUNKS=ON|OFF -DNAMED=ON|OFF -DBARRIER=<kind>]
#         [-DNAMING=debug|symbols|stripped -DFIXTURE=<naming.cpp> -DNAMED=ON|OFF
#          -DCOMPILER=<CMake's compiler id> [-DREFERENCE=<exe>]]
#         [-DLINUX=ON] -DNM=<nm>
#         -P check_timeline.cmake
#
# In every case the tool changes neither standard output, byte for byte, nor the exit status.
# SETTINGS are the runtime settings of both runs (the caller's are cleared); RUNTIME_DIR, if
# given, comes first in LD_LIBRARY_PATH for both, to run the program on another runtime. SOURCE is
# the event source that must report the run. CASE is one of
#   chart       exit status 0; on standard error the header and one chart per region, TEAMS giving
#               the team of each (chart_facts below says what makes a chart); the JSON trace has
#               the facts that trace_facts.cmake checks; the SVG picture is written, with the
#               facts that picture_facts.cmake checks, and the summary by site has the facts that
#               summary_facts.cmake checks (in every case that writes the picture)
#   inside      as chart, for forkjoin-inside INSIDE, and the facts of inside_facts.cmake: CHUNKS
#               says whether the runtime reports chunks, NAMED whether the build names critical
#               sections, BARRIER the kind of the barriers inside the part's bodies
#   named       as chart, for a build of forkjoin-naming (FIXTURE its source) that NAMING says:
#               each region's site, in the chart's "at" line and the trace's args.site, is its
#               function and the file and line of its pragma in FIXTURE (debug), its function
#               (symbols), or module+offset (stripped, and every build where NAMED is OFF), the
#               offset in the function by NM on REFERENCE, the program unless given
#               (check_naming below says each form)
#   many        as chart for a program of TEAMS regions, more than the tool charts one by one: the
#               first and the longest are charted, then a summary, in at most 60 lines; the trace
#               has every region
#   summed      as many, under a bound for records (in SETTINGS) that keeps only some regions in
#               detail: the chart says how many of TEAMS were summed only, and the trace has the
#               others, and says so too; the summary by site counts every region; region LONGEST,
#               past the bound, is drawn as the longest; the recording has every region: the
#               report draws ASKED, past the bound, and without the recording's end, as a killed
#               run leaves it, still counts every region at its site
#   unwritable  the trace goes to JSON, or the recording to RECORD, which cannot be written: the
#               charts still come, and one line "forkjoin-timeline: cannot write <file>: <REASON>"
#   bound       forkjoin-many-chunks, whose one loop hands out more chunks than the bound for
#               records that SETTINGS sets keeps: the chart's counts of chunks and iterations per
#               member add up to ARGUMENTS, each, and it says that detail was not kept; the trace
#               has some of the chunks, not all
#   stopped     forkjoin-stopped, which SIGINT stops in its second region, run by `sh`, which
#               gives the status of a child that a signal ended as 128 and the signal's number: the
#               exit status says so, the chart and the trace have both regions, the second not
#               joined, and say what stopped the run; the picture is written, with its facts;
#               the summary counts both, the second open at the stop, at its site for its time
#               in the trace
#   killed      forkjoin-stopped killed, which SIGKILL ends in its second region, once its
#               recording holds the first: no chart, but the recording's report draws the first
#               region, and says that the recording has no end; where the build names sites
#               (NAMED), the program's file names the region's site, its function main
#   aborted     the runtime ends the process: no chart, and no trace written
#   unwatched   a program that no runtime reports: exit status 0, one line that says so, and no
#               trace written
#
# The tool's run starts through `sh`, which writes its process id before it becomes the launcher,
# which in turn becomes the program. LINUX says that the kernel's id of the initial thread is the
# process id.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../script_arguments.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../runtime_settings.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/inside_facts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/summary_facts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/picture_facts.cmake)
require_arguments(PROGRAM LAUNCHER CASE WORK SOURCE NM)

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
set(region_pattern
  "^region ([0-9]+) of ([0-9]+)( \\(the [^)]+\\))?, level ([0-9]+)(, forked by T[0-9]+ of region [0-9]+)?(, not joined)?$")
if(SOURCE STREQUAL "ompt")
  set(source_words "through the OpenMP tools interface \\(OMPT\\)")
  set(unseen_mark "?")
else()
  set(source_words "by interposing libgomp's entry points")
  set(unseen_mark ".")
endif()

# The header, naming SOURCE and the runtime's library, then the charts: one per region in order
# while there are few, else the first and the longest and a summary. Each chart has its region's
# header, a lane per member in a team of up to 32 (a few lanes and the spread of all in a larger
# one), member 0's lane marked as the initial thread's in an outermost region and without a gap, a
# body on every lane, and no mark that SOURCE cannot see; a legend after them. Every region is at
# the program's code (check_program_site), and one inside another's body at the site of the
# region that forked it. No line is over 80 columns but for the runtime's path and the message
# of an unwritable trace.
function(chart_facts err teams pid)
  read_lines("${err}" lines)
  list(LENGTH teams count)
  set(charts 0)
  set(numbers "")
  set(header OFF)
  set(legend OFF)
  set(summary OFF)
  set(runtime_symbols "")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" width)
    if(width GREATER 80 AND NOT line MATCHES "^(runtime: |forkjoin-timeline: cannot write )")
      message(FATAL_ERROR "a line of ${width} columns, over 80:\n${line}")
    endif()
    if(line MATCHES "^forkjoin-timeline: ([0-9]+) parallel regions?$")
      if(NOT CMAKE_MATCH_1 EQUAL count)
        message(FATAL_ERROR "header \"${line}\", expected ${count} region(s)")
      endif()
    elseif(line MATCHES "^seen (.*)$")
      if(NOT CMAKE_MATCH_1 MATCHES "^${source_words}$")
        message(FATAL_ERROR "\"${line}\", but the run should be seen ${source_words}")
      endif()
      set(header ON)
    elseif(line MATCHES "^runtime: (.*)$")
      if(NOT EXISTS "${CMAKE_MATCH_1}")
        message(FATAL_ERROR "the runtime's library is not a file: \"${line}\"")
      endif()
      runtime_symbols("${CMAKE_MATCH_1}" runtime_symbols)
    elseif(line MATCHES "^at (.*)$")
      set(site "${CMAKE_MATCH_1}")
      check_program_site("${site}" "${runtime_symbols}")
      set(site.${number} "${site}")
      if(site MATCHES "^inside (.*)$" AND DEFINED site.${parent})
        if(NOT CMAKE_MATCH_1 STREQUAL "${site.${parent}}")
          message(FATAL_ERROR "region ${number} is \"${line}\", but was forked by region "
                              "${parent}, at \"${site.${parent}}\"")
        endif()
      endif()
    elseif(line MATCHES "${region_pattern}")
      if(charts GREATER 0)
        check_lanes()
      endif()
      math(EXPR charts "${charts} + 1")
      set(number ${CMAKE_MATCH_1})
      list(APPEND numbers ${number})
      if(NOT CMAKE_MATCH_2 EQUAL count OR (CMAKE_MATCH_4 GREATER 1 AND NOT CMAKE_MATCH_5))
        message(FATAL_ERROR "chart header \"${line}\": of ${count} regions, and a nested region "
                            "names the member that forked it")
      endif()
      math(EXPR index "${number} - 1")
      list(GET teams ${index} team)
      set(level ${CMAKE_MATCH_4})
      set(parent "")
      if(CMAKE_MATCH_5 MATCHES "of region ([0-9]+)")
        set(parent ${CMAKE_MATCH_1})
      endif()
      set(lanes "")
      set(spread OFF)
    elseif(line MATCHES "^team of ([0-9]+), fork->(join|stop) [0-9.]+ [nmu]?s, one column = [0-9.]+ [nmu]?s$")
      if(NOT CMAKE_MATCH_1 EQUAL team)
        message(FATAL_ERROR "chart ${charts} says \"${line}\", expected a team of ${team}")
      endif()
    elseif(line MATCHES "${lane_pattern}")
      set(member ${CMAKE_MATCH_1})
      set(bar "${CMAKE_MATCH_4}")
      if(CMAKE_MATCH_3 STREQUAL "init" AND NOT member EQUAL 0)
        message(FATAL_ERROR "member ${member}'s lane is marked as the initial thread's:\n${line}")
      endif()
      if(member EQUAL 0 AND level EQUAL 1 AND (NOT CMAKE_MATCH_3 STREQUAL "init" OR
                                               (LINUX AND NOT CMAKE_MATCH_2 EQUAL pid)))
        message(FATAL_ERROR "member 0's lane is not the initial thread's (process ${pid}):\n"
                            "${line}")
      endif()
      if(member EQUAL 0 AND bar MATCHES " ")
        message(FATAL_ERROR "member 0's lane has a gap:\n${line}")
      endif()
      if(NOT bar MATCHES "#")
        message(FATAL_ERROR "member ${member}'s lane shows no body:\n${line}")
      endif()
      string(FIND "${bar}" "${unseen_mark}" unseen)
      if(unseen GREATER_EQUAL 0)
        message(FATAL_ERROR "a mark that the ${SOURCE} source cannot draw:\n${line}")
      endif()
      list(APPEND lanes ${member})
    elseif(line MATCHES " more not drawn; of all [0-9]+ ")
      set(spread ON)
    elseif(line MATCHES "^'=' T0 forms and ends the team")
      set(legend ON)
    elseif(line MATCHES "^the other ([0-9]+) regions? are in the trace only; of (all ([0-9]+)|the ([0-9]+) in detail):$")
      set(summary ON)
      # Past the bound, of those kept in detail.
      set(kept ${count})
      if(CMAKE_MATCH_4)
        set(kept ${CMAKE_MATCH_4})
      endif()
      math(EXPR others "${kept} - ${charts}")
      if(NOT CMAKE_MATCH_1 EQUAL others)
        message(FATAL_ERROR "\"${line}\", but ${others} regions are not charted")
      endif()
    endif()
  endforeach()
  if(charts GREATER 0)
    check_lanes()
  endif()
  if(NOT header OR NOT legend)
    message(FATAL_ERROR "no header or no legend on standard error")
  endif()
  # A few regions are charted one by one; of many, the first and the longest.
  if(count LESS_EQUAL 4)
    set(expected "")
    foreach(number RANGE 1 ${count})
      list(APPEND expected ${number})
    endforeach()
    if(NOT numbers STREQUAL expected OR summary)
      message(FATAL_ERROR "the charts of regions ${numbers}, expected each of the ${count}")
    endif()
  elseif(NOT summary OR NOT numbers MATCHES "^1(;[0-9]+)?$")
    message(FATAL_ERROR "of ${count} regions, the charts of regions ${numbers} and no summary")
  endif()
endfunction()

# The names that the runtime's <library> defines for other modules, by NM, into <var>.
function(runtime_symbols library var)
  execute_process(COMMAND "${NM}" -D -C --defined-only "${library}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status ERROR_VARIABLE nm_errors)
  if(NOT nm_status STREQUAL "0")
    message(FATAL_ERROR "${NM} cannot read the dynamic symbols of ${library}: ${nm_errors}")
  endif()
  string(REGEX MATCHALL "[^\n]+" rows "${symbols}")
  set(names "")
  foreach(row IN LISTS rows)
    if(row MATCHES "^[0-9a-f]* *[A-Za-z] ([^@]+)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

# Stops where <site> is not the program's code but the runtime's or the tool's, which call the
# program's bodies: a function of the runtime's library (among <runtime_symbols>, or named as
# the runtimes name their own: GOMP_*, __kmpc_*, __kmp_*), one of the tool's (timeline::*), or
# one of their modules and an offset in it, where it has no symbols.
function(check_program_site site runtime_symbols)
  string(REGEX REPLACE "( \\([^()]*:[0-9]+\\)|\\+0x[0-9a-f]+)$" "" function "${site}")
  if(function MATCHES "^(GOMP_|__kmpc_|__kmp_|timeline::)" OR function IN_LIST runtime_symbols OR
     site MATCHES "^lib(gomp|omp|iomp5|forkjoin-timeline)[^ ]*\\+0x[0-9a-f]+$")
    message(FATAL_ERROR "a region at the runtime's code or the tool's, not the program's: "
                        "\"at ${site}\"")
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
    if(NOT spread OR drawn GREATER 5 OR NOT lanes MATCHES "^0(;|$)")
      message(FATAL_ERROR "chart ${charts}, team of ${team}, should summarise it in at most 5 "
                          "lanes, member 0's first, but has the lanes of members ${lanes}")
    endif()
  endif()
endmacro()

# The regions of forkjoin-naming (naming.cpp) in the order of their forks: the mark that ends
# the line of the region's pragma, its function as the site names it, and the function's symbol.
set(naming_sites
  "open_plain|open_plain|open_plain"
  "open_team|naming::open_team(int, char const*)|_ZN6naming9open_teamEiPKc")

# <text> with the characters that a regular expression gives a meaning to escaped.
function(regex_quote text var)
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" quoted "${text}")
  set(${var} "${quoted}" PARENT_SCOPE)
endfunction()

# The line, counted from 1, that holds the character at <position> of <text>.
function(line_of text position var)
  string(SUBSTRING "${text}" 0 ${position} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks count)
  math(EXPR line "${count} + 1")
  set(${var} ${line} PARENT_SCOPE)
endfunction()

# Stops unless <site>, of region <region> in <where>, is named as it should be, by what
# check_naming, its caller, found.
function(check_site region site where)
  if(NOT region MATCHES "^[0-9]+$" OR region LESS 1 OR region GREATER regions)
    message(FATAL_ERROR "${where}: region ${region}, but the program forks ${regions}")
  endif()
  set(name "${name.${region}}")
  if(form STREQUAL "debug")
    set(accepted "")
    foreach(line IN LISTS lines.${region})
      list(APPEND accepted "${name} (${file_name}:${line})")
    endforeach()
    if(NOT site IN_LIST accepted)
      string(JOIN "\" or \"" accepted ${accepted})
      message(FATAL_ERROR "${where}: region ${region} is at \"${site}\", expected \"${accepted}\"")
    endif()
  elseif(form STREQUAL "symbols")
    if(NOT site STREQUAL name)
      message(FATAL_ERROR "${where}: region ${region} is at \"${site}\", expected \"${name}\"")
    endif()
  else()
    if(NOT site MATCHES "^${module_pattern}\\+0x(0|[1-9a-f][0-9a-f]*)$")
      message(FATAL_ERROR "${where}: region ${region} is at \"${site}\", expected "
                          "\"${module}+0x<offset in lower-case hex>\"")
    endif()
    # The offset is that of the return address from the call that forks, one past the call.
    math(EXPR offset "0x${CMAKE_MATCH_1}")
    if(offset LESS_EQUAL start.${region} OR offset GREATER end.${region})
      math(EXPR start "${start.${region}}" OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR end "${end.${region}}" OUTPUT_FORMAT HEXADECIMAL)
      message(FATAL_ERROR "${where}: region ${region} is at \"${site}\", outside ${name}, "
                          "which is from ${start} to ${end} in ${reference}")
    endif()
  endif()
endfunction()

# The site of every region of forkjoin-naming, in the chart's "at" line under its header and in
# the args.site of the trace's "parallel region", named as NAMING says its build allows:
#   debug     "function (naming.cpp:line)", at the line of the region's pragma or, with GCC
#             (COMPILER GNU), at the line of the brace that opens the function, where GCC from
#             -O2 puts a call that forks which it sets up from the function's arguments alone
#   symbols   the function alone
#   stripped  "<program's file name>+0x<offset>", the offset in lower-case hex without leading
#             zeros and in the function's code, by the symbols of REFERENCE (the program itself
#             unless given)
# Where the build does not name (NAMED OFF), every site is named as stripped.
function(check_naming trace chart)
  require_arguments(NAMING FIXTURE NAMED COMPILER)
  if(NOT NAMING MATCHES "^(debug|symbols|stripped)$")
    message(FATAL_ERROR "NAMING is \"${NAMING}\", not debug, symbols or stripped")
  endif()
  set(form ${NAMING})
  if(NOT NAMED)
    set(form stripped)
  endif()
  set(reference "${PROGRAM}")
  if(DEFINED REFERENCE)
    set(reference "${REFERENCE}")
  endif()

  file(READ "${FIXTURE}" source)
  get_filename_component(file_name "${FIXTURE}" NAME)
  get_filename_component(module "${PROGRAM}" NAME)
  regex_quote("${module}" module_pattern)
  if(form STREQUAL "stripped")
    execute_process(COMMAND "${NM}" --defined-only -S "${reference}"
      OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_status ERROR_VARIABLE nm_errors)
    if(NOT nm_status STREQUAL "0")
      message(FATAL_ERROR "${NM} cannot read the symbols of ${reference}: ${nm_errors}")
    endif()
    # The symbols' addresses are offsets in the module only in a position-independent program.
    foreach(file "${PROGRAM}" "${reference}")
      file(READ "${file}" elf_type OFFSET 16 LIMIT 2 HEX)
      if(NOT elf_type STREQUAL "0300")
        message(FATAL_ERROR "${file} is not a position-independent executable (ELF type "
                            "${elf_type}), whose symbols would not give offsets in its module")
      endif()
    endforeach()
  endif()

  set(regions 0)
  foreach(entry IN LISTS naming_sites)
    math(EXPR regions "${regions} + 1")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 mark)
    list(GET entry 1 name.${regions})
    list(GET entry 2 symbol)
    set(marker "// site of ${mark}\n")
    string(FIND "${source}" "${marker}" at)
    string(FIND "${source}" "${marker}" last REVERSE)
    if(at EQUAL -1 OR NOT at EQUAL last)
      message(FATAL_ERROR "${FIXTURE} should end one line with \"// site of ${mark}\"")
    endif()
    line_of("${source}" ${at} pragma)
    string(SUBSTRING "${source}" 0 ${at} before)
    string(FIND "${before}" "\n{\n" brace REVERSE)
    if(brace EQUAL -1)
      message(FATAL_ERROR "${FIXTURE}: no line \"{\" opens the function of ${mark}")
    endif()
    math(EXPR brace "${brace} + 1")
    line_of("${source}" ${brace} opening)
    set(lines.${regions} ${pragma})
    if(COMPILER STREQUAL "GNU")
      list(APPEND lines.${regions} ${opening})
    endif()

    if(form STREQUAL "stripped")
      regex_quote("${symbol}" symbol_pattern)
      if(NOT symbols MATCHES "(^|\n)([0-9a-f]+) ([0-9a-f]+) [Tt] ${symbol_pattern}\n")
        message(FATAL_ERROR "${reference} has no function ${symbol} of a known size")
      endif()
      math(EXPR start.${regions} "0x${CMAKE_MATCH_2}")
      math(EXPR end.${regions} "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_3}")
    endif()
  endforeach()

  read_lines("${chart}" lines)
  set(header "")
  set(charted "")
  foreach(line IN LISTS lines)
    if(NOT header STREQUAL "")
      if(NOT line MATCHES "^at (.*)$")
        message(FATAL_ERROR "the chart of region ${header} does not say its site under its "
                            "header, but \"${line}\"")
      endif()
      check_site(${header} "${CMAKE_MATCH_1}" "the chart")
      list(APPEND charted ${header})
      set(header "")
    elseif(line MATCHES "${region_pattern}")
      set(header ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(expected "")
  foreach(region RANGE 1 ${regions})
    list(APPEND expected ${region})
  endforeach()
  if(NOT charted STREQUAL expected)
    message(FATAL_ERROR "the chart says the sites of regions \"${charted}\", expected ${expected}")
  endif()

  # Each region's span has its site: a complete event, or a begin, and an end that has one too
  # must give the same.
  file(READ "${trace}" json)
  string(JSON count LENGTH "${json}" traceEvents)
  math(EXPR last "${count} - 1")
  set(begun "")
  foreach(index RANGE ${last})
    string(JSON event GET "${json}" traceEvents ${index})
    string(JSON name GET "${event}" name)
    if(NOT name STREQUAL "parallel region")
      continue()
    endif()
    string(JSON phase GET "${event}" ph)
    string(JSON region GET "${event}" args region)
    string(JSON site ERROR_VARIABLE missing GET "${event}" args site)
    if(missing AND phase MATCHES "^(B|X)$")
      message(FATAL_ERROR "the trace's span of region ${region} has no args.site: ${event}")
    elseif(NOT missing)
      check_site(${region} "${site}" "the trace's ${phase} of \"parallel region\"")
    endif()
    if(phase MATCHES "^(B|X)$")
      list(APPEND begun ${region})
    endif()
  endforeach()
  if(NOT begun STREQUAL expected)
    message(FATAL_ERROR "the trace has spans of regions \"${begun}\", expected ${expected}")
  endif()
endfunction()

# The run's recording, drawn again by the report: every file the same, byte for byte, and the
# chart the same as the run's standard error.
function(check_report)
  set(again "${WORK}/again")
  execute_process(COMMAND "${LAUNCHER}" report --json "${again}.json" --svg "${again}.svg"
                          --summary "${again}.summary.json" "${RECORD}"
                  OUTPUT_FILE "${again}.chart" ERROR_FILE "${again}.stderr"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the report of ${RECORD} exits with ${status}; its standard error "
                        "is in ${again}.stderr")
  endif()
  foreach(pair "${JSON};${again}.json" "${SVG};${again}.svg"
               "${SUMMARY};${again}.summary.json" "${WORK}/stderr;${again}.chart")
    list(GET pair 0 live)
    list(GET pair 1 drawn)
    file(SHA256 "${live}" live_sum)
    file(SHA256 "${drawn}" drawn_sum)
    if(NOT live_sum STREQUAL drawn_sum)
      message(FATAL_ERROR "the report of the recording draws ${drawn}, which differs from what "
                          "the run drew, ${live}")
    endif()
  endforeach()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The caller's own settings of the tool and preloads must not reach either run, nor the rank of
# a job that the caller runs in.
foreach(variable FORKJOIN_TIMELINE_JSON FORKJOIN_TIMELINE_SVG FORKJOIN_TIMELINE_PID
    FORKJOIN_TIMELINE_RECORD
    FORKJOIN_TIMELINE_RECORDS LD_PRELOAD OMPI_COMM_WORLD_RANK PMIX_RANK PMI_RANK SLURM_PROCID)
  unset(ENV{${variable}})
endforeach()
if(RUNTIME_DIR)
  set(ENV{LD_LIBRARY_PATH} "${RUNTIME_DIR}:$ENV{LD_LIBRARY_PATH}")
endif()

clear_runtime_settings(${SETTINGS})
# The program of a stopped case sends itself the signal, under a shell that says so in its
# status, as a shell shows it.
set(stopping "")
if(CASE MATCHES "^(stopped|killed)$")
  set(stopping sh -c "\"$@\"" stopped)
endif()
execute_process(COMMAND ${stopping} "${PROGRAM}" ${ARGUMENTS} OUTPUT_FILE "${WORK}/usual.out" ERROR_FILE "${WORK}/usual.err"
                RESULT_VARIABLE usual_status)

if(NOT DEFINED JSON)
  set(JSON "${WORK}/trace.json")
endif()
set(unwritten "${JSON}")
if(DEFINED RECORD)
  set(unwritten "${RECORD}")
else()
  set(RECORD "${WORK}/run.rec")
endif()
set(SVG "${WORK}/picture.svg")
set(SUMMARY "${WORK}/summary.json")
execute_process(
  COMMAND ${stopping} sh -c "echo $$ > \"$0\" && exec \"$@\"" "${WORK}/pid"
          "${LAUNCHER}" --json "${JSON}" --svg "${SVG}" --summary "${SUMMARY}"
          --record "${RECORD}" "${PROGRAM}" ${ARGUMENTS}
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

if(CASE MATCHES "^(chart|many|summed|inside|bound|stopped|named)$")
  set(expected_status 0)
  if(CASE STREQUAL "stopped")
    math(EXPR expected_status "128 + 2")
  endif()
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "exit status ${status}, expected ${expected_status}; standard error is in "
                        "${WORK}/stderr")
  endif()
  chart_facts("${WORK}/stderr" "${TEAMS}" ${pid})
  file(READ "${SVG}" picture)
  if(NOT picture MATCHES "<svg[ >].*</svg>")
    message(FATAL_ERROR "no picture in ${SVG}")
  endif()
  check_summary("${SUMMARY}")
  check_picture("${SVG}")
  check_report()
endif()
if(CASE MATCHES "^(chart|inside|named)$")
  check_trace("${JSON}" "${TEAMS}" ${pid} "${LINUX}")
  if(CASE STREQUAL "inside")
    check_inside("${JSON}" "${WORK}/stderr" "${INSIDE}" "${CHUNKS}" "${NAMED}" "${BARRIER}")
  endif()
  if(CASE STREQUAL "named")
    check_naming("${JSON}" "${WORK}/stderr")
  endif()
elseif(CASE STREQUAL "killed")
  math(EXPR expected_status "128 + 9")
  if(NOT status STREQUAL expected_status)
    message(FATAL_ERROR "exit status ${status}, expected ${expected_status}")
  endif()
  execute_process(COMMAND "${LAUNCHER}" report --summary "${SUMMARY}" "${RECORD}"
                  OUTPUT_VARIABLE chart ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors MATCHES "run.rec has no end: the run was killed" OR
     NOT chart MATCHES "\nregion 1 of 1, level 1\n")
    message(FATAL_ERROR "the report of the killed run's recording should draw its first region "
                        "and say that the recording has no end; it exits with ${status}:\n"
                        "${errors}${chart}")
  endif()
  if(NAMED AND NOT chart MATCHES "\nat main( \\(|\\+|\n)")
    message(FATAL_ERROR "the report names the killed run's site from the program's file, "
                        "in main, but says:\n${chart}")
  endif()
  check_summary("${SUMMARY}")
elseif(CASE STREQUAL "stopped")
  check_trace("${JSON}" "${TEAMS}" ${pid} "${LINUX}")
  file(READ "${WORK}/stderr" errors)
  file(READ "${JSON}" trace)
  if(NOT errors MATCHES "\nstopped by SIGINT: the regions still open are drawn to the stop\n" OR
     NOT errors MATCHES "\nregion 2 of 2, level 1, not joined\n" OR
     errors MATCHES "\nregion 1 of 2, level 1, not joined\n")
    message(FATAL_ERROR "the chart should say that SIGINT stopped the run in region 2, which "
                        "did not join, after region 1, which did:\n${errors}")
  endif()
  if(NOT trace MATCHES "\"stopped\":\"stopped by SIGINT\"")
    message(FATAL_ERROR "the trace does not say that SIGINT stopped the run")
  endif()
  # The region still open counts at its site, to the stop, as the trace draws it.
  file(READ "${SUMMARY}" summary)
  string(JSON regions GET "${summary}" run regions)
  string(JSON open GET "${summary}" run open_at_stop)
  if(NOT regions EQUAL 2 OR NOT open EQUAL 1)
    message(FATAL_ERROR "the summary counts ${regions} regions, ${open} open at the stop, "
                        "where 2 ran and 1 was open:\n${summary}")
  endif()
  if(NOT trace MATCHES "\n({\"name\":\"parallel region\",[^\n]*\"region\":2,[^\n]*})")
    message(FATAL_ERROR "the trace has no region 2")
  endif()
  set(event "${CMAKE_MATCH_1}")
  string(JSON site_name GET "${event}" args site)
  string(JSON duration GET "${event}" dur)
  steps(${duration} steps)
  steps_in_nanoseconds(${steps} drawn)
  string(JSON last LENGTH "${summary}" sites)
  math(EXPR last "${last} - 1")
  set(counted 0)
  set(open 0)
  foreach(index RANGE ${last})
    string(JSON name GET "${summary}" sites ${index} site)
    if(name STREQUAL site_name)
      string(JSON counted GET "${summary}" sites ${index} span_ns)
      string(JSON open GET "${summary}" sites ${index} open_at_stop)
    endif()
  endforeach()
  # The trace's times are in steps of 1/1024 us, a nanosecond at most from the count.
  math(EXPR apart "${counted} - ${drawn}")
  if(NOT open EQUAL 1 OR apart LESS -1 OR apart GREATER 1)
    message(FATAL_ERROR "the site of region 2, ${site_name}, counts ${counted} ns with ${open} "
                        "open, where the trace draws region 2 open for ${drawn} ns:\n${summary}")
  endif()
elseif(CASE STREQUAL "summed")
  # Every region is either in the trace or summed only, and the chart, the trace and the site's
  # count agree.
  file(READ "${WORK}/stderr" errors)
  if(NOT errors MATCHES "\nsummed only: ([0-9]+) regions past the tool's bound, counted by site only\n")
    message(FATAL_ERROR "the chart does not say how many regions were summed only:\n${errors}")
  endif()
  set(summed ${CMAKE_MATCH_1})
  file(STRINGS "${JSON}" begins REGEX "^{\"name\":\"parallel region\",\"ph\":\"X\"")
  list(LENGTH begins traced)
  list(LENGTH TEAMS count)
  math(EXPR all "${summed} + ${traced}")
  file(READ "${JSON}" trace)
  string(JSON trace_summed GET "${trace}" otherData summed_only)
  if(traced EQUAL 0 OR summed EQUAL 0 OR NOT all EQUAL count OR NOT trace_summed EQUAL summed)
    message(FATAL_ERROR "of ${count} regions, the trace has ${traced} and says ${trace_summed} "
                        "were summed only, the chart ${summed}")
  endif()
  list(LENGTH TEAMS count)
  if(NOT errors MATCHES "\nregion ${LONGEST} of ${count} \\(the longest of the busiest site\\), ")
    message(FATAL_ERROR "region ${LONGEST}, the longest, is not drawn as such:\n${errors}")
  endif()
  # The site's row, the one under the headings, counts them all.
  if(NOT errors MATCHES "\nsite +regions [^\n]*\n[^\n]*[^0-9]([0-9]+) +[0-9.]+ [nmu]?s ")
    message(FATAL_ERROR "no row of a site in the chart:\n${errors}")
  endif()
  if(NOT CMAKE_MATCH_1 EQUAL count)
    message(FATAL_ERROR "the site's row counts ${CMAKE_MATCH_1} regions, of ${count}")
  endif()
  execute_process(COMMAND "${LAUNCHER}" report --region ${ASKED} "${RECORD}"
                  OUTPUT_VARIABLE chart ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR
     NOT chart MATCHES "\nregion ${ASKED} of ${count} \\(the one asked for\\)")
    message(FATAL_ERROR "the report does not draw region ${ASKED}, past the bound, from the "
                        "recording; it exits with ${status}:\n${errors}${chart}")
  endif()
  # Its blocks follow the 12 bytes of its start, each a kind, a length of 4 bytes, that many
  # bytes and a CRC of 4; the end is the last.
  file(READ "${RECORD}" hex HEX)
  string(LENGTH "${hex}" digits)
  set(at 24)
  while(at LESS digits)
    set(last ${at})
    set(length "")
    foreach(byte 3 2 1 0)
      math(EXPR from "${at} + 2 + 2 * ${byte}")
      string(SUBSTRING "${hex}" ${from} 2 pair)
      string(APPEND length "${pair}")
    endforeach()
    math(EXPR at "${at} + 2 * (9 + 0x${length})")
  endwhile()
  math(EXPR kept "${last} / 2")
  execute_process(COMMAND head -c ${kept} "${RECORD}" OUTPUT_FILE "${WORK}/killed.rec")
  execute_process(COMMAND "${LAUNCHER}" report --summary "${WORK}/killed.summary.json"
                          "${WORK}/killed.rec"
                  OUTPUT_VARIABLE chart ERROR_VARIABLE errors RESULT_VARIABLE status)
  file(READ "${WORK}/killed.summary.json" summary)
  string(JSON counted GET "${summary}" sites 0 regions)
  if(NOT status EQUAL 0 OR NOT errors MATCHES "killed.rec has no end" OR
     NOT counted EQUAL count)
    message(FATAL_ERROR "without its end, the recording counts ${counted} regions at their "
                        "site, of ${count}; the report exits with ${status}:\n${errors}${chart}")
  endif()
elseif(CASE STREQUAL "many")
  read_lines("${WORK}/stderr" lines)
  list(LENGTH lines length)
  if(length GREATER 60)
    message(FATAL_ERROR "${length} lines on standard error, more than a screenful")
  endif()
  # Too many regions to check one by one here: the trace must hold every one of them.
  file(STRINGS "${JSON}" begins REGEX "^{\"name\":\"parallel region\",\"ph\":\"X\"")
  list(LENGTH begins traced)
  list(LENGTH TEAMS count)
  if(NOT traced EQUAL count)
    message(FATAL_ERROR "the trace has ${traced} regions, of ${count}")
  endif()
elseif(CASE STREQUAL "bound")
  # The sum of a row of figures per member in the chart.
  function(row_sum label var)
    file(STRINGS "${WORK}/stderr" row REGEX "^  ${label} ")
    if(NOT row)
      message(FATAL_ERROR "the chart has no row \"${label}\"")
    endif()
    string(REGEX MATCHALL "[0-9]+" figures "${row}")
    set(sum 0)
    foreach(figure IN LISTS figures)
      math(EXPR sum "${sum} + ${figure}")
    endforeach()
    set(${var} ${sum} PARENT_SCOPE)
  endfunction()
  row_sum(chunks chunks)
  row_sum(iterations iterations)
  if(NOT chunks EQUAL ARGUMENTS OR NOT iterations EQUAL ARGUMENTS)
    message(FATAL_ERROR "the chart counts ${chunks} chunks of ${iterations} iterations, where "
                        "the loop had ${ARGUMENTS} of one each")
  endif()
  file(READ "${WORK}/stderr" errors)
  if(NOT errors MATCHES "chunks past the tool's bound not kept" OR
     NOT errors MATCHES "detail past the tool's bound not kept: [1-9][0-9]* spans?")
    message(FATAL_ERROR "the chart does not say that detail past the bound was not kept")
  endif()
  file(STRINGS "${JSON}" kept REGEX "^{\"name\":\"chunk\",\"ph\":\"X\"")
  list(LENGTH kept kept)
  if(kept EQUAL 0 OR kept GREATER_EQUAL ARGUMENTS)
    message(FATAL_ERROR "the trace has ${kept} of ${ARGUMENTS} chunks")
  endif()
elseif(CASE STREQUAL "unwritable")
  chart_facts("${WORK}/stderr" "${TEAMS}" ${pid})
  read_lines("${WORK}/stderr" lines)
  list(FILTER lines INCLUDE REGEX "cannot write")
  if(NOT lines STREQUAL "forkjoin-timeline: cannot write ${unwritten}: ${REASON}")
    message(FATAL_ERROR "standard error should have the one line \"forkjoin-timeline: cannot "
                        "write ${unwritten}: ${REASON}\", but has \"${lines}\"")
  endif()
elseif(CASE STREQUAL "aborted")
  if(status STREQUAL "0")
    message(FATAL_ERROR "exit status 0, but the runtime should have ended the process")
  endif()
  file(READ "${WORK}/stderr" errors)
  if(errors MATCHES "\nregion [0-9]+ of" OR EXISTS "${JSON}")
    message(FATAL_ERROR "the tool drew or wrote a region for a run that the runtime ended:\n"
                        "${errors}")
  endif()
elseif(CASE STREQUAL "unwatched")
  file(READ "${WORK}/stderr" errors)
  set(line "forkjoin-timeline: no OpenMP runtime reported to the tool (no parallel region ran, ")
  string(APPEND line "or the runtime is linked in statically, or OMP_TOOL=disabled)\n")
  if(NOT status STREQUAL "0" OR NOT errors STREQUAL line OR EXISTS "${JSON}")
    message(FATAL_ERROR "exit status ${status} and standard error \"${errors}\", expected 0 and "
                        "the one line \"${line}\", and no trace")
  endif()
else()
  message(FATAL_ERROR "unknown case \"${CASE}\"")
endif()
