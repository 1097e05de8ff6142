// Interoperability of the PNM header functions with netpbm: netpbm accepts
// the files we start with write_pbmhdr, and read_pbmhdr reads the files
// netpbm's generators make. The tool paths come from CMake; without them
// the tests skip (CI configures with PIXKIT_REQUIRE_NETPBM, so they run).
// A Windows build cannot start the host's tools: there one test stands for
// them all, skipped with the reason (PIXKIT_NETPBM_OFF).
#include <gtest/gtest.h>

#if defined(PIXKIT_NETPBM_OFF)

TEST(Netpbm, Interoperability) { GTEST_SKIP() << PIXKIT_NETPBM_OFF; }

#else

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pixkit.h"
#include "support/streams.h"

namespace {

namespace fs = std::filesystem;
using pixkit::test::rest_of;

#if defined(PIXKIT_NETPBM_PAMFILE) && defined(PIXKIT_NETPBM_PAMTOPNM) && \
    defined(PIXKIT_NETPBM_PGMRAMP) && defined(PIXKIT_NETPBM_PPMPAT) &&   \
    defined(PIXKIT_NETPBM_PPMMAKE) && defined(PIXKIT_NETPBM_PBMMAKE)
constexpr bool kHaveNetpbm = true;
const char *const kPamfile = PIXKIT_NETPBM_PAMFILE;
const char *const kPamtopnm = PIXKIT_NETPBM_PAMTOPNM;
const char *const kPgmramp = PIXKIT_NETPBM_PGMRAMP;
const char *const kPpmpat = PIXKIT_NETPBM_PPMPAT;
const char *const kPpmmake = PIXKIT_NETPBM_PPMMAKE;
const char *const kPbmmake = PIXKIT_NETPBM_PBMMAKE;
#else
constexpr bool kHaveNetpbm = false;
const char *const kPamfile = "", *const kPamtopnm = "", *const kPgmramp = "", *const kPpmpat = "",
                  *const kPpmmake = "", *const kPbmmake = "";
#endif

// A fresh directory per test, removed with everything in it.
class NetpbmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kHaveNetpbm) GTEST_SKIP() << "netpbm tools not found at configure time";
    std::string pattern = (fs::path(::testing::TempDir()) / "pixkit_netpbm_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string path(const std::string &name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

std::string quoted(const std::string &s) { return "'" + s + "'"; }

// Runs a shell command; returns its standard output and sets `status`.
std::string run(const std::string &cmd, int &status) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    status = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int w = pclose(p);
  status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return out;
}

std::string read_file(const std::string &name) {
  FILE *fp = std::fopen(name.c_str(), "rb");
  if (fp == nullptr) return {};
  std::string s = rest_of(fp);
  std::fclose(fp);
  return s;
}

// What `pamfile -machine` reports: "<file>: PGM RAW 4 3 1 255 GRAYSCALE".
struct PamInfo {
  std::string format, encoding;
  int width = -1, height = -1, depth = -1, maxval = -1;
};

PamInfo pamfile(const std::string &file) {
  int status = 0;
  const std::string out =
      run(std::string(kPamfile) + " -machine " + quoted(file) + " 2>&1", status);
  EXPECT_EQ(status, 0) << out;
  PamInfo info;
  std::istringstream words(out.substr(out.rfind(": ") + 2));
  words >> info.format >> info.encoding >> info.width >> info.height >> info.depth >> info.maxval;
  return info;
}

// The result of read_pbmhdr on a file and the bytes it left unread.
struct Header {
  int code, type = -1, width = -1, height = -1, maxval = -1;
  std::string comment, rest;
};

Header read_header(const std::string &file) {
  Header h;
  FILE *fp = std::fopen(file.c_str(), "rb");
  if (fp == nullptr) {
    h.code = 99;
    return h;
  }
  char comment[256];
  h.code = read_pbmhdr(fp, &h.type, &h.height, &h.width, &h.maxval, comment, sizeof comment);
  h.comment = comment;
  h.rest = rest_of(fp);
  std::fclose(fp);
  return h;
}

// Raw samples: one byte each below 256, else two bytes, most significant first.
std::string raw_samples(const std::vector<int> &samples, int maxval) {
  std::string out;
  for (int s : samples) {
    if (maxval > 255) out.push_back(static_cast<char>(s >> 8));
    out.push_back(static_cast<char>(s & 0xff));
  }
  return out;
}

std::vector<int> plain_samples(const std::string &text) {
  std::vector<int> out;
  std::istringstream in(text);
  for (int v; in >> v;) out.push_back(v);
  return out;
}

TEST_F(NetpbmTest, AcceptsTheHeadersWeWrite) {
  struct Case {
    int type, height, width, maxval;
    const char *comment;
  };
  const Case cases[] = {
      {2, 3, 7, 15, "made by pixkit"},  {2, 1, 1, 2, nullptr},   {3, 2, 5, 255, nullptr},
      {3, 3, 2, 65535, "a\n\nb"},       {5, 3, 7, 255, nullptr}, {5, 2, 3, 1000, "two\nlines\n"},
      {6, 3, 4, 255, " spaced # hash"}, {6, 2, 2, 65535, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("P" + std::to_string(c.type) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " maxval " + std::to_string(c.maxval) +
                 (c.comment ? " with comment" : ""));
    const int depth = c.type == 3 || c.type == 6 ? 3 : 1;
    const bool plain = c.type <= 3;
    std::vector<int> samples;
    for (int i = 0; i < c.width * c.height * depth; ++i)
      samples.push_back((i * 37 + 11) % (c.maxval + 1));

    const std::string ours = path("ours.pnm");
    FILE *fp = std::fopen(ours.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(write_pbmhdr(fp, c.type, c.height, c.width, c.maxval, c.comment), 0);
    if (plain) {
      for (int s : samples) std::fprintf(fp, "%d\n", s);
    } else {
      const std::string raster = raw_samples(samples, c.maxval);
      std::fwrite(raster.data(), 1, raster.size(), fp);
    }
    ASSERT_EQ(std::fclose(fp), 0);

    const PamInfo info = pamfile(ours);
    EXPECT_EQ(info.format, depth == 3 ? "PPM" : "PGM");
    EXPECT_EQ(info.encoding, plain ? "PLAIN" : "RAW");
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.maxval, c.maxval);

    // pamtopnm reads the whole raster; its raw output must carry the same
    // header values and exactly our samples. (A grey image of maximum value
    // 1 would come out as a bitmap, so none is used here.)
    const std::string converted = path("converted.pnm");
    int status = 0;
    const std::string log = run(
        std::string(kPamtopnm) + " " + quoted(ours) + " >" + quoted(converted) + " 2>&1", status);
    ASSERT_EQ(status, 0) << log;
    const Header back = read_header(converted);
    ASSERT_EQ(back.code, PIXKIT_PBM_OK);
    EXPECT_EQ(back.type, depth == 3 ? 6 : 5);
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.maxval, c.maxval);
    EXPECT_EQ(back.rest, raw_samples(samples, c.maxval));
  }
}

// netpbm ends a comment line at a carriage return as well as at a newline,
// so a comment holding "\r" followed by numbers changes the header netpbm
// sees. read_pbmhdr (and our writer) treat "\r" as comment text.
TEST_F(NetpbmTest, EndsACommentAtACarriageReturnWhereWeDoNot) {
  const std::string file = path("cr.pgm");
  FILE *fp = std::fopen(file.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(write_pbmhdr(fp, 5, 1, 2, 255, "x\r3 1"), 0);
  std::fputs("ab", fp);
  ASSERT_EQ(std::fclose(fp), 0);

  const Header ours = read_header(file);
  ASSERT_EQ(ours.code, PIXKIT_PBM_OK);
  EXPECT_EQ(ours.width, 2);
  EXPECT_EQ(ours.height, 1);
  EXPECT_EQ(ours.maxval, 255);
  EXPECT_EQ(ours.comment, "x\r3 1");

  const PamInfo theirs = pamfile(file);
  EXPECT_EQ(theirs.width, 3);  // taken from inside our comment
  EXPECT_EQ(theirs.height, 1);
  EXPECT_EQ(theirs.maxval, 2);
}

TEST_F(NetpbmTest, ReadsTheGreyAndColourFilesNetpbmMakes) {
  const std::string generators[] = {
      std::string(kPgmramp) + " -lr 5 3",
      std::string(kPgmramp) + " -maxval 1000 -diagonal 4 3",
      std::string(kPpmpat) + " -randomseed=7 -g2 6 4",
      std::string(kPpmpat) + " -randomseed=7 -tartan 5 3",
      std::string(kPpmmake) + " -maxval 1000 rgb:12/34/56 3 5",
  };
  for (const std::string &gen : generators) {
    SCOPED_TRACE(gen);
    const std::string raw = path("raw.pnm"), plain = path("plain.pnm");
    int status = 0;
    run(gen + " >" + quoted(raw), status);
    ASSERT_EQ(status, 0);
    run(gen + " -plain >" + quoted(plain), status);
    ASSERT_EQ(status, 0);

    const PamInfo info = pamfile(raw);
    const int depth = info.format == "PPM" ? 3 : 1;
    ASSERT_EQ(info.depth, depth);
    const size_t samples = static_cast<size_t>(info.width) * static_cast<size_t>(info.height) *
                           static_cast<size_t>(depth);

    const Header r = read_header(raw);
    ASSERT_EQ(r.code, PIXKIT_PBM_OK);
    EXPECT_EQ(r.type, depth == 3 ? 6 : 5);
    EXPECT_EQ(r.width, info.width);
    EXPECT_EQ(r.height, info.height);
    EXPECT_EQ(r.maxval, info.maxval);
    EXPECT_EQ(r.comment, "");
    // At the raster: exactly the raster's bytes are left.
    EXPECT_EQ(r.rest.size(), samples * (info.maxval > 255 ? 2 : 1));

    const Header p = read_header(plain);
    ASSERT_EQ(p.code, PIXKIT_PBM_OK);
    EXPECT_EQ(p.type, depth == 3 ? 3 : 2);
    EXPECT_EQ(p.width, info.width);
    EXPECT_EQ(p.height, info.height);
    EXPECT_EQ(p.maxval, info.maxval);
    // At the raster: the plain text left holds exactly the raw samples,
    // the first one complete.
    EXPECT_EQ(raw_samples(plain_samples(p.rest), info.maxval), r.rest);
  }
}

// Bitmaps have two header numbers in netpbm but three here, so the first
// raster data is taken where the maximum value should stand.
TEST_F(NetpbmTest, ReadsNetpbmBitmapsWithTheKnownDivergence) {
  const std::string raw = path("raw.pbm"), plain = path("plain.pbm");
  int status = 0;
  run(std::string(kPbmmake) + " -gray 9 3 >" + quoted(raw), status);
  ASSERT_EQ(status, 0);
  run(std::string(kPbmmake) + " -plain -gray 9 3 >" + quoted(plain), status);
  ASSERT_EQ(status, 0);
  const PamInfo info = pamfile(raw);
  ASSERT_EQ(info.format, "PBM");
  const std::string raw_bytes = read_file(raw);
  const size_t raster_size = static_cast<size_t>((info.width + 7) / 8 * info.height);
  ASSERT_GT(raw_bytes.size(), raster_size);
  const std::string raster = raw_bytes.substr(raw_bytes.size() - raster_size);
  ASSERT_EQ(raster[0], 0x55) << "pbmmake -gray starts with 01010101";

  // Raw: the first raster byte is neither a digit nor white space: -5, with
  // width and height stored and that byte consumed.
  const Header r = read_header(raw);
  EXPECT_EQ(r.code, PIXKIT_PBM_NOT_A_NUMBER);
  EXPECT_EQ(r.type, 4);
  EXPECT_EQ(r.width, info.width);
  EXPECT_EQ(r.height, info.height);
  EXPECT_EQ(r.maxval, -1);
  EXPECT_EQ(r.rest, raster.substr(1));

  // Plain: netpbm writes a bitmap row as digits without separators, so the
  // first row is read as the maximum value and the stream stands at the
  // second row.
  std::string bits;  // every pixel of the raster as '0' or '1', row by row
  for (int row = 0; row < info.height; ++row)
    for (int col = 0; col < info.width; ++col) {
      const unsigned char byte = static_cast<unsigned char>(
          raster[static_cast<size_t>(row * ((info.width + 7) / 8) + col / 8)]);
      bits.push_back((byte >> (7 - col % 8)) & 1 ? '1' : '0');
    }
  const Header p = read_header(plain);
  EXPECT_EQ(p.code, PIXKIT_PBM_OK);
  EXPECT_EQ(p.type, 1);
  EXPECT_EQ(p.width, info.width);
  EXPECT_EQ(p.height, info.height);
  EXPECT_EQ(p.maxval, std::stoi(bits.substr(0, static_cast<size_t>(info.width))));
  std::string rest_bits;
  for (char ch : p.rest)
    if (ch == '0' || ch == '1') rest_bits.push_back(ch);
  EXPECT_EQ(rest_bits, bits.substr(static_cast<size_t>(info.width)));
}

}  // namespace

#endif  // PIXKIT_NETPBM_OFF
