// Reads a PNM image file into an RGB image, with a clear Failure for every
// way the file can be unusable.
#ifndef PIXKIT_DEMO_PNM_INPUT_H
#define PIXKIT_DEMO_PNM_INPUT_H

#include <string>
#include <vector>

#include "image.h"

namespace pixkit::demo {

struct PnmInput {
  RgbImage image;
  int type = 0;      // 2, 3, 5 or 6; grey types are expanded to RGB
  int maxval = 255;  // of the file; the image holds its samples scaled to 255
  // How the samples became bytes, two lines for the report, or "" when the
  // maximum value is 255 and every byte is the file's.
  std::string scaling;
  std::string comment;  // the header's comment lines, joined by newlines
  // What the demo did not use or read differently from netpbm, one line
  // each: data after the raster (another image, say), a '#' right after
  // the maximum value.
  std::vector<std::string> ignored;
};

// Reads the file `input`, or standard input for "-" (messages then name
// "standard input"). Accepts types 2 and 5 (grey) and 3 and 6 (colour) with
// any maximum value 1 .. 65535 (raw samples above 255 take two bytes, most
// significant first) and scales the samples to 0 .. 255: v * 255 / maxval
// rounded to the nearest integer, halves up. Bitmaps (P1, P4) are refused
// as soon as the type byte is read; PNG, JPEG, GIF and BMP files (by their
// first bytes), PAM (P7) and PFM (PF, Pf) are named, each with the netpbm
// and ImageMagick commands that convert it.
// Header errors, unsupported types or maximum values, empty images,
// dimensions whose buffers would overflow and short or malformed rasters
// all throw a Failure naming the file. Nothing is allocated for the raster
// before the dimensions and, for regular files, the raster's length are
// checked; from a stream of unknown length (a pipe) the buffer grows only
// as bytes arrive.
PnmInput read_pnm_file(const std::string &input);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_PNM_INPUT_H
