// pixkit-demo on bad input and unusable output: a message on stderr that
// names the file and the problem, a non-zero exit status, and no output
// file left behind, complete or partial.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"
#include "demo/trace_demo.h"

namespace pixkit::test {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Ample for the small images here; an attempt to allocate for a huge one
// fails fast.
constexpr long kMemoryMb = 1024;

// The demo reports one line, "pixkit-demo: ...": anything longer would be
// a crash report or a sanitizer's.
void expect_one_message(const DemoRun &r, const std::string &name, const std::string &problem) {
  EXPECT_EQ(r.err.rfind("pixkit-demo: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(problem), std::string::npos) << r.err;
}

struct BadInput {
  const char *name;
  std::string bytes;
  const char *problem;
};

void PrintTo(const BadInput &c, std::ostream *os) { *os << c.name; }

std::string raster(std::size_t n) { return std::string(n, '\x55'); }

class DemoBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(DemoBadInput, FailsWithItsMessageAndWritesNothing) {
  const BadInput &c = GetParam();
  Scratch s;
  write_bytes(s.work() / "bad.pnm", c.bytes);
  const DemoRun r = run_demo(s, {"bad.pnm", "-o", "out"}, {.memory_mb = kMemoryMb});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "bad.pnm: ", c.problem);
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

const std::string k64Digits(64, '7');

INSTANTIATE_TEST_SUITE_P(
    Files, DemoBadInput,
    ::testing::Values(
        BadInput{"empty", "", "empty file: not a PNM image"},
        BadInput{"not_p", "hello", "not a PNM file: first byte is not 'P'"},
        BadInput{"gif", "GIF89a", "a GIF image, which the demo does not read"},
        BadInput{"type_7", "P7 1 1 255\n", "a PAM image (P7)"},
        BadInput{"type_8", "P8 1 1 255\n", "unknown type P8"},
        BadInput{"type_not_digit", "Px 1 1 255\n", "the byte after 'P' is not a type digit 1 to 6"},
        BadInput{"ends_in_comment", "P6 4 # no newline",
                 "truncated header: the file ends before the height"},
        BadInput{"sign_before_number", "P6 4 -3 255\n", "where the height should start"},
        BadInput{"letter_after_number", "P6 4 3a 255\n", "the height is followed by a byte"},
        BadInput{"number_too_long", "P6 " + k64Digits + " 1 255\n",
                 "number too long: the width has 64 or more digits"},
        BadInput{"number_too_large", "P6 4 3 2147483648\n", "number too large: the maximum value"},
        BadInput{"bitmap_p1", "P1 2 2 1\n0 1 1 0\n", "a plain bitmap (P1)"},
        BadInput{"bitmap_p4", "P4 8 1 1\n\x0f", "a raw bitmap (P4)"},
        // Bitmaps as netpbm writes them, with two header numbers: the raster
        // stands where this library reads the maximum value, and whatever it
        // holds, the type is what gets named.
        BadInput{"bitmap_p4_white", "P4\n16 4\n" + std::string(8, '\0'), "a raw bitmap (P4)"},
        BadInput{"bitmap_p4_black", "P4\n16 4\n" + std::string(8, '\xff'), "a raw bitmap (P4)"},
        BadInput{"bitmap_p4_digit_byte", "P4\n8 1\n1", "a raw bitmap (P4)"},
        BadInput{"bitmap_p1_two_numbers", "P1\n2 2\n0 1\n1 0\n", "a plain bitmap (P1)"},
        BadInput{"bitmap_p1_truncated", "P1\n2", "a plain bitmap (P1)"},
        BadInput{"maxval_0", "P6 2 2 0\n" + raster(12), "unsupported maximum value 0"},
        BadInput{"maxval_65536", "P6 2 2 65536\n" + raster(24), "unsupported maximum value 65536"},
        BadInput{"maxval_15_sample_too_large", "P5 2 2 15\n" + raster(4),
                 "bad raster: sample 1 is 85, larger than the maximum value 15"},
        BadInput{"short_two_byte_raster", "P5 2 2 65535\n" + raster(7),
                 "truncated raster: expected 8 bytes after the header (2 x 2, P5), found 7"},
        BadInput{"two_byte_sample_too_large", "P5 2 1 1000\n\x03\xe8\x03\xe9",
                 "sample 2 is 1001, larger than the maximum value 1000"},
        BadInput{"zero_width", "P6 0 4 255\n", "image has no pixels (0 x 4)"},
        BadInput{"dimensions_overflow", "P6 2147483647 2147483647 255\n",
                 "dimensions 2147483647 x 2147483647 are too large"},
        // Working buffers of 1.8 GiB, beyond the memory limit yet within a
        // 32-bit size_t, and a file that cannot hold the raster: found from
        // the file's length before any allocation.
        BadInput{"huge_and_short", "P6 8000 8000 255\n" + raster(10),
                 "truncated raster: expected 192000000 bytes"},
        BadInput{"huge_text_and_short", "P3 8000 8000 255\n1 2 3\n",
                 "truncated raster: expected 192000000 samples"},
        BadInput{"short_ppm_raster", "P6 4 4 255\n" + raster(10),
                 "truncated raster: expected 48 bytes after the header (4 x 4, P6), found 10"},
        BadInput{"short_pgm_raster", "P5 4 4 255\n" + raster(15),
                 "expected 16 bytes after the header (4 x 4, P5), found 15"},
        BadInput{"short_text_raster", "P3 2 2 255\n1 2 3 4 5 6 7 8 9 10 11\n",
                 "truncated raster: expected 12 samples after the header (2 x 2, P3), found 11"},
        BadInput{"text_sample_too_large", "P2 2 2 255\n1 2 300 4\n",
                 "sample 3 is 300, larger than the maximum value 255"},
        BadInput{"text_sample_above_maxval_31", "P2 2 1 31\n31 32\n",
                 "sample 2 is 32, larger than the maximum value 31"},
        BadInput{"text_sample_not_number", "P2 2 2 255\n1 2 x 4\n",
                 "byte 'x' where sample 3 of 4 should start"}),
    [](const auto &info) { return std::string(info.param.name); });

// From a pipe the length is unknown: the buffer grows only as bytes come.
// The image's working buffers would exceed the memory limit.
TEST(DemoBadInput, HugeImageFromAPipeIsTruncatedNotAllocated) {
  Scratch s;
  const DemoRun r =
      run_demo(s, {"/dev/stdin", "-o", "out"},
               {.memory_mb = kMemoryMb, .stdin_bytes = "P6 8000 8000 255\n" + raster(10)});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "/dev/stdin: ",
                     "truncated raster: expected 192000000 bytes after the header "
                     "(8000 x 8000, P6), found 10");
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

TEST(DemoBadInput, MissingFileIsNamed) {
  Scratch s;
  const DemoRun r = run_demo(s, {"no-such.ppm", "-o", "out"});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "no-such.ppm: ", "cannot open: No such file or directory");
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

TEST(DemoBadInput, FolderAsInputIsRefused) {
  Scratch s;
  fs::create_directory(s.work() / "pictures");
  const DemoRun r = run_demo(s, {"pictures", "-o", "out"});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "pictures: ", "is a folder");
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

TEST(DemoBadInput, UnreadableFileIsNamed) {
  Scratch s;
  const fs::path p = s.work() / "locked.ppm";
  write_bytes(p, "P6 1 1 255\nabc");
  fs::permissions(p, fs::perms::none);
  const RunLimits as_user{.unprivileged = true};
  if (!demo_runs_unprivileged(as_user) && access(p.c_str(), R_OK) == 0)
    GTEST_SKIP() << "permissions do not stop this user reading";
  const DemoRun r = run_demo(s, {"locked.ppm", "-o", "out"}, as_user);
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "locked.ppm: ", "cannot open: Permission denied");
  EXPECT_FALSE(fs::exists(s.work() / "out"));
}

// A valid 32 x 32 image, for the output cases.
void write_good_input(const Scratch &s) {
  write_bytes(s.work() / "in.ppm", "P6 32 32 255\n" + raster(3 * 32 * 32));
}

TEST(DemoBadOutput, FolderThatIsAFileIsRefused) {
  Scratch s;
  write_good_input(s);
  write_bytes(s.work() / "taken", "a file");
  const DemoRun r = run_demo(s, {"in.ppm", "-o", "taken"});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "taken: ", "exists and is not a folder");
  EXPECT_EQ(read_text(s.work() / "taken"), "a file");
}

TEST(DemoBadOutput, FolderThatCannotBeCreatedIsNamed) {
  Scratch s;
  write_good_input(s);
  write_bytes(s.work() / "file", "a file");
  const DemoRun r = run_demo(s, {"in.ppm", "-o", "file/sub"});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "file/sub: ", "cannot create the output folder: Not a directory");
}

// A symbolic link on the way that leads nowhere is named, with where it
// leads; neither it nor what it names is touched.
TEST(DemoBadOutput, SymbolicLinkThatLeadsNowhereIsNamed) {
  struct Case {
    const char *outdir;
    const char *message;
  };
  for (const Case &c : {
           Case{"gone",
                "gone: cannot create the output folder: it is a symbolic link to "
                "nowhere/at/all, which does not exist"},
           Case{"gone/",
                "gone/: cannot create the output folder: it is a symbolic link to "
                "nowhere/at/all, which does not exist"},
           Case{"gone/new/deeper",
                "gone/new/deeper: cannot create the output folder: gone is a "
                "symbolic link to nowhere/at/all, which does not exist"},
           Case{"loop/new",
                "loop/new: cannot create the output folder: loop is a symbolic link "
                "to loop, which cannot be followed: Too many levels of symbolic "
                "links"},
       }) {
    SCOPED_TRACE(c.outdir);
    Scratch s;
    write_good_input(s);
    fs::create_symlink("nowhere/at/all", s.work() / "gone");
    fs::create_symlink("loop", s.work() / "loop");
    const DemoRun r = run_demo(s, {"in.ppm", "-o", c.outdir});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, std::string("pixkit-demo: ") + c.message + "\n");
    EXPECT_EQ(listing(s.work()), (std::vector<std::string>{"gone", "in.ppm", "loop"}));
    EXPECT_EQ(fs::read_symlink(s.work() / "gone"), "nowhere/at/all");
  }
}

TEST(DemoBadOutput, UnwritableFolderIsNamed) {
  Scratch s;
  write_good_input(s);
  const fs::path out = s.work() / "readonly";
  fs::create_directory(out);
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  const RunLimits as_user{.unprivileged = true};
  if (!demo_runs_unprivileged(as_user) && access(out.c_str(), W_OK) == 0)
    GTEST_SKIP() << "permissions do not stop this user writing";
  const DemoRun r = run_demo(s, {"in.ppm", "-o", "readonly"}, as_user);
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "readonly: ", "cannot write in the output folder: Permission denied");
  EXPECT_EQ(listing(out), std::vector<std::string>{});
}

// Writing fails part way at a file-size limit (which also stands in for a
// full disk): the demo ignores SIGXFSZ, so it gets EFBIG and says so
// instead of being killed; nothing it wrote is left, and the images of an
// earlier run stay intact.
TEST(DemoBadOutput, FailedWriteLeavesNoPartialFileAndKeepsEarlierOnes) {
  Scratch s;
  write_good_input(s);
  const fs::path out = s.work() / "out";
  fs::create_directory(out);
  write_bytes(out / "roundtrip-420.ppm", "earlier ppm");
  write_bytes(out / "luma-marked.pgm", "earlier pgm");
  const DemoRun r =
      run_demo(s, {"in.ppm", "-o", "out"}, {.file_size = 2000});  // the PPM needs 3 KiB
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "out/roundtrip-420.ppm: ", "cannot write: File too large");
  EXPECT_EQ(listing(out), (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));
  EXPECT_EQ(read_text(out / "roundtrip-420.ppm"), "earlier ppm");
  EXPECT_EQ(read_text(out / "luma-marked.pgm"), "earlier pgm");
}

// A run that fails takes away the output folders it made, and only those.
TEST(DemoBadOutput, FailedRunRemovesTheFoldersItCreated) {
  Scratch s;
  write_good_input(s);
  fs::create_directory(s.work() / "kept");
  for (const char *dir : {"new/sub/out", "kept/new"}) {
    SCOPED_TRACE(dir);
    const DemoRun r = run_demo(s, {"in.ppm", "-o", dir}, {.file_size = 2000});
    EXPECT_EQ(r.status, kExitFailure);
    expect_one_message(r, "roundtrip-420.ppm: ", "cannot write: File too large");
  }
  EXPECT_EQ(listing(s.work()), (std::vector<std::string>{"in.ppm", "kept"}));
  EXPECT_EQ(listing(s.work() / "kept"), std::vector<std::string>{});
}

// A report that cannot be written makes the run fail, and a failed run
// leaves no images.
TEST(DemoBadOutput, ReportThatCannotBeWrittenFails) {
  struct Case {
    const char *name;
    const char *stdout_to;
    std::vector<std::string> args;
    const char *problem;
  };
  for (const Case &c :
       {Case{"full device",
             "/dev/full",
             {"in.ppm", "-o", "out"},
             "cannot write the report to standard output: No space left on device"},
        Case{"closed",
             "-",
             {"in.ppm", "-o", "out"},
             "cannot write to standard output: it is closed"},
        // A closed pipe (`| head` gone before the first line) is an error
        // like the others, not a silent death by SIGPIPE; the three new
        // folders go too.
        Case{"pipe closed before the start",
             "|",
             {"in.ppm", "-o", "new/x/y"},
             "cannot write the report to standard output: Broken pipe"},
        Case{"help, full device",
             "/dev/full",
             {"--help"},
             "cannot write the help text to standard output: No space left on device"},
        Case{"help, closed", "-", {"--help"}, "cannot write to standard output: it is closed"},
        Case{"help, pipe closed",
             "|",
             {"--help"},
             "cannot write the help text to standard output: Broken pipe"}}) {
    SCOPED_TRACE(c.name);
    Scratch s;
    write_good_input(s);
    const DemoRun r = run_demo(s, c.args, {.stdout_to = c.stdout_to});
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, std::string("pixkit-demo: ") + c.problem + "\n");
    EXPECT_EQ(listing(s.work()), std::vector<std::string>{"in.ppm"});
  }
}

// The reader of the report goes away once it has the first lines (as
// `| head -n 3` does): the rest of the report fails with EPIPE, so the run
// fails, and no image takes its name, neither over an earlier one nor in a
// folder the run made (which goes again). The demo waits, traced, after
// its first write until the reader has gone: a reader that merely closed
// the pipe soon after could lose the race to a demo that wrote the rest of
// its report (and committed its images) in the meantime.
TEST(DemoBadOutput, PipeClosedAfterTheFirstLinesReplacesNothing) {
  constexpr int kH = 1024, kW = 1536;
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "earlier images in out" : "new folders out/new/deeper");
    Scratch s;
    write_bytes(s.work() / "in.ppm", "P6 " + std::to_string(kW) + " " + std::to_string(kH) +
                                         " 255\n" + raster(3u * kH * kW));
    const fs::path out = s.work() / "out";
    fs::create_directory(out);
    if (earlier) {
      write_bytes(out / "roundtrip-420.ppm", "earlier ppm");
      write_bytes(out / "luma-marked.pgm", "earlier pgm");
    }
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    DemoProcess demo = start_demo(s, {"in.ppm", "-o", earlier ? "out" : "out/new/deeper"},
                                  {.stdout_fd = p[1], .traced = true});
    close(p[1]);
    // Held once its first write to standard output has returned.
    const auto first_report_write = [](const SyscallStop &c) {
      return c.exit && (c.nr == SYS_write || c.nr == SYS_writev) && c.arg0 == 1 && c.rval > 0;
    };
    DemoRun r;
    if (!traced_until(demo, first_report_write, r)) {
      close(p[0]);
      if (cannot_be_traced(r)) GTEST_SKIP() << "the demo cannot be traced here: " << r.err;
      FAIL() << "the demo ended before it wrote its report: " << r.status << ": " << r.err;
    }
    char first[256];
    const ssize_t got = read(p[0], first, sizeof first);
    close(p[0]);
    ptrace(PTRACE_DETACH, demo.pid, nullptr, 0);
    r = wait_demo(demo);
    ASSERT_GT(got, 0);
    EXPECT_EQ(
        std::string(first, static_cast<std::size_t>(got)).rfind("pixkit-demo: 1536 x 1024", 0), 0u);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err, "pixkit-demo: cannot write the report to standard output: Broken pipe\n");
    if (earlier) {
      EXPECT_EQ(listing(out), (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));
      EXPECT_EQ(read_text(out / "roundtrip-420.ppm"), "earlier ppm");
      EXPECT_EQ(read_text(out / "luma-marked.pgm"), "earlier pgm");
    } else {
      EXPECT_EQ(listing(out), std::vector<std::string>{});
    }
  }
}

// Any depth of new folders is taken away again, whichever write fails:
// the report (standard output full, or a pipe nobody reads) or an image
// (a file-size limit).
TEST(DemoBadOutput, FailedRunRemovesFortyNewFolderLevels) {
  std::string deep = "new";
  for (int level = 2; level <= 40; ++level) deep.append("/").append(std::to_string(level));
  struct Case {
    const char *name;
    RunLimits limits;
    const char *problem;
  };
  for (const Case &c :
       {Case{"full standard output",
             {.stdout_to = "/dev/full"},
             "cannot write the report to standard output: No space left on device"},
        Case{"pipe closed",
             {.stdout_to = "|"},
             "cannot write the report to standard output: Broken pipe"},
        Case{"file-size limit", {.file_size = 2000}, "cannot write: File too large"}}) {
    SCOPED_TRACE(c.name);
    Scratch s;
    write_good_input(s);
    const DemoRun r = run_demo(s, {"in.ppm", "-o", deep}, c.limits);
    EXPECT_EQ(r.status, kExitFailure);
    expect_one_message(r, "", c.problem);
    EXPECT_EQ(listing(s.work()), std::vector<std::string>{"in.ppm"});
  }
}

// A folder under an image's name: the run fails before either image
// appears, the other one included.
TEST(DemoBadOutput, ImageNameTakenByAFolderLeavesNoOutput) {
  for (const char *taken : {"luma-marked.pgm", "roundtrip-420.ppm"}) {
    SCOPED_TRACE(taken);
    Scratch s;
    write_bytes(s.work() / "t.ppm", "P6\n4 4\n255\n" + raster(48));
    const fs::path out = s.work() / "o3";
    fs::create_directories(out / taken);
    const DemoRun r = run_demo(s, {"t.ppm", "-o", "o3"});
    EXPECT_EQ(r.status, kExitFailure);
    expect_one_message(r, std::string("o3/") + taken + ": ",
                       "cannot write the image: a folder has this name");
    EXPECT_EQ(listing(out), std::vector<std::string>{taken});
    EXPECT_EQ(listing(out / taken), std::vector<std::string>{});
  }
}

// In a sticky shared folder the second image may not replace a file of
// another user's. The first image was given its name already: where that
// name was free it goes again, so nothing changed; where it replaced an
// earlier image, that image is gone for good (it is never moved aside),
// and the message says that the new one is in its place. No hidden name is
// left either way.
TEST(DemoBadOutput, ReplacementRefusedInASharedFolder) {
  const RunLimits as_user{.unprivileged = true};
  if (!demo_runs_unprivileged(as_user)) GTEST_SKIP() << "needs root, to give files to other users";
  constexpr uid_t kSomeoneElse = 65533;
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "earlier roundtrip-420.ppm" : "no earlier roundtrip-420.ppm");
    Scratch s;
    write_good_input(s);
    const fs::path out = s.work() / "out";
    fs::create_directory(out);
    fs::permissions(out, fs::perms::all | fs::perms::sticky_bit);
    if (earlier) write_bytes(out / "roundtrip-420.ppm", "earlier ppm");
    write_bytes(out / "luma-marked.pgm", "earlier pgm");
    ASSERT_EQ(lchown(out.c_str(), kSomeoneElse, kNoGroup), 0);
    ASSERT_EQ(lchown((out / "luma-marked.pgm").c_str(), kSomeoneElse, kNoGroup), 0);
    const DemoRun r = run_demo(s, {"in.ppm", "-o", "out"}, as_user);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_EQ(r.err,
              std::string("pixkit-demo: out/luma-marked.pgm: cannot replace the earlier "
                          "file: Operation not permitted") +
                  (earlier ? " (these already hold the new image: out/roundtrip-420.ppm)" : "") +
                  "\n");
    EXPECT_EQ(read_text(out / "luma-marked.pgm"), "earlier pgm");
    if (earlier) {
      EXPECT_EQ(listing(out), (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));
      EXPECT_EQ(read_pnm(out / "roundtrip-420.ppm").type, 6);
    } else {
      EXPECT_EQ(listing(out), std::vector<std::string>{"luma-marked.pgm"});
    }
  }
}

// Feeding an output back in with the same folder would replace the input.
TEST(DemoBadOutput, NeverWritesOverItsInput) {
  Scratch s;
  write_good_input(s);
  ASSERT_EQ(run_demo(s, {"in.ppm", "-o", "out"}).status, 0);
  const fs::path out = s.work() / "out";
  const std::string before = read_text(out / "luma-marked.pgm");
  for (const char *input : {"out/luma-marked.pgm", "out/roundtrip-420.ppm"}) {
    SCOPED_TRACE(input);
    const DemoRun r = run_demo(s, {input, "-o", "out"});
    EXPECT_EQ(r.status, kExitFailure);
    expect_one_message(r, input, "is the input file");
    EXPECT_EQ(listing(out), (std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm"}));
  }
  // Also through a link to the input under another name.
  fs::create_hard_link(out / "luma-marked.pgm", s.work() / "copy.pgm");
  const DemoRun r = run_demo(s, {"copy.pgm", "-o", "out"});
  EXPECT_EQ(r.status, kExitFailure);
  expect_one_message(r, "out/luma-marked.pgm: ", "is the input file");
  EXPECT_EQ(read_text(out / "luma-marked.pgm"), before);
}

TEST(DemoUsage, BadCommandLinesAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char *problem;
  };
  for (const Case &c :
       {Case{{"-x"}, "unknown option -x"}, Case{{"a.ppm", "b.ppm"}, "more than one INPUT"},
        Case{{"-o"}, "option -o needs a folder name"}}) {
    SCOPED_TRACE(c.problem);
    Scratch s;
    const DemoRun r = run_demo(s, c.args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: pixkit-demo [INPUT] [-o OUTDIR]"), std::string::npos) << r.err;
    EXPECT_EQ(listing(s.work()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pixkit::test
