// An interleaved 8-bit RGB image in memory, and where it came from.
#ifndef PIXKIT_DEMO_IMAGE_H
#define PIXKIT_DEMO_IMAGE_H

#include <cstddef>
#include <string>
#include <vector>

namespace pixkit::demo {

struct RgbImage {
  int height = 0;
  int width = 0;
  std::vector<unsigned char> rgb;  // 3 * height * width bytes, rows top down

  std::size_t pixels() const { return static_cast<std::size_t>(height) * width; }
};

struct Source {
  std::string path;         // empty for the built-in test card
  std::string description;  // one line for the report and the output comments
  std::string scaling;      // how the file's samples became bytes, or "" (maximum value 255)
};

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_IMAGE_H
