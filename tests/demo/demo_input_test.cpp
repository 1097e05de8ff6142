// pixkit-demo on the inputs people have at hand: PNM files of any maximum
// value, files of other formats (named, with the command that converts
// them), and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"
#include "pixkit.h"

namespace pixkit::test {
namespace {

// Runs the pixkit-demo program and judges it from outside, by its exit status, its two output
// streams and the files in its folder. The tests of valid images build PNM bytes in memory, write
// them into the work folder of a Scratch and read the demo's 4:2:0 image back to compare it with
// samples worked out here. The tests of bad rasters, foreign formats and wrong options check the
// message and mostly also that no output folder was made. Two parameterized suites, one for sample
// depths and one for file formats, take their cases from tables, and the plain tests cover what
// needs more than one run or no input file.
constexpr int kExitFailure = 1;
// The same numbers stand in the help text that the last test checks: 1 for bad or unreadable
// input, 2 for a usage error.
constexpr int kExitUsage = 2;

// A one-row image with `maxval`: text samples in decimal, raw ones in one
// byte, or two bytes most significant first above 255.
std::string one_row(int type, int maxval, const std::vector<unsigned> &samples) {
  // `type` is the digit after the P: 3 and 6 are colour as text and raw, 2 and 5 grey as text and
  // raw.
  const bool colour = type == 3 || type == 6;
  // Colour samples come in threes, so their number must be a multiple of 3 or the raster would not
  // match the width: six samples give a width of 2.
  const std::size_t width = colour ? samples.size() / 3 : samples.size();
  std::string s = "P" + std::to_string(type) + "\n" + std::to_string(width) + " 1\n" +
                  std::to_string(maxval) + "\n";
  for (unsigned v : samples) {
    // Text samples are separated by the space put after each number; raw samples follow one
    // another with nothing between them. With a maximum value of 65535, 0x1234 is written as the
    // bytes 0x12 0x34.
    if (type == 2 || type == 3)
      s += std::to_string(v) + " ";
    else if (maxval > 255)
      s += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    else
      s += static_cast<char>(v);
  }
  return s;
}

// One input image and what the demo must make of it. `bytes` has one entry for each entry of
// `samples`, also for grey images, where the test itself triples it. For example 16 of 31 is 16 x
// 255 / 31 = 131.61, so 132.
struct Depth {
  const char *name;
  int type, maxval;
  std::vector<unsigned> samples;
  std::vector<unsigned char> bytes;  // each sample scaled: v * 255 / maxval, halves up
  // Must match the text that follows the label and its padding in the report, character for
  // character.
  const char *scaled;                // the report's line, or "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Depth;
// failures then show the case's name instead of a dump of its bytes.
void PrintTo(const Depth &d, std::ostream *os) { *os << d.name; }

// The cases register under MaximumValues/DemoDepth, so the plain TEST further down can use the
// same suite name without this fixture.
class DemoDepth : public ::testing::TestWithParam<Depth> {};

// One row is no 2x2 block, so the 4:2:0 image is the scaled input itself.
TEST_P(DemoDepth, ScalesEverySampleToEightBitsAndSaysSo) {
  const Depth &d = GetParam();
  Scratch s;
  write_bytes(s.work() / "in.pnm", one_row(d.type, d.maxval, d.samples));
  const DemoRun r = run_demo(s, {"in.pnm", "-o", "out"});
  // Stops here on failure, since the checks below read a file that only a successful run leaves.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
  ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
  EXPECT_EQ(ppm.maxval, 255);
  std::vector<unsigned char> expected;
  const bool grey = d.type == 2 || d.type == 5;
  // The output is a colour image whatever the input, so a grey sample appears three times: 0, 128,
  // 255 becomes 0 0 0 128 128 128 255 255 255.
  for (unsigned char b : d.bytes) expected.insert(expected.end(), grey ? 3 : 1, b);
  EXPECT_EQ(ppm.raster, expected);
  if (*d.scaled) {
    EXPECT_NE(r.out.find(std::string("  scaled         ") + d.scaled), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("rounded to the nearest integer, halves up"), std::string::npos) << r.out;
    // The image's own comment words it differently from the report: "scaled to 255" here, "to 255"
    // after the label there.
    const std::string source = "maximum value " + std::to_string(d.maxval) + " scaled to 255";
    EXPECT_NE(ppm.comment.find(source), std::string::npos) << ppm.comment;
  } else {
    // Looks for the bare word, so an image that needs no scaling may not mention it on any line of
    // the report.
    EXPECT_EQ(r.out.find("scaled"), std::string::npos) << r.out;
  }
}

// Each name becomes part of a test's name, so it must be unique and hold only letters, digits and
// underscores. For the maximum value 65535 the scaling is a division by 257: 0x1234 is 4660, which
// gives 18.13 and so 18, while swapped bytes (0x3412, 13330) would give 52.
INSTANTIATE_TEST_SUITE_P(
    MaximumValues, DemoDepth,
    ::testing::Values(
        Depth{"maxval_255_as_is", 5, 255, {0, 1, 128, 254, 255}, {0, 1, 128, 254, 255}, ""},
        Depth{"maxval_1", 5, 1, {0, 1, 1, 0}, {0, 255, 255, 0}, "maximum value 1 to 255"},
        // 1 x 255 / 2 = 127.5: halves go up.
        Depth{"maxval_2_half_up", 2, 2, {0, 1, 2}, {0, 128, 255}, "maximum value 2 to 255"},
        // 15 and 16 of 31: 123.39 and 131.61.
        Depth{"maxval_31",
              5,
              31,
              {0, 15, 16, 30, 31},
              {0, 123, 132, 247, 255},
              "maximum value 31 to 255"},
        Depth{"maxval_31_text",
              3,
              31,
              {31, 0, 16, 1, 2, 3},
              {255, 0, 132, 8, 16, 25},
              "maximum value 31 to 255"},
        // The first two-byte maximum value: 128 of 256 is 127.5.
        Depth{"maxval_256",
              5,
              256,
              {0, 128, 255, 256},
              {0, 128, 254, 255},
              "maximum value 256 (two-byte samples) to 255"},
        // 128 and 129 of 65535 are 0.498 and 0.502; 256 is 0.996 (read
        // least significant byte first it would be 1, giving 0); 32767 and
        // 32768 fall either side of 127.5.
        Depth{"maxval_65535",
              5,
              65535,
              {0, 128, 129, 256, 257, 32767, 32768, 65534, 65535},
              {0, 0, 1, 1, 1, 127, 128, 255, 255},
              "maximum value 65535 (two-byte samples) to 255"},
        Depth{"maxval_65535_colour",
              6,
              65535,
              {65535, 0, 256, 0x1234, 0xFF00, 0x00FF},
              {255, 0, 1, 18, 254, 1},
              "maximum value 65535 (two-byte samples) to 255"},
        Depth{"maxval_1000_text",
              2,
              1000,
              {2, 998, 1000, 500},
              {1, 254, 255, 128},
              "maximum value 1000 to 255"}),
    [](const auto &info) { return std::string(info.param.name); });

// A 16-bit image larger than the demo's read chunk of 1 Mi samples, so
// the conversion runs across chunk boundaries, and a two-byte sample too
// large for the maximum value far into it.
TEST(DemoDepth, TwoByteRasterAcrossReadChunks) {
  constexpr int kH = 1000, kW = 1200;  // 1.2 M samples
  std::string bytes = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n4095\n";
  std::vector<unsigned char> expected;
  for (int i = 0; i < kH * kW; ++i) {
    // 7 and 4096 have no common factor, so any 4096 samples in a row hold every value from 0 to
    // 4095 once.
    const unsigned v = static_cast<unsigned>(i * 7) % 4096;
    bytes += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    // Rounds v x 255 / 4095 to the nearest integer in whole numbers, by doubling both sides and
    // adding half the divisor. For v = 8 it is 8175 / 8190 = 0 (exactly 0.498), for v = 9 it is
    // 8685 / 8190 = 1 (0.56).
    expected.push_back(static_cast<unsigned char>((v * 510 + 4095) / 8190));
  }
  Scratch s;
  write_bytes(s.work() / "deep.pgm", bytes);
  DemoRun r = run_demo(s, {"deep.pgm", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
  ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
  // The loop below indexes the raster by 3 * i, so the size must be right before it runs.
  ASSERT_EQ(ppm.raster.size(), 3 * expected.size());
  // Grey survives the 4:2:0 round trip: R, G and B are the scaled sample.
  std::size_t wrong = 0;
  // Counts the differences instead of expecting each pixel, so that one fault does not print up to
  // 1.2 million failures. It compares the first byte of each pixel.
  for (std::size_t i = 0; i < expected.size(); ++i) wrong += ppm.raster[3 * i] != expected[i];
  EXPECT_EQ(wrong, 0u);

  std::string bad = bytes;
  // The raster is the last two bytes per sample, so what is left in front is the header, here 18
  // bytes.
  const std::size_t header = bytes.size() - 2 * static_cast<std::size_t>(kH) * kW;
  // Replaces the more significant byte of the sample with index 1100000, which lies past the first
  // 1048576 samples and so in the second chunk. Its value 3616 (0x0E20) becomes 4128 (0x1020). The
  // message counts samples from 1, hence 1100001 below.
  bad[header + 2 * 1100000] = '\x10';  // 0x10xx > 4095
  write_bytes(s.work() / "bad.pgm", bad);
  // Uses a folder of its own because the first run has already made "out"; only so does the last
  // check show that the failed run created nothing.
  r = run_demo(s, {"bad.pgm", "-o", "out2"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_NE(r.err.find("bad.pgm: bad raster: sample 1100001 is 4"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", larger than the maximum value 4095"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(s.work() / "out2"));
}

// One file the demo must recognise but not read. The three message parts are compared verbatim, so
// `netpbm` and `magick` must name the input and the output just as the demo would print them.
struct Foreign {
  const char *name;
  std::string bytes;
  const char *file;    // the input's name
  const char *format;  // as the message names it
  const char *netpbm;  // the netpbm command it suggests
  const char *magick;  // the ImageMagick one
};

void PrintTo(const Foreign &f, std::ostream *os) { *os << f.name; }

class DemoForeignFile : public ::testing::TestWithParam<Foreign> {};

TEST_P(DemoForeignFile, IsNamedWithTheCommandThatConvertsIt) {
  const Foreign &f = GetParam();
  Scratch s;
  // Some cases lie in subfolders such as pics/2027. For a plain name the parent is the work folder
  // itself, and creating a folder that exists is no error.
  fs::create_directories((s.work() / f.file).parent_path());
  write_bytes(s.work() / f.file, f.bytes);
  const DemoRun r = run_demo(s, {f.file, "-o", "out"});
  EXPECT_EQ(r.status, kExitFailure);
  const std::string expected = std::string("pixkit-demo: ") + f.file + ": " + f.format +
                               ", which the demo does not read: convert it first, with netpbm (" +
                               f.netpbm + ") or ImageMagick (" + f.magick + ")\n";
  // Compares the whole error output, so any further line or warning fails the test too.
  EXPECT_EQ(r.err, expected);
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

// The length is given because the literal contains zero bytes: without it the string would end
// after the first 8 of its 16 bytes.
const std::string kPngStart("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The format must come from the content, not the file name: x.ppm holds PNG bytes and is reported
// as a PNG image. Its suggested output needs another name because the shell empties the target of
// > before the command reads its input. The two bitmap cases suggest a .pgm file, the others a
// .ppm file.
INSTANTIATE_TEST_SUITE_P(
    Formats, DemoForeignFile,
    ::testing::Values(
        Foreign{"png", kPngStart, "photo.png", "a PNG image", "pngtopnm photo.png > photo.ppm",
                "convert photo.png photo.ppm"},
        Foreign{"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF", "photo.jpg", "a JPEG image",
                "jpegtopnm photo.jpg > photo.ppm", "convert photo.jpg photo.ppm"},
        Foreign{"gif87", "GIF87a\x01\0\x01\0", "anim.gif", "a GIF image",
                "giftopnm anim.gif > anim.ppm", "convert anim.gif anim.ppm"},
        Foreign{"gif89", "GIF89a\x01\0\x01\0", "anim.gif", "a GIF image",
                "giftopnm anim.gif > anim.ppm", "convert anim.gif anim.ppm"},
        Foreign{"bmp", "BM\x3a\0\0\0", "shot.bmp", "a BMP image", "bmptopnm shot.bmp > shot.ppm",
                "convert shot.bmp shot.ppm"},
        Foreign{"pam", "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
                "in.pam", "a PAM image (P7)", "pamtopnm in.pam > in.ppm", "convert in.pam in.ppm"},
        Foreign{"pfm_colour", "PF\n2 2\n-1.0\n", "hdr.pfm",
                "a PFM image (floating-point samples, PF or Pf)",
                "pfmtopam hdr.pfm | pamtopnm > hdr.ppm", "convert hdr.pfm -depth 16 hdr.ppm"},
        Foreign{"pfm_grey", "Pf\n2 2\n-1.0\n", "hdr.pfm",
                "a PFM image (floating-point samples, PF or Pf)",
                "pfmtopam hdr.pfm | pamtopnm > hdr.ppm", "convert hdr.pfm -depth 16 hdr.ppm"},
        Foreign{"plain_bitmap", "P1\n2 2\n0 1\n1 0\n", "mask.pbm", "a plain bitmap (P1)",
                "pnmdepth 255 mask.pbm > mask.pgm", "convert mask.pbm mask.pgm"},
        Foreign{"raw_bitmap", "P4\n8 1\n\x0f", "mask.pbm", "a raw bitmap (P4)",
                "pnmdepth 255 mask.pbm > mask.pgm", "convert mask.pbm mask.pgm"},
        // Names the shell would split are quoted; a name that would be its
        // own output gets another.
        Foreign{"name_with_space", kPngStart, "my photo.png", "a PNG image",
                "pngtopnm 'my photo.png' > 'my photo.ppm'",
                "convert 'my photo.png' 'my photo.ppm'"},
        Foreign{"named_like_the_output", kPngStart, "x.ppm", "a PNG image",
                "pngtopnm x.ppm > x-converted.ppm", "convert x.ppm x-converted.ppm"},
        // The output goes in the current folder, not beside the input (which
        // may be a folder the user cannot write in), under a name that is
        // neither the input's nor an option.
        Foreign{"in_another_folder", kPngStart, "pics/2027/photo.png", "a PNG image",
                "pngtopnm pics/2027/photo.png > photo.ppm",
                "convert pics/2027/photo.png photo.ppm"},
        Foreign{"in_another_folder_named_like_the_output", kPngStart, "pics/x.ppm", "a PNG image",
                "pngtopnm pics/x.ppm > x-converted.ppm", "convert pics/x.ppm x-converted.ppm"},
        Foreign{"name_like_an_option", kPngStart, "./-x.png", "a PNG image",
                "pngtopnm ./-x.png > ./-x.ppm", "convert ./-x.png ./-x.ppm"}),
    [](const auto &info) { return std::string(info.param.name); });

// From standard input there is no file name: the commands pipe into the
// demo instead.
TEST(DemoForeignFile, FromStandardInputTheCommandsPipeIntoTheDemo) {
  Scratch s;
  // No file is written to the work folder, so the bytes on standard input are all the demo has to
  // go by. IMAGE.png in the expected text stands in for the name it cannot know.
  const DemoRun r = run_demo(s, {"-", "-o", "out"}, {.stdin_bytes = kPngStart});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err,
            "pixkit-demo: standard input: a PNG image, which the demo does not read: convert it "
            "first, with netpbm (pngtopnm IMAGE.png | pixkit-demo -) or ImageMagick (convert "
            "IMAGE.png ppm:- | pixkit-demo -)\n");
}

TEST(DemoUsage, RepeatedOptionsAreUsageErrors) {
  // Long, short, joined and separate spellings count as the same option, and options without a
  // value may not be repeated either.
  for (const auto &args : std::vector<std::vector<std::string>>{{"-o", "a", "-o", "b"},
                                                                {"-o", "a", "--output=b"},
                                                                {"--output", "a", "-ob"},
                                                                {"--help", "-h"},
                                                                {"--version", "--version"}}) {
    SCOPED_TRACE(args[0] + " ... " + args.back());
    Scratch s;
    const DemoRun r = run_demo(s, args);
    EXPECT_EQ(r.status, kExitUsage);
    // The search starts after the option's name, which differs from case to case, and requires the
    // usage text to follow at once.
    EXPECT_NE(r.err.find(" given twice\nusage: pixkit-demo"), std::string::npos) << r.err;
    // Holds for the doubled --help and --version as well: the error comes before either prints
    // anything.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(s.work()), std::vector<std::string>{});
  }
}

TEST(DemoUsage, EveryFormOfTheOutputOptionNamesTheFolder) {
  for (const auto &args : std::vector<std::vector<std::string>>{{"--output=dest", "in.pgm"},
                                                                {"--output", "dest", "in.pgm"},
                                                                {"-odest", "in.pgm"},
                                                                {"in.pgm", "-o", "dest"}}) {
    SCOPED_TRACE(args[0]);
    Scratch s;
    // A complete 2x2 grey image: one white space character ends the header and the four letters
    // are its samples.
    write_bytes(s.work() / "in.pgm", "P5 2 2 255\nabcd");
    const DemoRun r = run_demo(s, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing but the named folder may appear beside the input, so the default pixkit-out must not
    // be made as well.
    EXPECT_EQ(listing(s.work()), (std::vector<std::string>{"dest", "in.pgm"}));
    EXPECT_EQ(listing(s.work() / "dest"),
              (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));
  }
  // The first has nothing after the equals sign, the second no argument after it; both must give
  // the same usage error.
  for (const char *empty : {"--output=", "-o"}) {
    Scratch s;
    const DemoRun r = run_demo(s, {empty});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find("needs a folder name"), std::string::npos) << r.err;
  }
}

TEST(DemoUsage, VersionIsTheLibrarysAndHelpListsTheExitStatuses) {
  Scratch s;
  const DemoRun v = run_demo(s, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.err, "");
  // The numbers come from the header this test was compiled with, so the demo must have been built
  // with the same version.
  EXPECT_EQ(v.out, "pixkit-demo, built with pixkit " + std::to_string(PIXKIT_VERSION_MAJOR) + "." +
                       std::to_string(PIXKIT_VERSION_MINOR) + "." +
                       std::to_string(PIXKIT_VERSION_PATCH) + "\n");

  const DemoRun h = run_demo(s, {"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.err, "");
  // rfind with position 0 can match only at the very start, so this tests that the help begins
  // with the usage line.
  EXPECT_EQ(h.out.rfind("usage: pixkit-demo [INPUT] [-o OUTDIR]\n", 0), 0u) << h.out;
  const std::size_t statuses = h.out.find("\nExit status:\n");
  // Stops if the heading is missing, because the searches below start from its position.
  ASSERT_NE(statuses, std::string::npos) << h.out;
  // Each text begins with a line break, which ties the number to the start of a line, and is
  // looked for only after the heading.
  for (const char *line : {"\n  0  done", "\n  1  bad or unreadable input", "\n  2  usage error",
                           "\n  3  the full-resolution round trip was not exact"})
    EXPECT_NE(h.out.find(line, statuses), std::string::npos) << line;
  for (const char *option : {"-o, --output=OUTDIR", "-h, --help", "--version"})
    EXPECT_NE(h.out.find(option), std::string::npos) << option;
  // Covers both runs above: neither may fall back to drawing the built-in card into the default
  // folder.
  EXPECT_EQ(listing(s.work()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pixkit::test
