// The luma plane as an 8-bit image, marked with the drawing functions.
#ifndef PIXKIT_DEMO_LUMA_MARKS_H
#define PIXKIT_DEMO_LUMA_MARKS_H

#include <vector>

namespace pixkit::demo {

struct Block {
  int y = 0, x = 0, size = 0;  // top-left row and column, side
  double mean = 0;             // mean luma
};

struct Marks {
  bool have_blocks = false;  // false when the image is under 2 pixels high or wide
  Block brightest, darkest;  // outlined with draw_square (in black) and draw_diamond (in white)
  int fan_y = 0, fan_x = 0;  // centre of the fan of draw_vect vectors
  int fan_radius = 0;        // 0 when there is no room for a fan
  int fan_vectors = 0;
  int fan_colour = 0;
};

// Luma floats to bytes: add 0.5, truncate, limit to 0..255.
std::vector<unsigned char> luma_bytes(const std::vector<float> &y);

// Finds the brightest and darkest of the square blocks tiling the image
// (side about a quarter of the shorter dimension, at most 32) from the
// float luma `y`, then draws into `plane` (height x width bytes): a fan of
// vectors from the centre, a square outlining the brightest block and a
// diamond inscribed in the darkest. Every figure lies inside the image, as
// the drawing functions require.
Marks mark_luma(unsigned char *plane, const std::vector<float> &y, int height, int width,
                double ymean);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_LUMA_MARKS_H
