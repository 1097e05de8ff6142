// Memory traffic of the vector kernels: which runs use streaming stores,
// the short first stretch of ordinary stores that brings an output to a
// cache line boundary, and the software prefetch of the inputs.
//
// Streaming stores skip reading the destination lines into the cache, a
// third less memory traffic for a frame-sized conversion. Shorter runs keep
// ordinary stores, so outputs that a caller reads back soon stay in cache.
// Kernels never fence their streaming stores: the public entry code issues
// one sfence after its kernels (a fence per row costs a third of the speed
// of the 4:2:0 conversions).
//
// Included by files compiled for wider instruction sets: everything here is
// constexpr or has internal linkage (see rgb_model.h).
#ifndef PIXKIT_RGB_STREAM_H
#define PIXKIT_RGB_STREAM_H

#include <cstddef>
#include <cstdint>

namespace pixkit::detail {

// Runs of at least this many pixels stream: whole images, once rgb.cpp has
// merged contiguous rows into one run.
inline constexpr std::size_t kStreamPixels = std::size_t{1} << 18;
// The 4:2:0 kernels only ever see one row (the chroma changes with every
// row pair), so they decide by the row: rows of at least this many pixels
// belong to frames far larger than the caches.
inline constexpr std::size_t kStreamRowPixels = 1024;

inline constexpr std::size_t kCacheLine = 64;
// No whole number of elements reaches a boundary from this address.
inline constexpr std::size_t kNoBoundary = ~std::size_t{0};

// The inverse of an odd number modulo 64, by Newton's iteration (each step
// doubles the number of correct low bits; x = odd is right modulo 8).
static constexpr std::size_t odd_inverse64(std::size_t odd) {
  std::size_t x = odd;
  for (int i = 0; i < 3; ++i) x *= 2 - odd * x;
  return x % kCacheLine;
}

// The number h of elements of kBytes bytes each to write before p + h *
// kBytes lies on a 64-byte boundary (h < 64), or kNoBoundary. With kBytes =
// 2^t u (u odd), h kBytes = gap (mod 64) has a solution exactly when 2^t
// divides the gap, and then h = (gap / 2^t) u^-1 modulo 64 / 2^t.
template <std::size_t kBytes>
static inline std::size_t elements_to_boundary(const void *p) {
  static_assert(kBytes > 0 && kBytes <= kCacheLine);
  constexpr std::size_t twos = kBytes & (~kBytes + 1);
  constexpr std::size_t inverse = odd_inverse64(kBytes / twos);
  static_assert(kBytes / twos * inverse % kCacheLine == 1);
  const std::size_t gap =
      (kCacheLine - reinterpret_cast<std::uintptr_t>(p) % kCacheLine) % kCacheLine;
  if (gap % twos != 0) return kNoBoundary;
  return gap / twos * inverse % (kCacheLine / twos);
}

// The kernels read every input this many bytes ahead: the hardware
// prefetcher alone leaves the 4:2:0 conversions at about half the speed of
// memory, and within the caches the hint costs one load slot per block
// (bench/README.md, "Measurements behind the kernels' choices").
inline constexpr std::size_t kPrefetchBytes = 2048;
// The reverse 4:2:0 kernels of the AVX2 and AVX-512 sets read four streams
// (two luma lines per chroma line of each colour row) and spend more time
// per byte than the others: they want their inputs further ahead
// (bench/README.md).
inline constexpr std::size_t kPrefetch420Bytes = 8192;

// A call that only prefetches may be judged free of side effects and
// deleted once it is not inlined: each kernel states how many prefetches
// its object code must keep, and tests/check_prefetches.sh counts them.
template <std::size_t kAhead = kPrefetchBytes>
static inline void prefetch_ahead(const void *p) {
  // A hint: it never faults, even past the end of the input.
  __builtin_prefetch(static_cast<const char *>(p) + kAhead, 0, 3);
}

// True when the outputs a and b lie at the same offset within a cache line,
// so that one head aligns both.
static inline bool same_line_offset(const void *a, const void *b) {
  return (reinterpret_cast<std::uintptr_t>(a) ^ reinterpret_cast<std::uintptr_t>(b)) % kCacheLine ==
         0;
}

// The row-pair steps of the 4:2:0 forward kernels (rgb_walk_forward.h): 16
// pairs of both rows of a block row per step, that is two whole lines of
// each luma row and one of each colour-difference row once the outputs lie
// on line boundaries.
inline constexpr std::size_t kRowStepPairs = 16;

// The row-pair steps of the AVX-512 set stream the colour-difference rows
// of rows of at least kStreamRowPixels pixels, and its luma rows those of
// rows of at least this many (the AVX2 set's luma: Avx2Ops). A frame
// converted again and again that fits in the L3 cache ran fastest with only
// its colour rows streamed, and 2560 x 1440 is the first 16:9 frame whose
// bytes exceed a 32 MiB L3; a stream of 1080p frames, which finds none in
// cache, would gain from streaming the luma too (bench/README.md).
inline constexpr std::size_t kStreamLumaRowPixels = 2560;

// Where a 4:2:0 top row (or block row) streams: the pairs written first with
// ordinary stores, then whether the luma and the colour rows stream. Each
// pair writes 8 bytes of luma and 4 of each colour difference, so the
// colour rows are half of the traffic. The luma streams in whole lines from
// rows of at least luma_from pixels, from a pair at a line boundary; the
// colour rows, from rows of at least chroma_from, in stores of kChromaStore
// bytes from a pair where Cr and Cb both lie at such a boundary. One head
// aligns both only where their boundaries agree; else the luma wins. A
// block row's caller checks that its bottom luma row lies at the top's offset.
struct Stream420 {
  std::size_t head;
  bool luma, chroma;
};

template <std::size_t kChromaStore>
static inline Stream420 stream420(std::size_t pairs, const float *y, const float *cr,
                                  const float *cb, std::size_t luma_from = kStreamRowPixels,
                                  std::size_t chroma_from = kStreamRowPixels) {
  // Pairs from one boundary to the next: a line of luma, a store of colour.
  constexpr std::size_t kLumaPeriod = kCacheLine / (2 * sizeof(float));
  constexpr std::size_t kPeriod = kChromaStore / sizeof(float);
  constexpr std::size_t kCommon = kPeriod < kLumaPeriod ? kPeriod : kLumaPeriod;
  static_assert(kCacheLine % kChromaStore == 0 && kChromaStore >= 4 * sizeof(float));
  // Below 8 pairs, or none.
  const std::size_t luma =
      2 * pairs >= luma_from ? elements_to_boundary<2 * sizeof(float)>(y) : kNoBoundary;
  // Below 16 pairs (reachable from every float), or none.
  std::size_t chroma = 2 * pairs >= chroma_from && (reinterpret_cast<std::uintptr_t>(cr) ^
                                                    reinterpret_cast<std::uintptr_t>(cb)) %
                                                           kChromaStore ==
                                                       0
                           ? elements_to_boundary<sizeof(float)>(cr)
                           : kNoBoundary;
  if (chroma != kNoBoundary) chroma %= kPeriod;
  if (luma != kNoBoundary) {
    // Both boundaries are reached by the larger of the two heads exactly
    // when the heads agree modulo the shorter period.
    const bool both = chroma != kNoBoundary && chroma % kCommon == luma % kCommon;
    return {both && chroma > luma ? chroma : luma, true, both};
  }
  if (chroma != kNoBoundary) return {chroma, false, true};
  return {0, false, false};
}

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_STREAM_H
