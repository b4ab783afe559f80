# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC, POSIX-threads variant (the
# win32-threads variant comes without an OpenMP runtime), and runs the result under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# forkjoin.exe must run on a bare Windows, so nothing of GCC's may come as a DLL: -static covers
# libstdc++, libgcc and winpthreads. Without --no-insert-timestamp the linker would write the time
# of the build into the PE header, and no two builds of one commit would be the same.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
# FindOpenMP, left alone, records the import library of libgomp-1.dll by its full path, which
# -static does not change; hand it the archive instead.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgomp.a
                OUTPUT_VARIABLE libgomp OUTPUT_STRIP_TRAILING_WHITESPACE)
set(OpenMP_gomp_LIBRARY ${libgomp} CACHE FILEPATH "libgomp, linked statically")

# Wine starts without address-space randomisation. Debian 12's Wine 8.0 has no wine64-preloader,
# so nothing reserves 0x7ffe0000, where Wine must map the shared user data, before its start-up
# does; with randomisation the kernel now and then puts the loader's heap over that address, and
# Wine fails before any Windows code runs (virtual_alloc_first_teb: c0000018,
# STATUS_CONFLICTING_ADDRESSES). The setting is inherited, so Wine's own children start so too.
set(CMAKE_CROSSCOMPILING_EMULATOR setarch x86_64 -R /usr/lib/wine/wine64)
