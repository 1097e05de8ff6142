// The walks the AVX2 and AVX-512 kernel files share: to_ycc / to_ycc_sums
// over a run with the channel sums of to_ycc_sums (to_ycc_run, over Ops),
// and the 4:2:0 block row in row-pair steps (ycc420_rows_run, over Rows).
// Each file describes its vectors in structs of static functions (Avx2Ops
// and Avx2Rows, Avx512Ops and Avx512Rows) and instantiates these templates
// with them, so each walk is written once and compiled for each
// instruction set in its own file. The reverse walks are each set's own.
//
// Included by files compiled for wider instruction sets: everything here is
// a template or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_X86_SHARED_H
#define PIXKIT_RGB_X86_SHARED_H

#include <cstddef>
#include <cstdint>

#include "rgb_kernels.h"
#include "rgb_stream.h"

namespace pixkit::detail {
namespace {

// What a kernel file provides (Ops):
//   Ops::kBlock                  pixels per vector step
//   Ops::Int                     the integer vector of the channel sums
//   Ops::zero(), Ops::add(a, b)  its zero and its 32-bit lane sum
//   Ops::total(v)                the sum of its 32-bit lanes, in 64 bits
//   Ops::kChunkedStream          whether streamed runs go through L1 chunks
//   Ops::ycc_blocks<kSums, kStream>(rgb, blocks, y, cr, cb, lanes, sums)
//                                whole blocks, adding channels into lanes
//   Ops::ycc_part<kSums>(rgb, count, y, cr, cb, lanes, sums)
//                                fewer than kBlock pixels, or a head below 16
//   Ops::stream_line(dst, src)   copies 64 bytes from L1 with streaming stores

// Channel sums of the blocks, in 32-bit lanes (each gains at most 255 per
// block) added into the 64-bit totals every kRun blocks.
template <class Ops>
struct LaneSums {
  static constexpr std::size_t kRun = std::size_t{1} << 14;
  typename Ops::Int r = Ops::zero(), g = r, b = r;
  std::size_t blocks = 0;
  void flush(ChannelSums *sums) {
    sums->r += Ops::total(r);
    sums->g += Ops::total(g);
    sums->b += Ops::total(b);
    r = g = b = Ops::zero();
    blocks = 0;
  }
  template <class Pixels>
  void add(const Pixels &v, ChannelSums *sums) {
    r = Ops::add(r, v.r);
    g = Ops::add(g, v.g);
    b = Ops::add(b, v.b);
    if (++blocks == kRun) flush(sums);
  }
};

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
void to_ycc_run(const std::uint8_t *rgb, std::size_t n, float *y, float *cr, float *cb,
                ChannelSums *sums) {
  static_assert(kYccChunk % Ops::kBlock == 0 && kYccChunk * sizeof(float) % kCacheLine == 0);
  LaneSums<Ops> lanes;
  std::size_t i = 0;
  const auto part = [&](std::size_t count) {
    Ops::template ycc_part<kSums>(rgb + 3 * i, count, y + i, cr + i, cb + i, lanes, sums);
    i += count;
  };
  const std::size_t head = ycc_stream_head(n, y, cr, cb);
  if (head != kNoBoundary) {
    if (head) part(head);
    if constexpr (Ops::kChunkedStream) {
      alignas(kCacheLine) float buffer[3][kYccChunk];
      for (; i + kYccChunk <= n; i += kYccChunk) {
        Ops::template ycc_blocks<kSums, false>(rgb + 3 * i, kYccChunk / Ops::kBlock, buffer[0],
                                               buffer[1], buffer[2], lanes, sums);
        float *const planes[3] = {y + i, cr + i, cb + i};
        for (int p = 0; p < 3; ++p)
          for (std::size_t k = 0; k < kYccChunk; k += kCacheLine / sizeof(float))
            Ops::stream_line(planes[p] + k, buffer[p] + k);
      }
    } else {
      const std::size_t blocks = (n - i) / Ops::kBlock;
      Ops::template ycc_blocks<kSums, true>(rgb + 3 * i, blocks, y + i, cr + i, cb + i, lanes,
                                            sums);
      i += blocks * Ops::kBlock;
    }
  }
  const std::size_t blocks = (n - i) / Ops::kBlock;
  Ops::template ycc_blocks<kSums, false>(rgb + 3 * i, blocks, y + i, cr + i, cb + i, lanes, sums);
  i += blocks * Ops::kBlock;
  if (i < n) part(n - i);
  if constexpr (kSums) lanes.flush(sums);
}

// One 4:2:0 block row (the table's to_ycc420_rows) in row-pair steps of
// kRowStepPairs pairs: both image rows per step, and every output line
// written by back-to-back stores, so streaming stores never alternate
// between planes in pieces shorter than a line. What a kernel file
// provides (Rows):
//   Rows::kStreamLumaFrom, Rows::kStreamChromaFrom
//                                the row lengths (pixels) from which the
//                                luma rows and the colour rows stream
//   Rows::steps<kLuma, kChroma>(top, bottom, steps, y_top, y_bottom, cr, cb)
//                                whole steps, the luma rows streamed with
//                                kLuma, the colour rows with kChroma
//   Rows::top_row(rgb, pairs, y, cr, cb), Rows::luma(rgb, n, y)
//                                the set's one-row kernels: heads, tails,
//                                and rows whose luma lines disagree
template <class Rows>
void ycc420_rows_run(const std::uint8_t *top, const std::uint8_t *bottom, ColumnPairs length,
                     float *y_top, float *y_bottom, float *cr, float *cb) {
  const std::size_t pairs = static_cast<std::size_t>(length);
  const StreamRows420 s =
      stream420_rows(pairs, y_top, cr, cb, Rows::kStreamLumaFrom, Rows::kStreamChromaFrom);
  if (s.luma && !same_line_offset(y_top, y_bottom)) {
    // No one head brings both luma rows to a line boundary (a width that
    // is not a multiple of 16): each row streams on its own.
    Rows::top_row(top, length, y_top, cr, cb);
    Rows::luma(bottom, 2 * pairs, y_bottom);
    return;
  }
  std::size_t j = 0;
  const auto part = [&](std::size_t count) {
    Rows::top_row(top + 6 * j, ColumnPairs{count}, y_top + 2 * j, cr + j, cb + j);
    Rows::luma(bottom + 6 * j, 2 * count, y_bottom + 2 * j);
    j += count;
  };
  if (s.head) part(s.head);
  const std::size_t steps = (pairs - j) / kRowStepPairs;
  const auto run = [&]<bool kLuma, bool kChroma>() {
    Rows::template steps<kLuma, kChroma>(top + 6 * j, bottom + 6 * j, steps, y_top + 2 * j,
                                         y_bottom + 2 * j, cr + j, cb + j);
  };
  if (s.luma && s.chroma)
    run.template operator()<true, true>();
  else if (s.luma)
    run.template operator()<true, false>();
  else if (s.chroma)
    run.template operator()<false, true>();
  else
    run.template operator()<false, false>();
  j += steps * kRowStepPairs;
  if (j < pairs) part(pairs - j);
}

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_X86_SHARED_H
