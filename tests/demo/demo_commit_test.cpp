// pixkit-demo ended at any moment: by SIGINT, SIGTERM or SIGHUP, which it
// handles, or by SIGKILL, which nothing can handle. Every image name then
// holds its earlier image (or stays free) or the complete new one, and the
// input is untouched. After a handled signal the images are the earlier
// set or the new set, never a mixture, and nothing else is left. SIGKILL
// can only leave a complete new image under a hidden name, in the moment
// between its link and the rename over an earlier image (where the folder
// has no anonymous files: a partial hidden temporary).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"
#include "demo/trace_demo.h"

namespace pixkit::test {
namespace {

using Images = std::map<std::string, std::string>;  // final name -> bytes

const char *const kCaught[] = {"SIGINT", "SIGTERM", "SIGHUP"};
constexpr int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether `dir`'s filesystem has anonymous files, as the demo would use.
bool has_anonymous_files(const fs::path &dir) {
#if defined(O_TMPFILE)
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  (void)dir;
  return false;
#endif
}

// An input image of 320 x 240 with some structure, so that the 4:2:0
// round trip changes it.
std::string input_ppm() {
  constexpr int kH = 240, kW = 320;
  std::string s = "P6\n320 240\n255\n";
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      s += {static_cast<char>(x * 7 + y), static_cast<char>(y * 3), static_cast<char>(x ^ y)};
  return s;
}

// What a run of `args` (with in.ppm holding `input`, if not empty) puts
// into folder `outdir` when nothing stops it.
Images complete_run(const std::vector<std::string> &args, const std::string &outdir,
                    const std::string &input) {
  Scratch s;
  if (!input.empty()) write_bytes(s.work() / "in.ppm", input);
  const DemoRun r = run_demo(s, args);
  EXPECT_EQ(r.status, 0) << r.err;
  Images m;
  for (const std::string &n : listing(s.work() / outdir)) m[n] = read_text(s.work() / outdir / n);
  return m;
}

// Earlier images under every final name: small files no run writes.
Images earlier_images(const Images &fresh) {
  Images m;
  for (const auto &[name, bytes] : fresh) m[name] = "earlier " + name;
  return m;
}

// Writes `images` into `dir`, made as needed (not when there are none).
void put(const fs::path &dir, const Images &images) {
  if (!images.empty()) fs::create_directories(dir);
  for (const auto &[name, bytes] : images) write_bytes(dir / name, bytes);
}

// What an ended run left in its output folder.
struct Found {
  int fresh = 0;                    // final names holding the complete new image
  int earlier = 0;                  // final names holding their earlier image, or still free
  int hidden_complete = 0;          // ".NAME.*.tmp" holding the complete new image of NAME
  int hidden_partial = 0;           // ".NAME.*.tmp" holding the start of it
  std::vector<std::string> faults;  // anything else
};

Found inspect(const fs::path &dir, const Images &earlier, const Images &fresh) {
  Found f;
  for (const auto &[name, bytes] : fresh) {
    const fs::path p = dir / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) {
      if (earlier.count(name))
        f.faults.push_back(name + ": the earlier image is gone");
      else
        ++f.earlier;
      continue;
    }
    const std::string got = read_text(p);
    if (got == bytes)
      ++f.fresh;
    else if (earlier.count(name) && got == earlier.at(name))
      ++f.earlier;
    else
      f.faults.push_back(name + ": neither the earlier nor the new image (" +
                         std::to_string(got.size()) + " bytes)");
  }
  for (const std::string &n : listing(dir)) {
    if (fresh.count(n)) continue;
    bool known = false;
    for (const auto &[name, bytes] : fresh) {
      if (!n.starts_with("." + name + ".") || !n.ends_with(".tmp")) continue;
      const std::string got = read_text(dir / n);
      if (got == bytes) {
        ++f.hidden_complete;
        known = true;
      } else if (bytes.starts_with(got)) {
        ++f.hidden_partial;
        known = true;
      }
    }
    if (!known) f.faults.push_back(n + ": should not be there");
  }
  return f;
}

std::string faults_text(const Found &f) {
  std::string s;
  for (const std::string &x : f.faults) s += "\n  " + x;
  return s;
}

// ---------------------------------------------------------------------------
// A signal at each step of the commit, found by tracing the demo's system
// calls: the links that name the finished images and the renames over the
// earlier ones.

struct Traced {
  bool traced = false;  // false: ptrace is not available here
  int commit_calls = 0;
  DemoRun run;
};

// Runs the demo under ptrace and sends it `sig` when its `nth` commit call
// (from 1; 0: never) is about to run, or has just run when `after`.
Traced signalled_at_commit_call(const Scratch &s, const std::vector<std::string> &args, int nth,
                                bool after, int sig) {
  Traced t;
  const DemoProcess p = start_demo(s, args, {.traced = true});
  const auto each_call = [&](const SyscallStop &c) {
    if (!names_a_file(c.nr)) return false;
    if (!c.exit && ++t.commit_calls == nth && !after) kill(p.pid, sig);
    if (c.exit && t.commit_calls == nth && after) kill(p.pid, sig);
    return false;  // on to the end of the run
  };
  traced_until(p, each_call, t.run);
  t.traced = !cannot_be_traced(t.run);
  return t;
}

TEST(DemoCommit, SignalAtEachStepLeavesEarlierOrNewImagesOnly) {
  const Images fresh = complete_run({"-o", "out"}, "out", "");
  ASSERT_EQ(fresh.size(), 3u);
  for (const bool with_earlier : {true, false}) {
    SCOPED_TRACE(with_earlier ? "earlier images" : "no earlier images");
    const Images earlier = with_earlier ? earlier_images(fresh) : Images{};
    int steps = 0;
    bool anonymous = false;
    {
      Scratch s;
      put(s.work() / "out", earlier);
      anonymous = has_anonymous_files(s.work() / "out");
      const Traced t = signalled_at_commit_call(s, {"-o", "out"}, 0, false, 0);
      if (!t.traced) GTEST_SKIP() << "the demo cannot be traced here: " << t.run.err;
      ASSERT_EQ(t.run.status, 0) << t.run.err;
      steps = t.commit_calls;
    }
    // A link per image, and a rename for each that replaces an earlier one
    // (a named temporary only needs the rename).
    if (anonymous) {
      EXPECT_EQ(steps, with_earlier ? 6 : 3);
    }
    ASSERT_GE(steps, 3);
    for (int nth = 1; nth <= steps; ++nth)
      for (const bool after : {false, true}) {
        const int caught = kCaughtSignals[(2 * nth + after) % 3];
        for (const int sig : {caught, SIGKILL}) {
          SCOPED_TRACE(std::string(sig == SIGKILL ? "SIGKILL" : kCaught[(2 * nth + after) % 3]) +
                       (after ? " after" : " before") + " step " + std::to_string(nth));
          Scratch s;
          put(s.work() / "out", earlier);
          const Traced t = signalled_at_commit_call(s, {"-o", "out"}, nth, after, sig);
          EXPECT_EQ(t.run.status, 128 + sig) << t.run.err;
          const Found f = inspect(s.work() / "out", earlier, fresh);
          EXPECT_TRUE(f.faults.empty()) << faults_text(f);
          if (sig != SIGKILL) {
            // The signal waits until every image has its name; then the run
            // ends by it, with nothing else left.
            EXPECT_EQ(f.fresh, 3);
            EXPECT_EQ(f.hidden_complete + f.hidden_partial, 0);
          } else {
            EXPECT_EQ(f.hidden_partial, 0);
            // Images with free names are linked straight to them.
            if (!with_earlier && anonymous) {
              EXPECT_EQ(f.hidden_complete, 0);
            }
          }
        }
      }
  }
}

// ---------------------------------------------------------------------------
// Signals at random moments of whole runs. PIXKIT_DEMO_TRIALS sets the
// number of trials, PIXKIT_DEMO_TRIAL_SEED the seed (printed, to repeat a
// run).

long from_env(const char *name, long otherwise) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : otherwise;
}

struct Tally {
  int trials = 0, finished = 0;
  int caught_earlier = 0, caught_new = 0;                    // handled signals: which set stayed
  int killed_earlier = 0, killed_new = 0, killed_mixed = 0;  // SIGKILL
  int hidden_complete = 0, hidden_partial = 0, folders_left = 0;
};

TEST(DemoAtAnyMoment, RandomSignalsLeaveEarlierOrNewImagesOnly) {
  const int trials = static_cast<int>(from_env("PIXKIT_DEMO_TRIALS", 40));
  const unsigned seed =
      static_cast<unsigned>(from_env("PIXKIT_DEMO_TRIAL_SEED", std::random_device{}()));
  std::mt19937 rng(seed);
  const std::string input = input_ppm();
  const std::string outdir = "out/a/b";  // "a" and "b" new when no earlier images
  struct Kind {
    std::vector<std::string> args;
    Images fresh;
  };
  const Kind kinds[] = {
      {{"-o", outdir}, complete_run({"-o", outdir}, outdir, "")},
      {{"in.ppm", "-o", outdir}, complete_run({"in.ppm", "-o", outdir}, outdir, input)}};
  ASSERT_EQ(kinds[0].fresh.size(), 3u);
  ASSERT_EQ(kinds[1].fresh.size(), 2u);

  // Signals fall over the whole of a run: up to the length of a typical
  // complete run (the median of five) of the slower kind, as this test
  // sees it, from the fork to the end of the wait.
  double typical = 0;
  for (const Kind &k : kinds) {
    std::vector<double> took;
    for (int i = 0; i < 5; ++i) {
      Scratch s;
      write_bytes(s.work() / "in.ppm", input);
      const auto start = std::chrono::steady_clock::now();
      ASSERT_EQ(run_demo(s, k.args).status, 0);
      took.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(took.begin(), took.end());
    typical = std::max(typical, took[2]);
  }
  std::uniform_real_distribution<double> moment(0, typical);

  bool anonymous = false;
  Tally n;
  for (int trial = 0; trial < trials; ++trial) {
    const Kind &k = kinds[rng() % 2];
    const bool with_earlier = rng() % 2;
    const int sig = rng() % 2 ? SIGKILL : kCaughtSignals[rng() % 3];
    const double at = moment(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + " of seed " + std::to_string(seed) + ": " +
                 (k.args.size() == 3 ? "in.ppm" : "card") + (with_earlier ? ", earlier" : "") +
                 ", " + strsignal(sig) + " at " + std::to_string(at * 1e3) + " ms");
    Scratch s;
    write_bytes(s.work() / "in.ppm", input);
    fs::create_directory(s.work() / "out");
    anonymous = has_anonymous_files(s.work() / "out");
    const Images earlier = with_earlier ? earlier_images(k.fresh) : Images{};
    put(s.work() / outdir, earlier);
    const DemoProcess p = start_demo(s, k.args);
    std::this_thread::sleep_for(std::chrono::duration<double>(at));
    kill(p.pid, sig);
    const DemoRun r = wait_demo(p);

    ++n.trials;
    const int all = static_cast<int>(k.fresh.size());
    ASSERT_TRUE(r.status == 0 || r.status == 128 + sig) << r.status << ": " << r.err;
    EXPECT_EQ(read_text(s.work() / "in.ppm"), input);
    const Found f = inspect(s.work() / outdir, earlier, k.fresh);
    EXPECT_TRUE(f.faults.empty()) << faults_text(f);
    n.hidden_complete += f.hidden_complete;
    n.hidden_partial += f.hidden_partial;
    // Besides the images, only the folders on the way to them.
    const auto out_names = listing(s.work() / "out");
    EXPECT_TRUE(out_names.empty() || out_names == std::vector<std::string>{"a"});
    const auto a_names = listing(s.work() / "out/a");
    EXPECT_TRUE(a_names.empty() || a_names == std::vector<std::string>{"b"});
    if (r.status == 0) {
      ++n.finished;
      EXPECT_EQ(f.fresh, all);
      EXPECT_EQ(f.hidden_complete + f.hidden_partial, 0);
    } else if (sig != SIGKILL) {
      // A handled signal leaves one set, whole, and nothing else: the
      // folders it made go unless the new images are in them.
      EXPECT_TRUE(f.fresh == 0 || f.fresh == all) << f.fresh << " new images";
      EXPECT_EQ(f.hidden_complete + f.hidden_partial, 0);
      if (f.fresh == 0 && !with_earlier) {
        EXPECT_TRUE(out_names.empty());
      }
      ++(f.fresh == 0 ? n.caught_earlier : n.caught_new);
    } else {
      if (anonymous) {
        EXPECT_EQ(f.hidden_partial, 0);
      }
      ++(f.fresh == 0 ? n.killed_earlier : f.fresh == all ? n.killed_new : n.killed_mixed);
      if (f.fresh == 0 && !with_earlier && !out_names.empty()) ++n.folders_left;
    }
    if (HasFatalFailure()) return;
  }
  std::printf(
      "%d trials (seed %u, %s, signals within %.1f ms): %d finished first; handled signal: %d "
      "earlier set kept, %d new set in place; SIGKILL: %d earlier kept, %d new in place, %d "
      "mixed; hidden complete new images %d, hidden partial %d; new empty folders left by "
      "SIGKILL %d\n",
      n.trials, seed, anonymous ? "anonymous files" : "named temporaries", 1e3 * typical,
      n.finished, n.caught_earlier, n.caught_new, n.killed_earlier, n.killed_new, n.killed_mixed,
      n.hidden_complete, n.hidden_partial, n.folders_left);
}

}  // namespace
}  // namespace pixkit::test
