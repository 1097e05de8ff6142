// pixkit-demo and netpbm: the demo reads images that netpbm makes, and
// netpbm reads the images the demo writes. Skips without netpbm's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"

namespace pixkit::test {
namespace {

#if defined(PIXKIT_NETPBM_PAMFILE) && defined(PIXKIT_NETPBM_PGMRAMP) && \
    defined(PIXKIT_NETPBM_PPMPAT)

// Runs a shell command line; its standard output goes to `out`.
int shell(const std::string &command, const fs::path &out) {
  return std::system((command + " > '" + out.string() + "' 2>/dev/null").c_str());
}

TEST(DemoNetpbm, ReadsNetpbmImagesAndNetpbmReadsItsOutput) {
  struct Case {
    std::string make;      // command writing the input image
    const char *geometry;  // pamfile's description of the outputs
  };
  const std::string ppmpat = PIXKIT_NETPBM_PPMPAT, pgmramp = PIXKIT_NETPBM_PGMRAMP;
  for (const Case &c : {Case{ppmpat + " -gingham2 65 33", "65 by 33  maxval 255"},
                        Case{pgmramp + " -lr 64 48", "64 by 48  maxval 255"},
                        Case{pgmramp + " -rect 31 7 -plain", "31 by 7  maxval 255"}}) {
    SCOPED_TRACE(c.make);
    Scratch s;
    ASSERT_EQ(shell(c.make, s.work() / "in.pnm"), 0);
    const DemoRun r = run_demo(s, {"in.pnm", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"roundtrip-420.ppm", "luma-marked.pgm"}) {
      const fs::path described = s.root() / "pamfile.txt";
      ASSERT_EQ(shell(std::string(PIXKIT_NETPBM_PAMFILE) + " '" +
                          (s.work() / "out" / name).string() + "'",
                      described),
                0)
          << name;
      const std::string text = read_text(described);
      EXPECT_NE(text.find(name[0] == 'r' ? "PPM raw" : "PGM raw"), std::string::npos) << text;
      EXPECT_NE(text.find(c.geometry), std::string::npos) << text;
    }
  }
}

#if defined(PIXKIT_NETPBM_PGMNOISE) && defined(PIXKIT_NETPBM_PNMDEPTH) && \
    defined(PIXKIT_NETPBM_PNMTOPNG) && defined(PIXKIT_NETPBM_PNGTOPNM)
#define PIXKIT_TEST_PNG_TOOLS 1

// PNGs whose pngtopnm output is not maximum value 255: one with 5
// significant bits (pngtopnm gives maximum value 31) and a 16-bit one
// (65535, two-byte samples). The demo reads both and scales them as
// netpbm's pnmdepth 255 does. Grey images pass the 4:2:0 round trip
// unchanged, so its output is the scaled input.
TEST(DemoNetpbm, ReadsDeepPngsAfterPngtopnmAndScalesThemAsPnmdepth) {
  struct Case {
    std::string make;  // command writing the PNG
    int maxval;        // of pngtopnm's output
    const char *scaled;
  };
  const std::string pgmramp = PIXKIT_NETPBM_PGMRAMP, pnmdepth = PIXKIT_NETPBM_PNMDEPTH,
                    pnmtopng = PIXKIT_NETPBM_PNMTOPNG, pngtopnm = PIXKIT_NETPBM_PNGTOPNM;
  for (const Case &c :
       {Case{pgmramp + " -lr 64 48 | " + pnmdepth + " 31 | " + pnmtopng, 31,
             "scaled         maximum value 31 to 255"},
        Case{std::string(PIXKIT_NETPBM_PGMNOISE) + " -maxval 65535 -randomseed 7 63 47 | " +
                 pnmtopng,
             65535, "scaled         maximum value 65535 (two-byte samples) to 255"}}) {
    SCOPED_TRACE(c.make);
    Scratch s;
    ASSERT_EQ(shell(c.make, s.work() / "in.png"), 0);
    ASSERT_EQ(shell(pngtopnm + " '" + (s.work() / "in.png").string() + "'", s.work() / "in.pgm"),
              0);
    const PnmFile in = read_pnm(s.work() / "in.pgm");
    ASSERT_EQ(in.rc, PIXKIT_PBM_OK);
    ASSERT_EQ(in.maxval, c.maxval);
    const DemoRun r = run_demo(s, {"in.pgm", "-o", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.scaled), std::string::npos) << r.out;

    ASSERT_EQ(
        shell(pnmdepth + " 255 '" + (s.work() / "in.pgm").string() + "'", s.root() / "ref.pgm"), 0);
    const PnmFile ref = read_pnm(s.root() / "ref.pgm");
    const PnmFile ppm = read_pnm(s.work() / "out" / "roundtrip-420.ppm");
    ASSERT_EQ(ref.rc, PIXKIT_PBM_OK);
    ASSERT_EQ(ppm.rc, PIXKIT_PBM_OK);
    ASSERT_EQ(ppm.raster.size(), 3 * ref.raster.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < ref.raster.size(); ++i)
      for (std::size_t ch = 0; ch < 3; ++ch) differ += ppm.raster[3 * i + ch] != ref.raster[i];
    EXPECT_EQ(differ, 0u);
  }
}

#endif

#else

TEST(DemoNetpbm, ReadsNetpbmImagesAndNetpbmReadsItsOutput) {
  GTEST_SKIP() << "netpbm's pamfile, pgmramp and ppmpat were not found";
}

#endif

#if !defined(PIXKIT_TEST_PNG_TOOLS)
TEST(DemoNetpbm, ReadsDeepPngsAfterPngtopnmAndScalesThemAsPnmdepth) {
  GTEST_SKIP() << "netpbm's pamfile, pgmramp, pgmnoise, pnmdepth, pnmtopng and pngtopnm were "
                  "not all found";
}
#endif

}  // namespace
}  // namespace pixkit::test
