// Each floor walks blocks of 64 pixels. A stream of b bytes per pixel moves
// b 64-byte vectors per block. Output vector m is input vector m (cyclically)
// where there are more outputs than inputs, else the XOR of inputs m,
// m + outputs, ...: every load feeds a store, so none can be dropped, and
// the arithmetic is a few XORs. The trailing n % 64 pixels go byte by byte.
#include "floor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BENCH_X86 1
#endif

namespace bench {
namespace {

using std::size_t;
using std::uint8_t;

// Bytes per pixel of up to three input and three output streams (0: none).
struct Shape {
  // Used as a template argument, so the loop bounds below are compile-time constants and each
  // shape gets its own unrolled code. This needs the members to stay public.
  int in[3], out[3];
};
constexpr Shape kRgbToPlanes{{3, 0, 0}, {4, 4, 4}};
constexpr Shape kPlanesToRgb{{4, 4, 4}, {3, 0, 0}};
// A chroma plane has one 4-byte float per four pixels, hence 1 byte per pixel. Whole floats
// therefore need n to be a multiple of 4.
constexpr Shape kRgbTo420{{3, 0, 0}, {4, 1, 1}};
constexpr Shape kFrom420ToRgb{{4, 1, 1}, {3, 0, 0}};

constexpr int total(const int (&v)[3]) { return v[0] + v[1] + v[2]; }

// The block loops must unroll completely, so that a block's vectors stay in
// registers instead of going through a stack array.
#if defined(__clang__)
#define BENCH_UNROLL _Pragma("unroll")
#else
// The count only has to exceed the longest single loop, which is 16 rounds: four 16-byte vectors
// for each of 4 bytes per pixel.
#define BENCH_UNROLL _Pragma("GCC unroll 64")
#endif

// Unused entries are null. Their Shape count is 0, so the loops over them run no rounds and the
// pointers are not dereferenced.
struct Streams {
  const uint8_t *in[3];
  uint8_t *out[3];
};

// Handles pixels from .. n - 1 with no alignment requirement, applying the XOR rule to the bytes
// of one pixel instead of the vectors of one block.
template <Shape S>
void tail(Streams s, size_t from, size_t n) {
  constexpr int kIn = total(S.in);
  for (size_t p = from; p < n; ++p) {
    uint8_t bytes[kIn];
    int k = 0;
    for (int i = 0; i < 3; ++i)
      for (int b = 0; b < S.in[i]; ++b) bytes[k++] = s.in[i][p * S.in[i] + b];
    int j = 0;
    for (int o = 0; o < 3; ++o)
      for (int b = 0; b < S.out[o]; ++b, ++j) {
        // For planes to RGB there are 12 input and 3 output bytes, so output 1 is bytes 1 ^ 4 ^ 7
        // ^ 10. For RGB to planes the XOR loop would start at j + 12, past the 3 inputs, and
        // output 7 is just byte 7 % 3 = 1.
        uint8_t x = bytes[j % kIn];
        for (int i = j + total(S.out); i < kIn; i += total(S.out)) x ^= bytes[i];
        s.out[o][p * S.out[o] + b] = x;
      }
  }
}

#if defined(BENCH_X86)

// The target attribute allows AVX-512 instructions here whatever the build flags, so this may be
// called only after isa() has found them on the CPU.
template <Shape S, bool kStream>
__attribute__((target("avx512f"))) void blocks_avx512(Streams s, size_t blocks) {
  constexpr int kIn = total(S.in);
  for (size_t blk = 0; blk < blocks; ++blk) {
    __m512i v[kIn];
    int k = 0;
    BENCH_UNROLL
    for (int i = 0; i < 3; ++i)
      BENCH_UNROLL
      for (int j = 0; j < S.in[i]; ++j) {
        // Block blk of a stream starts at blk * bytes per pixel * 64. For RGB to planes, block 2
        // reads from byte 384 of the RGB and writes from byte 512 of each plane, both pixel 128.
        // The cast drops const because the streaming load may take a non-const pointer.
        void *p = const_cast<uint8_t *>(s.in[i] + (blk * S.in[i] + j) * 64);
        v[k++] = kStream ? _mm512_stream_load_si512(p) : _mm512_load_si512(p);
      }
    int m = 0;
    BENCH_UNROLL
    for (int o = 0; o < 3; ++o)
      BENCH_UNROLL
      for (int j = 0; j < S.out[o]; ++j, ++m) {
        __m512i x = v[m % kIn];
        BENCH_UNROLL
        for (int i = m + total(S.out); i < kIn; i += total(S.out)) x = _mm512_xor_si512(x, v[i]);
        void *p = s.out[o] + (blk * S.out[o] + j) * 64;
        // Streaming stores go around the caches and avoid reading the destination lines first.
        // kStream is a template parameter, so the choice costs nothing per vector.
        if (kStream)
          _mm512_stream_si512(static_cast<__m512i *>(p), x);
        else
          _mm512_store_si512(p, x);
      }
  }
  // Streaming stores are weakly ordered. The fence puts them before any later store, such as one
  // telling another thread that this band is finished.
  if (kStream) _mm_sfence();
}

template <Shape S, bool kStream>
__attribute__((target("avx2"))) void blocks_avx2(Streams s, size_t blocks) {
  // A 64-byte unit is two vectors here, so all counts and the XOR stride double. Output 1 of
  // planes to RGB is 1 ^ 7 ^ 13 ^ 19, the upper half of what the AVX-512 loop computes for its
  // output 0, so both widths write the same bytes.
  constexpr int kIn = 2 * total(S.in);
  for (size_t blk = 0; blk < blocks; ++blk) {
    __m256i v[kIn];
    int k = 0;
    BENCH_UNROLL
    for (int i = 0; i < 3; ++i)
      BENCH_UNROLL
      for (int j = 0; j < 2 * S.in[i]; ++j) {
        auto *p = reinterpret_cast<__m256i *>(const_cast<uint8_t *>(s.in[i]) +
                                              (blk * 2 * S.in[i] + j) * 32);
        v[k++] = kStream ? _mm256_stream_load_si256(p) : _mm256_load_si256(p);
      }
    int m = 0;
    BENCH_UNROLL
    for (int o = 0; o < 3; ++o)
      BENCH_UNROLL
      for (int j = 0; j < 2 * S.out[o]; ++j, ++m) {
        __m256i x = v[m % kIn];
        BENCH_UNROLL
        for (int i = m + 2 * total(S.out); i < kIn; i += 2 * total(S.out))
          x = _mm256_xor_si256(x, v[i]);
        auto *p = reinterpret_cast<__m256i *>(s.out[o] + (blk * 2 * S.out[o] + j) * 32);
        if (kStream)
          _mm256_stream_si256(p, x);
        else
          _mm256_store_si256(p, x);
      }
  }
  if (kStream) _mm_sfence();
}

template <Shape S, bool kStream>
void blocks_sse2(Streams s, size_t blocks) {
  // Four 16-byte vectors make up each 64-byte unit. Loads are ordinary ones even when kStream is
  // set, since the 128-bit streaming load needs SSE4.1; only the stores change.
  constexpr int kIn = 4 * total(S.in);
  for (size_t blk = 0; blk < blocks; ++blk) {
    __m128i v[kIn];
    int k = 0;
    BENCH_UNROLL
    for (int i = 0; i < 3; ++i)
      BENCH_UNROLL
      for (int j = 0; j < 4 * S.in[i]; ++j)
        v[k++] = _mm_load_si128(
            reinterpret_cast<const __m128i *>(s.in[i] + (blk * 4 * S.in[i] + j) * 16));
    int m = 0;
    BENCH_UNROLL
    for (int o = 0; o < 3; ++o)
      BENCH_UNROLL
      for (int j = 0; j < 4 * S.out[o]; ++j, ++m) {
        __m128i x = v[m % kIn];
        BENCH_UNROLL
        for (int i = m + 4 * total(S.out); i < kIn; i += 4 * total(S.out))
          x = _mm_xor_si128(x, v[i]);
        auto *p = reinterpret_cast<__m128i *>(s.out[o] + (blk * 4 * S.out[o] + j) * 16);
        if (kStream)
          _mm_stream_si128(p, x);
        else
          _mm_store_si128(p, x);
      }
  }
  if (kStream) _mm_sfence();
}

enum class Isa { avx512, avx2, sse2 };

// Widest first, because a CPU with AVX-512 also reports AVX2.
Isa isa() {
  if (__builtin_cpu_supports("avx512f")) return Isa::avx512;
  if (__builtin_cpu_supports("avx2")) return Isa::avx2;
  return Isa::sse2;
}

template <Shape S, bool kStream>
void blocks(Streams s, size_t blocks) {
  // Detected once per instantiation. Initialization of a local static is thread-safe, which
  // matters when several threads enter their first band together.
  static const Isa chosen = isa();
  switch (chosen) {
    case Isa::avx512: return blocks_avx512<S, kStream>(s, blocks);
    case Isa::avx2: return blocks_avx2<S, kStream>(s, blocks);
    case Isa::sse2: return blocks_sse2<S, kStream>(s, blocks);
  }
}

#else

template <Shape S, bool kStream>
void blocks(Streams s, size_t blocks) {
  // Without vector code the byte loop covers the whole blocks too, and kStream has no effect.
  tail<S>(s, 0, blocks * 64);
}

#endif

template <Shape S>
void run(Streams s, size_t n, Stores stores) {
  // With n = 1000, 15 blocks cover 960 pixels and the tail does the last 40. Below 64 pixels there
  // are no blocks and the tail does everything.
  const size_t whole = n / 64;
  if (stores == Stores::streaming)
    blocks<S, true>(s, whole);
  else
    blocks<S, false>(s, whole);
  tail<S>(s, whole * 64, n);
}

// Viewing the float planes as bytes is allowed by the aliasing rules, since uint8_t is unsigned
// char. The overloads keep inputs const.
const uint8_t *bytes(const void *p) { return static_cast<const uint8_t *>(p); }
uint8_t *bytes(void *p) { return static_cast<uint8_t *>(p); }

}  // namespace

const char *floor_isa() {
#if defined(BENCH_X86)
  // Asks the same isa() that blocks() uses, so the reported name matches the code that ran.
  switch (isa()) {
    case Isa::avx512: return "avx512";
    case Isa::avx2: return "avx2";
    case Isa::sse2: return "sse2";
  }
#endif
  return "portable";
}

// In all four entry points n counts pixels, not bytes, and on x86 every stream must be aligned to
// the vector size once n reaches 64.
void floor_rgb_to_planes(const uint8_t *rgb, size_t n, float *y, float *cr, float *cb,
                         Stores stores) {
  run<kRgbToPlanes>({{rgb, nullptr, nullptr}, {bytes(y), bytes(cr), bytes(cb)}}, n, stores);
}

void floor_planes_to_rgb(const float *y, const float *cr, const float *cb, size_t n,
                         uint8_t *rgb, Stores stores) {
  run<kPlanesToRgb>({{bytes(y), bytes(cr), bytes(cb)}, {rgb, nullptr, nullptr}}, n, stores);
}

// cr and cb have the same shape, so swapping them changes the bytes written but not the traffic.
void floor_rgb_to_420(const uint8_t *rgb, size_t n, float *y, float *cr, float *cb,
                      Stores stores) {
  run<kRgbTo420>({{rgb, nullptr, nullptr}, {bytes(y), bytes(cr), bytes(cb)}}, n, stores);
}

void floor_420_to_rgb(const float *y, const float *cr, const float *cb, size_t n,
                      uint8_t *rgb, Stores stores) {
  run<kFrom420ToRgb>({{bytes(y), bytes(cr), bytes(cb)}, {rgb, nullptr, nullptr}}, n, stores);
}

}  // namespace bench
