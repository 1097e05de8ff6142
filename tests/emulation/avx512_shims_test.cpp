// Each shim of avx512_shims.h gives the bits of the instruction it stands
// for. Compiled for AVX-512 and run only where the CPU has it: there the
// emulated build's own tests are then known to test the real semantics.
#include <immintrin.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "emulation/avx512_shims.h"
#include "support/adversarial.h"
#include "support/fp_env.h"
#include "support/guarded.h"

namespace {

namespace emu = pixkit::emulation;

// Tests on this fixture run the real instructions beside the shims, so a missing feature has to
// stop them before the body starts: a skip in SetUp does that, where running on would raise an
// illegal instruction. Besides the base set, the byte-masked loads and stores need BW, the masked
// 256-bit ones VL, and the extraction of eight floats DQ.
class Avx512Shims : public testing::Test {
 protected:
  void SetUp() override {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
        !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512dq"))
      GTEST_SKIP() << "no AVX-512 on this CPU to compare the shims with";
  }
};

template <class V>
bool same(const V &a, const V &b) {
  return std::memcmp(&a, &b, sizeof(V)) == 0;
}

// Floats with every special value, rounding edges and random values, also
// scaled into the range of int32 and beyond.
std::vector<float> floats() {
  auto v = pixkit::test::adversarial_floats(4096, 7);
  const auto special = pixkit::test::special_floats();
  v.insert(v.end(), special.begin(), special.end());
  // The count is taken before the loop because the loop appends to the vector it reads. Scaling
  // takes 300.0f to 3e9, above the int32 maximum of 2147483647, so the conversions also meet
  // out-of-range input. The padding afterwards makes the size a multiple of 16, which callers rely
  // on to load whole vectors.
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(v[i] * 1.0e7f);
  while (v.size() % 16) v.push_back(0.25f);
  return v;
}

std::vector<std::uint32_t> random_words(std::size_t n, std::uint32_t seed) {
  // A fixed seed gives the same words on each run, so a failing index can be reproduced.
  std::mt19937 gen(seed);
  std::vector<std::uint32_t> v(n);
  for (auto &w : v) w = gen();
  return v;
}

TEST_F(Avx512Shims, ConversionsExtractionAndShifts) {
  const auto f = floats();
  const auto w = random_words(f.size(), 3);
  // The integer-to-float conversion follows the current rounding mode while the truncating ones
  // must ignore it, so the comparisons are repeated under each mode.
  for (int mode : pixkit::test::kRoundingModes) {
    SCOPED_TRACE(pixkit::test::rounding_name(mode));
    pixkit::test::ScopedRounding rounding(mode);
    for (std::size_t i = 0; i < f.size(); i += 16) {
      const __m512 a = _mm512_loadu_ps(&f[i]);
      const __m512i iw = _mm512_loadu_si512(&w[i]);
      const __m256 a8 = _mm512_castps512_ps256(a);
      const __m256i i8 = _mm512_castsi512_si256(iw);
      const __m512d d = _mm512_cvtps_pd(a8);
      // Doubles that a float could not hold exactly, mostly outside int32: a word fits after
      // scaling by 1500 only up to a magnitude of 1431655. The others must give the instruction's
      // out-of-range result.
      const __m512d dw = _mm512_mul_pd(_mm512_cvtepi32_pd(i8), _mm512_set1_pd(1.5e3));
      ASSERT_TRUE(same(emu::mm512_cvttps_epi32(a), _mm512_cvttps_epi32(a))) << i;
      ASSERT_TRUE(same(emu::mm512_cvtepi32_ps(iw), _mm512_cvtepi32_ps(iw))) << i;
      ASSERT_TRUE(same(emu::mm512_cvtps_pd(a8), _mm512_cvtps_pd(a8))) << i;
      ASSERT_TRUE(same(emu::mm512_cvttpd_epi32(d), _mm512_cvttpd_epi32(d))) << i;
      ASSERT_TRUE(same(emu::mm512_cvttpd_epi32(dw), _mm512_cvttpd_epi32(dw))) << i;
      ASSERT_TRUE(same(emu::mm512_extractf32x8_ps(a, 0), _mm512_extractf32x8_ps(a, 0))) << i;
      ASSERT_TRUE(same(emu::mm512_extractf32x8_ps(a, 1), _mm512_extractf32x8_ps(a, 1))) << i;
      // The arithmetic shifts of the kernels, on the conversions of every
      // special float (INT_MIN among them) and on random words.
      const __m512i t = _mm512_cvttps_epi32(a);
      for (const __m512i v : {t, iw}) {
        ASSERT_TRUE(same(emu::mm512_srai_epi32(v, 8), _mm512_srai_epi32(v, 8))) << i;
        // A shift by 31 leaves only copies of the sign bit, so each lane becomes 0 or -1.
        ASSERT_TRUE(same(emu::mm512_srai_epi32(v, 31), _mm512_srai_epi32(v, 31))) << i;
      }
    }
  }
}

// Embedded rounding and VRNDSCALEPS in every mode they can name, from every
// current mode, with the caller's environment left as it was.
TEST_F(Avx512Shims, ExplicitRoundingInEveryMode) {
  const auto f = floats();
  std::vector<float> g = f;
  // The second operand is the same set in another order, so special values meet unrelated addends.
  // The fixed seed keeps the pairs repeatable, and the equal size keeps both loads in range.
  std::shuffle(g.begin(), g.end(), std::mt19937(11));
// The intrinsics need the rounding argument as a compile-time constant, so the modes are expanded
// by macro instead of looped over. The last entry has bit 2 set, which makes the shim take the
// caller's mode.
#define PIXKIT_EACH_MODE(X)                        \
  X(_MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC) \
  X(_MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)     \
  X(_MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC)     \
  X(_MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC) X(_MM_FROUND_CUR_DIRECTION)
  for (int mode : pixkit::test::kRoundingModes) {
    SCOPED_TRACE(pixkit::test::rounding_name(mode));
    pixkit::test::ScopedRounding rounding(mode);
    for (std::size_t i = 0; i < f.size(); i += 16) {
      const __m512 a = _mm512_loadu_ps(&f[i]), b = _mm512_loadu_ps(&g[i]);
// Or-ing in 0x30 puts M=3 in the upper four bits, rounding to multiples of 1/8: 0.3 scales to 2.4,
// rounds to 2 in nearest mode and returns as 0.25, or goes to 3 and 0.375 when rounding up.
#define PIXKIT_CHECK(imm)                                                                     \
  ASSERT_TRUE(same(emu::mm512_add_round_ps(a, b, imm), _mm512_add_round_ps(a, b, imm)))       \
      << #imm << " at " << i;                                                                 \
  ASSERT_TRUE(same(emu::mm512_roundscale_ps(a, imm), _mm512_roundscale_ps(a, imm)))           \
      << #imm << " at " << i;                                                                 \
  ASSERT_TRUE(                                                                                \
      same(emu::mm512_roundscale_ps(a, (imm) | 0x30), _mm512_roundscale_ps(a, (imm) | 0x30))) \
      << #imm << " M=3 at " << i;
      PIXKIT_EACH_MODE(PIXKIT_CHECK)
#undef PIXKIT_CHECK
      ASSERT_EQ(std::fegetround(), mode);
    }
  }
#undef PIXKIT_EACH_MODE
}

// Masked loads and stores at the end of a guarded buffer: the shim reads
// and writes the masked lanes only, as the instruction does.
TEST_F(Avx512Shims, MaskedLoadsAndStoresTouchOnlyTheirLanes) {
  // Sixteen words are 64 bytes, enough for the longest length and for the full vector loaded
  // below.
  const auto bytes = random_words(16, 5);
  for (int len = 0; len <= 64; ++len) {
    SCOPED_TRACE(len);
    pixkit::test::GuardedBuffer in(static_cast<std::size_t>(len));
    std::memcpy(in.data(), bytes.data(), static_cast<std::size_t>(len));
    // Shifting a 64-bit value by 64 is undefined, so the full mask is a separate case. A length of
    // 5 gives 0x1F; a length of 0 gives an empty mask, with which no byte may be touched.
    const std::uint64_t k = len == 64 ? ~0ull : (1ull << len) - 1;
    ASSERT_TRUE(
        same(emu::mm512_maskz_loadu_epi8(k, in.data()), _mm512_maskz_loadu_epi8(k, in.data())));
    if (len <= 16 && len % 4 == 0) {
      const int lanes = len / 4;
      // One bit per float: 12 bytes make 3 lanes and the mask 0b111.
      const std::uint16_t kf = static_cast<std::uint16_t>((1u << lanes) - 1);
      const std::uint8_t kf8 = static_cast<std::uint8_t>(kf);
      ASSERT_TRUE(
          same(emu::mm512_maskz_loadu_ps(kf, in.data()), _mm512_maskz_loadu_ps(kf, in.data())));
      ASSERT_TRUE(
          same(emu::mm256_maskz_loadu_ps(kf8, in.data()), _mm256_maskz_loadu_ps(kf8, in.data())));
    }

    const __m512i v = _mm512_loadu_si512(bytes.data());
    pixkit::test::GuardedBuffer out(static_cast<std::size_t>(len)),
        want(static_cast<std::size_t>(len));
    // Both buffers start with the same fill, so a lane the shim failed to write would keep 0xA5
    // and differ from the instruction's result.
    std::memset(out.data(), 0xA5, static_cast<std::size_t>(len));
    std::memset(want.data(), 0xA5, static_cast<std::size_t>(len));
    emu::mm512_mask_storeu_epi8(out.data(), k, v);
    _mm512_mask_storeu_epi8(want.data(), k, v);
    ASSERT_EQ(std::memcmp(out.data(), want.data(), static_cast<std::size_t>(len)), 0);
    if (len <= 32 && len % 4 == 0) {
      const int lanes = len / 4;
      const std::uint16_t kf = static_cast<std::uint16_t>((1u << lanes) - 1);
      // The byte store has just left these same bits in both buffers. Without a new fill, a float
      // store that wrote nothing would still compare equal.
      std::memset(out.data(), 0x5A, static_cast<std::size_t>(len));
      std::memset(want.data(), 0x5A, static_cast<std::size_t>(len));
      if (lanes <= 8) {
        emu::mm256_mask_storeu_ps(out.data(), static_cast<std::uint8_t>(kf),
                                  _mm512_castps512_ps256(_mm512_castsi512_ps(v)));
        _mm256_mask_storeu_ps(want.data(), static_cast<std::uint8_t>(kf),
                              _mm512_castps512_ps256(_mm512_castsi512_ps(v)));
        ASSERT_EQ(std::memcmp(out.data(), want.data(), static_cast<std::size_t>(len)), 0);
      }
      emu::mm512_mask_storeu_ps(out.data(), kf, _mm512_castsi512_ps(v));
      _mm512_mask_storeu_ps(want.data(), kf, _mm512_castsi512_ps(v));
      ASSERT_EQ(std::memcmp(out.data(), want.data(), static_cast<std::size_t>(len)), 0);
    }
  }
}

// The first 16 floats go through the float store and the next 16 through the integer one; 16
// floats are 64 bytes, so both halves of the aligned arrays meet the alignment rule.
TEST_F(Avx512Shims, StreamingStoresWriteAlignedLinesAndTrapOtherwise) {
  alignas(64) float out[32], want[32];
  const __m512 v = _mm512_set1_ps(3.25f);
  emu::mm512_stream_ps(out, v);
  emu::mm512_stream_si512(out + 16, _mm512_castps_si512(v));
  _mm512_stream_ps(want, v);
  _mm512_stream_si512(reinterpret_cast<__m512i *>(want + 16), _mm512_castps_si512(v));
  // Streaming stores are weakly ordered, so the fence completes them before any later store.
  _mm_sfence();
  EXPECT_EQ(std::memcmp(out, want, sizeof out), 0);
  // One float further is 4 bytes off a 64-byte boundary, so the shim's check traps. The death test
  // runs the call in a child process, which lets this one carry on.
  EXPECT_DEATH(emu::mm512_stream_ps(out + 1, v), "");
}

}  // namespace
