// pixkit-demo interrupted: SIGINT, SIGTERM and SIGHUP while it writes its
// images leave neither temporary files nor the output folder it made, and
// end it by the same signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "demo/pnm_files.h"
#include "demo/run_demo.h"

namespace pixkit::test {
namespace {

// True when the demo `pid` has a file in `dir` open: it is writing its
// first image there (an anonymous file shows as "DIR/#INODE (deleted)",
// a named temporary by its hidden name), and no image has its name yet.
bool writing_first_image(pid_t pid, const fs::path &dir) {
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return false;
  for (const std::string &name : listing(dir))
    if (!name.starts_with(".")) return false;
  const std::string prefix = real.string() + "/";
  for (const auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(prefix)) return true;
  }
  return false;
}

// Starts the demo on in.ppm and stops it (SIGSTOP) while it writes its
// first image into `dir`. Returns false if the demo got past that first;
// it has then ended and been waited for.
bool stopped_while_writing(const Scratch &s, const std::string &dir, DemoProcess &p) {
  p = start_demo(s, {"in.ppm", "-o", dir});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int ws = 0;
    if (writing_first_image(p.pid, s.work() / dir)) {
      kill(p.pid, SIGSTOP);
      // Stopped for sure once waitpid reports it (or it ended first).
      if (waitpid(p.pid, &ws, WUNTRACED) != p.pid) std::abort();
      if (!WIFSTOPPED(ws)) return false;
      if (writing_first_image(p.pid, s.work() / dir)) return true;
      kill(p.pid, SIGCONT);
    }
    if (waitpid(p.pid, &ws, WNOHANG) == p.pid) return false;
    std::this_thread::yield();
  }
  kill(p.pid, SIGKILL);
  wait_demo(p);
  ADD_FAILURE() << "the demo never had a file open in its folder";
  return false;
}

// Also 40 levels deep: every folder the run made goes, whatever the depth.
TEST(DemoInterrupted, SignalWhileWritingLeavesNothingBehind) {
  // A frame large enough that writing it takes a while.
  constexpr int kH = 1536, kW = 2048;
  std::string deep = "out/new";
  for (int level = 2; level <= 40; ++level) deep.append("/").append(std::to_string(level));
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const std::string &dir : {std::string("out/new"), deep}) {
      SCOPED_TRACE(std::string(strsignal(sig)) + ", -o " + dir.substr(0, 12));
      Scratch s;
      write_bytes(s.work() / "in.ppm", "P6\n" + std::to_string(kW) + " " + std::to_string(kH) +
                                           "\n255\n" + std::string(3u * kH * kW, '\x40'));
      const fs::path out = s.work() / "out";
      fs::create_directory(out);
      DemoProcess p;
      bool caught = false;
      for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        fs::remove_all(out / "new");
        caught = stopped_while_writing(s, dir, p);
      }
      ASSERT_TRUE(caught) << "the demo always finished writing before it could be stopped";
      kill(p.pid, sig);
      kill(p.pid, SIGCONT);
      const DemoRun r = wait_demo(p);
      EXPECT_EQ(r.status, 128 + sig) << r.err;
      // The new folders were made by the demo and go; out was there and stays.
      EXPECT_EQ(listing(out), std::vector<std::string>{});
    }
  }
}

// Before it writes, an interrupted demo has nothing to remove: reading its
// input from a pipe that stays open, it has not even made its folder.
TEST(DemoInterrupted, SignalBeforeWritingFindsNothingCreated) {
  Scratch s;
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string header = "P6\n64 64\n255\n";
  ASSERT_EQ(write(in[1], header.data(), header.size()), static_cast<ssize_t>(header.size()));
  // The demo reads the pipe through /dev/fd of this process's child.
  const std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(in[0]);
  DemoProcess p = start_demo(s, {path, "-o", "out"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(p.pid, SIGTERM);
  const DemoRun r = wait_demo(p);
  close(in[0]);
  close(in[1]);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(listing(s.work()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pixkit::test
