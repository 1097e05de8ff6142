// Reads a PNM image file into an RGB image, with a clear Failure for every
// way the file can be unusable.
#ifndef PIXKIT_DEMO_PNM_INPUT_H
#define PIXKIT_DEMO_PNM_INPUT_H

#include <string>

#include "image.h"

namespace pixkit::demo {

struct PnmInput {
  RgbImage image;
  int type = 0;         // 2, 3, 5 or 6; grey types are expanded to RGB
  std::string comment;  // the header's comment lines, joined by newlines
};

// Accepts types 2 and 5 (grey) and 3 and 6 (colour) with maximum value 255.
// Header errors, unsupported types or maximum values, empty images,
// dimensions whose buffers would overflow and short or malformed rasters
// all throw a Failure naming the file. Nothing is allocated for the raster
// before the dimensions and, for regular files, the raster's length are
// checked; from a stream of unknown length (a pipe) the buffer grows only
// as bytes arrive.
PnmInput read_pnm_file(const std::string &path);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_PNM_INPUT_H
