// Size arithmetic for an image's working buffers, checked for overflow
// before anything is allocated.
#ifndef PIXKIT_DEMO_SIZES_H
#define PIXKIT_DEMO_SIZES_H

#include <cstddef>
#include <optional>

namespace pixkit::demo {

// a * b, or nothing when the product does not fit in size_t.
std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b);
std::optional<std::size_t> checked_add(std::size_t a, std::size_t b);

// Bytes of every buffer the demo holds at once for a height x width image
// (input, float planes, row tables, round-trip images, the 4:2:0 buffer and
// the luma plane), or nothing when that total cannot be represented or
// exceeds what one allocation may hold.
std::optional<std::size_t> working_bytes(int height, int width);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_SIZES_H
