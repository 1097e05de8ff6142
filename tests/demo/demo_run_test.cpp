// pixkit-demo on the built-in card and on small fixtures: it succeeds,
// writes both images, and their contents follow from the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"
#include "pixkit.h"

namespace pixkit::test {
namespace {

// "N of M pixels differ" from the report, or -1 if the line is missing.
long reported_differences(const std::string &out, std::size_t pixels) {
  std::smatch m;
  const std::regex line("round trip +([0-9]+) of " + std::to_string(pixels) + " pixels? differs?");
  return std::regex_search(out, m, line) ? std::stol(m[1]) : -1;
}

// The luma plane the demo should write before marking: the library's Y,
// plus 0.5, truncated.
std::vector<unsigned char> expected_luma(const std::vector<unsigned char> &rgb) {
  const int n = static_cast<int>(rgb.size() / 3);
  std::vector<float> y(n), cr(n), cb(n);
  rgb2ycrcb(rgb.data(), n, y.data(), cr.data(), cb.data());
  std::vector<unsigned char> out(n);
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(y[i] + 0.5f);
  return out;
}

TEST(DemoRun, BuiltInCardWritesBothImagesWithExactFullResolutionRoundTrip) {
  Scratch s;
  const DemoRun r = run_demo(s, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path out = s.work() / "pixkit-out";  // the default folder
  EXPECT_EQ(listing(out),
            (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm", "test-card.ppm"}));

  const PnmFile ppm = read_pnm(out / "roundtrip-420.ppm");
  const PnmFile pgm = read_pnm(out / "luma-marked.pgm");
  ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
  ASSERT_EQ(pgm.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(ppm.type, 6);
  EXPECT_EQ(pgm.type, 5);
  EXPECT_GE(ppm.width, 640);
  EXPECT_GE(ppm.height, 480);
  EXPECT_EQ(pgm.width, ppm.width);
  EXPECT_EQ(pgm.height, ppm.height);
  EXPECT_EQ(ppm.maxval, 255);
  EXPECT_EQ(pgm.maxval, 255);
  const std::size_t n = static_cast<std::size_t>(ppm.width) * ppm.height;
  EXPECT_EQ(ppm.raster.size(), 3 * n);
  EXPECT_EQ(pgm.raster.size(), n);
  EXPECT_EQ(reported_differences(r.out, n), 0) << r.out;
  EXPECT_NE(ppm.comment.find("built-in test card"), std::string::npos) << ppm.comment;
  EXPECT_NE(pgm.comment.find("built-in test card"), std::string::npos) << pgm.comment;

  // The grey ramp's pixels have luma exactly their level, and marks only
  // add black and white: every level must appear in the luma plane.
  const std::set<unsigned char> levels(pgm.raster.begin(), pgm.raster.end());
  EXPECT_EQ(levels.size(), 256u);
  for (const char *fn : {"rgb2ycrcb_wm", "ycrcb2rgb", "rgb2yuv", "yuv2rgb"})
    EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string(fn) + " +[0-9.]+ Mpixel/s")))
        << fn << "\n"
        << r.out;

  // test-card.ppm is the input of the other two: its 4:2:0 round trip is
  // roundtrip-420.ppm, its luma the unmarked part of luma-marked.pgm.
  const PnmFile card = read_pnm(out / "test-card.ppm");
  ASSERT_EQ(card.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(card.type, 6);
  EXPECT_EQ(card.width, ppm.width);
  EXPECT_EQ(card.height, ppm.height);
  ASSERT_EQ(card.raster.size(), 3 * n);
  std::vector<float> yuv(pixkit_yuv420_floats(card.height, card.width));
  std::vector<unsigned char> back(3 * n);
  rgb2yuv(card.raster.data(), card.height, card.width, yuv.data());
  yuv2rgb(yuv.data(), card.height, card.width, back.data());
  EXPECT_EQ(back, ppm.raster);
  EXPECT_NE(card.raster, ppm.raster);  // the card has colour detail 4:2:0 loses
  const std::vector<unsigned char> luma = expected_luma(card.raster);
  std::size_t unmarked = 0;
  for (std::size_t i = 0; i < n; ++i) unmarked += pgm.raster[i] == luma[i];
  EXPECT_GT(unmarked, n * 9 / 10);
}

struct Fixture {
  const char *name;
  int type, height, width;
  const char *outside_blocks;  // what the report says about odd edges, or ""
};

// Colour fixtures fill each 2x2 block with one colour (edge pixels outside
// the blocks get their own); grey fixtures are random grey. Both survive
// the 4:2:0 round trip unchanged (grey has no colour difference), so the
// expected 4:2:0 output is the input itself, edges included.
std::vector<unsigned char> fixture_rgb(const Fixture &f) {
  std::mt19937 gen(static_cast<std::uint32_t>(f.height * 131 + f.width));
  std::uniform_int_distribution<int> byte(0, 255);
  const bool grey = f.type == 2 || f.type == 5;
  std::vector<unsigned char> rgb(3u * f.height * f.width);
  for (int r = 0; r < f.height; ++r)
    for (int c = 0; c < f.width; ++c) {
      unsigned char *p = &rgb[3u * (r * f.width + c)];
      const bool in_block = r < f.height / 2 * 2 && c < f.width / 2 * 2;
      if (!grey && in_block && (r % 2 || c % 2)) {  // the block's top-left colour
        const unsigned char *tl = &rgb[3u * ((r / 2 * 2) * f.width + c / 2 * 2)];
        p[0] = tl[0], p[1] = tl[1], p[2] = tl[2];
        continue;
      }
      p[0] = static_cast<unsigned char>(byte(gen));
      p[1] = grey ? p[0] : static_cast<unsigned char>(byte(gen));
      p[2] = grey ? p[0] : static_cast<unsigned char>(byte(gen));
    }
  return rgb;
}

// The file's samples: three per pixel for colour types, one for grey.
std::vector<unsigned char> file_samples(const Fixture &f, const std::vector<unsigned char> &rgb) {
  const bool grey = f.type == 2 || f.type == 5;
  std::vector<unsigned char> samples;
  for (std::size_t i = 0; i < rgb.size(); i += grey ? 3 : 1) samples.push_back(rgb[i]);
  return samples;
}

void PrintTo(const Fixture &f, std::ostream *os) { *os << f.name; }

class DemoFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(DemoFixture, RoundTripsAndWritesBothImages) {
  const Fixture &f = GetParam();
  const std::vector<unsigned char> rgb = fixture_rgb(f);
  Scratch s;
  const std::string input = f.type == 3 || f.type == 6 ? "in.ppm" : "in.pgm";
  write_bytes(s.work() / input, pnm_bytes(f.type, f.height, f.width, file_samples(f, rgb)));

  const DemoRun r = run_demo(s, {input, "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::size_t n = static_cast<std::size_t>(f.height) * f.width;
  EXPECT_EQ(reported_differences(r.out, n), 0) << r.out;
  EXPECT_EQ(listing(s.work() / "out"),
            (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));

  const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
  ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(ppm.type, 6);
  EXPECT_EQ(ppm.height, f.height);
  EXPECT_EQ(ppm.width, f.width);
  EXPECT_EQ(ppm.maxval, 255);
  EXPECT_EQ(ppm.raster, rgb);
  EXPECT_NE(ppm.comment.find("source: " + input), std::string::npos) << ppm.comment;

  const PnmFile pgm = read_pnm(s.work() / "out" / "luma-marked.pgm");
  ASSERT_EQ(pgm.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(pgm.type, 5);
  EXPECT_EQ(pgm.height, f.height);
  EXPECT_EQ(pgm.width, f.width);
  EXPECT_EQ(pgm.maxval, 255);
  EXPECT_NE(pgm.comment.find("source: " + input), std::string::npos) << pgm.comment;
  const std::vector<unsigned char> luma = expected_luma(rgb);
  ASSERT_EQ(pgm.raster.size(), luma.size());
  for (std::size_t i = 0; i < luma.size(); ++i) {
    if (pgm.raster[i] != luma[i]) {  // a mark: drawn in black or white only
      EXPECT_TRUE(pgm.raster[i] == 0 || pgm.raster[i] == 255) << "pixel " << i;
    }
  }

  if (*f.outside_blocks) {
    EXPECT_NE(r.out.find(f.outside_blocks), std::string::npos) << r.out;
    EXPECT_NE(ppm.comment.find(f.outside_blocks), std::string::npos) << ppm.comment;
  } else {
    EXPECT_EQ(r.out.find("outside every 2x2 block"), std::string::npos) << r.out;
    EXPECT_EQ(ppm.comment.find("outside every 2x2 block"), std::string::npos) << ppm.comment;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DemoFixture,
    ::testing::Values(
        Fixture{"binary_ppm_even_6x4", 6, 4, 6, ""},
        Fixture{"text_ppm_odd_7x5", 3, 5, 7,
                "the last row and the last column lie outside every 2x2 block"},
        Fixture{"binary_pgm_odd_width_9x6", 5, 6, 9, "the last column lie outside every 2x2 block"},
        Fixture{"text_pgm_odd_height_8x9", 2, 9, 8, "the last row lie outside every 2x2 block"},
        Fixture{"binary_pgm_single_row_5x1", 5, 1, 5, "no whole 2x2 block"}),
    [](const auto &info) { return std::string(info.param.name); });

// A grey image with a white and a black block where the block search must
// find them (the image is wider than high, so a row/column mix-up shows).
TEST(DemoRun, MarksOutlineTheBrightestAndDarkestBlocksAndDrawTheFan) {
  constexpr int kH = 48, kW = 64, kBlock = 12;  // the demo uses blocks of min(h, w) / 4
  std::vector<unsigned char> grey(kH * kW, 100);
  auto at = [&](int r, int c) -> unsigned char & { return grey[r * kW + c]; };
  for (int r = 0; r < kBlock; ++r)
    for (int c = 0; c < kBlock; ++c) {
      at(r, c) = 255;          // brightest: rows 0..11, columns 0..11
      at(36 + r, 48 + c) = 0;  // darkest: rows 36..47, columns 48..59
    }
  Scratch s;
  write_bytes(s.work() / "blocks.pgm", pnm_bytes(5, kH, kW, grey));
  const DemoRun r = run_demo(s, {"blocks.pgm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("brightest +12x12 block at row 0, column 0")))
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("darkest +12x12 block at row 36, column 48")))
      << r.out;

  const PnmFile pgm = read_pnm(s.work() / "pixkit-out" / "luma-marked.pgm");
  ASSERT_EQ(pgm.rc, PIXKIT_PBM_OK);
  ASSERT_EQ(pgm.raster.size(), grey.size());
  auto out = [&](int r, int c) { return static_cast<int>(pgm.raster[r * kW + c]); };
  // Black square on the white block's border; its inside stays white.
  for (int i = 0; i < kBlock; ++i) {
    EXPECT_EQ(out(0, i), 0);
    EXPECT_EQ(out(i, 0), 0);
    EXPECT_EQ(out(kBlock - 1, i), 0);
    EXPECT_EQ(out(i, kBlock - 1), 0);
  }
  EXPECT_EQ(out(5, 5), 255);
  // White diamond in the black block: its two-pixel tips touch the middle
  // of each side, the corners stay black.
  for (auto [r, c] :
       {std::pair{36, 53}, {36, 54}, {41, 48}, {42, 48}, {47, 53}, {47, 54}, {41, 59}, {42, 59}})
    EXPECT_EQ(out(r, c), 255) << r << "," << c;
  EXPECT_EQ(out(36, 48), 0);
  EXPECT_EQ(out(47, 59), 0);
  // The fan (white, as the mean luma is below 128) leaves the centre (24, 32)
  // along the axes, among other directions.
  for (auto [r, c] : {std::pair{24, 33}, {24, 31}, {25, 32}, {23, 32}})
    EXPECT_EQ(out(r, c), 255) << r << "," << c;
  EXPECT_EQ(out(30, 5), 100);  // background away from every mark
}

// "-" reads standard input, here a pipe.
TEST(DemoRun, DashReadsStandardInput) {
  const std::vector<unsigned char> rgb(3 * 4 * 6, 200);
  Scratch s;
  const DemoRun r = run_demo(s, {"-", "-o", "out"}, {.stdin_bytes = pnm_bytes(6, 4, 6, rgb)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("6 x 4 pixels from standard input"), std::string::npos) << r.out;
  const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
  ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(ppm.raster, rgb);
  EXPECT_NE(ppm.comment.find("source: standard input (P6)"), std::string::npos) << ppm.comment;
}

// Every line of the report for a one-pixel image reads as English.
TEST(DemoRun, OnePixelIsCountedInTheSingular) {
  Scratch s;
  write_bytes(s.work() / "dot.ppm", pnm_bytes(6, 1, 1, {10, 20, 30}));
  const DemoRun r = run_demo(s, {"dot.ppm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("size           1 x 1 (1 pixel)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("round trip     0 of 1 pixel differs (exact)"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\(fastest of [0-9]+ runs? of 1 pixel\))")))
      << r.out;
  EXPECT_FALSE(std::regex_search(r.out, std::regex(R"(\b1 (pixels|runs)\b)"))) << r.out;
}

// Bytes of a comment that would act on a terminal are printed as escapes.
TEST(DemoRun, CommentControlBytesArePrintedEscaped) {
  Scratch s;
  const std::string header = "P5\n# \x1b[2Jtitle\a\rover \\ caf\xc3\xa9 \xc2\x9b\xff\n2 2\n255\n";
  write_bytes(s.work() / "c.pgm", header + "ABCD");
  const DemoRun r = run_demo(s, {"c.pgm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("comment        \\x1B[2Jtitle\\a\\rover \\\\ caf\xc3\xa9 \\xC2\\x9B\\xFF\n"),
            std::string::npos)
      << r.out;
  for (char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// What the demo did not use, named in the report; the image it read is the
// first one, whole.
TEST(DemoRun, ReportSaysWhatWasIgnored) {
  struct Case {
    const char *name;
    std::string bytes;
    std::vector<unsigned char> pixels;  // grey samples the demo must have read
    const char *ignored;                // expected report line(s), or "" for none
  };
  const std::string first = "P5\n2 1\n255\nAB";
  for (const Case &c :
       {Case{"nothing after the raster", first, {'A', 'B'}, ""},
        Case{"a second image",
             first + "P6\n1 1\n255\nxyz",
             {'A', 'B'},
             "ignored        14 bytes after the raster, starting with another image (P6): the "
             "demo reads the first image only\n"},
        Case{"trailing bytes",
             first + "\n\n",
             {'A', 'B'},
             "ignored        2 bytes of data after the raster\n"},
        Case{"text raster: white space and comments are no data",
             "P2 2 1 255\n65 66\n# end\n\n",
             {'A', 'B'},
             ""},
        Case{"text raster, then more",
             "P2 2 1 255\n65 66\n67\n",
             {'A', 'B'},
             "ignored        3 bytes of data after the raster\n"},
        // netpbm reads a comment here and the pixels 65 and 66.
        Case{"'#' right after the maximum value",
             "P5\n2 1\n255#c\nAB",
             {'c', '\n'},
             "ignored        the '#' right after the maximum value: it ends the header here, so "
             "the raster starts after it (netpbm would skip a comment line there)\n"
             "  ignored        2 bytes of data after the raster\n"}}) {
    SCOPED_TRACE(c.name);
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "from a pipe" : "from a file");
      Scratch s;
      write_bytes(s.work() / "in.pgm", c.bytes);
      const DemoRun r = piped ? run_demo(s, {"-", "-o", "out"}, {.stdin_bytes = c.bytes})
                              : run_demo(s, {"in.pgm", "-o", "out"});
      ASSERT_EQ(r.status, 0) << r.err;
      if (*c.ignored)
        EXPECT_NE(r.out.find(std::string("  ") + c.ignored), std::string::npos) << r.out;
      else
        EXPECT_EQ(r.out.find("ignored"), std::string::npos) << r.out;
      const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
      ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
      const std::vector<unsigned char> rgb{c.pixels[0], c.pixels[0], c.pixels[0],
                                           c.pixels[1], c.pixels[1], c.pixels[1]};
      EXPECT_EQ(ppm.raster, rgb);
    }
  }
}

}  // namespace
}  // namespace pixkit::test
