/*
 * Prints the results of a run to stdout as sections of aligned text. Each report function only
 * reads the structures handed to it, so the order of the sections is the order in which run()
 * calls them. Results of printf are not looked at here; run() flushes stdout and tests its error
 * flag at two points instead. The small helpers format decibels, counts and the input's comment,
 * and outside_blocks_note() also supplies wording for a file header in run.cpp.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

namespace pixkit::demo {
namespace {

// PSNR is infinite when two images are identical, because the squared error it divides by is zero;
// that case gets a fixed spelling.
std::string db(double v) {
  if (std::isinf(v)) return "inf dB";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f dB", v);
  return buf;
}

// "1 pixel", "2 pixels".
std::string count_of(std::size_t n, const char *thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

void throughput_line(const char *name, const Timing &t) {
  // A rate needs both pixels and a measured time, so mpixels_per_second() is only called when both
  // are above zero.
  if (t.pixels == 0 || t.best_seconds <= 0)
    std::printf("  %-14s nothing converted\n", name);
  else
    std::printf("  %-14s %9.1f Mpixel/s  (fastest of %s of %s)\n", name, t.mpixels_per_second(),
                count_of(static_cast<std::size_t>(t.runs), "run").c_str(),
                count_of(t.pixels, "pixel").c_str());
}

// Length of the well-formed UTF-8 sequence at s[i] that encodes a printable
// character (no C1 control), or 0.
std::size_t utf8_printable(const std::string &s, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = b(i);
  // The lead byte fixes the length. 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
  // only begin overlong forms, and 0xF5 and up would pass U+10FFFF, so all of these give 0.
  const std::size_t len = c >= 0xC2 && c <= 0xDF   ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
  // A sequence cut off by the end of the string is refused before its missing bytes are read.
  if (len == 0 || i + len > s.size()) return 0;
  // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
  unsigned cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // Indexed by length, the smallest code point that needs that many bytes. It rejects overlong
  // forms: E0 80 80 decodes to 0, below 0x800.
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return cp >= 0x80 && cp <= 0x9F ? 0 : len;
}

}  // namespace

// Each turn converts one character, or one bad byte, into a piece that is appended whole or not at
// all, so the cut never splits an escape or a UTF-8 sequence.
std::string printable_comment(const std::string &comment, std::size_t limit) {
  std::string out;
  bool line_start = true;
  for (std::size_t i = 0; i < comment.size();) {
    const unsigned char c = static_cast<unsigned char>(comment[i]);
    std::string piece;
    std::size_t used = 1;
    // Only one space per line is dropped, as the flag is cleared with it: " a\n  b" becomes "a|
    // b".
    if (line_start && c == ' ') {  // the space that usually follows each "#"
      line_start = false;
      ++i;
      continue;
    }
    line_start = c == '\n';
    if (c == '\n') {
      piece = "|";  // lines joined into one
    } else if (c == '\\') {
      // Doubled, so that a backslash in the comment cannot be mistaken for the start of an escape
      // made below.
      piece = "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      piece.assign(1, static_cast<char>(c));
    } else if (c >= 0x80 && (used = utf8_printable(comment, i)) != 0) {
      // The condition has set `used` to the length of the sequence, so the loop steps over all of
      // it. A refusal leaves 0 there, which the next branch must put back to 1, or the loop would
      // never advance.
      piece = comment.substr(i, used);
    } else {
      // Control bytes and stray high bytes would act on the terminal.
      used = 1;
      // Codes 7 to 13 index the escape letters: a tab, 9, picks index 2, 't'. The 'n' only keeps
      // the later letters in place, since newlines are handled above.
      char buf[8];
      if (c >= 7 && c <= 13)
        std::snprintf(buf, sizeof buf, "\\%c", "abtnvfr"[c - 7]);
      else
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
      piece = buf;
    }
    // A piece that exactly fills the limit still fits. With a limit of 67 and 66 bytes out, a
    // four-byte escape is dropped and the dots follow.
    if (out.size() + piece.size() > limit) {
      out += "...";
      break;
    }
    out += piece;
    i += used;
  }
  return out;
}

std::string outside_blocks_note(const RgbImage &img) {
  const bool odd_h = img.height % 2 != 0, odd_w = img.width % 2 != 0;
  if (!odd_h && !odd_w) return "";
  // Tested before the edges are named: in an image one pixel high, the whole image lies outside
  // the blocks, not just its last row.
  if (img.height < 2 || img.width < 2) return "the image has no whole 2x2 block";
  const std::string which = odd_h && odd_w ? "the last row and the last column"
                            : odd_h        ? "the last row"
                                           : "the last column";
  return which + " lie outside every 2x2 block";
}

void report_input(const Source &src, const RgbImage &img, const std::string &comment,
                  const std::vector<std::string> &ignored) {
  std::printf("input\n  image          %s\n  size           %d x %d (%s)\n",
              src.description.c_str(), img.width, img.height,
              count_of(img.pixels(), "pixel").c_str());
  if (!src.scaling.empty()) {
    std::string text;
    // Continuation lines are indented to line up under the first line's value.
    for (char c : src.scaling)
      text += c == '\n' ? std::string("\n                 ") : std::string(1, c);
    std::printf("  scaled         %s\n", text.c_str());
  }
  if (!comment.empty())
    std::printf("  comment        %s\n", printable_comment(comment, 67).c_str());
  for (const std::string &what : ignored) std::printf("  ignored        %s\n", what.c_str());
}

// The verdict rests on f.differing alone, the same field from which run() chooses its exit status,
// so the two agree.
void report_full_resolution(const FullResolution &f, const RgbImage &img) {
  std::printf("\nfull resolution: rgb2ycrcb_wm, then ycrcb2rgb\n");
  std::printf("  means          Y %.4f  Cr %.4f  Cb %.4f\n", f.ymean, f.crmean, f.cbmean);
  std::printf("  round trip     %zu of %s %s%s\n", f.differing,
              count_of(img.pixels(), "pixel").c_str(), img.pixels() == 1 ? "differs" : "differ",
              f.differing == 0 ? " (exact)" : " (NOT EXACT)");
}

void report_subsampled(const Subsampled &s, const RgbImage &img) {
  std::printf("\n4:2:0: rgb2yuv, then yuv2rgb\n");
  const std::string note = outside_blocks_note(img);
  // Without blocks there is nothing to measure, so the PSNR and error fields are not read.
  if (s.height == 0 || s.width == 0) {
    std::printf(
        "  blocks         none: %s; nothing is converted and the output\n"
        "                 copies the input\n",
        note.c_str());
    return;
  }
  // s.height and s.width count pixels, hence the halving: height 6 and width 4 print as 2 x 3
  // blocks, width first.
  std::printf("  blocks         %d x %d blocks of 2x2 pixels cover %s\n", s.width / 2, s.height / 2,
              note.empty() ? "the whole image" : "all but the edge");
  if (!note.empty())
    std::printf(
        "  edge           %s:\n"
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
  // The brightest and darkest blocks are read only when have_blocks is set, and the fan's fields
  // only when its radius is positive.
  if (m.have_blocks) {
    std::printf("  brightest      %dx%d block at row %d, column %d (mean Y %.2f): black square\n",
                m.brightest.size, m.brightest.size, m.brightest.y, m.brightest.x, m.brightest.mean);
    std::printf("  darkest        %dx%d block at row %d, column %d (mean Y %.2f): white diamond\n",
                m.darkest.size, m.darkest.size, m.darkest.y, m.darkest.x, m.darkest.mean);
  } else {
    std::printf("  blocks         none: the image is less than 2 pixels high or wide\n");
  }
  if (m.fan_radius > 0)
    std::printf("  fan            %d vectors of length %d from row %d, column %d, %s\n",
                m.fan_vectors, m.fan_radius, m.fan_y, m.fan_x, m.fan_colour ? "white" : "black");
  else
    std::printf("  fan            none: no room around the centre\n");
}

void report_outputs(const std::vector<OutputImage> &images) {
  std::printf("\noutput\n");
  for (const OutputImage &o : images)
    std::printf("  %s\n      P%d %d x %d: %s\n", o.path.c_str(), o.type, o.width, o.height,
                o.what.c_str());
}

void report_throughput(const FullResolution &f, const Subsampled &s) {
  std::printf("\nthroughput\n");
  throughput_line("rgb2ycrcb_wm", f.forward);
  throughput_line("ycrcb2rgb", f.back);
  throughput_line("rgb2yuv", s.forward);
  throughput_line("yuv2rgb", s.back);
}

}  // namespace pixkit::demo
