#include "luma_marks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "pixkit.h"

namespace pixkit::demo {
namespace {

using std::size_t;

constexpr int kFanVectors = 16;
constexpr int kMaxBlock = 32;

double block_mean(const std::vector<float> &y, int width, int top, int left, int size) {
  double sum = 0;
  for (int r = top; r < top + size; ++r)
    for (int c = left; c < left + size; ++c) sum += y[static_cast<size_t>(r) * width + c];
  return sum / (static_cast<double>(size) * size);
}

// Brightest and darkest whole blocks; the first in reading order wins a tie.
void find_blocks(Marks &m, const std::vector<float> &y, int height, int width) {
  const int size = std::min(kMaxBlock, std::max(2, std::min(height, width) / 4));
  if (size > height || size > width) return;
  m.have_blocks = true;
  bool first = true;
  for (int top = 0; top + size <= height; top += size)
    for (int left = 0; left + size <= width; left += size) {
      const Block b{top, left, size, block_mean(y, width, top, left, size)};
      if (first || b.mean > m.brightest.mean) m.brightest = b;
      if (first || b.mean < m.darkest.mean) m.darkest = b;
      first = false;
    }
}

// Vectors of equal length at equal angles round the centre. Each ends at
// most `radius` rows and columns from the centre, which keeps every drawn
// pixel inside the image.
void draw_fan(Marks &m, unsigned char *const *rows, int height, int width, double ymean) {
  m.fan_y = height / 2;
  m.fan_x = width / 2;
  const int room = std::min({m.fan_y, height - 1 - m.fan_y, m.fan_x, width - 1 - m.fan_x});
  m.fan_radius = room * 3 / 4;
  if (m.fan_radius == 0) return;
  m.fan_vectors = kFanVectors;
  m.fan_colour = ymean < 128 ? 255 : 0;  // stands out from most of the image
  for (int k = 0; k < kFanVectors; ++k) {
    const double a = 2 * std::numbers::pi * k / kFanVectors;
    const int dy = static_cast<int>(std::lround(m.fan_radius * std::sin(a)));
    const int dx = static_cast<int>(std::lround(m.fan_radius * std::cos(a)));
    draw_vect(rows, m.fan_y, m.fan_x, dy, dx, m.fan_colour);
  }
}

}  // namespace

std::vector<unsigned char> luma_bytes(const std::vector<float> &y) {
  std::vector<unsigned char> out(y.size());
  for (size_t i = 0; i < y.size(); ++i) {
    const double v = std::clamp(static_cast<double>(y[i]) + 0.5, 0.0, 255.0);
    out[i] = static_cast<unsigned char>(v);
  }
  return out;
}

Marks mark_luma(unsigned char *plane, const std::vector<float> &y, int height, int width,
                double ymean) {
  std::vector<unsigned char *> rows(static_cast<size_t>(height));
  for (size_t r = 0; r < rows.size(); ++r) rows[r] = plane + r * static_cast<size_t>(width);

  Marks m;
  find_blocks(m, y, height, width);
  draw_fan(m, rows.data(), height, width, ymean);
  // The block outlines go last, over the fan, so they are never broken.
  if (m.have_blocks) {
    draw_square(rows.data(), m.brightest.y, m.brightest.x, m.brightest.size, 0);
    draw_diamond(rows.data(), m.darkest.y, m.darkest.x, m.darkest.size, 255);
  }
  return m;
}

}  // namespace pixkit::demo
