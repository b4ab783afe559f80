# For the test scripts run with `cmake -P`: stops with the script's name and the missing setting
# unless every variable named is given with -D.
function(require_arguments)
  get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
  foreach(name ${ARGN})
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${script} needs -D${name}=...")
    endif()
  endforeach()
endfunction()
