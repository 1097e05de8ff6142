// The demo's report on stdout, one section per step.
#ifndef PIXKIT_DEMO_REPORT_H
#define PIXKIT_DEMO_REPORT_H

#include <string>

#include "conversions.h"
#include "image.h"
#include "luma_marks.h"

namespace pixkit::demo {

void report_input(const Source &src, const RgbImage &img, const std::string &comment);
void report_full_resolution(const FullResolution &f, const RgbImage &img);
void report_subsampled(const Subsampled &s, const RgbImage &img);
void report_marks(const Marks &m);
void report_outputs(const std::string &ppm, const std::string &pgm, const RgbImage &img);
void report_throughput(const FullResolution &f, const Subsampled &s);

// What the odd last row or column of `img` means for the 4:2:0 round
// trip, or "" when both dimensions are even.
std::string outside_blocks_note(const RgbImage &img);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_REPORT_H
