# Test builds only (-DPIXKIT_EMULATE_KERNEL_SET=avx512; included by
# tests/CMakeLists.txt): the named kernel set's file in src/ is compiled
# against SIMDe's portable intrinsics plus the shims of
# tests/emulation/<set>.h instead of its instruction-set flags, and the CPU
# query reports that set's needs as present (PIXKIT_EMULATED_KERNELS), so
# that the set is chosen and every kernel-set test runs for it. Such a
# library must never be installed.
set(pixkit_set ${PIXKIT_EMULATE_KERNEL_SET})
get_property(pixkit_file GLOBAL PROPERTY PIXKIT_KERNEL_SET_${pixkit_set})
set(pixkit_header ${CMAKE_CURRENT_LIST_DIR}/${pixkit_set}.h)
if(NOT pixkit_file OR NOT EXISTS ${pixkit_header})
  message(FATAL_ERROR "no kernel set '${pixkit_set}' to emulate (needs its pixkit_kernel_set line "
                      "and tests/emulation/${pixkit_set}.h)")
endif()
find_path(PIXKIT_SIMDE_INCLUDE_DIR simde/x86/avx512.h)
if(NOT PIXKIT_SIMDE_INCLUDE_DIR)
  message(FATAL_ERROR "SIMDe not found (Debian package libsimde-dev)")
endif()

# What stays native: the instructions the emulation itself runs on.
set(pixkit_emulation_flags_avx512 -mavx2 -mfma)

# -Wno-psabi: SIMDe passes GCC's 512-bit vector types by value, which GCC
# notes is an ABI change without AVX-512; all of it is internal to the file.
set_source_files_properties(${pixkit_file} DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTIES COMPILE_OPTIONS
  "${pixkit_emulation_flags_${pixkit_set}};-include;${pixkit_header};-Wno-psabi")
target_include_directories(pixkit_objects SYSTEM PRIVATE ${PIXKIT_SIMDE_INCLUDE_DIR})

# The table of set "name" is kNameKernels.
string(SUBSTRING ${pixkit_set} 0 1 pixkit_first)
string(SUBSTRING ${pixkit_set} 1 -1 pixkit_rest)
string(TOUPPER ${pixkit_first} pixkit_first)
target_compile_definitions(pixkit_objects PUBLIC
  PIXKIT_EMULATED_KERNELS=k${pixkit_first}${pixkit_rest}Kernels)

install(CODE "message(FATAL_ERROR \"a build with an emulated kernel set is for tests only\")")
message(STATUS "Kernel set ${pixkit_set} emulated with SIMDe: a test build, not for installing")
