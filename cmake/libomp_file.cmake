# find_libomp_file(<variable> <description> <glob>...) sets the cache variable <variable> to the
# newest file of an installed libomp that the globs match, or to nothing, unless it names a file
# that exists. One that is gone, as when another libomp has replaced the one it came from, is
# looked for again.
function(find_libomp_file variable description)
  set(${variable} "" CACHE FILEPATH "${description}")
  mark_as_advanced(${variable})
  if(EXISTS "${${variable}}")
    return()
  endif()
  file(GLOB candidates LIST_DIRECTORIES false ${ARGN})
  list(SORT candidates COMPARE NATURAL ORDER DESCENDING)
  set(found "")
  if(candidates)
    list(GET candidates 0 found)
  endif()
  set_property(CACHE ${variable} PROPERTY VALUE "${found}")
endfunction()
