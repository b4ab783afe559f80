# Cross-compiles for Linux on another CPU with Debian's GCC cross compiler for the Debian triplet
# in FORKJOIN_TARGET_TRIPLET (g++-aarch64-linux-gnu, for one), and runs the result under
# qemu-user. The emulator is named outright because a host need not have binfmt_misc set up to
# run foreign binaries on its own. An emulator given with -DCMAKE_CROSSCOMPILING_EMULATOR wins.
if(NOT FORKJOIN_TARGET_TRIPLET)
  message(FATAL_ERROR "linux-cross.cmake needs -DFORKJOIN_TARGET_TRIPLET=<triplet>, "
                      "such as aarch64-linux-gnu")
endif()
# The checks that CMake compiles while configuring read this file again in a project of their own,
# which sees only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FORKJOIN_TARGET_TRIPLET)

set(triplet ${FORKJOIN_TARGET_TRIPLET})
string(REGEX MATCH "^[^-]+" cpu ${triplet})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # qemu names two of the CPUs its own way.
  set(qemu_cpu_powerpc64le ppc64le)
  set(qemu_cpu_i686 i386)
  if(DEFINED qemu_cpu_${cpu})
    set(cpu ${qemu_cpu_${cpu}})
  endif()
  find_program(FORKJOIN_QEMU qemu-${cpu} REQUIRED)
  # -L makes the target's loader and libraries come from the cross root. The loader still reads
  # the host's /etc/ld.so.cache, though, and where the host has libraries of the target's kind
  # (libc6-i386 on an x86-64 host) it takes the host's C library beside the cross root's loader:
  # an i686 program then hangs at its first thread. A search path of /lib, which -L turns into the
  # cross root's, comes before that cache.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${FORKJOIN_QEMU} -L /usr/${triplet} -E LD_LIBRARY_PATH=/lib)
endif()
