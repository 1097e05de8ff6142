// Every compiled kernel set gives the bits of the scalar set, for every
// input, writes exactly its outputs and reads only its inputs. Each test
// is named for its set (`.../avx2`), or `.../avx512_emulated` for a set
// built against emulated intrinsics; a compiled set this CPU cannot run is
// reported as skipped, with the reason.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "rgb_conversions.h"
#include "rgb_kernel_sets.h"
#include "rgb_kernels.h"
#include "rgb_model.h"
#include "support/adversarial.h"
#include "support/conversions.h"
#include "support/fp_env.h"
#include "support/guarded.h"
#include "support/images.h"

namespace pixkit::detail {
// Test parameters print as the set's name.
void PrintTo(const KernelTable *k, std::ostream *os) { *os << k->name; }
}  // namespace pixkit::detail

namespace {

using pixkit::detail::ChannelSums;
using pixkit::detail::kEmulatedTable;
using pixkit::detail::kKernelSets;
using pixkit::detail::kScalarKernels;
using pixkit::detail::KernelTable;
using pixkit::test::adversarial_floats;
using pixkit::test::from_bits;

const KernelTable &scalar = kScalarKernels;

// memcmp that also accepts the null data() of an empty vector.
bool same_bits(const void *a, const void *b, std::size_t bytes) {
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

bool runnable(const KernelTable &k) {
  const auto list = pixkit::detail::runnable_tables();
  return std::find(list.tables, list.tables + list.count, &k) != list.tables + list.count;
}

// Every compiled set but the scalar one (or the scalar one alone, where no
// other set is compiled).
std::vector<const KernelTable *> vector_sets() {
  std::vector<const KernelTable *> sets;
  for (const auto &entry : kKernelSets)
    if (entry.table != &scalar) sets.push_back(entry.table);
  if (sets.empty()) sets.push_back(&scalar);
  return sets;
}

std::string set_name(const testing::TestParamInfo<const KernelTable *> &info) {
  return std::string(info.param->name) + (info.param == kEmulatedTable ? "_emulated" : "");
}

class KernelSet : public testing::TestWithParam<const KernelTable *> {
 protected:
  void SetUp() override {
    if (!runnable(k()))
      GTEST_SKIP() << k().name << " is compiled but this CPU cannot run it: its tests run on a "
                   << "CPU that has it, or in a build that emulates it (tests/emulation/)";
  }
  const KernelTable &k() const { return *GetParam(); }
};

// Round-trip values of all 2^24 colours: the inputs the reverse kernels
// see in ordinary use.
struct AllColourPlanes {
  AllColourPlanes() : rgb(pixkit::test::all_colours()), y(1u << 24), cr(1u << 24), cb(1u << 24) {
    kScalarKernels.to_ycc(rgb.data(), 1u << 24, y.data(), cr.data(), cb.data());
  }
  std::vector<unsigned char> rgb;
  std::vector<float> y, cr, cb;
};
const AllColourPlanes &all_colour_planes() {
  static const AllColourPlanes planes;
  return planes;
}

TEST_P(KernelSet, ForwardKernelsMatchScalarForEveryColour) {
  const auto &p = all_colour_planes();
  const std::size_t n = 1u << 24;
  std::vector<float> y(n), cr(n), cb(n);
  k().to_ycc(p.rgb.data(), n, y.data(), cr.data(), cb.data());
  EXPECT_TRUE(y == p.y && cr == p.cr && cb == p.cb) << "to_ycc";

  std::fill(y.begin(), y.end(), -1.0f);
  k().to_y(p.rgb.data(), n, y.data());
  EXPECT_TRUE(same_bits(y.data(), p.y.data(), 4 * n)) << "to_y";

  std::fill(y.begin(), y.end(), -1.0f);
  ChannelSums s{1, 2, 3}, es{1, 2, 3};
  k().to_ycc_sums(p.rgb.data(), n, y.data(), cr.data(), cb.data(), &s);
  scalar.to_ycc_sums(p.rgb.data(), n, y.data() , cr.data(), cb.data(), &es);
  EXPECT_TRUE(same_bits(y.data(), p.y.data(), 4 * n)) << "to_ycc_sums";
  EXPECT_EQ(s.r, es.r);
  EXPECT_EQ(s.g, es.g);
  EXPECT_EQ(s.b, es.b);

  // 4:2:0 top rows: chroma of the even pixels, then shifted by one pixel so
  // that every colour is also an even pixel once.
  for (std::size_t shift : {0, 1}) {
    const std::size_t pairs = (n - shift) / 2;
    std::vector<float> ey(2 * pairs), ecr(pairs), ecb(pairs);
    std::vector<float> gy(2 * pairs, 7.0f), gcr(pairs, 7.0f), gcb(pairs, 7.0f);
    scalar.to_ycc420(p.rgb.data() + 3 * shift, pairs, ey.data(), ecr.data(), ecb.data());
    k().to_ycc420(p.rgb.data() + 3 * shift, pairs, gy.data(), gcr.data(), gcb.data());
    EXPECT_TRUE(same_bits(gy.data(), ey.data(), 8 * pairs)) << "to_ycc420 " << shift;
    EXPECT_TRUE(same_bits(gcr.data(), ecr.data(), 4 * pairs)) << "to_ycc420 " << shift;
    EXPECT_TRUE(same_bits(gcb.data(), ecb.data(), 4 * pairs)) << "to_ycc420 " << shift;
  }
}

TEST_P(KernelSet, ReverseKernelsMatchScalarForEveryRoundTripValue) {
  const auto &p = all_colour_planes();
  const std::size_t n = 1u << 24;
  std::vector<unsigned char> got(3 * n, 0x11);
  k().from_ycc(p.y.data(), p.cr.data(), p.cb.data(), n, got.data());
  EXPECT_TRUE(got == p.rgb) << "from_ycc";

  // Uniform blocks: colour j at pixels 2j and 2j + 1, its differences at j.
  const std::size_t pairs = n;
  std::vector<float> y2(2 * pairs);
  for (std::size_t j = 0; j < pairs; ++j) y2[2 * j] = y2[2 * j + 1] = p.y[j];
  std::vector<unsigned char> expected(6 * pairs), out(6 * pairs, 0x22);
  scalar.from_ycc420(y2.data(), p.cr.data(), p.cb.data(), pairs, expected.data());
  k().from_ycc420(y2.data(), p.cr.data(), p.cb.data(), pairs, out.data());
  EXPECT_TRUE(out == expected) << "from_ycc420";
}

TEST_P(KernelSet, ReverseKernelsMatchScalarForAdversarialFloats) {
  const std::size_t n = 1u << 20;
  const auto y = adversarial_floats(n, 1), cr = adversarial_floats(n, 2), cb = adversarial_floats(n, 3);
  std::vector<unsigned char> expected(3 * n), got(3 * n, 0x33);
  scalar.from_ycc(y.data(), cr.data(), cb.data(), n, expected.data());
  k().from_ycc(y.data(), cr.data(), cb.data(), n, got.data());
  EXPECT_TRUE(got == expected) << "from_ycc";

  const std::size_t pairs = n / 2;
  std::vector<unsigned char> e2(6 * pairs), g2(6 * pairs, 0x44);
  scalar.from_ycc420(y.data(), cr.data(), cb.data(), pairs, e2.data());
  k().from_ycc420(y.data(), cr.data(), cb.data(), pairs, g2.data());
  EXPECT_TRUE(g2 == e2) << "from_ycc420";
}

// Inputs for the green division: luma values y with Cr = R - y and
// Cb = B - y, so that the reconstruction sees the bytes R and B and a green
// quotient decided by y alone.
struct GreenCase {
  std::vector<float> y, cr, cb;
  std::vector<unsigned char> r, b;
  void add(float luma, int red, int blue) {
    y.push_back(luma);
    cr.push_back(static_cast<float>(red) - luma);
    cb.push_back(static_cast<float>(blue) - luma);
    r.push_back(static_cast<unsigned char>(red));
    b.push_back(static_cast<unsigned char>(blue));
  }
  void clear() {
    for (auto *v : {&y, &cr, &cb}) v->clear();
    r.clear();
    b.clear();
  }
  std::vector<unsigned char> expected, got;
};

// The luma at which the exact green quotient for bytes R and B is k - 0.5,
// the boundary between green bytes k - 1 and k.
double green_boundary(int k, int red, int blue) {
  using pixkit::detail::kWeightB;
  using pixkit::detail::kWeightG;
  using pixkit::detail::kWeightR;
  return (kWeightG * (k - 0.5) + kWeightR * red) + kWeightB * blue;
}

void expect_green_matches(const KernelTable &set, GreenCase &c) {
  const std::size_t n = c.y.size();
  auto &expected = c.expected, &got = c.got;
  expected.assign(3 * n, 1);
  got.assign(3 * n, 2);
  scalar.from_ycc(c.y.data(), c.cr.data(), c.cb.data(), n, expected.data());
  set.from_ycc(c.y.data(), c.cr.data(), c.cb.data(), n, got.data());
  std::size_t wrong = 0, first = n, off_target = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::memcmp(&got[3 * i], &expected[3 * i], 3) != 0 && wrong++ == 0) first = i;
    off_target += expected[3 * i] != c.r[i] || expected[3 * i + 2] != c.b[i];
  }
  EXPECT_EQ(off_target, 0u) << "inputs did not give the intended R and B bytes";
  ASSERT_EQ(wrong, 0u) << "first at y = " << (first < n ? c.y[first] : 0.0f) << ", R "
                       << (first < n ? int(c.r[first]) : 0) << ", B "
                       << (first < n ? int(c.b[first]) : 0);
}

// The vector kernels estimate the green quotient and divide exactly only
// near a rounding boundary; these are the inputs where a wrong error bound
// or a lost fallback lane would show. Every (R, B) pair with the seven
// floats around each of the 257 boundaries, then for a few pairs every
// float whose quotient lies within 2^-11 of a boundary (twice the band
// the kernels send to the exact division).
TEST_P(KernelSet, GreenMatchesExactDivisionAroundEveryRoundingBoundary) {
  GreenCase c;
  for (int red = 0; red < 256; ++red) {
    c.clear();
    for (int blue = 0; blue < 256; ++blue)
      for (int k = 0; k <= 256; ++k) {
        const std::int32_t centre =
            static_cast<std::int32_t>(pixkit::test::bits(static_cast<float>(green_boundary(k, red, blue))));
        for (int d = -3; d <= 3; ++d) c.add(from_bits(static_cast<std::uint32_t>(centre + d)), red, blue);
      }
    SCOPED_TRACE(testing::Message() << "R " << red);
    expect_green_matches(k(), c);
    if (HasFatalFailure()) return;
  }

  const int pairs[][2] = {{0, 0}, {255, 255}, {0, 255}, {255, 0}, {128, 64}, {17, 201}};
  for (const auto &p : pairs) {
    c.clear();
    for (int k = 0; k <= 256; ++k) {
      const double band = pixkit::detail::kWeightG * 0x1p-11;
      const float lo = static_cast<float>(green_boundary(k, p[0], p[1]) - band);
      const float hi = static_cast<float>(green_boundary(k, p[0], p[1]) + band);
      for (float v = lo; v <= hi; v = std::nextafter(v, hi + 1.0f)) c.add(v, p[0], p[1]);
    }
    SCOPED_TRACE(testing::Message() << "dense band, R " << p[0] << ", B " << p[1]);
    expect_green_matches(k(), c);
  }
}

// The float estimate decides a lane alone only when it lies far enough
// from k + 0.5, so the lanes just inside and just outside that distance
// are where a wrong error bound would show: for every R and B, Y runs over
// 16 floats either side of the value whose green quotient is k + 0.5, for
// k = -1, 255 and six random k between.
TEST_P(KernelSet, GreenMatchesExactDivisionAcrossEveryFastLaneLimit) {
  constexpr int kSpan = 16;
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> pick_k(0, 254);
  GreenCase c;
  for (int red = 0; red < 256; ++red) {
    c.clear();
    for (int blue = 0; blue < 256; ++blue) {
      int ks[8] = {-1, 255};
      for (int i = 2; i < 8; ++i) ks[i] = pick_k(gen);
      for (int k : ks) {
        float v = static_cast<float>(green_boundary(k + 1, red, blue));
        for (int s = 0; s < kSpan; ++s) v = std::nextafter(v, -INFINITY);
        for (int s = 0; s <= 2 * kSpan; ++s, v = std::nextafter(v, INFINITY)) c.add(v, red, blue);
      }
    }
    SCOPED_TRACE(testing::Message() << "R " << red);
    expect_green_matches(k(), c);
    if (HasFatalFailure()) return;
  }
}

// Every length from 0 to past two of the widest vectors, at every byte
// offset of the input within a cache line, with outputs ending against a
// guard page and pre-filled with a sentinel that differs from the one the
// scalar reference saw: any missed, extra or stray element shows.
TEST_P(KernelSet, ExactTailsAtEveryLengthAndOffset) {
  constexpr std::size_t kMaxLen = 2 * 64 + 3;
  const auto rgb_src = pixkit::test::random_bytes(3 * kMaxLen + 64, 9);
  const auto fy = adversarial_floats(kMaxLen, 4), fcr = adversarial_floats(kMaxLen, 5),
             fcb = adversarial_floats(kMaxLen, 6);
  for (std::size_t len = 0; len <= kMaxLen; ++len) {
    for (std::size_t off = 0; off < 64; ++off) {
      SCOPED_TRACE(testing::Message() << "length " << len << ", offset " << off);
      // Inputs end exactly at a guard page; the offset moves their start.
      pixkit::test::GuardedBuffer in(3 * len);
      std::memcpy(in.data(), rgb_src.data() + off, 3 * len);
      const unsigned char *rgb = in.data();

      pixkit::test::GuardedBuffer oy(4 * len), ocr(4 * len), ocb(4 * len);
      std::vector<float> ey(len, from_bits(0x7FC00001)), ecr(ey), ecb(ey);
      std::memset(oy.data(), 0xEE, 4 * len);
      std::memset(ocr.data(), 0xEE, 4 * len);
      std::memset(ocb.data(), 0xEE, 4 * len);
      scalar.to_ycc(rgb, len, ey.data(), ecr.data(), ecb.data());
      k().to_ycc(rgb, len, oy.as<float>(), ocr.as<float>(), ocb.as<float>());
      ASSERT_TRUE(same_bits(oy.data(), ey.data(), 4 * len)) << "to_ycc y";
      ASSERT_TRUE(same_bits(ocr.data(), ecr.data(), 4 * len)) << "to_ycc cr";
      ASSERT_TRUE(same_bits(ocb.data(), ecb.data(), 4 * len)) << "to_ycc cb";

      ChannelSums s{0, 0, 0}, es{0, 0, 0};
      scalar.to_ycc_sums(rgb, len, ey.data(), ecr.data(), ecb.data(), &es);
      k().to_ycc_sums(rgb, len, oy.as<float>(), ocr.as<float>(), ocb.as<float>(), &s);
      ASSERT_TRUE(s.r == es.r && s.g == es.g && s.b == es.b) << "to_ycc_sums";
      ASSERT_TRUE(same_bits(oy.data(), ey.data(), 4 * len)) << "to_ycc_sums y";

      std::memset(oy.data(), 0xEE, 4 * len);
      k().to_y(rgb, len, oy.as<float>());
      ASSERT_TRUE(same_bits(oy.data(), ey.data(), 4 * len)) << "to_y";

      const std::size_t pairs = len / 2;
      pixkit::test::GuardedBuffer py(8 * pairs), pcr(4 * pairs), pcb(4 * pairs);
      std::memset(py.data(), 0xEE, 8 * pairs);
      std::vector<float> ey2(2 * pairs, 1.0f), ecr2(pairs, 1.0f), ecb2(pairs, 1.0f);
      scalar.to_ycc420(rgb, pairs, ey2.data(), ecr2.data(), ecb2.data());
      k().to_ycc420(rgb, pairs, py.as<float>(), pcr.as<float>(), pcb.as<float>());
      ASSERT_TRUE(same_bits(py.data(), ey2.data(), 8 * pairs)) << "to_ycc420 y";
      ASSERT_TRUE(same_bits(pcr.data(), ecr2.data(), 4 * pairs)) << "to_ycc420 cr";
      ASSERT_TRUE(same_bits(pcb.data(), ecb2.data(), 4 * pairs)) << "to_ycc420 cb";

      // Reverse: float inputs against guard pages, shifted by off / 4 floats.
      const std::size_t foff = off / 4;
      if (foff + len > kMaxLen) continue;
      pixkit::test::GuardedBuffer iy(4 * len), icr(4 * len), icb(4 * len);
      std::memcpy(iy.data(), fy.data() + foff, 4 * len);
      std::memcpy(icr.data(), fcr.data() + foff, 4 * len);
      std::memcpy(icb.data(), fcb.data() + foff, 4 * len);
      pixkit::test::GuardedBuffer out(3 * len);
      std::memset(out.data(), 0xEE, 3 * len);
      std::vector<unsigned char> e(3 * len, 0x11);
      scalar.from_ycc(iy.as<float>(), icr.as<float>(), icb.as<float>(), len, e.data());
      k().from_ycc(iy.as<float>(), icr.as<float>(), icb.as<float>(), len, out.data());
      ASSERT_TRUE(same_bits(out.data(), e.data(), 3 * len)) << "from_ycc";

      pixkit::test::GuardedBuffer ic2(4 * pairs), ib2(4 * pairs), out2(6 * pairs);
      std::memcpy(ic2.data(), fcr.data() + foff, 4 * pairs);
      std::memcpy(ib2.data(), fcb.data() + foff, 4 * pairs);
      std::memset(out2.data(), 0xEE, 6 * pairs);
      std::vector<unsigned char> e2(6 * pairs, 0x11);
      scalar.from_ycc420(iy.as<float>(), ic2.as<float>(), ib2.as<float>(), pairs, e2.data());
      k().from_ycc420(iy.as<float>(), ic2.as<float>(), ib2.as<float>(), pairs, out2.data());
      ASSERT_TRUE(same_bits(out2.data(), e2.data(), 6 * pairs)) << "from_ycc420";
    }
  }
}

// Runs long enough for the vector kernels' streaming stores (whole frames,
// and rows of frame-sized 4:2:0 images), with the outputs at every
// alignment within a cache line: the first block that aligns them, the
// streamed middle and the tail must together write exactly every element.
TEST_P(KernelSet, LongRunsMatchScalarAtEveryOutputAlignment) {
  const std::size_t n = (std::size_t{1} << 18) + 37, pairs = 1203;
  const auto rgb = pixkit::test::random_bytes(3 * n, 21);
  const auto fy = adversarial_floats(n, 22), fcr = adversarial_floats(n, 23), fcb = adversarial_floats(n, 24);
  std::vector<float> ey(n), ecr(n), ecb(n), ey2(2 * pairs), ecr2(pairs), ecb2(pairs), ey3(2 * pairs);
  std::vector<unsigned char> ergb(3 * n), ergb2(6 * pairs);
  ChannelSums es{0, 0, 0};
  scalar.to_ycc_sums(rgb.data(), n, ey.data(), ecr.data(), ecb.data(), &es);
  scalar.from_ycc(fy.data(), fcr.data(), fcb.data(), n, ergb.data());
  scalar.to_ycc420(rgb.data(), pairs, ey2.data(), ecr2.data(), ecb2.data());
  scalar.to_y(rgb.data(), 2 * pairs, ey3.data());
  scalar.from_ycc420(fy.data(), fcr.data(), fcb.data(), pairs, ergb2.data());

  std::vector<float> oy(n + 16), ocr(n + 16), ocb(n + 16);
  std::vector<unsigned char> orgb(3 * n + 64);
  for (std::size_t off = 0; off < 64; ++off) {
    // The three float outputs equally aligned, then (off >= 16) not.
    const std::size_t fo = off % 16, fcro = off < 16 ? fo : off * 5 % 16,
                      fcbo = off < 16 ? fo : off * 11 % 16;
    float *y = oy.data() + fo, *cr = ocr.data() + fcro, *cb = ocb.data() + fcbo;
    unsigned char *out = orgb.data() + off;
    SCOPED_TRACE(testing::Message() << "offsets " << fo << ", " << fcro << ", " << fcbo << ", "
                                    << off);
    // Sentinels before and after every output, checked at the end.
    for (auto *v : {&oy, &ocr, &ocb}) std::fill(v->begin(), v->end(), -7.0f);
    std::fill(orgb.begin(), orgb.end(), 0xA5);
    k().to_ycc(rgb.data(), n, y, cr, cb);
    ASSERT_TRUE(same_bits(y, ey.data(), 4 * n) && same_bits(cr, ecr.data(), 4 * n) &&
                same_bits(cb, ecb.data(), 4 * n)) << "to_ycc";
    std::fill(y, y + n, 0.0f);
    ChannelSums s{0, 0, 0};
    k().to_ycc_sums(rgb.data(), n, y, cr, cb, &s);
    ASSERT_TRUE(same_bits(y, ey.data(), 4 * n) && s.r == es.r && s.g == es.g && s.b == es.b)
        << "to_ycc_sums";
    k().from_ycc(fy.data(), fcr.data(), fcb.data(), n, out);
    ASSERT_TRUE(same_bits(out, ergb.data(), 3 * n)) << "from_ycc";

    k().to_ycc420(rgb.data(), pairs, y, cr, cb);
    ASSERT_TRUE(same_bits(y, ey2.data(), 8 * pairs) && same_bits(cr, ecr2.data(), 4 * pairs) &&
                same_bits(cb, ecb2.data(), 4 * pairs)) << "to_ycc420";
    k().to_y(rgb.data(), 2 * pairs, y);
    ASSERT_TRUE(same_bits(y, ey3.data(), 8 * pairs)) << "to_y";
    std::fill(out, out + 6 * pairs, 0);
    k().from_ycc420(fy.data(), fcr.data(), fcb.data(), pairs, out);
    ASSERT_TRUE(same_bits(out, ergb2.data(), 6 * pairs)) << "from_ycc420";

    auto kept = [](const std::vector<float> &v, std::size_t from, std::size_t to) {
      return std::all_of(v.begin(), v.begin() + from, [](float f) { return f == -7.0f; }) &&
             std::all_of(v.begin() + to, v.end(), [](float f) { return f == -7.0f; });
    };
    EXPECT_TRUE(kept(oy, fo, fo + n) && kept(ocr, fcro, fcro + n) && kept(ocb, fcbo, fcbo + n));
    EXPECT_TRUE(std::all_of(orgb.begin(), orgb.begin() + off, [](int b) { return b == 0xA5; }) &&
                std::all_of(orgb.begin() + off + 3 * n, orgb.end(), [](int b) { return b == 0xA5; }));
  }
}

// Under every rounding mode and with every exception unmasked, the public
// entry code of each set gives the bits of the scalar set for every
// conversion.
TEST_P(KernelSet, PublicPathMatchesScalarUnderAnyFpEnvironment) {
  for (const auto &size : pixkit::test::kHarnessSizes) {
    SCOPED_TRACE(testing::Message() << size.h << " x " << size.w);
    const auto expected = pixkit::test::run_every_conversion(&scalar, size.h, size.w);
    for (int mode : pixkit::test::kRoundingModes) {
      SCOPED_TRACE(pixkit::test::rounding_name(mode));
      std::vector<unsigned char> got;
      {
        pixkit::test::ScopedRounding rounding(mode);
        pixkit::test::ScopedTraps traps;
        got = pixkit::test::run_every_conversion(&k(), size.h, size.w);
      }
      EXPECT_TRUE(got == expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, KernelSet, testing::ValuesIn(vector_sets()), set_name);

// Whether this CPU can run a set, asked independently of rgb_kernel_choice.cpp: through
// the compiler's own CPU model (libgcc reads CPUID and XCR0 itself). Each
// compiled set needs its line here.
struct CpuCheck {
  const char *set;
  bool (*can_run)();
};
const CpuCheck kCpuChecks[] = {
    {"scalar", [] { return true; }},
#if defined(__x86_64__) || defined(__i386__)
    {"sse", [] { return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3"); }},
    {"avx2", [] { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }},
    {"avx512",
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
              __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
     }},
#endif
#if defined(__aarch64__)
    {"neon", [] { return true; }},  // Advanced SIMD is part of every AArch64 CPU
#endif
};

// The chosen set is the first listed one this CPU can run, as the
// independent check sees it, and the runnable sets are exactly those it
// can run. Run under emulated CPUs too (.ci/qemu-x86), where the answer
// differs from this machine's.
TEST(KernelChoice, BestSetIsTheFirstListedSetThisCpuRuns) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
#endif
  const KernelTable *expected = nullptr;
  std::vector<const KernelTable *> can_run;
  for (const auto &entry : kKernelSets) {
    const KernelTable &set = *entry.table;
    const auto check = std::find_if(std::begin(kCpuChecks), std::end(kCpuChecks),
                                    [&](const CpuCheck &c) { return set.name == std::string(c.set); });
    ASSERT_NE(check, std::end(kCpuChecks)) << "no CPU check for the set " << set.name;
    if (check->can_run() || &set == kEmulatedTable) {
      can_run.insert(can_run.begin(), &set);
      if (!expected) expected = &set;
    }
  }
  const KernelTable &best = pixkit::detail::best_table();
  std::printf("kernel set chosen: %s%s\n", best.name, &best == kEmulatedTable ? " (emulated)" : "");
  EXPECT_STREQ(best.name, expected->name);
  const auto list = pixkit::detail::runnable_tables();
  EXPECT_EQ(std::vector<const KernelTable *>(list.tables, list.tables + list.count), can_run);
}

#if defined(PIXKIT_IFUNC)
// The symbols themselves are bound to the entries for the best set, and
// each set has an entry of its own.
TEST(KernelChoice, PublicSymbolsAreBoundToTheBestSetsEntries) {
  using namespace pixkit::detail;
  const KernelTable &best = best_table();
  auto addr = [](auto fn) { return reinterpret_cast<const void *>(fn); };
  // Every conversion of the list.
#define PIXKIT_EXPECT_BOUND(fn)                                            \
  EXPECT_EQ(addr(&::fn), addr(fn##_entry(best))) << #fn;                   \
  for (std::size_t i = 0; i < kKernelSetCount; ++i)                        \
    for (std::size_t j = i + 1; j < kKernelSetCount; ++j)                  \
      EXPECT_NE(addr(fn##_entry(*kKernelSets[i].table)),                   \
                addr(fn##_entry(*kKernelSets[j].table)))                   \
          << #fn << ": " << kKernelSets[i].table->name << " and " << kKernelSets[j].table->name;
  PIXKIT_CONVERSIONS(PIXKIT_EXPECT_BOUND)
#undef PIXKIT_EXPECT_BOUND
}
#else
// Without ifunc, the public functions read the best set from the pointer
// set on their first call.
TEST(KernelChoice, PublicFunctionsRunTheBestSet) {
  float y, cr, cb;
  const unsigned char rgb[3] = {1, 2, 3};
  rgb2ycrcb(rgb, 1, &y, &cr, &cb);
  EXPECT_EQ(&pixkit::detail::public_kernels(), &pixkit::detail::best_table());
}
#endif

}  // namespace
