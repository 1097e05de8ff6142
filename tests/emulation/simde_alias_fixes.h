// SIMDe 0.7.4 (Debian 12) defines these native aliases with a wrong
// number of arguments, so a kernel calling them does not compile against
// it. Each is redefined to forward its arguments as they are. Found by
// comparing every "#define _mm...(args) simde_mm...(args)" alias of
// simde/x86 with the parameters of the function it names.
#ifndef PIXKIT_TESTS_EMULATION_SIMDE_ALIAS_FIXES_H
#define PIXKIT_TESTS_EMULATION_SIMDE_ALIAS_FIXES_H

#undef _mm256_mask_cmpge_epi16_mask
// Routes native intrinsic names to the simde_ functions through variadic macros, so the called
// function, not the macro, determines how many arguments are needed. Each name is undefined first,
// because a macro may not be redefined with a different body. The include order therefore matters:
// SIMDe's header with its native aliases has to come before this one, as it does in avx512.h. The
// names go through the 256-bit, 512-bit and 128-bit forms, mainly masked comparisons followed by
// masked multiply-adds.
#define _mm256_mask_cmpge_epi16_mask(...) simde_mm256_mask_cmpge_epi16_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epi32_mask
// The masked comparisons take a mask and two vectors. A result bit is set only where the input bit
// is set and the comparison holds: input mask 0101 with every lane greater or equal gives 0101,
// not all ones.
#define _mm256_mask_cmpge_epi32_mask(...) simde_mm256_mask_cmpge_epi32_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epi64_mask
// A 256-bit vector has four 64-bit lanes, so only the low four bits of the resulting mask can be
// set.
#define _mm256_mask_cmpge_epi64_mask(...) simde_mm256_mask_cmpge_epi64_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epi8_mask
// The epi forms compare signed lanes: byte 0x80 is -128 and therefore not greater than or equal to
// 1.
#define _mm256_mask_cmpge_epi8_mask(...) simde_mm256_mask_cmpge_epi8_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epu16_mask
// The epu forms compare the same bits as unsigned: 0xFFFF is 65535 and at least 1, while the epi16
// form reads it as -1. Signed and unsigned names must not be swapped when editing.
#define _mm256_mask_cmpge_epu16_mask(...) simde_mm256_mask_cmpge_epu16_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epu32_mask
#define _mm256_mask_cmpge_epu32_mask(...) simde_mm256_mask_cmpge_epu32_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epu64_mask
#define _mm256_mask_cmpge_epu64_mask(...) simde_mm256_mask_cmpge_epu64_mask(__VA_ARGS__)
#undef _mm256_mask_cmpge_epu8_mask
#define _mm256_mask_cmpge_epu8_mask(...) simde_mm256_mask_cmpge_epu8_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epi16_mask
// Less-or-equal is not the complement of greater-or-equal: equal lanes satisfy both, and lanes
// cleared in the input mask give 0 in both.
#define _mm256_mask_cmple_epi16_mask(...) simde_mm256_mask_cmple_epi16_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epi32_mask
#define _mm256_mask_cmple_epi32_mask(...) simde_mm256_mask_cmple_epi32_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epi64_mask
#define _mm256_mask_cmple_epi64_mask(...) simde_mm256_mask_cmple_epi64_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epi8_mask
#define _mm256_mask_cmple_epi8_mask(...) simde_mm256_mask_cmple_epi8_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epu16_mask
#define _mm256_mask_cmple_epu16_mask(...) simde_mm256_mask_cmple_epu16_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epu32_mask
#define _mm256_mask_cmple_epu32_mask(...) simde_mm256_mask_cmple_epu32_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epu64_mask
#define _mm256_mask_cmple_epu64_mask(...) simde_mm256_mask_cmple_epu64_mask(__VA_ARGS__)
#undef _mm256_mask_cmple_epu8_mask
#define _mm256_mask_cmple_epu8_mask(...) simde_mm256_mask_cmple_epu8_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epi16_mask
// For inequality the signed and unsigned forms give the same mask, since only the bits matter;
// both names exist and both are forwarded.
#define _mm256_mask_cmpneq_epi16_mask(...) simde_mm256_mask_cmpneq_epi16_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epi32_mask
#define _mm256_mask_cmpneq_epi32_mask(...) simde_mm256_mask_cmpneq_epi32_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epi64_mask
#define _mm256_mask_cmpneq_epi64_mask(...) simde_mm256_mask_cmpneq_epi64_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epi8_mask
#define _mm256_mask_cmpneq_epi8_mask(...) simde_mm256_mask_cmpneq_epi8_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epu16_mask
#define _mm256_mask_cmpneq_epu16_mask(...) simde_mm256_mask_cmpneq_epu16_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epu32_mask
#define _mm256_mask_cmpneq_epu32_mask(...) simde_mm256_mask_cmpneq_epu32_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epu64_mask
#define _mm256_mask_cmpneq_epu64_mask(...) simde_mm256_mask_cmpneq_epu64_mask(__VA_ARGS__)
#undef _mm256_mask_cmpneq_epu8_mask
#define _mm256_mask_cmpneq_epu8_mask(...) simde_mm256_mask_cmpneq_epu8_mask(__VA_ARGS__)
#undef _mm256_mask_maddubs_epi16
// The mask form takes four arguments, the first being the vector whose lanes are kept where the
// mask bit is clear.
#define _mm256_mask_maddubs_epi16(...) simde_mm256_mask_maddubs_epi16(__VA_ARGS__)
#undef _mm256_maskz_madd_epi16
// The maskz form has no such source vector and takes three arguments; lanes with a clear bit
// become zero. Each mask bit covers one 32-bit sum of two 16-bit products.
#define _mm256_maskz_madd_epi16(...) simde_mm256_maskz_madd_epi16(__VA_ARGS__)
#undef _mm256_maskz_maddubs_epi16
// Multiplies unsigned bytes of the first vector by signed bytes of the second and adds
// neighbouring pairs with saturation: 255 * 127 twice is 64770, which is stored as 32767. The
// order of the two vectors therefore matters.
#define _mm256_maskz_maddubs_epi16(...) simde_mm256_maskz_maddubs_epi16(__VA_ARGS__)
#undef _mm256_maskz_multishift_epi64_epi8
// Each control byte of the first vector picks eight bits of the matching 64-bit lane of the
// second, starting at that bit offset: offset 4 in 0xABC gives 0xAB.
#define _mm256_maskz_multishift_epi64_epi8(...) simde_mm256_maskz_multishift_epi64_epi8(__VA_ARGS__)
#undef _mm512_madd_epi16
// This one is unmasked and takes just the two vectors.
#define _mm512_madd_epi16(...) simde_mm512_madd_epi16(__VA_ARGS__)
#undef _mm512_mask_cmpge_epi16_mask
// With 512 bits there are 32 lanes of 16 bits, so the masks are 32 bits wide.
#define _mm512_mask_cmpge_epi16_mask(...) simde_mm512_mask_cmpge_epi16_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epi32_mask
#define _mm512_mask_cmpge_epi32_mask(...) simde_mm512_mask_cmpge_epi32_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epi64_mask
#define _mm512_mask_cmpge_epi64_mask(...) simde_mm512_mask_cmpge_epi64_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epi8_mask
// Sixty-four byte lanes need a 64-bit mask; holding it in a narrower type would drop the upper
// lanes.
#define _mm512_mask_cmpge_epi8_mask(...) simde_mm512_mask_cmpge_epi8_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epu16_mask
#define _mm512_mask_cmpge_epu16_mask(...) simde_mm512_mask_cmpge_epu16_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epu32_mask
#define _mm512_mask_cmpge_epu32_mask(...) simde_mm512_mask_cmpge_epu32_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epu64_mask
#define _mm512_mask_cmpge_epu64_mask(...) simde_mm512_mask_cmpge_epu64_mask(__VA_ARGS__)
#undef _mm512_mask_cmpge_epu8_mask
#define _mm512_mask_cmpge_epu8_mask(...) simde_mm512_mask_cmpge_epu8_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epi16_mask
#define _mm512_mask_cmple_epi16_mask(...) simde_mm512_mask_cmple_epi16_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epi32_mask
#define _mm512_mask_cmple_epi32_mask(...) simde_mm512_mask_cmple_epi32_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epi64_mask
#define _mm512_mask_cmple_epi64_mask(...) simde_mm512_mask_cmple_epi64_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epi8_mask
#define _mm512_mask_cmple_epi8_mask(...) simde_mm512_mask_cmple_epi8_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epu16_mask
#define _mm512_mask_cmple_epu16_mask(...) simde_mm512_mask_cmple_epu16_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epu32_mask
#define _mm512_mask_cmple_epu32_mask(...) simde_mm512_mask_cmple_epu32_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epu64_mask
#define _mm512_mask_cmple_epu64_mask(...) simde_mm512_mask_cmple_epu64_mask(__VA_ARGS__)
#undef _mm512_mask_cmple_epu8_mask
#define _mm512_mask_cmple_epu8_mask(...) simde_mm512_mask_cmple_epu8_mask(__VA_ARGS__)
#undef _mm512_mask_maddubs_epi16
// One mask bit covers a 16-bit sum, not a source byte, so 64 bytes of input use 32 mask bits.
#define _mm512_mask_maddubs_epi16(...) simde_mm512_mask_maddubs_epi16(__VA_ARGS__)
#undef _mm512_maskz_madd_epi16
// Here a mask bit covers a 32-bit sum, which makes 16 bits for the whole vector.
#define _mm512_maskz_madd_epi16(...) simde_mm512_maskz_madd_epi16(__VA_ARGS__)
#undef _mm512_maskz_maddubs_epi16
#define _mm512_maskz_maddubs_epi16(...) simde_mm512_maskz_maddubs_epi16(__VA_ARGS__)
#undef _mm512_maskz_multishift_epi64_epi8
#define _mm512_maskz_multishift_epi64_epi8(...) simde_mm512_maskz_multishift_epi64_epi8(__VA_ARGS__)
#undef _mm512_maskz_sll_epi16
// The shift count is the low 64 bits of a 128-bit vector and applies to all lanes; a count above
// 15 gives zero.
#define _mm512_maskz_sll_epi16(...) simde_mm512_maskz_sll_epi16(__VA_ARGS__)
#undef _mm_clflush
// Not a vector operation: it takes one address and flushes the cache line that contains it.
#define _mm_clflush(...) simde_mm_clflush(__VA_ARGS__)
#undef _mm_mask_cmpge_epi16_mask
// The 128-bit forms follow the same rules with fewer lanes, here eight of 16 bits.
#define _mm_mask_cmpge_epi16_mask(...) simde_mm_mask_cmpge_epi16_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epi32_mask
#define _mm_mask_cmpge_epi32_mask(...) simde_mm_mask_cmpge_epi32_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epi64_mask
// Only two 64-bit lanes fit, so the result lies between 0 and 3.
#define _mm_mask_cmpge_epi64_mask(...) simde_mm_mask_cmpge_epi64_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epi8_mask
#define _mm_mask_cmpge_epi8_mask(...) simde_mm_mask_cmpge_epi8_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epu16_mask
#define _mm_mask_cmpge_epu16_mask(...) simde_mm_mask_cmpge_epu16_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epu32_mask
#define _mm_mask_cmpge_epu32_mask(...) simde_mm_mask_cmpge_epu32_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epu64_mask
#define _mm_mask_cmpge_epu64_mask(...) simde_mm_mask_cmpge_epu64_mask(__VA_ARGS__)
#undef _mm_mask_cmpge_epu8_mask
#define _mm_mask_cmpge_epu8_mask(...) simde_mm_mask_cmpge_epu8_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epi16_mask
#define _mm_mask_cmple_epi16_mask(...) simde_mm_mask_cmple_epi16_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epi32_mask
#define _mm_mask_cmple_epi32_mask(...) simde_mm_mask_cmple_epi32_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epi64_mask
#define _mm_mask_cmple_epi64_mask(...) simde_mm_mask_cmple_epi64_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epi8_mask
#define _mm_mask_cmple_epi8_mask(...) simde_mm_mask_cmple_epi8_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epu16_mask
#define _mm_mask_cmple_epu16_mask(...) simde_mm_mask_cmple_epu16_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epu32_mask
#define _mm_mask_cmple_epu32_mask(...) simde_mm_mask_cmple_epu32_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epu64_mask
#define _mm_mask_cmple_epu64_mask(...) simde_mm_mask_cmple_epu64_mask(__VA_ARGS__)
#undef _mm_mask_cmple_epu8_mask
#define _mm_mask_cmple_epu8_mask(...) simde_mm_mask_cmple_epu8_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epi16_mask
// Inequality is redefined for the 128-bit and 256-bit widths only; the 512-bit group above has no
// such entries.
#define _mm_mask_cmpneq_epi16_mask(...) simde_mm_mask_cmpneq_epi16_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epi32_mask
#define _mm_mask_cmpneq_epi32_mask(...) simde_mm_mask_cmpneq_epi32_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epi64_mask
#define _mm_mask_cmpneq_epi64_mask(...) simde_mm_mask_cmpneq_epi64_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epi8_mask
#define _mm_mask_cmpneq_epi8_mask(...) simde_mm_mask_cmpneq_epi8_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epu16_mask
#define _mm_mask_cmpneq_epu16_mask(...) simde_mm_mask_cmpneq_epu16_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epu32_mask
#define _mm_mask_cmpneq_epu32_mask(...) simde_mm_mask_cmpneq_epu32_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epu64_mask
#define _mm_mask_cmpneq_epu64_mask(...) simde_mm_mask_cmpneq_epu64_mask(__VA_ARGS__)
#undef _mm_mask_cmpneq_epu8_mask
#define _mm_mask_cmpneq_epu8_mask(...) simde_mm_mask_cmpneq_epu8_mask(__VA_ARGS__)
#undef _mm_mask_maddubs_epi16
// Eight 16-bit sums, with the same four arguments as the wider mask forms.
#define _mm_mask_maddubs_epi16(...) simde_mm_mask_maddubs_epi16(__VA_ARGS__)
#undef _mm_maskz_madd_epi16
#define _mm_maskz_madd_epi16(...) simde_mm_maskz_madd_epi16(__VA_ARGS__)
#undef _mm_maskz_maddubs_epi16
#define _mm_maskz_maddubs_epi16(...) simde_mm_maskz_maddubs_epi16(__VA_ARGS__)
#undef _mm_maskz_multishift_epi64_epi8
// The mask has one bit per result byte, 16 in this width, although the bits are picked within
// 64-bit lanes.
#define _mm_maskz_multishift_epi64_epi8(...) simde_mm_maskz_multishift_epi64_epi8(__VA_ARGS__)

#endif  // PIXKIT_TESTS_EMULATION_SIMDE_ALIAS_FIXES_H
