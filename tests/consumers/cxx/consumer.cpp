// A C++ program that uses the installed library through find_package: it
// calls every public function once and checks a result of each. Exits
// non-zero on any failure.
#include <pixkit.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Runs three independent groups of checks, on header I/O, drawing and colour conversion. A failed
// check prints its label and adds to this shared counter, and the run goes on, so one run reports
// every mismatch it reaches. The exit status is settled only at the end, from the counter.
int failures = 0;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

void pnm_header() {
  std::FILE *fp = std::tmpfile();
  if (!fp) {
    check(false, "tmpfile");
    return;
  }
  // Height goes in before width, while the header text has width first: 480, 640 becomes "640
  // 480".
  check(write_pbmhdr(fp, 6, 480, 640, 255, nullptr) == 0, "write_pbmhdr returns 0");
  std::rewind(fp);
  std::array<char, 32> text{};
  const std::size_t n = std::fread(text.data(), 1, text.size(), fp);
  check(std::string_view(text.data(), n) == "P6\n640 480\n255\n", "write_pbmhdr writes the header");

  // Comments between the numbers; the byte after the last number is consumed.
  std::rewind(fp);
  // These 25 bytes cover the whole 15-byte header written above, so none of it remains after the
  // X.
  std::fputs("P3 # one\n2 #two\n1 65535\nX", fp);
  std::rewind(fp);
  int type = 0, height = 0, width = 0, maxval = 0;
  std::array<char, 16> comment{};
  check(read_pbmhdr(fp, &type, &height, &width, &maxval, comment.data(),
                    static_cast<int>(comment.size())) == 0,
        "read_pbmhdr returns 0");
  check(type == 3 && width == 2 && height == 1 && maxval == 65535, "read_pbmhdr values");
  // The text after each '#' is kept, with a newline between two comments but none at the end.
  check(std::string_view(comment.data()) == " one\ntwo", "read_pbmhdr comments");
  check(std::fgetc(fp) == 'X', "read_pbmhdr leaves the stream at the raster");
  std::fclose(fp);
}

void drawing() {
  constexpr int size = 9;
  std::vector<std::vector<unsigned char>> raster(size, std::vector<unsigned char>(size));
  // The pointers refer to the raster's own storage, so its rows must not be resized while they are
  // in use.
  std::vector<unsigned char *> rows;
  for (auto &row : raster) rows.push_back(row.data());
  // Counts the marked pixels and clears the raster for the next figure.
  auto take_marked = [&] {
    int count = 0;
    for (auto &row : raster)
      for (unsigned char &p : row) {
        if (p != 0) ++count;
        p = 0;
      }
    return count;
  };

  draw_vect(rows.data(), 8, 0, -8, 8, 1);  // slope -1: rows 7 .. 0
  bool shape = raster[7][0] && raster[0][7] && !raster[8][0];
  // The shape must be read before this call, because counting also clears the raster.
  check(take_marked() == 8 && shape, "draw_vect");
  draw_square(rows.data(), 0, 0, size, 1);
  shape = raster[8][8] && !raster[4][4];
  // Four sides of 9 pixels share their corners: 4 * 8 = 32.
  check(take_marked() == 4 * (size - 1) && shape, "draw_square");
  draw_diamond(rows.data(), 0, 0, size, 1);  // odd size 2h + 1: 4h pixels
  shape = raster[0][4] && raster[4][0] && !raster[4][4];
  check(take_marked() == 4 * (size / 2) && shape, "draw_diamond");
}

void colour() {
  constexpr int height = 2, width = 4, n = height * width;
  // Two 2x2 blocks, each one colour, so both round trips are exact.
  const std::array<unsigned char, 3 *n> rgb = {
      1, 2, 3, 1, 2, 3, 250, 128, 0, 250, 128, 0, 1, 2, 3, 1, 2, 3, 250, 128, 0, 250, 128, 0,
  };
  std::array<float, n> y{}, cr{}, cb{};
  std::array<float *, height> yr{y.data(), y.data() + width}, crr{cr.data(), cr.data() + width},
      cbr{cb.data(), cb.data() + width};

  check(rgb2ycrcb(rgb.data(), n, y.data(), cr.data(), cb.data()) == 0, "rgb2ycrcb returns 0");
  // Pixel 2 is the first of the second colour (250, 128, 0), so cr is red minus y and cb is blue
  // minus y.
  check(y[2] > 0 && cr[2] == 250.0f - y[2] && cb[2] == 0.0f - y[2], "rgb2ycrcb differences");

  std::array<unsigned char, 3 * n> back{};
  check(
      ycrcb2rgb(yr.data(), crr.data(), cbr.data(), height, width, back.data()) == 0 && back == rgb,
      "ycrcb2rgb round trip");

  std::array<float, n> y2{};
  std::array<float *, height> y2r{y2.data(), y2.data() + width};
  double ym = 0, crm = 0, cbm = 0;
  rgb2ycrcb_wm(rgb.data(), 0, width, y2r.data(), &ym, crr.data(), &crm, cbr.data(), &cbm);
  check(std::isnan(ym) && std::isnan(crm) && std::isnan(cbm),
        "rgb2ycrcb_wm of no pixels gives NaN means");
  // Each colour fills half the pixels, so mean red is 125.5 and mean blue 1.5; subtracting the
  // mean y gives the expected means.
  check(rgb2ycrcb_wm(rgb.data(), height, width, y2r.data(), &ym, crr.data(), &crm, cbr.data(),
                     &cbm) == 0 &&
            y2 == y && crm == (1 + 250) / 2.0 - ym && cbm == (3 + 0) / 2.0 - ym,
        "rgb2ycrcb_wm");

  // 12 floats: y in 0 to 7, cr in 8 and 9, cb in 10 and 11, with one cr and one cb per 2x2 block.
  std::array<float, n + 2 * (n / 4)> yuv{};
  check(rgb2yuv(rgb.data(), height, width, yuv.data()) == 0 &&
            std::memcmp(yuv.data(), y.data(), sizeof y) == 0 && yuv[n + 1] == cr[2] &&
            yuv[n + n / 4 + 1] == cb[2],
        "rgb2yuv");
  // Cleared so that the result of the earlier round trip cannot satisfy the next check.
  back = {};
  check(yuv2rgb(yuv.data(), height, width, back.data()) == 0 && back == rgb, "yuv2rgb round trip");

  // By block rows, in two calls that reach past both ends.
  std::array<float, n + 2 * (n / 4)> yuv_rows{};
  // A height of 2 gives one block row, number 0. The first call must convert it all; the second
  // starts beyond it and must still return 0 and leave the result intact.
  check(rgb2yuv_rows(rgb.data(), height, width, yuv_rows.data(), -5, 6) == 0 &&
            rgb2yuv_rows(rgb.data(), height, width, yuv_rows.data(), 1, 100) == 0 &&
            yuv_rows == yuv,
        "rgb2yuv_rows");
  back = {};
  check(yuv2rgb_rows(yuv.data(), height, width, back.data(), 0, 1) == 0 &&
            yuv2rgb_rows(yuv.data(), height, width, back.data(), 1, 1) == 0 && back == rgb,
        "yuv2rgb_rows");
}

}  // namespace

int main() {
  pnm_header();
  drawing();
  colour();
  // Returning the counter itself could hide failures: an exit status keeps 8 bits on POSIX
  // systems, so 256 would read as 0.
  if (failures) return 1;
  std::puts("C++ consumer: all twelve functions work");
  return 0;
}
