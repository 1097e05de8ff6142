# Cross build for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); the tests run under qemu-user with the cross
# C library as the root for the dynamic loader and shared libraries.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
#         -DPIXKIT_GTEST_SOURCE_DIR=/usr/src/googletest
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PIXKIT_CROSS_TRIPLE aarch64-linux-gnu)
set(PIXKIT_CROSS_ROOT /usr/${PIXKIT_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${PIXKIT_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PIXKIT_CROSS_TRIPLE}-g++)

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH ${PIXKIT_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run target programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PIXKIT_CROSS_ROOT})
