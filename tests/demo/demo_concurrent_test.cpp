// Two pixkit-demo runs writing into one folder at once: each names its
// images while it holds the folder's lock, so the folder ends up with the
// complete set of the run that named its images last, never a mixture.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"
#include "demo/trace_demo.h"

namespace pixkit::test {
namespace {

using Images = std::map<std::string, std::string>;  // name -> bytes

// Two kinds of run that tell their images apart: the built-in card (three
// images) and an input file (two), each as it writes them when alone.
struct Runs {
  std::string input;  // in.ppm of the input run
  Images card, file;
};

Runs solo_runs() {
  Runs r;
  // As large as the card, so that both runs name their images at about
  // the same moment.
  r.input = "P6\n640 480\n255\n";
  for (int i = 0; i < 640 * 480; ++i)
    r.input += {static_cast<char>(i * 5), static_cast<char>(i / 7), static_cast<char>(i ^ 0x5a)};
  for (const bool card : {true, false}) {
    Scratch s;
    write_bytes(s.work() / "in.ppm", r.input);
    const DemoRun run = run_demo(s, card ? std::vector<std::string>{"-o", "out"}
                                         : std::vector<std::string>{"in.ppm", "-o", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    Images &m = card ? r.card : r.file;
    for (const std::string &n : listing(s.work() / "out")) m[n] = read_text(s.work() / "out" / n);
  }
  return r;
}

// Which run's complete pair of images the folder holds ("card", "file"),
// or what is wrong with it; test-card.ppm is the card run's whichever
// named its pair last.
std::string pair_in(const fs::path &dir, const Runs &runs) {
  const std::vector<std::string> names = listing(dir);
  if (names != std::vector<std::string>{"luma-marked.pgm", "roundtrip-420.ppm", "test-card.ppm"})
    return std::to_string(names.size()) + " names, not the three images" +
           (names.empty() ? std::string() : ", the first " + names.front());
  Images found;
  for (const std::string &n : names) found[n] = read_text(dir / n);
  if (found["test-card.ppm"] != runs.card.at("test-card.ppm")) return "test-card.ppm is not whole";
  for (const auto &[who, set] : {std::pair<std::string, const Images &>{"card", runs.card},
                                 std::pair<std::string, const Images &>{"file", runs.file}}) {
    const bool ppm = found["roundtrip-420.ppm"] == set.at("roundtrip-420.ppm");
    const bool pgm = found["luma-marked.pgm"] == set.at("luma-marked.pgm");
    if (ppm && pgm) return who;
    if (ppm || pgm)
      return std::string("a mixture: ") + (ppm ? "roundtrip-420.ppm" : "luma-marked.pgm") +
             " of the " + who + " run beside the other run's";
  }
  return "images of neither run";
}

// Both runs start at once into one folder, over and over within a few
// seconds: each time both succeed and one run's pair is there, whole.
TEST(DemoConcurrent, TwoRunsAtOnceLeaveOneRunsCompleteSet) {
  const Runs runs = solo_runs();
  ASSERT_EQ(runs.card.size(), 3u);
  ASSERT_EQ(runs.file.size(), 2u);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::map<std::string, int> seen;
  for (int trial = 0; trial < 100 && std::chrono::steady_clock::now() < until; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Scratch a, b;
    write_bytes(b.work() / "in.ppm", runs.input);
    const std::string out = (a.work() / "out").string();
    const DemoProcess pa = start_demo(a, {"-o", out});
    const DemoProcess pb = start_demo(b, {"in.ppm", "-o", out});
    const DemoRun ra = wait_demo(pa), rb = wait_demo(pb);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const std::string pair = pair_in(out, runs);
    EXPECT_TRUE(pair == "card" || pair == "file") << pair;
    ++seen[pair];
    if (HasFailure()) return;
  }
  std::printf("pairs left: %d of the card run, %d of the file run\n", seen["card"], seen["file"]);
}

// The card run is held, traced, right after it named its first image; the
// file run started then must wait for it, and name its own pair after the
// card run's is complete.
TEST(DemoConcurrent, SecondRunWaitsWhileTheFirstNamesItsImages) {
  const Runs runs = solo_runs();
  Scratch a, b;
  write_bytes(b.work() / "in.ppm", runs.input);
  const std::string out = (a.work() / "out").string();
  const DemoProcess pa = start_demo(a, {"-o", out}, {.traced = true});
  const auto first_name = [](const SyscallStop &c) {
    return c.exit && names_a_file(c.nr) && c.rval == 0;
  };
  DemoRun ra;
  if (!traced_until(pa, first_name, ra)) {
    if (cannot_be_traced(ra)) GTEST_SKIP() << "the demo cannot be traced here: " << ra.err;
    FAIL() << "the card run ended before it named an image: " << ra.status << ": " << ra.err;
  }
  // One image has its name (besides, where the folder has no anonymous
  // files, the others' hidden temporaries).
  const std::vector<std::string> names = listing(out);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string &n) { return !n.starts_with("."); }),
            1);
  const DemoProcess pb = start_demo(b, {"in.ppm", "-o", out});
  // Ample for the file run to finish, were it not held up.
  bool b_ended = false;
  int ws = 0;
  for (int i = 0; i < 100 && !b_ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    b_ended = waitpid(pb.pid, &ws, WNOHANG) == pb.pid;
  }
  EXPECT_FALSE(b_ended) << "the file run finished while the card run was naming its images";
  ptrace(PTRACE_DETACH, pa.pid, nullptr, 0);
  ra = wait_demo(pa);
  const DemoRun rb = b_ended ? demo_ended(pb, ws) : wait_demo(pb);
  EXPECT_EQ(ra.status, 0) << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.err;
  EXPECT_EQ(pair_in(out, runs), "file");
}

}  // namespace
}  // namespace pixkit::test
