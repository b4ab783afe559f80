# Builds with Apple's clang, whose front end knows OpenMP but which comes without an OpenMP
# runtime, and Homebrew's libomp for the runtime. Homebrew keeps libomp out of its usual prefix
# (it is keg-only), under a prefix that differs between Apple silicon and Intel Macs, so ask brew
# where it is and let FindOpenMP search there for omp.h and the library (OpenMP_ROOT). An
# OpenMP_ROOT given by the caller, as a variable or in the environment, wins.
if(NOT OpenMP_ROOT AND NOT DEFINED ENV{OpenMP_ROOT})
  find_program(FORKJOIN_BREW brew)
  if(FORKJOIN_BREW)
    execute_process(COMMAND "${FORKJOIN_BREW}" --prefix libomp
                    OUTPUT_VARIABLE libomp OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT EXISTS "${libomp}/include/omp.h")
    message(FATAL_ERROR "Homebrew's libomp was not found: install it with `brew install libomp`, "
                        "or give its prefix with -DOpenMP_ROOT=<dir>")
  endif()
  set(OpenMP_ROOT "${libomp}" CACHE PATH "Where FindOpenMP looks for libomp")
endif()
