# Starts or stops the one wineserver that every case of a Windows build shares:
#
#   cmake -DACTION=start|stop -DWINESERVER=<wineserver> -DWINE=<launcher;args> -DLOG=<file>
#         -P wine_server.cmake
#
# with WINEPREFIX set in the environment. WINE starts the Wine loader as the cases do
# (CMAKE_CROSSCOMPILING_EMULATOR), without address-space randomisation, as the toolchain file
# says why.
#
# Debian's wineserver wrapper passes -p0, so a server started on demand quits the moment its last
# client does; a program started just then finds the server going away and fails with "wine
# client error:0: recvmsg: Connection reset by peer". Runs that follow each other closely, as the
# cases do, hit that now and then. A server that stays up from the first case to the last cannot
# go away under one.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/script_arguments.cmake)
require_arguments(ACTION WINESERVER WINE LOG)
if(NOT DEFINED ENV{WINEPREFIX})
  message(FATAL_ERROR "wine_server.cmake needs WINEPREFIX in the environment")
endif()

# Ends the prefix's server, if one runs, with every Wine process of the prefix.
function(stop_server)
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" -w)
endfunction()

# Runs a command with its output in LOG, a file rather than a pipe: Wine's background processes
# inherit it and outlive the command, and a pipe would stay open until they end.
function(run_logged what)
  execute_process(COMMAND ${ARGN} OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    file(READ "${LOG}" output)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

if(ACTION STREQUAL "start")
  # A server left by an interrupted run may still be up, and there is room for only one.
  stop_server()
  # The server works in the prefix, so the prefix's directory must be there before it starts.
  file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")
  # The persistence delay is how long the server waits for a next client; it is also as long as
  # a server can outlive a run cut short before "stop".
  run_logged("starting the wineserver" "${WINESERVER}" --persistent=60)
  # Wine makes its prefix on first use, slowly and noisily: make it here, before any case.
  run_logged("making the Wine prefix" ${WINE} wineboot --init)
elseif(ACTION STREQUAL "stop")
  stop_server()
else()
  message(FATAL_ERROR "unknown action \"${ACTION}\"")
endif()
