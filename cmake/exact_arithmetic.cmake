# Exact arithmetic for a target's own sources. The library's results are
# defined bit for bit by its float and double operations, and the tests,
# the examples and the Python binding compare with those bits in their own
# arithmetic: none of them may fuse a multiply and an add into one rounding
# (GCC does by default wherever the target has fused instructions, aarch64
# among them) or reorder arithmetic as fast-math allows. Kernels that want
# a fused operation write it out as an intrinsic.
function(pixkit_exact_arithmetic target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()
