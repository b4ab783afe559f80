# Checks a summary by site that forkjoin-timeline wrote (`--summary`, JSON), and stops at the
# first fact that does not hold:
#
#   include(summary_facts.cmake) and check_summary(<file>)
#
# The facts: the file is JSON, with the run's figures and a site for each that the run counts,
# each with a name; the run's counts and times are the sums of its sites', the regions open at a
# stop among them.
cmake_minimum_required(VERSION 3.25)

# The figures that are summed over the sites.
set(summed_figures regions open_at_stop span_ns member_ns working_ns starting_ns barriers_ns)

function(check_summary file)
  file(READ "${file}" summary)
  string(JSON sites ERROR_VARIABLE error GET "${summary}" run sites)
  string(JSON listed ERROR_VARIABLE error LENGTH "${summary}" sites)
  if(error OR NOT sites EQUAL listed)
    message(FATAL_ERROR "${file} is not a summary of ${sites} sites: ${error}")
  endif()
  foreach(figure IN LISTS summed_figures)
    set(sum_${figure} 0)
  endforeach()
  math(EXPR last "${listed} - 1")
  foreach(index RANGE ${last})
    string(JSON name ERROR_VARIABLE error GET "${summary}" sites ${index} site)
    if(error OR name STREQUAL "")
      message(FATAL_ERROR "site ${index} of ${file} has no name: ${error}")
    endif()
    foreach(figure IN LISTS summed_figures)
      string(JSON value ERROR_VARIABLE error GET "${summary}" sites ${index} ${figure})
      if(error)
        message(FATAL_ERROR "site ${index} of ${file} has no ${figure}: ${error}")
      endif()
      math(EXPR sum_${figure} "${sum_${figure}} + ${value}")
    endforeach()
  endforeach()
  foreach(figure IN LISTS summed_figures)
    string(JSON total ERROR_VARIABLE error GET "${summary}" run ${figure})
    if(error OR NOT total EQUAL sum_${figure})
      message(FATAL_ERROR "the run's ${figure} in ${file} is ${total}, where its sites' add up "
                          "to ${sum_${figure}}")
    endif()
  endforeach()
endfunction()
