# For the test scripts run with `cmake -P`: clear_runtime_settings([NAME=VALUE...]) removes from
# the script's environment, and so from every program it starts, each setting that an OpenMP
# runtime reads, then sets the ones given, which a case or a preset hands to the program on purpose.

# Names of the settings that an OpenMP runtime of the presets reads from the environment: the
# standard's OMP_*, libgomp's GOMP_* and ACC_* (its OpenACC side), LLVM's libomp's KMP_*, LIBOMP_*
# and LIBOMPTARGET_*, the INTEL_*ITTNOTIFY* hooks through which libomp loads a collector, and
# ARCHER_OPTIONS, read by LLVM's Archer, a tool that libomp loads (the tsan preset's).
set(runtime_setting "^((OMP|GOMP|ACC|KMP|LIBOMP|LIBOMPTARGET)_|INTEL_(LIB)?ITTNOTIFY|ARCHER_OPTIONS$)")

# Every case runs without the caller's runtime settings, so that only what the case sets can
# shape the team or add to the output. The names are compared in capitals, as Windows, whose
# environment ignores case, would read them.
function(clear_runtime_settings)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E environment OUTPUT_VARIABLE environment)
  string(REGEX MATCHALL "(^|\n)[^=\n]+=" assignments "${environment}")
  foreach(assignment IN LISTS assignments)
    string(REGEX REPLACE "^\n?([^=]+)=$" "\\1" name "${assignment}")
    string(TOUPPER "${name}" upper)
    if(upper MATCHES "${runtime_setting}")
      unset(ENV{${name}})
    endif()
  endforeach()
  foreach(setting IN LISTS ARGN)
    string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${setting}")
    if(NOT CMAKE_MATCH_1)
      message(FATAL_ERROR "a runtime setting should read NAME=VALUE, not \"${setting}\"")
    endif()
    set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
  endforeach()
endfunction()
