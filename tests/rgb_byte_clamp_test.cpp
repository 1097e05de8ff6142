// The byte clamp of the reverse kernels, as each vector set computes it
// (limits partly on the floats' bits or by saturating integer packs, the
// half added by a rounding trick, the truncation in float or to integers,
// steps with NaN or huge sums rewritten by the scalar kernel), against the scalar set on the
// channel sums where it can go wrong: every float from 2^-2 to 2^9, which holds every rounding
// boundary k + 0.5 of the bytes and all their neighbours, and elsewhere every sign and exponent
// with the edge mantissas and a few random ones: zeros, subnormals, huge values, infinities, and
// quiet and signalling NaNs of either sign (the invalid operations of x86 give a negative NaN,
// which must still be 255).
//
// With Y = 0 a channel sum is the colour difference itself, so each float
// reaches the clamp of R as Cr and, in another pairing, the clamp of B as
// Cb; G then follows from those bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "rgb_kernels.h"
#include "support/fp_env.h"
#include "support/kernel_sets.h"

namespace {

using pixkit::detail::ColumnPairs;
using pixkit::detail::KernelTable;
using pixkit::detail::kScalarKernels;
using pixkit::test::from_bits;

// The floats of one exponent field and sign: all 2^23 mantissas inside the
// exhaustive range, the edges and 64 random mantissas outside it. Negative
// floats all clamp to 0 by the sign alone, so they are sampled only.
std::vector<float> floats_of(std::uint32_t sign, std::uint32_t exponent, std::mt19937 &random) {
  // Exponent fields 125..135 are the magnitudes 2^-2 up to 2^9.
  const bool every = sign == 0 && exponent >= 125 && exponent <= 135;
  std::vector<std::uint32_t> mantissas;
  if (every) {
    mantissas.resize(std::uint32_t{1} << 23);
    for (std::uint32_t m = 0; m < mantissas.size(); ++m) mantissas[m] = m;
  } else {
    mantissas = {0, 1, 2, 0x3fffff, 0x400000, 0x400001, 0x7ffffe, 0x7fffff};
    for (int k = 0; k < 64; ++k) mantissas.push_back(random() & 0x7fffff);
  }
  std::vector<float> out(mantissas.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = from_bits(sign << 31 | exponent << 23 | mantissas[i]);
  return out;
}

// The buffers of one exponent's run, reused from one run to the next.
struct ClampRun {
  std::vector<float> zero, cr, cb;
  std::vector<unsigned char> want, want420, got;
  void set(const std::vector<float> &f) {
    const std::size_t n = f.size();
    zero.assign(2 * n, 0.0f);
    cr = f;
    cb.assign(f.rbegin(), f.rend());  // each float as Cr beside its mirror image as Cb
    want.resize(3 * n), want420.resize(6 * n), got.resize(6 * n);
    kScalarKernels.from_ycc(zero.data(), cr.data(), cb.data(), n, want.data());
    // The 4:2:0 kernel gives each pixel pair (both of luma 0) its sample's
    // pixel twice.
    for (std::size_t j = 0; j < n; ++j)
      for (int twice = 0; twice < 2; ++twice)
        std::memcpy(&want420[6 * j + 3 * twice], &want[3 * j], 3);
  }
  void expect_same_bytes(const KernelTable &k) {
    const std::size_t n = cr.size();
    k.from_ycc(zero.data(), cr.data(), cb.data(), n, got.data());
    ASSERT_EQ(0, std::memcmp(want.data(), got.data(), 3 * n)) << "from_ycc";
    k.from_ycc420(zero.data(), cr.data(), cb.data(), ColumnPairs{n}, got.data());
    ASSERT_EQ(0, std::memcmp(want420.data(), got.data(), 6 * n)) << "from_ycc420";
  }
};

class ReverseClamp : public pixkit::test::EverySet {};

TEST_P(ReverseClamp, MatchesScalarOnEveryClassOfChannelSum) {
  std::mt19937 random(29);
  ClampRun run;
  for (std::uint32_t sign = 0; sign < 2; ++sign)
    for (std::uint32_t exponent = 0; exponent < 256; ++exponent) {
      SCOPED_TRACE(testing::Message() << "sign " << sign << ", exponent field " << exponent);
      run.set(floats_of(sign, exponent, random));
      run.expect_same_bytes(k());
    }
}

INSTANTIATE_TEST_SUITE_P(, ReverseClamp, testing::ValuesIn(pixkit::test::vector_sets()),
                         pixkit::test::set_name);

}  // namespace
