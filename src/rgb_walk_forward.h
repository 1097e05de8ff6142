// The forward walks (bytes to luma and colour differences) of the SSE,
// AVX2, AVX-512 and NEON sets, each written once over a struct of a set's
// primitives (Ops) and compiled for each instruction set in its own file.
// A walk owns the order of the blocks, which runs stream, the head of
// ordinary stores up to a cache line and the tail; a set supplies the
// blocks. Included by files compiled for wider instruction sets:
// everything here is a template or has internal linkage (see rgb_model.h).
//
// What Ops provides, for one block of kBlock pixels (F: its floats of one
// plane, as one vector or a few):
//   kBlock, kStreams (false: no streaming stores, the streaming branches
//   compile out), kMaskedParts (heads and tails as masked blocks, not by the
//   scalar kernel)
//   Pixels {y, r, g, b}, pixels<kGreen>(rgb)   the channels and the luma of
//                 a block (g only with kGreen), prefetching as the set does
//   difference(channel, y) -> F, store<kStream>(float *, F)
//   even_differences(pixels) -> E, store_evens<kStream>(cr, cb, E): Cr and
//                 Cb of the even pixels (kBlock / 2 of each)
//   Lane (zero when value-initialised), accumulate(lane, channel),
//                 total(lane) -> uint64, kSumRun: a channel sum's lanes,
//                 flushed every kSumRun blocks at most (with room for two
//                 masked parts more)
// With kMaskedParts: pixels_part<kGreen>(rgb, count), store_part(p, F,
// count), store_evens_part(cr, cb, E, pairs). With kStreams: kChunkedStream
// and stream_line(dst, src) (to_ycc's streamed runs through L1, below),
// kChromaStore (the bytes of a block's Cr), and for the row-pair steps of
// to_ycc420_rows kStreamLumaFrom, kStreamChromaFrom, top_pair<kLuma>(rgb, y)
// -> {F dr, db} and bottom_pair<kLuma>(rgb, y) (two blocks of a row).
#ifndef PIXKIT_RGB_WALK_FORWARD_H
#define PIXKIT_RGB_WALK_FORWARD_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rgb_kernels.h"
#include "rgb_stream.h"

namespace pixkit::detail {
namespace {

// Runs f.template operator()<kLuma, kChroma>() with the two flags as
// constants, so each choice of streamed outputs is a loop of its own.
template <class F>
inline void with_streams(bool luma, bool chroma, F f) {
  if (luma && chroma)
    f.template operator()<true, true>();
  else if (luma)
    f.template operator()<true, false>();
  else if (chroma)
    f.template operator()<false, true>();
  else
    f.template operator()<false, false>();
}

// Streamed runs of to_ycc: whole images, with the three outputs at one
// offset in a cache line. Returns the pixels of the head that brings them
// to a line boundary, or kNoBoundary for a run that keeps ordinary stores.
inline std::size_t ycc_stream_head(std::size_t n, const float *y, const float *cr,
                                   const float *cb) {
  const std::size_t head = elements_to_boundary<sizeof(float)>(y);
  const bool stream = n >= kStreamPixels && head != kNoBoundary && same_line_offset(y, cr) &&
                      same_line_offset(y, cb);
  return stream ? head : kNoBoundary;
}

// The sum of the 32-bit lanes of a vector, in 64 bits: a flush of the x86
// sets' lanes.
template <class V>
inline std::uint64_t sum_of_lanes(V v) {
  std::uint32_t lanes[sizeof(V) / sizeof(std::uint32_t)];
  std::memcpy(lanes, &v, sizeof v);
  std::uint64_t sum = 0;
  for (std::uint32_t lane : lanes) sum += lane;
  return sum;
}

// The channel sums of a run's blocks, in the set's lanes.
template <class Ops>
struct LaneSums {
  typename Ops::Lane r{}, g{}, b{};
  template <class Pixels>
  void add(const Pixels &v) {
    r = Ops::accumulate(r, v.r);
    g = Ops::accumulate(g, v.g);
    b = Ops::accumulate(b, v.b);
  }
  void flush(ChannelSums *sums) {
    sums->r += Ops::total(r);
    sums->g += Ops::total(g);
    sums->b += Ops::total(b);
    r = g = b = typename Ops::Lane{};
  }
};

template <class Ops, bool kSums, bool kStream>
inline void ycc_block(const std::uint8_t *rgb, float *y, float *cr, float *cb,
                      LaneSums<Ops> &lanes) {
  const auto v = Ops::template pixels<kSums>(rgb);
  const auto dr = Ops::difference(v.r, v.y), db = Ops::difference(v.b, v.y);
  Ops::template store<kStream>(y, v.y);
  Ops::template store<kStream>(cr, dr);
  Ops::template store<kStream>(cb, db);
  if constexpr (kSums) lanes.add(v);
}

// Whole blocks of to_ycc; with kSums, in runs that end where the lanes are
// due for a flush (`unflushed` blocks since the last one). Streamed blocks
// count to the flush one by one instead: about 1% faster on frames on Zen 5,
// where the runs are 5-9% faster in cache (bench/README.md).
template <class Ops, bool kSums, bool kStream>
void ycc_blocks(const std::uint8_t *rgb, std::size_t blocks, float *y, float *cr, float *cb,
                LaneSums<Ops> &lanes, std::size_t &unflushed, ChannelSums *sums) {
  constexpr std::size_t kBlock = Ops::kBlock, kRun = Ops::kSumRun;
  // Copies whose address is never taken stay in registers: the stores
  // through y, cr and cb might otherwise alias the caller's lanes.
  LaneSums<Ops> run_lanes = lanes;
  const auto run = [&](std::size_t count, bool count_each) {
    for (std::size_t i = 0; i < count;
         ++i, rgb += 3 * kBlock, y += kBlock, cr += kBlock, cb += kBlock) {
      ycc_block<Ops, kSums, kStream>(rgb, y, cr, cb, run_lanes);
      if (count_each && ++unflushed == kRun) run_lanes.flush(sums), unflushed = 0;
    }
  };
  if constexpr (!kSums) {
    run(blocks, false);
  } else if constexpr (kStream) {
    run(blocks, true);
  } else {
    while (blocks > 0) {
      const std::size_t count = blocks < kRun - unflushed ? blocks : kRun - unflushed;
      run(count, false);
      blocks -= count;
      unflushed += count;
      if (unflushed == kRun) run_lanes.flush(sums), unflushed = 0;
    }
  }
  lanes = run_lanes;
}

// Y, Cr and Cb of n pixels; with kSums, also the channel sums. With
// Ops::kChunkedStream a streamed run is converted in chunks of kYccChunk
// pixels into three buffers in L1 with ordinary stores, then each plane of
// the chunk is copied out as one run of whole lines with streaming stores,
// plane after plane: streaming stores that alternate between the planes in
// short pieces ran up to 2x slower on Zen 3 than the same stores plane by
// plane (bench/README.md). Otherwise each block streams its part of every
// plane.
inline constexpr std::size_t kYccChunk = 128;

template <class Ops, bool kSums>
void ycc_walk(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
              ChannelSums *sums) {
  constexpr std::size_t kBlock = Ops::kBlock;
  LaneSums<Ops> lanes;
  std::size_t i = 0, unflushed = 0;
  const auto part = [&](std::size_t count) {
    if constexpr (Ops::kMaskedParts) {
      // The lanes past the end load as zero and add nothing to the sums.
      const auto v = Ops::template pixels_part<kSums>(rgb + 3 * i, count);
      Ops::store_part(y + i, v.y, count);
      Ops::store_part(cr + i, Ops::difference(v.r, v.y), count);
      Ops::store_part(cb + i, Ops::difference(v.b, v.y), count);
      if constexpr (kSums) lanes.add(v);
    } else if constexpr (kSums) {
      to_ycc_sums_scalar(rgb + 3 * i, count, y + i, cr + i, cb + i, sums);
    } else {
      to_ycc_scalar(rgb + 3 * i, count, y + i, cr + i, cb + i);
    }
    i += count;
  };
  const auto blocks = [&]<bool kStream>() {
    const std::size_t count = (n - i) / kBlock;
    ycc_blocks<Ops, kSums, kStream>(rgb + 3 * i, count, y + i, cr + i, cb + i, lanes, unflushed,
                                    sums);
    i += count * kBlock;
  };
  if constexpr (Ops::kStreams) {
    const std::size_t head = ycc_stream_head(n, y, cr, cb);
    if (head != kNoBoundary) {
      if (head) part(head);
      if constexpr (Ops::kChunkedStream) {
        static_assert(kYccChunk % kBlock == 0 && kYccChunk * sizeof(float) % kCacheLine == 0);
        alignas(kCacheLine) float buffer[3][kYccChunk];
        for (; i + kYccChunk <= n; i += kYccChunk) {
          ycc_blocks<Ops, kSums, false>(rgb + 3 * i, kYccChunk / kBlock, buffer[0], buffer[1],
                                        buffer[2], lanes, unflushed, sums);
          float *const planes[3] = {y + i, cr + i, cb + i};
          for (int p = 0; p < 3; ++p)
            for (std::size_t k = 0; k < kYccChunk; k += kCacheLine / sizeof(float))
              Ops::stream_line(planes[p] + k, buffer[p] + k);
        }
      } else {
        blocks.template operator()<true>();
      }
    }
  }
  blocks.template operator()<false>();
  if (i < n) part(n - i);
  if constexpr (kSums) lanes.flush(sums);
}

// The table's full-resolution kernels.
template <class Ops>
void to_ycc_walk(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb) {
  ycc_walk<Ops, false>(rgb, n, y, cr, cb, nullptr);
}
template <class Ops>
void to_ycc_sums_walk(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                      ChannelSums *sums) {
  ycc_walk<Ops, true>(rgb, n, y, cr, cb, sums);
}

// Y of n pixels: the bottom row of a 4:2:0 pair. A row of at least
// kStreamRowPixels streams from its first line boundary.
template <class Ops>
void to_y_walk(const std::uint8_t *rgb, std::size_t n, float *y) {
  constexpr std::size_t kBlock = Ops::kBlock;
  std::size_t i = 0;
  const auto part = [&](std::size_t count) {
    if constexpr (Ops::kMaskedParts)
      Ops::store_part(y + i, Ops::template pixels_part<false>(rgb + 3 * i, count).y, count);
    else
      to_y_scalar(rgb + 3 * i, count, y + i);
    i += count;
  };
  const auto blocks = [&]<bool kStream>() {
    const std::size_t count = (n - i) / kBlock;
    const std::uint8_t *p = rgb + 3 * i;
    float *out = y + i;
    for (std::size_t k = 0; k < count; ++k, p += 3 * kBlock, out += kBlock)
      Ops::template store<kStream>(out, Ops::template pixels<false>(p).y);
    i += count * kBlock;
  };
  bool stream = false;
  if constexpr (Ops::kStreams) {
    const std::size_t head = elements_to_boundary<sizeof(float)>(y);
    stream = n >= kStreamRowPixels && head != kNoBoundary;
    if (stream && head) part(head);
  }
  if (stream)
    blocks.template operator()<true>();
  else
    blocks.template operator()<false>();
  if (i < n) part(n - i);
}

// The top row of a 4:2:0 pair: Y of its 2 * pairs pixels, Cr and Cb of the
// even ones, streamed where stream420() says.
template <class Ops>
void to_ycc420_walk(const std::uint8_t *rgb, ColumnPairs length, float *y, float *cr, float *cb) {
  constexpr std::size_t kPairs = Ops::kBlock / 2;
  const std::size_t pairs = static_cast<std::size_t>(length);
  std::size_t j = 0;
  const auto part = [&](std::size_t count) {
    if constexpr (Ops::kMaskedParts) {
      const auto v = Ops::template pixels_part<false>(rgb + 6 * j, 2 * count);
      const auto e = Ops::even_differences(v);
      Ops::store_part(y + 2 * j, v.y, 2 * count);
      Ops::store_evens_part(cr + j, cb + j, e, count);
    } else {
      to_ycc420_scalar(rgb + 6 * j, ColumnPairs{count}, y + 2 * j, cr + j, cb + j);
    }
    j += count;
  };
  const auto blocks = [&]<bool kLuma, bool kChroma>() {
    const std::size_t count = (pairs - j) / kPairs;
    const std::uint8_t *p = rgb + 6 * j;
    float *yo = y + 2 * j, *cro = cr + j, *cbo = cb + j;
    for (std::size_t k = 0; k < count;
         ++k, p += 6 * kPairs, yo += 2 * kPairs, cro += kPairs, cbo += kPairs) {
      const auto v = Ops::template pixels<false>(p);
      Ops::template store<kLuma>(yo, v.y);
      Ops::template store_evens<kChroma>(cro, cbo, Ops::even_differences(v));
    }
    j += count * kPairs;
  };
  if constexpr (Ops::kStreams) {
    const Stream420 s = stream420<Ops::kChromaStore>(pairs, y, cr, cb);
    if (s.head) part(s.head);
    with_streams(s.luma, s.chroma, blocks);
  } else {
    blocks.template operator()<false, false>();
  }
  if (j < pairs) part(pairs - j);
}

// One 4:2:0 block row (the table's to_ycc420_rows) in the set's row-pair
// steps of kRowStepPairs pairs: both image rows per step, and every output
// line written by back-to-back stores, so streaming stores never alternate
// between planes in pieces shorter than a line. Heads and tails, and block
// rows whose two luma rows lie at different offsets in a line, go through
// the one-row walks.
// Inlined into the set's table entry (one call where a tail jump was).
template <class Ops>
[[gnu::always_inline]] inline void to_ycc420_rows_walk(const std::uint8_t *top,
                                                       const std::uint8_t *bottom,
                                                       ColumnPairs length, float *y_top,
                                                       float *y_bottom, float *cr, float *cb) {
  const std::size_t pairs = static_cast<std::size_t>(length);
  const Stream420 s =
      stream420<kCacheLine>(pairs, y_top, cr, cb, Ops::kStreamLumaFrom, Ops::kStreamChromaFrom);
  if (s.luma && !same_line_offset(y_top, y_bottom)) {
    // No one head brings both luma rows to a line boundary (a width that
    // is not a multiple of 16): each row streams on its own.
    to_ycc420_walk<Ops>(top, length, y_top, cr, cb);
    to_y_walk<Ops>(bottom, 2 * pairs, y_bottom);
    return;
  }
  std::size_t j = 0;
  const auto part = [&](std::size_t count) {
    to_ycc420_walk<Ops>(top + 6 * j, ColumnPairs{count}, y_top + 2 * j, cr + j, cb + j);
    to_y_walk<Ops>(bottom + 6 * j, 2 * count, y_bottom + 2 * j);
    j += count;
  };
  if (s.head) part(s.head);
  const std::size_t steps = (pairs - j) / kRowStepPairs;
  with_streams(s.luma, s.chroma, [&]<bool kLuma, bool kChroma>() {
    // Per step: the top row's blocks, two at a time, their luma stored as
    // they come; then the bottom row's; then the colour rows' lines.
    constexpr std::size_t kColumns = 2 * kRowStepPairs, kPair = 2 * Ops::kBlock;
    constexpr std::size_t kPairs = kColumns / kPair;
    const std::uint8_t *t = top + 6 * j, *b = bottom + 6 * j;
    float *yt = y_top + 2 * j, *yb = y_bottom + 2 * j, *r = cr + j, *c = cb + j;
    for (std::size_t i = 0; i < steps; ++i, t += 3 * kColumns, b += 3 * kColumns, yt += kColumns,
                     yb += kColumns, r += kRowStepPairs, c += kRowStepPairs) {
      decltype(Ops::template top_pair<kLuma>(t, yt)) d[kPairs];
      for (std::size_t k = 0; k < kPairs; ++k)
        d[k] = Ops::template top_pair<kLuma>(t + 3 * kPair * k, yt + kPair * k);
      for (std::size_t k = 0; k < kPairs; ++k)
        Ops::template bottom_pair<kLuma>(b + 3 * kPair * k, yb + kPair * k);
      for (std::size_t k = 0; k < kPairs; ++k)
        Ops::template store<kChroma>(r + Ops::kBlock * k, d[k].dr);
      for (std::size_t k = 0; k < kPairs; ++k)
        Ops::template store<kChroma>(c + Ops::kBlock * k, d[k].db);
    }
  });
  j += steps * kRowStepPairs;
  if (j < pairs) part(pairs - j);
}

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_WALK_FORWARD_H
