# CPack post-build script (CPACK_POST_BUILD_SCRIPTS): writes each ZIP package anew from the staged
# files, so that two builds of one commit give the same bytes. CPack runs it after the generator
# has made the package and before it copies the package out and writes its checksum, so the
# checksum is that of the ZIP written here.
#
# What each mechanism does:
# - Member times: CMake's archive writer stamps every member with SOURCE_DATE_EPOCH when it is set.
#   When the caller has not set it, this script takes the commit time of the source tree's HEAD,
#   or, outside a git checkout, 1980-01-01, the earliest time a ZIP can hold.
# - Time zone: a ZIP holds each member's time as a local date and time, so the writer runs in UTC.
# - Member order: CPack's generator adds the files in the order the file system lists them, which
#   on ext4 follows a hash seeded per file system; here they go in sorted order instead.
# - Permissions come from the install rules, not from the umask. What stays from the build machine
#   is the numeric user and group id of whoever runs cpack, which a ZIP written on a Unix system
#   records for each member.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch 315532800)
  set(source "no commit found")
  if(CPACK_FORKJOIN_GIT)
    execute_process(COMMAND "${CPACK_FORKJOIN_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_FORKJOIN_SOURCE_DIR}"
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(epoch ${commit_time})
      set(source "the commit time of HEAD")
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  message(STATUS "ZIP member times: SOURCE_DATE_EPOCH=${epoch}, ${source}")
endif()
set(ENV{TZ} UTC)

# file(GLOB) returns its matches sorted.
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
     "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.zip$")
    message(FATAL_ERROR "reproducible_zip.cmake writes ZIP packages only, not ${package}")
  endif()
  file(REMOVE "${package}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}" --format=zip -- ${members}
                  WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "writing ${package} failed")
  endif()
endforeach()
