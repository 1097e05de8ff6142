# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, g++-mingw-w64-x86-64-posix); the tests run under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
#         -DPIXKIT_GTEST_SOURCE_DIR=/usr/src/googletest
# The library is libpixkit.dll with its import library libpixkit.dll.a, and
# libpixkit.a; the DLL needs only KERNEL32.dll and the C runtime msvcrt.dll.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PIXKIT_CROSS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PIXKIT_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PIXKIT_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PIXKIT_CROSS_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PIXKIT_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the compiler's runtime (libstdc++, libgcc, winpthreads)
# inside them, so they run without its DLLs beside them; the library's DLL
# links libgcc statically for the same reason.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static-libgcc)

# ctest and gtest_discover_tests run target programs through this; the
# caller may set WINEPREFIX (the first run in a new one sets it up).
set(PIXKIT_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine's 64-bit loader, to run the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all ${PIXKIT_WINE})
