// Force-included into src/rgb_avx512.cpp by the emulated build
// (emulate.cmake): every AVX-512 intrinsic becomes SIMDe's portable
// version, or a shim from avx512_shims.h where SIMDe has none or a wrong
// one, so the file
// compiles and runs without AVX-512. The compiler's own intrinsics header
// comes first, so that the aliases below do not rename its declarations.
#ifndef PIXKIT_TESTS_EMULATION_AVX512_H
#define PIXKIT_TESTS_EMULATION_AVX512_H

#include <immintrin.h>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include "avx512_shims.h"
#include "simde_alias_fixes.h"

#define _mm512_maskz_loadu_epi8 pixkit::emulation::mm512_maskz_loadu_epi8
#define _mm512_mask_storeu_epi8 pixkit::emulation::mm512_mask_storeu_epi8
#define _mm512_maskz_loadu_ps pixkit::emulation::mm512_maskz_loadu_ps
#define _mm512_mask_storeu_ps pixkit::emulation::mm512_mask_storeu_ps
#define _mm256_maskz_loadu_ps pixkit::emulation::mm256_maskz_loadu_ps
#define _mm256_mask_storeu_ps pixkit::emulation::mm256_mask_storeu_ps
#define _mm512_stream_ps pixkit::emulation::mm512_stream_ps
#define _mm512_stream_si512 pixkit::emulation::mm512_stream_si512
#define _mm512_cvtps_pd pixkit::emulation::mm512_cvtps_pd
#define _mm512_cvttpd_epi32 pixkit::emulation::mm512_cvttpd_epi32
#define _mm512_cvtepi32_ps pixkit::emulation::mm512_cvtepi32_ps
#define _mm512_cvttps_epi32 pixkit::emulation::mm512_cvttps_epi32
#define _mm512_extractf32x8_ps pixkit::emulation::mm512_extractf32x8_ps
#define _mm512_srai_epi32 pixkit::emulation::mm512_srai_epi32
#define _mm512_add_round_ps pixkit::emulation::mm512_add_round_ps
#undef _mm512_roundscale_ps
#define _mm512_roundscale_ps pixkit::emulation::mm512_roundscale_ps

#endif  // PIXKIT_TESTS_EMULATION_AVX512_H
