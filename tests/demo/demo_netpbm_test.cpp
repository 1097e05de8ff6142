// pixkit-demo and netpbm: the demo reads images that netpbm makes, and
// netpbm reads the images the demo writes. Skips without netpbm's tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

#else

TEST(DemoNetpbm, ReadsNetpbmImagesAndNetpbmReadsItsOutput) {
  GTEST_SKIP() << "netpbm's pamfile, pgmramp and ppmpat were not found";
}

#endif

}  // namespace
}  // namespace pixkit::test
