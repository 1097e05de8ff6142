# Cross build for 64-bit ARM Linux with Debian's cross tools; the tests run
# under qemu-user, with the cross C library as the root for the dynamic
# loader and the shared libraries.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
#         -DPIXKIT_GTEST_SOURCE_DIR=/usr/src/googletest
# The compiler is g++-aarch64-linux-gnu, or with -DPIXKIT_AARCH64_COMPILER=clang
# the host's clang targeting aarch64 with the same cross libraries (the
# packages libstdc++-12-dev-arm64-cross and binutils-aarch64-linux-gnu):
# Debian's gcc cross compilers conflict with gcc-multilib, clang does not.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PIXKIT_CROSS_TRIPLE aarch64-linux-gnu)
set(PIXKIT_CROSS_ROOT /usr/${PIXKIT_CROSS_TRIPLE})
set(PIXKIT_AARCH64_COMPILER gcc CACHE STRING "Cross compiler for aarch64: gcc or clang")
if(PIXKIT_AARCH64_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${PIXKIT_CROSS_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${PIXKIT_CROSS_TRIPLE})
else()
  set(CMAKE_C_COMPILER ${PIXKIT_CROSS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${PIXKIT_CROSS_TRIPLE}-g++)
endif()

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH ${PIXKIT_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run target programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PIXKIT_CROSS_ROOT})
