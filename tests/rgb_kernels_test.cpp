// Every compiled kernel set gives the bits of the scalar set, for every
// input, writes exactly its outputs and reads only its inputs (tests named
// for their set: support/kernel_sets.h); and the public functions are bound
// to the set the CPU's own model picks.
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
#include "rgb_division.h"
#include "rgb_integer_limits.h"
#include "rgb_kernel_sets.h"
#include "rgb_kernels.h"
#include "rgb_model.h"
#include "rgb_stream.h"
#include "support/adversarial.h"
#include "support/conversions.h"
#include "support/fp_env.h"
#include "support/fused.h"
#include "support/guarded.h"
#include "support/images.h"
#include "support/kernel_sets.h"

namespace {

using pixkit::detail::ChannelSums;
using pixkit::detail::ColumnPairs;
using pixkit::detail::kEmulatedTable;
using pixkit::detail::KernelTable;
using pixkit::detail::kKernelSets;
using pixkit::detail::kScalarKernels;
using pixkit::test::adversarial_floats;
using pixkit::test::from_bits;

const KernelTable &scalar = kScalarKernels;

// memcmp that also accepts the null data() of an empty vector.
bool same_bits(const void *a, const void *b, std::size_t bytes) {
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

// Each vector set against the scalar set.
class KernelSet : public pixkit::test::EverySet {};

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
  ChannelSums s{1, 2, 3}, es{1, 2, 3};
  k().to_ycc_sums(p.rgb.data(), n, y.data(), cr.data(), cb.data(), &s);
  scalar.to_ycc_sums(p.rgb.data(), n, y.data(), cr.data(), cb.data(), &es);
  EXPECT_TRUE(same_bits(y.data(), p.y.data(), 4 * n)) << "to_ycc_sums";
  EXPECT_EQ(s.r, es.r);
  EXPECT_EQ(s.g, es.g);
  EXPECT_EQ(s.b, es.b);

  // 4:2:0 block rows: every colour in the top row, whose chroma is that of
  // the even pixels, then shifted by one pixel so that every colour is also
  // an even pixel once; the bottom row the colours shifted the other way.
  for (std::size_t shift : {0, 1}) {
    const std::size_t pairs = (n - 1) / 2;
    const unsigned char *top = p.rgb.data() + 3 * shift, *bottom = p.rgb.data() + 3 * (1 - shift);
    std::vector<float> eyt(2 * pairs), eyb(2 * pairs), ecr(pairs), ecb(pairs);
    std::vector<float> gyt(2 * pairs, 7.0f), gyb(2 * pairs, 7.0f), gcr(pairs, 7.0f),
        gcb(pairs, 7.0f);
    scalar.to_ycc420_rows(top, bottom, ColumnPairs{pairs}, eyt.data(), eyb.data(), ecr.data(),
                          ecb.data());
    k().to_ycc420_rows(top, bottom, ColumnPairs{pairs}, gyt.data(), gyb.data(), gcr.data(),
                       gcb.data());
    EXPECT_TRUE(same_bits(gyt.data(), eyt.data(), 8 * pairs)) << "top luma " << shift;
    EXPECT_TRUE(same_bits(gyb.data(), eyb.data(), 8 * pairs)) << "bottom luma " << shift;
    EXPECT_TRUE(same_bits(gcr.data(), ecr.data(), 4 * pairs)) << "cr " << shift;
    EXPECT_TRUE(same_bits(gcb.data(), ecb.data(), 4 * pairs)) << "cb " << shift;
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
  scalar.from_ycc420(y2.data(), p.cr.data(), p.cb.data(), ColumnPairs{pairs}, expected.data());
  k().from_ycc420(y2.data(), p.cr.data(), p.cb.data(), ColumnPairs{pairs}, out.data());
  EXPECT_TRUE(out == expected) << "from_ycc420";
}

TEST_P(KernelSet, ReverseKernelsMatchScalarForAdversarialFloats) {
  const std::size_t n = 1u << 20;
  const auto y = adversarial_floats(n, 1), cr = adversarial_floats(n, 2),
             cb = adversarial_floats(n, 3);
  std::vector<unsigned char> expected(3 * n), got(3 * n, 0x33);
  scalar.from_ycc(y.data(), cr.data(), cb.data(), n, expected.data());
  k().from_ycc(y.data(), cr.data(), cb.data(), n, got.data());
  EXPECT_TRUE(got == expected) << "from_ycc";

  const std::size_t pairs = n / 2;
  std::vector<unsigned char> e2(6 * pairs), g2(6 * pairs, 0x44);
  scalar.from_ycc420(y.data(), cr.data(), cb.data(), ColumnPairs{pairs}, e2.data());
  k().from_ycc420(y.data(), cr.data(), cb.data(), ColumnPairs{pairs}, g2.data());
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

// The vector kernels estimate the green quotient and leave it to the
// scalar kernel only near a rounding boundary; these are the inputs where
// a wrong error bound or a lost fallback lane would show. Every (R, B) pair with the seven
// floats around each of the 257 boundaries, then for a few pairs every
// float whose quotient lies within 2^-11 of a boundary (twice the band
// the kernels send to the scalar kernel).
TEST_P(KernelSet, GreenMatchesExactDivisionAroundEveryRoundingBoundary) {
  GreenCase c;
  for (int red = 0; red < 256; ++red) {
    c.clear();
    for (int blue = 0; blue < 256; ++blue)
      for (int k = 0; k <= 256; ++k) {
        const std::int32_t centre = static_cast<std::int32_t>(
            pixkit::test::bits(static_cast<float>(green_boundary(k, red, blue))));
        for (int d = -3; d <= 3; ++d)
          c.add(from_bits(static_cast<std::uint32_t>(centre + d)), red, blue);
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

// The fast green decides a lane alone only when it lies far enough from
// k + 0.5, so the lanes just inside and just outside that distance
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

// Lanes that only a step's fallback gets right: lumas whose green, by a
// fast form, rounds to the wrong byte. The fixed-point quotient of
// rgb_integer_limits.h (its high half wrong), the fast path of the x86
// sets, and the float estimate of rgb_division.h, fused and unfused (both
// wrong), the fast path of the NEON set. Cr and Cb make the bytes R and B.
struct LoneLane {
  float y, cr, cb;
};
std::vector<LoneLane> misestimated_lanes(bool fixed_point) {
  using namespace pixkit::detail;
  std::vector<LoneLane> found;
  const int pairs[][2] = {{0, 0}, {255, 0}, {0, 255}, {90, 200}};
  for (const auto &p : pairs)
    for (int k = 1; k < 256; ++k) {
      float v = static_cast<float>(green_boundary(k, p[0], p[1]));
      for (int s = 0; s < 4; ++s) v = std::nextafter(v, -INFINITY);
      for (int s = 0; s < 8; ++s, v = std::nextafter(v, INFINITY)) {
        const float r = static_cast<float>(p[0]), b = static_cast<float>(p[1]);
        const Rgb e = rebuild(v, r - v, b - v);
        bool wrong;
        if (fixed_point) {
          const float sum = static_cast<float>(kLumaSumR * p[0] + kLumaSumB * p[1]);
          const float x = fused(-sum, kGreenK, fused(v, kGreenY, kGreenOffset));
          wrong = std::clamp(static_cast<int>(x) >> 16, 0, 255) != e.g;
        } else {
          const float lq = v * kGreenScale;
          const float once = fused(-b, kBlueToGreen, fused(-r, kRedToGreen, lq));
          const float unfused = (lq - r * kRedToGreen) - b * kBlueToGreen;
          wrong = std::nearbyint(once) != e.g && std::nearbyint(unfused) != e.g;
        }
        if (e.r == p[0] && e.b == p[1] && wrong) found.push_back({v, r - v, b - v});
      }
    }
  return found;
}

// Lanes whose sum Cr + Y or Cb + Y is NaN, infinite or out of the range of
// the 16-bit packs, among ordinary lumas, and NaN and infinite lumas.
std::vector<LoneLane> special_lanes() {
  const float inf = INFINITY, nan = NAN;
  std::vector<LoneLane> lanes;
  for (float s : {nan, -nan, inf, -inf, 3e9f, -3e9f, 2.2e9f, -2.2e9f, -32768.6f, -40000.0f, -1e30f,
                  32767.6f, 1e30f}) {
    lanes.push_back({100.0f, s, 20.0f});
    lanes.push_back({30.0f, 40.0f, s});
  }
  for (float y : {nan, inf, -inf, 1e30f, -1e30f}) lanes.push_back({y, 1.0f, 2.0f});
  return lanes;
}

// One such lane alone among round-trip pixels, which never need the
// fallback, so that its step falls back for it alone: a lane whose doubt
// is lost at any position of a step, in any block, shows here. (Where
// every lane lies near a boundary, as in the tests above, every step
// falls back and would hide that.) Short runs put each class at every
// position (316 pixels: the whole steps of each unmasked set are followed
// by whole blocks, then scalar pixels); streamed runs of both reverse
// kernels put one every 67 pixels, every position modulo any step of up to
// 128 pixels (67 is odd), after the head the output address decides.
TEST_P(KernelSet, LoneLaneInDoubtFallsBackAtEveryPosition) {
  const struct {
    const char *name;
    std::vector<LoneLane> lanes;
  } classes[] = {{"float estimate", misestimated_lanes(false)},
                 {"fixed-point quotient", misestimated_lanes(true)},
                 {"special sums", special_lanes()}};
  for (const auto &c : classes) ASSERT_GE(c.lanes.size(), 24u) << c.name;
  const auto planes_of = [](std::size_t n, std::uint32_t seed) {
    const std::vector<unsigned char> rgb = pixkit::test::random_bytes(3 * n, seed);
    std::vector<float> y(n), cr(n), cb(n);
    scalar.to_ycc(rgb.data(), n, y.data(), cr.data(), cb.data());
    return std::vector<std::vector<float>>{y, cr, cb};
  };
  const auto check = [&](std::vector<std::vector<float>> &p, std::size_t n, bool four20) {
    std::vector<unsigned char> expected(3 * n, 1), got(3 * n, 2);
    if (four20) {
      scalar.from_ycc420(p[0].data(), p[1].data(), p[2].data(), ColumnPairs{n / 2},
                         expected.data());
      k().from_ycc420(p[0].data(), p[1].data(), p[2].data(), ColumnPairs{n / 2}, got.data());
    } else {
      scalar.from_ycc(p[0].data(), p[1].data(), p[2].data(), n, expected.data());
      k().from_ycc(p[0].data(), p[1].data(), p[2].data(), n, got.data());
    }
    return got == expected;
  };
  // Pixel i of a 4:2:0 run takes its Cr and Cb from element i / 2.
  const auto place = [&](std::vector<std::vector<float>> &p, std::size_t i, bool four20,
                         const LoneLane &m) {
    const std::size_t c = four20 ? i / 2 : i;
    p[0][i] = m.y;
    p[1][c] = m.cr;
    p[2][c] = m.cb;
  };
  for (const auto &c : classes) {
    SCOPED_TRACE(c.name);
    const std::vector<LoneLane> &bad = c.lanes;
    for (bool four20 : {false, true}) {
      constexpr std::size_t kShort = 316;
      auto p = planes_of(kShort, 7);
      const auto clean = p;
      for (std::size_t i = 0; i < kShort; ++i) {
        place(p, i, four20, bad[i % bad.size()]);
        ASSERT_TRUE(check(p, kShort, four20))
            << (four20 ? "from_ycc420" : "from_ycc") << " at " << i;
        p = clean;
      }
      const std::size_t n = four20 ? 8192 : pixkit::detail::kStreamPixels + 4096;
      auto q = planes_of(n, 8);
      for (std::size_t i = 0, j = 0; i < n; i += 67, ++j) place(q, i, four20, bad[j % bad.size()]);
      EXPECT_TRUE(check(q, n, four20)) << (four20 ? "from_ycc420" : "from_ycc") << ", streamed";
    }
  }
}

// The five kernels as data: what each reads and writes per unit of its
// length (a pixel, or a pair of pixels for the 4:2:0 kernels), so that
// one test body runs all of them. The block-row kernel reads a second RGB
// row (the bottom one) and writes its luma, each at an address of its own.
enum class Op { to_ycc, to_ycc_sums, to_ycc420_rows, from_ycc, from_ycc420 };
struct Kernel {
  Op op;
  const char *name;
  bool forward;         // RGB bytes in, floats out; else floats in, RGB bytes out
  std::size_t pixels;   // pixels per unit (of each row)
  std::size_t y, c;     // Y floats (of each row) and floats of each colour difference per unit
  bool bottom = false;  // a second row: RGB in, Y out
};
const Kernel kKernels[] = {
    {.op = Op::to_ycc, .name = "to_ycc", .forward = true, .pixels = 1, .y = 1, .c = 1},
    {.op = Op::to_ycc_sums, .name = "to_ycc_sums", .forward = true, .pixels = 1, .y = 1, .c = 1},
    {.op = Op::to_ycc420_rows,
     .name = "to_ycc420_rows",
     .forward = true,
     .pixels = 2,
     .y = 2,
     .c = 1,
     .bottom = true},
    {.op = Op::from_ycc, .name = "from_ycc", .forward = false, .pixels = 1, .y = 1, .c = 1},
    {.op = Op::from_ycc420, .name = "from_ycc420", .forward = false, .pixels = 2, .y = 2, .c = 1},
};

// The buffers of one kernel call: the inputs its direction reads, the
// outputs it writes.
struct KernelIo {
  const unsigned char *rgb = nullptr, *rgb_bottom = nullptr;
  const float *y = nullptr, *cr = nullptr, *cb = nullptr;
  float *out_y = nullptr, *out_y_bottom = nullptr, *out_cr = nullptr, *out_cb = nullptr;
  unsigned char *out_rgb = nullptr;
  ChannelSums *sums = nullptr;
};

void run(const KernelTable &set, const Kernel &kernel, std::size_t units, const KernelIo &io) {
  switch (kernel.op) {
    case Op::to_ycc: set.to_ycc(io.rgb, units, io.out_y, io.out_cr, io.out_cb); break;
    case Op::to_ycc_sums:
      set.to_ycc_sums(io.rgb, units, io.out_y, io.out_cr, io.out_cb, io.sums);
      break;
    case Op::to_ycc420_rows:
      set.to_ycc420_rows(io.rgb, io.rgb_bottom, ColumnPairs{units}, io.out_y, io.out_y_bottom,
                         io.out_cr, io.out_cb);
      break;
    case Op::from_ycc: set.from_ycc(io.y, io.cr, io.cb, units, io.out_rgb); break;
    case Op::from_ycc420:
      set.from_ycc420(io.y, io.cr, io.cb, ColumnPairs{units}, io.out_rgb);
      break;
  }
}

// Outputs of a kernel call as plain vectors (the scalar reference's).
struct Outputs {
  Outputs(const Kernel &kernel, std::size_t units)
      : y(kernel.forward ? kernel.y * units : 0, from_bits(0x7FC00001)),
        y_bottom(kernel.bottom ? y.size() : 0, from_bits(0x7FC00001)),
        cr(kernel.forward ? kernel.c * units : 0, from_bits(0x7FC00001)),
        cb(cr),
        rgb(kernel.forward ? 0 : 3 * kernel.pixels * units, 0x11) {}
  KernelIo io(KernelIo in) {
    in.out_y = y.data();
    in.out_y_bottom = y_bottom.data();
    in.out_cr = cr.data();
    in.out_cb = cb.data();
    in.out_rgb = rgb.data();
    in.sums = &sums;
    return in;
  }
  std::vector<float> y, y_bottom, cr, cb;
  std::vector<unsigned char> rgb;
  ChannelSums sums{0, 0, 0};
};

// Every length from 0 to past two of the widest vectors, at every byte
// offset of the input within a cache line, with inputs and outputs ending
// against a guard page and outputs pre-filled with a sentinel that differs
// from the one the scalar reference saw: any missed, extra or stray
// element shows.
TEST_P(KernelSet, ExactTailsAtEveryLengthAndOffset) {
  constexpr std::size_t kMaxLen = 2 * 64 + 3;
  const auto rgb_src = pixkit::test::random_bytes(3 * kMaxLen + 64, 9);
  const auto fy = adversarial_floats(kMaxLen + 16, 4), fcr = adversarial_floats(kMaxLen + 16, 5),
             fcb = adversarial_floats(kMaxLen + 16, 6);
  for (const Kernel &kernel : kKernels) {
    for (std::size_t len = 0; len <= kMaxLen; ++len) {
      const std::size_t units = len / kernel.pixels;
      // Bytes of RGB and floats of Y and of each colour difference.
      const std::size_t bytes = 3 * kernel.pixels * units, ny = kernel.y * units,
                        nc = kernel.c * units;
      const std::size_t in_bytes = kernel.forward ? bytes : 0, out_bytes = bytes - in_bytes;
      const std::size_t in_y_floats = kernel.forward ? 0 : ny, out_y_floats = ny - in_y_floats;
      const std::size_t in_c_floats = kernel.forward ? 0 : nc, out_c_floats = nc - in_c_floats;
      const std::size_t bottom_bytes = kernel.bottom ? in_bytes : 0,
                        bottom_y_floats = kernel.bottom ? out_y_floats : 0;
      // Inputs and outputs end exactly at a guard page.
      pixkit::test::GuardedBuffer in_rgb(in_bytes), in_rgb_bottom(bottom_bytes),
          in_y(4 * in_y_floats), in_cr(4 * in_c_floats), in_cb(4 * in_c_floats);
      pixkit::test::GuardedBuffer out_y(4 * out_y_floats), out_y_bottom(4 * bottom_y_floats),
          out_cr(4 * out_c_floats), out_cb(4 * out_c_floats), out_rgb(out_bytes);
      for (std::size_t off = 0; off < 64; ++off) {
        SCOPED_TRACE(testing::Message() << kernel.name << ", length " << len << ", offset " << off);
        // The offset moves the inputs' start: bytes for RGB, off / 4 floats.
        std::memcpy(in_rgb.data(), rgb_src.data() + off, in_bytes);
        std::memcpy(in_rgb_bottom.data(), rgb_src.data() + (off * 37 + 11) % 64, bottom_bytes);
        std::memcpy(in_y.data(), fy.data() + off / 4, 4 * in_y_floats);
        std::memcpy(in_cr.data(), fcr.data() + off / 4, 4 * in_c_floats);
        std::memcpy(in_cb.data(), fcb.data() + off / 4, 4 * in_c_floats);
        const KernelIo io{.rgb = in_rgb.data(),
                          .rgb_bottom = in_rgb_bottom.data(),
                          .y = in_y.as<float>(),
                          .cr = in_cr.as<float>(),
                          .cb = in_cb.as<float>()};
        Outputs expected(kernel, units);
        run(scalar, kernel, units, expected.io(io));

        std::memset(out_y.data(), 0xEE, 4 * out_y_floats);
        std::memset(out_y_bottom.data(), 0xEE, 4 * bottom_y_floats);
        std::memset(out_cr.data(), 0xEE, 4 * out_c_floats);
        std::memset(out_cb.data(), 0xEE, 4 * out_c_floats);
        std::memset(out_rgb.data(), 0xEE, out_bytes);
        ChannelSums sums{0, 0, 0};
        KernelIo got = io;
        got.out_y = out_y.as<float>();
        got.out_y_bottom = out_y_bottom.as<float>();
        got.out_cr = out_cr.as<float>();
        got.out_cb = out_cb.as<float>();
        got.out_rgb = out_rgb.data();
        got.sums = &sums;
        run(k(), kernel, units, got);
        ASSERT_TRUE(same_bits(out_y.data(), expected.y.data(), 4 * out_y_floats)) << "y";
        ASSERT_TRUE(same_bits(out_y_bottom.data(), expected.y_bottom.data(), 4 * bottom_y_floats))
            << "bottom y";
        ASSERT_TRUE(same_bits(out_cr.data(), expected.cr.data(), 4 * out_c_floats)) << "cr";
        ASSERT_TRUE(same_bits(out_cb.data(), expected.cb.data(), 4 * out_c_floats)) << "cb";
        ASSERT_TRUE(same_bits(out_rgb.data(), expected.rgb.data(), out_bytes)) << "rgb";
        ASSERT_TRUE(sums.r == expected.sums.r && sums.g == expected.sums.g &&
                    sums.b == expected.sums.b)
            << "sums";
      }
    }
  }
}

// Runs long enough for the vector kernels' streaming stores (whole frames,
// and rows of frame-sized 4:2:0 images: 1203 pairs, where the forward
// kernels stream the colour rows, and 1283, where they stream the luma
// too), with the outputs at every alignment within a cache line: the first
// block that aligns them, the streamed middle and the tail must together
// write exactly every element, and nothing before or after. The block
// row's bottom row is read from an odd address of its own, and its luma
// lies at the top luma's offset in a line, then (off >= 32) at another.
TEST_P(KernelSet, LongRunsMatchScalarAtEveryOutputAlignment) {
  for (const std::size_t pairs : {std::size_t{1203}, std::size_t{1283}}) {
    SCOPED_TRACE(testing::Message() << pairs << " pairs");
    const std::size_t n = (std::size_t{1} << 18) + 37;
    const auto rgb = pixkit::test::random_bytes(3 * n, 21);
    const auto fy = adversarial_floats(n, 22), fcr = adversarial_floats(n, 23),
               fcb = adversarial_floats(n, 24);
    const KernelIo inputs{.rgb = rgb.data(),
                          .rgb_bottom = rgb.data() + 7 * pairs + 1,
                          .y = fy.data(),
                          .cr = fcr.data(),
                          .cb = fcb.data()};
    auto units_of = [&](const Kernel &kernel) { return kernel.pixels == 1 ? n : pairs; };
    std::vector<Outputs> expected;
    for (const Kernel &kernel : kKernels) {
      expected.emplace_back(kernel, units_of(kernel));
      run(scalar, kernel, units_of(kernel), expected.back().io(inputs));
    }

    constexpr float kSentinel = -7.0f, kStale = -9.0f;
    constexpr unsigned char kByteSentinel = 0xA5, kStaleByte = 0x5A;
    std::vector<float> oy(n + 16), oyb(n + 16), ocr(n + 16), ocb(n + 16);
    std::vector<unsigned char> orgb(3 * n + 64);
    for (std::size_t off = 0; off < 64; ++off) {
      // The three float outputs equally aligned, then (off >= 16) not.
      const std::size_t fo = off % 16, fcro = off < 16 ? fo : off * 5 % 16,
                        fcbo = off < 16 ? fo : off * 11 % 16, fybo = off < 32 ? fo : off * 3 % 16;
      SCOPED_TRACE(testing::Message() << "offsets " << fo << ", " << fybo << ", " << fcro << ", "
                                      << fcbo << ", " << off);
      for (auto *v : {&oy, &oyb, &ocr, &ocb}) std::fill(v->begin(), v->end(), kSentinel);
      std::fill(orgb.begin(), orgb.end(), kByteSentinel);
      for (std::size_t i = 0; i < std::size(kKernels); ++i) {
        const Kernel &kernel = kKernels[i];
        const Outputs &want = expected[i];
        SCOPED_TRACE(kernel.name);
        // Whatever an earlier kernel left where this one writes is stale.
        std::fill_n(oy.data() + fo, want.y.size(), kStale);
        std::fill_n(oyb.data() + fybo, want.y_bottom.size(), kStale);
        std::fill_n(ocr.data() + fcro, want.cr.size(), kStale);
        std::fill_n(ocb.data() + fcbo, want.cb.size(), kStale);
        std::fill_n(orgb.data() + off, want.rgb.size(), kStaleByte);
        KernelIo got = inputs;
        got.out_y = oy.data() + fo;
        got.out_y_bottom = oyb.data() + fybo;
        got.out_cr = ocr.data() + fcro;
        got.out_cb = ocb.data() + fcbo;
        got.out_rgb = orgb.data() + off;
        ChannelSums sums{0, 0, 0};
        got.sums = &sums;
        run(k(), kernel, units_of(kernel), got);
        ASSERT_TRUE(same_bits(got.out_y, want.y.data(), 4 * want.y.size()) &&
                    same_bits(got.out_y_bottom, want.y_bottom.data(), 4 * want.y_bottom.size()) &&
                    same_bits(got.out_cr, want.cr.data(), 4 * want.cr.size()) &&
                    same_bits(got.out_cb, want.cb.data(), 4 * want.cb.size()) &&
                    same_bits(got.out_rgb, want.rgb.data(), want.rgb.size()));
        ASSERT_TRUE(sums.r == want.sums.r && sums.g == want.sums.g && sums.b == want.sums.b);
      }
      // Outside the longest output of each buffer, the sentinels are intact.
      auto kept = [](const std::vector<float> &v, std::size_t from, std::size_t to) {
        auto sentinel = [](float f) { return f == kSentinel; };
        return std::all_of(v.begin(), v.begin() + from, sentinel) &&
               std::all_of(v.begin() + to, v.end(), sentinel);
      };
      EXPECT_TRUE(kept(oy, fo, fo + n) && kept(oyb, fybo, fybo + 2 * pairs) &&
                  kept(ocr, fcro, fcro + n) && kept(ocb, fcbo, fcbo + n));
      auto byte_kept = [](unsigned char b) { return b == kByteSentinel; };
      EXPECT_TRUE(std::all_of(orgb.begin(), orgb.begin() + off, byte_kept) &&
                  std::all_of(orgb.begin() + off + 3 * n, orgb.end(), byte_kept));
    }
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

// The fast paths under every floating-point setting a caller may have
// (each rounding mode, traps unmasked, FTZ and DAZ), through each set's
// entry code, against the scalar set in the default setting. The inputs
// keep the vector steps on their fast path, where nothing but the guard
// decides the rounding: round-trip values of random colours and, at every
// third pixel, sums at and beside every k + 0.5 (Y = 0, so that the sum is
// Cr or Cb itself), where any rounding but to nearest moves the byte; rows
// long enough for the 4:2:0 steps to stream.
TEST_P(KernelSet, FastPathsMatchScalarUnderEveryFpSetting) {
  constexpr int kH = 4, kW = 1100;
  constexpr std::size_t n = std::size_t{kH} * kW;
  const auto rgb = pixkit::test::random_bytes(3 * n, 31);
  std::vector<float> y(n), cr(n), cb(n);
  scalar.to_ycc(rgb.data(), n, y.data(), cr.data(), cb.data());
  const std::vector<float> edges = pixkit::test::rounding_edges();
  for (std::size_t i = 0; i < n; i += 3) {
    y[i] = 0.0f;
    cr[i] = edges[i / 3 % edges.size()];
    cb[i] = edges[i * 7 % edges.size()];
  }
  // The 4:2:0 buffer: the same luma, and the colour differences of each
  // block's top-left pixel.
  std::vector<float> yuv(pixkit_yuv420_floats(kH, kW));
  std::copy(y.begin(), y.end(), yuv.begin());
  for (int r = 0; r < kH / 2; ++r)
    for (int c = 0; c < kW / 2; ++c) {
      const std::size_t j = static_cast<std::size_t>(r) * (kW / 2) + c, i = 2 * r * kW + 2 * c;
      yuv[pixkit_yuv420_cr_offset(kH, kW) + j] = cr[i];
      yuv[pixkit_yuv420_cb_offset(kH, kW) + j] = cb[i];
    }
  std::vector<float *> yr(kH), crr(kH), cbr(kH);
  for (int r = 0; r < kH; ++r) yr[r] = &y[r * kW], crr[r] = &cr[r * kW], cbr[r] = &cb[r * kW];
  const auto run = [&](const KernelTable *set) {
    std::vector<unsigned char> full(3 * n, 1), four20(3 * n, 2);
    EXPECT_EQ(pixkit::call::ycrcb2rgb(set, yr.data(), crr.data(), cbr.data(), kH, kW, full.data()),
              0);
    EXPECT_EQ(pixkit::call::yuv2rgb(set, yuv.data(), kH, kW, four20.data()), 0);
    full.insert(full.end(), four20.begin(), four20.end());
    return full;
  };
  const std::vector<unsigned char> expected = run(&scalar);
  for (const auto &setting : pixkit::test::kFpSettings) {
    SCOPED_TRACE(setting.name);
    std::vector<unsigned char> got;
    {
      pixkit::test::FpSettingScope scope(setting);
      got = run(&k());
    }
    EXPECT_TRUE(got == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(, KernelSet, testing::ValuesIn(pixkit::test::vector_sets()),
                         pixkit::test::set_name);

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
#if defined(__riscv)
    // The V bit of AT_HWCAP, read from the auxiliary vector's file rather
    // than through getauxval: (type, value) pairs of 64 bits.
    {"rvv",
     [] {
       std::FILE *f = std::fopen("/proc/self/auxv", "rb");
       if (!f) return false;
       std::uint64_t entry[2], hwcap = 0;
       while (std::fread(entry, sizeof entry, 1, f) == 1 && entry[0] != 0)
         if (entry[0] == 16) hwcap = entry[1];  // AT_HWCAP
       std::fclose(f);
       return (hwcap >> ('V' - 'A') & 1) != 0;
     }},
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
    const auto check =
        std::find_if(std::begin(kCpuChecks), std::end(kCpuChecks),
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
#define PIXKIT_EXPECT_BOUND(fn)                                                                   \
  EXPECT_EQ(addr(&::fn), addr(fn##_entry(best))) << #fn;                                          \
  for (std::size_t i = 0; i < kKernelSetCount; ++i)                                               \
    for (std::size_t j = i + 1; j < kKernelSetCount; ++j)                                         \
      EXPECT_NE(addr(fn##_entry(*kKernelSets[i].table)), addr(fn##_entry(*kKernelSets[j].table))) \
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
