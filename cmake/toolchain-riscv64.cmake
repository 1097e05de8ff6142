# Cross build for 64-bit RISC-V Linux with Debian's clang-16 against
# Debian's cross libraries (libc6-dev-riscv64-cross,
# libgcc-12-dev-riscv64-cross, libstdc++-12-dev-riscv64-cross); Debian's
# gcc 12 has no vector intrinsics. The linker is binutils' (package
# binutils-riscv64-linux-gnu): lld 16 cannot link the C library's start
# files, whose R_RISCV_ALIGN relocations need linker relaxation. The library is built for rv64gc, so
# that it runs on a CPU without the vector unit (the scalar set); only the
# RVV set's file gets the V extension (src/CMakeLists.txt). The tests run
# under qemu-user with the cross C library as the root:
#   cmake --preset riscv64
#   QEMU_CPU=rv64,v=true,vext_spec=v1.0,vlen=256 ctest --preset riscv64
# QEMU_CPU picks the emulated CPU (rv64,v=false for one without V).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)

set(PIXKIT_CROSS_TRIPLE riscv64-linux-gnu)
set(PIXKIT_CROSS_ROOT /usr/${PIXKIT_CROSS_TRIPLE})
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET ${PIXKIT_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${PIXKIT_CROSS_TRIPLE})
set(CMAKE_C_FLAGS_INIT "-march=rv64gc")
set(CMAKE_CXX_FLAGS_INIT "-march=rv64gc")

# Libraries and headers of the target only; programs of the host.
set(CMAKE_FIND_ROOT_PATH ${PIXKIT_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest and gtest_discover_tests run target programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -L ${PIXKIT_CROSS_ROOT})
