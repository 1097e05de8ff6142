#include "sizes.h"

#include <cstdint>
#include <limits>

namespace pixkit::demo {

std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::size_t> working_bytes(int height, int width) {
  if (height < 0 || width < 0) return std::nullopt;
  const auto n = checked_mul(static_cast<std::size_t>(height), static_cast<std::size_t>(width));
  if (!n) return std::nullopt;
  // Per pixel: input, full-resolution result and 4:2:0 result (3 bytes
  // each), Y/Cr/Cb planes (3 floats), the 4:2:0 buffer (at most 1.5
  // floats, rounded up to 2) and the luma byte.
  constexpr std::size_t per_pixel = 3 * 3 + 3 * sizeof(float) + 2 * sizeof(float) + 1;
  // Per row: three float row pointers and one byte row pointer.
  constexpr std::size_t per_row = 3 * sizeof(float *) + sizeof(unsigned char *);
  const auto pixel_bytes = checked_mul(*n, per_pixel);
  const auto row_bytes = checked_mul(static_cast<std::size_t>(height), per_row);
  if (!pixel_bytes || !row_bytes) return std::nullopt;
  const auto total = checked_add(*pixel_bytes, *row_bytes);
  // No single object may exceed PTRDIFF_MAX bytes.
  if (!total || *total > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()))
    return std::nullopt;
  return total;
}

}  // namespace pixkit::demo
