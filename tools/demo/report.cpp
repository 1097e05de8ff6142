#include "report.h"

#include <cmath>
#include <cstdio>

namespace pixkit::demo {
namespace {

std::string db(double v) {
  if (std::isinf(v)) return "inf dB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f dB", v);
  return buf;
}

void throughput_line(const char *name, const Timing &t) {
  if (t.pixels == 0 || t.best_seconds <= 0)
    std::printf("  %-14s nothing converted\n", name);
  else
    std::printf("  %-14s %9.1f Mpixel/s  (fastest of %d runs of %zu pixels)\n", name,
                t.mpixels_per_second(), t.runs, t.pixels);
}

}  // namespace

std::string outside_blocks_note(const RgbImage &img) {
  const bool odd_h = img.height % 2 != 0, odd_w = img.width % 2 != 0;
  if (!odd_h && !odd_w) return "";
  if (img.height < 2 || img.width < 2) return "the image has no whole 2x2 block";
  const std::string which = odd_h && odd_w ? "the last row and the last column"
                            : odd_h        ? "the last row"
                                           : "the last column";
  return which + " lie outside every 2x2 block";
}

void report_input(const Source &src, const RgbImage &img, const std::string &comment) {
  std::printf("input\n  image          %s\n  size           %d x %d (%zu pixels)\n",
              src.description.c_str(), img.width, img.height, img.pixels());
  if (!comment.empty()) {
    // One line, without the space that usually follows each "#".
    std::string line;
    bool line_start = true;
    for (char c : comment) {
      if (line_start && c == ' ') {
        line_start = false;
        continue;
      }
      line_start = c == '\n';
      line += line_start ? '|' : c;
    }
    if (line.size() > 70) line = line.substr(0, 67) + "...";
    std::printf("  comment        %s\n", line.c_str());
  }
}

void report_full_resolution(const FullResolution &f, const RgbImage &img) {
  std::printf("\nfull resolution: rgb2ycrcb_wm, then ycrcb2rgb\n");
  std::printf("  means          Y %.4f  Cr %.4f  Cb %.4f\n", f.ymean, f.crmean, f.cbmean);
  std::printf("  round trip     %zu of %zu pixels differ%s\n", f.differing, img.pixels(),
              f.differing == 0 ? " (exact)" : " (NOT EXACT)");
}

void report_subsampled(const Subsampled &s, const RgbImage &img) {
  std::printf("\n4:2:0: rgb2yuv, then yuv2rgb\n");
  const std::string note = outside_blocks_note(img);
  if (s.height == 0 || s.width == 0) {
    std::printf("  blocks         none: %s; nothing is converted and the output\n"
                "                 copies the input\n",
                note.c_str());
    return;
  }
  std::printf("  blocks         %d x %d blocks of 2x2 pixels cover %s\n", s.width / 2,
              s.height / 2, note.empty() ? "the whole image" : "all but the edge");
  if (!note.empty())
    std::printf("  edge           %s:\n"
                "                 rgb2yuv and yuv2rgb skip them, so the output copies them\n"
                "                 from the input, and the PSNR and errors leave them out\n",
                note.c_str());
  std::printf("  PSNR           R %s  G %s  B %s  all %s\n", db(s.psnr[0]).c_str(),
              db(s.psnr[1]).c_str(), db(s.psnr[2]).c_str(), db(s.psnr_all).c_str());
  std::printf("  largest error  R %d  G %d  B %d\n", s.max_error[0], s.max_error[1],
              s.max_error[2]);
}

void report_marks(const Marks &m) {
  std::printf("\nluma plane: rounded to bytes, then marked\n");
  if (m.have_blocks) {
    std::printf("  brightest      %dx%d block at row %d, column %d (mean Y %.2f): black square\n",
                m.brightest.size, m.brightest.size, m.brightest.y, m.brightest.x,
                m.brightest.mean);
    std::printf("  darkest        %dx%d block at row %d, column %d (mean Y %.2f): white diamond\n",
                m.darkest.size, m.darkest.size, m.darkest.y, m.darkest.x, m.darkest.mean);
  } else {
    std::printf("  blocks         none: the image is less than 2 pixels high or wide\n");
  }
  if (m.fan_radius > 0)
    std::printf("  fan            %d vectors of length %d from row %d, column %d, %s\n",
                m.fan_vectors, m.fan_radius, m.fan_y, m.fan_x,
                m.fan_colour ? "white" : "black");
  else
    std::printf("  fan            none: no room around the centre\n");
}

void report_outputs(const std::string &ppm, const std::string &pgm, const RgbImage &img) {
  std::printf("\noutput\n");
  std::printf("  %s\n      P6 %d x %d: the image after the 4:2:0 round trip\n", ppm.c_str(),
              img.width, img.height);
  std::printf("  %s\n      P5 %d x %d: the luma plane with the marks\n", pgm.c_str(), img.width,
              img.height);
}

void report_throughput(const FullResolution &f, const Subsampled &s) {
  std::printf("\nthroughput\n");
  throughput_line("rgb2ycrcb_wm", f.forward);
  throughput_line("ycrcb2rgb", f.back);
  throughput_line("rgb2yuv", s.forward);
  throughput_line("yuv2rgb", s.back);
}

}  // namespace pixkit::demo
