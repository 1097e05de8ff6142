// The demo's report on stdout, one section per step.
#ifndef PIXKIT_DEMO_REPORT_H
#define PIXKIT_DEMO_REPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "conversions.h"
#include "image.h"
#include "luma_marks.h"

namespace pixkit::demo {

// An image the run wrote, for the output section.
struct OutputImage {
  std::string path;
  int type, height, width;
  std::string what;
};

// `ignored`: what the input held that the demo did not use, one line each.
void report_input(const Source &src, const RgbImage &img, const std::string &comment,
                  const std::vector<std::string> &ignored);
void report_full_resolution(const FullResolution &f, const RgbImage &img);
void report_subsampled(const Subsampled &s, const RgbImage &img);
void report_marks(const Marks &m);
void report_outputs(const std::vector<OutputImage> &images);
void report_throughput(const FullResolution &f, const Subsampled &s);

// A comment as one line that is safe to print: its lines joined by '|'
// (without the space that usually follows each '#'), control bytes, '\\'
// and bytes that are not printable UTF-8 written as C escapes (\r, \x1B,
// \\); cut with "..." to at most `limit` bytes plus the three dots.
std::string printable_comment(const std::string &comment, std::size_t limit);

// What the odd last row or column of `img` means for the 4:2:0 round
// trip, or "" when both dimensions are even.
std::string outside_blocks_note(const RgbImage &img);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_REPORT_H
