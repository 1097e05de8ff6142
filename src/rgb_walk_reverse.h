// The reverse walk of the vector sets (SSE, AVX2, AVX-512, NEON): from_ycc
// and from_ycc420 over one run, written once over a struct of each set's
// primitives (Set, below) and compiled for each instruction set in its own
// file. The walk owns the steps and their one test of the doubts, the exact
// path of a step in doubt, the streaming head and the tails.
//
// Included by files compiled for wider instruction sets: everything here is
// a template or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_WALK_REVERSE_H
#define PIXKIT_RGB_WALK_REVERSE_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "rgb_kernels.h"
#include "rgb_stream.h"

namespace pixkit::detail {
namespace {

// What a set provides (Set):
//   kBlock, kStep        pixels of a whole block and of a step (a multiple)
//   kHalfStep            whether a step of kStep / 2 follows the whole ones
//   kOverrun             pixels past its end that an ordinary step may write
//   kStream, kMasked     whether long runs stream; whether tails are masked
//                        parts of up to 2 kBlock pixels or whole blocks and
//                        the scalar kernel
//   kPrefetch, kPrefetch420
//                        bytes ahead that a step prefetches its inputs
//                        (from_ycc, from_ycc420), 0 for none
//   Doubts               what a step has seen, any() once per step (false
//                        throughout where the step redoes its own blocks)
//   step<kPixels, kStores>(in, i, out, doubts)
//                        the fast bytes of kPixels pixels from pixel i
//   part(in, i, count, out, doubts)
//                        the same for count pixels, masked (kMasked only)
//   exact(in, i, count, out)
//                        the exact path, out of line: blocks or a part
enum class Stores {
  kOver,    // ordinary stores, up to kOverrun pixels past the step
  kExact,   // ordinary stores of exactly the step's bytes
  kStream,  // streaming stores of whole lines (the output on a line boundary)
};

// The inputs of from_ycc: three planes of n floats.
struct Planes {
  const float *y, *cr, *cb;
  static constexpr bool kHalfChroma = false;
  void scalar(std::size_t i, std::size_t count, std::uint8_t *out) const {
    from_ycc_scalar(y + i, cr + i, cb + i, count, out);
  }
};

// The inputs of from_ycc420: a luma row and the colour differences of its
// pairs; pixel i takes element i / 2 (i and every count even).
struct Planes420 {
  const float *y, *cr, *cb;
  static constexpr bool kHalfChroma = true;
  // Element i / 2 of a colour row as 2 i bytes on, for an even i: the NEON
  // loops then step its address with no shift (the x86 ones lost 2-3%).
  static const float *half(const float *p, std::size_t i) {
    return reinterpret_cast<const float *>(reinterpret_cast<const char *>(p) +
                                           i * (sizeof(float) / 2));
  }
  void scalar(std::size_t i, std::size_t count, std::uint8_t *out) const {
    from_ycc420_scalar(y + i, cr + i / 2, cb + i / 2, ColumnPairs{count / 2}, out);
  }
};

// The lines of 32 pixels from pixel i: two of each plane of from_ycc, two
// luma lines and one of each colour row of from_ycc420.
template <std::size_t kAhead, class In>
[[gnu::always_inline]] inline void prefetch_32(const In &in, std::size_t i) {
  constexpr std::size_t kLine = kCacheLine / sizeof(float);
  if constexpr (In::kHalfChroma) {
    prefetch_ahead<kAhead>(in.y + i);
    prefetch_ahead<kAhead>(in.y + i + kLine);
    prefetch_ahead<kAhead>(in.cr + i / 2);
    prefetch_ahead<kAhead>(in.cb + i / 2);
  } else {
    for (std::size_t k = 0; k < 2 * kLine; k += kLine) {
      prefetch_ahead<kAhead>(in.y + i + k);
      prefetch_ahead<kAhead>(in.cr + i + k);
      prefetch_ahead<kAhead>(in.cb + i + k);
    }
  }
}

// Every input line of kPixels pixels from pixel i, each prefetch written
// out by the fold (the prefetch check counts the instructions).
template <class Set, std::size_t kPixels, class In, std::size_t... k>
[[gnu::always_inline]] inline void prefetch_step(const In &in, std::size_t i,
                                                 std::index_sequence<k...>) {
  constexpr std::size_t kAhead = In::kHalfChroma ? Set::kPrefetch420 : Set::kPrefetch;
  static_assert(kAhead == 0 || kPixels % 32 == 0);
  if constexpr (kAhead != 0) (prefetch_32<kAhead>(in, i + 32 * k), ...);
}

template <class Set, std::size_t kPixels, class In>
[[gnu::always_inline]] inline void prefetch_step(const In &in, std::size_t i) {
  prefetch_step<Set, kPixels>(in, i, std::make_index_sequence<kPixels / 32>{});
}

template <class Set, std::size_t kPixels, Stores kStores, class In>
[[gnu::always_inline]] inline void rebuild_step(const In &in, std::size_t i, std::uint8_t *rgb) {
  typename Set::Doubts doubts;
  Set::template step<kPixels, kStores>(in, i, rgb + 3 * i, doubts);
  if (__builtin_expect(doubts.any(), 0)) Set::exact(in, i, kPixels, rgb + 3 * i);
}

// Pixels i to `end` with exact stores: masked parts, or whole pairs of
// blocks and a block. Returns where it stopped (below kBlock before `end`).
template <class Set, class In>
std::size_t rebuild_tail(const In &in, std::size_t i, std::size_t end, std::uint8_t *rgb) {
  if constexpr (Set::kMasked) {
    for (; i < end; i += 2 * Set::kBlock) {
      const std::size_t count = end - i < 2 * Set::kBlock ? end - i : 2 * Set::kBlock;
      typename Set::Doubts doubts;
      Set::part(in, i, count, rgb + 3 * i, doubts);
      if (__builtin_expect(doubts.any(), 0)) Set::exact(in, i, count, rgb + 3 * i);
    }
    return end;
  } else {
    for (; i + 2 * Set::kBlock <= end; i += 2 * Set::kBlock)
      rebuild_step<Set, 2 * Set::kBlock, Stores::kExact>(in, i, rgb);
    if (i + Set::kBlock <= end) {
      rebuild_step<Set, Set::kBlock, Stores::kExact>(in, i, rgb);
      i += Set::kBlock;
    }
    return i;
  }
}

// The run of n pixels. With kStream, ordinary stores up to pixel `head`,
// where the output reaches a line boundary (the unmasked sets write whole
// blocks past it, which the first streamed step writes again with the same
// bytes), then streamed steps. Then the tail.
template <class Set, bool kStream, class In>
void rebuild_run(const In &in, std::size_t n, std::size_t head, std::uint8_t *rgb) {
  constexpr std::size_t kStep = Set::kStep, kAfter = kStream ? 0 : Set::kOverrun;
  constexpr Stores kStores = kStream ? Stores::kStream : Stores::kOver;
  std::size_t i = 0;
  if constexpr (kStream) {
    rebuild_tail<Set>(
        in, 0, Set::kMasked ? head : (head + Set::kBlock - 1) / Set::kBlock * Set::kBlock, rgb);
    i = head;
  }
  for (; i + kStep + kAfter <= n; i += kStep) {
    prefetch_step<Set, kStep>(in, i);
    rebuild_step<Set, kStep, kStores>(in, i, rgb);
  }
  // The half step keeps a streamed stretch ending on a line boundary (64
  // pixels are three lines) a line or two closer to the end of a row.
  if constexpr (Set::kHalfStep) {
    if (i + kStep / 2 + kAfter <= n) {
      prefetch_step<Set, kStep / 2>(in, i);
      rebuild_step<Set, kStep / 2, kStores>(in, i, rgb);
      i += kStep / 2;
    }
  }
  i = rebuild_tail<Set>(in, i, n, rgb);
  if constexpr (!Set::kMasked) in.scalar(i, n - i, rgb + 3 * i);
}

// from_ycc: runs of at least kStreamPixels stream (every output address
// reaches a line boundary in whole pixels, below 64 of them).
template <class Set>
void from_ycc_walk(const float *y, const float *cr, const float *cb, std::size_t n,
                   std::uint8_t *rgb) {
  const Planes in{y, cr, cb};
  if constexpr (Set::kStream) {
    if (n >= kStreamPixels) return rebuild_run<Set, true>(in, n, elements_to_boundary<3>(rgb), rgb);
  }
  rebuild_run<Set, false>(in, n, 0, rgb);
}

// from_ycc420: rows of at least kStreamRowPixels stream, when whole pairs
// (6 bytes) reach a line boundary, that is from an even address.
template <class Set>
void from_ycc420_walk(const float *y, const float *cr, const float *cb, ColumnPairs pairs,
                      std::uint8_t *rgb) {
  const std::size_t n = 2 * static_cast<std::size_t>(pairs);
  const Planes420 in{y, cr, cb};
  if constexpr (Set::kStream) {
    const std::size_t head = elements_to_boundary<6>(rgb);
    if (n >= kStreamRowPixels && head != kNoBoundary)
      return rebuild_run<Set, true>(in, n, 2 * head, rgb);
  }
  rebuild_run<Set, false>(in, n, 0, rgb);
}

}  // namespace
}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_WALK_REVERSE_H
