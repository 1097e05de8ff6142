// Byte rasters held as row tables, for the drawing tests.
#ifndef PIXKIT_TESTS_RASTER_H
#define PIXKIT_TESTS_RASTER_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pixkit::test {

using Pixel = std::pair<int, int>;  // (row, column)
using PixelSet = std::set<Pixel>;

// A height x width raster, optionally surrounded by a margin of `margin`
// rows and columns that the table also reaches (rows -margin .. -1 and
// columns -margin .. -1 exist), so a pixel drawn just outside the figure's
// intended place shows up as a changed byte in any build.
//
// Every row, margin included, is its own heap block of exactly its length,
// allocated in a shuffled order: rows are neither contiguous nor in address
// order, and under ASan a write past either end of a row is reported.
class Raster {
 public:
  static constexpr unsigned char kBackground = 0x5A;

  Raster(int height, int width, int margin = 0)
      : height_(height),
        width_(width),
        margin_(margin),
        storage_(static_cast<std::size_t>(height + 2 * margin)),
        table_(storage_.size()) {
    const std::size_t stride = static_cast<std::size_t>(width + 2 * margin);
    std::vector<std::size_t> order(storage_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(),
                 std::mt19937(static_cast<unsigned>(height * 31 + width)));
    for (std::size_t r : order) {
      storage_[r] = std::make_unique<unsigned char[]>(stride);
      std::fill_n(storage_[r].get(), stride, kBackground);
      table_[r] = storage_[r].get() + margin;
    }
  }

  // The table as the drawing functions take it: entry 0 is row 0.
  unsigned char *const *img() const { return table_.data() + margin_; }

  unsigned char at(int r, int c) const { return img()[r][c]; }

  // Every pixel, margin included, that no longer holds the background.
  PixelSet changed() const {
    PixelSet out;
    for (int r = -margin_; r < height_ + margin_; ++r)
      for (int c = -margin_; c < width_ + margin_; ++c)
        if (at(r, c) != kBackground) out.insert({r, c});
    return out;
  }

 private:
  int height_, width_, margin_;
  std::vector<std::unique_ptr<unsigned char[]>> storage_;
  std::vector<unsigned char *> table_;
};

// The pixels marked '#' in a picture whose top-left character is (y, x).
inline PixelSet picture(const std::vector<std::string> &rows, int y = 0, int x = 0) {
  PixelSet out;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] == '#') out.insert({y + static_cast<int>(r), x + static_cast<int>(c)});
  return out;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_RASTER_H
