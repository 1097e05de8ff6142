// Runs the built pixkit-demo binary in a scratch folder and captures what
// it prints and how it exits.
#ifndef PIXKIT_TESTS_DEMO_RUN_DEMO_H
#define PIXKIT_TESTS_DEMO_RUN_DEMO_H

#include <fcntl.h>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The demo is built with the same sanitizers as this test. GCC announces
// AddressSanitizer with __SANITIZE_ADDRESS__ (ThreadSanitizer with
// __SANITIZE_THREAD__), clang with __has_feature. Both reserve far more
// address space than a memory limit allows, so their own allocation cap
// stands in for RLIMIT_AS.
#if defined(__SANITIZE_ADDRESS__)
#define PIXKIT_TEST_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif defined(__SANITIZE_THREAD__)
#define PIXKIT_TEST_SANITIZER_OPTIONS "TSAN_OPTIONS"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PIXKIT_TEST_SANITIZER_OPTIONS "ASAN_OPTIONS"
#elif __has_feature(thread_sanitizer)
#define PIXKIT_TEST_SANITIZER_OPTIONS "TSAN_OPTIONS"
#endif
#endif

#ifndef PIXKIT_DEMO_PATH
#error "PIXKIT_DEMO_PATH must name the pixkit-demo binary"
#endif

namespace pixkit::test {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards: `work` is where the demo
// runs, the captured output sits beside it.
class Scratch {
 public:
  Scratch() {
    std::string templ = (fs::temp_directory_path() / "pixkit-demo-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    root_ = templ;
    fs::create_directory(work());
  }
  ~Scratch() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so removal works.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  fs::path root() const { return root_; }
  fs::path work() const { return root_ / "work"; }

 private:
  fs::path root_;
};

struct DemoRun {
  int status = -1;  // exit status, or 128 + signal number when killed
  std::string out, err;
};

inline std::string read_text(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

struct RunLimits {
  // Caps the size of every file the demo writes (RLIMIT_FSIZE). SIGXFSZ
  // is left at its default, which ends the process: the demo itself must
  // ignore it for a write past the limit to fail with EFBIG.
  long file_size = 0;
  // Caps what the demo may allocate, so that an attempt to allocate for a
  // huge image fails fast instead of exhausting the machine: an address
  // space limit, or under AddressSanitizer (which reserves a huge address
  // space of its own) its largest allowed allocation.
  long memory_mb = 0;
  // Fed to the demo's standard input through a pipe (a stream of unknown
  // length); otherwise standard input is /dev/null.
  std::string stdin_bytes{};
  // For tests of permissions, which do not bind root: when the test runs
  // as root, run_demo hands the scratch folder to the unprivileged user
  // nobody and runs the demo as that user. Other users run it as themselves.
  bool unprivileged = false;
  // Standard output: captured (""), this file instead (say /dev/full),
  // closed ("-"), or a pipe whose reading end is already closed ("|").
  std::string stdout_to{};
  // Standard output on this descriptor instead (say a pipe's writing end,
  // opened with O_CLOEXEC so that the demo holds no copy of the reading
  // end); the caller closes its own copy once the demo has started.
  int stdout_fd = -1;
  // The demo stops at its start for this process to trace it with
  // ptrace (as the commit test and the closed-pipe test do).
  bool traced = false;
};

// nobody and nogroup.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// True when the demo will run as the unprivileged user: permissions then
// bind it even though they do not bind this test.
inline bool demo_runs_unprivileged(const RunLimits &limits) {
  return limits.unprivileged && geteuid() == 0;
}

// Gives what this test owns in `root` (`root` included) to nobody, modes
// unchanged; what the test gave to another owner stays theirs.
inline void give_to_nobody(const fs::path &root) {
  const auto give = [](const fs::path &p) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) std::abort();
    if (st.st_uid == geteuid() && lchown(p.c_str(), kNobody, kNoGroup) != 0) std::abort();
  };
  give(root);
  for (const auto &e : fs::recursive_directory_iterator(root)) give(e.path());
}

// In the child: a one-line reason on stderr (already the capture file),
// then the exit status the test sees.
[[noreturn]] inline void child_fails(const char *why) {
  const std::string line = std::string("run_demo: ") + why + "\n";
  if (write(2, line.data(), line.size()) < 0) {
  }
  _exit(126);
}

// A demo started by start_demo, to be finished with wait_demo.
struct DemoProcess {
  pid_t pid = -1;
  fs::path out, err;
};

// Starts pixkit-demo with `args` in scratch.work().
inline DemoProcess start_demo(const Scratch &scratch, const std::vector<std::string> &args,
                              const RunLimits &limits = {}) {
  const fs::path out = scratch.root() / "stdout.txt", err = scratch.root() / "stderr.txt";
  const bool drop = demo_runs_unprivileged(limits);
  // The unprivileged user may not reach the build tree (a clone in a 0700
  // folder, say), so it runs copies of the demo and the library from the
  // scratch folder.
  const fs::path bin = scratch.root() / "bin";
  std::string exe = PIXKIT_DEMO_PATH;
  if (drop) {
    fs::create_directories(bin);
    fs::copy_file(PIXKIT_DEMO_PATH, bin / "pixkit-demo", fs::copy_options::overwrite_existing);
    fs::copy_file(PIXKIT_LIBRARY_PATH, bin / PIXKIT_LIBRARY_SONAME,
                  fs::copy_options::overwrite_existing);
    exe = (bin / "pixkit-demo").string();
    give_to_nobody(scratch.root());
  }
  int in[2];
  if (pipe(in) != 0) std::abort();
  const pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    std::vector<char *> argv;
#if defined(PIXKIT_DEMO_EMULATOR)
    // The emulator's words (no word holds a space), then the demo.
    static std::string emulator = PIXKIT_DEMO_EMULATOR;
    for (char *w = std::strtok(emulator.data(), " "); w; w = std::strtok(nullptr, " "))
      argv.push_back(w);
    argv.push_back(exe.data());
#else
    argv.push_back(const_cast<char *>(PIXKIT_DEMO_PATH));
#endif
    if (drop) setenv("LD_LIBRARY_PATH", bin.c_str(), 1);
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string to = limits.stdout_to == "-" ? "/dev/null" : limits.stdout_to;
    int fo = -1;
    if (limits.stdout_fd >= 0) {
      fo = limits.stdout_fd;
    } else if (to == "|") {
      int p[2];
      if (pipe(p) == 0) {
        close(p[0]);
        fo = p[1];
      }
    } else {
      fo = to.empty() ? open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                      : open(to.c_str(), O_WRONLY);
    }
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fi = limits.stdin_bytes.empty() ? open("/dev/null", O_RDONLY) : in[0];
    if (fo < 0 || fe < 0 || fi < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0 || dup2(fi, 0) < 0)
      _exit(126);
    close(in[1]);
    if (limits.stdout_to == "-") close(1);
    // Groups first: once the user id is dropped they can no longer change.
    if (drop && (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0))
      child_fails("cannot become the user nobody");
    if (chdir(scratch.work().c_str()) != 0) child_fails("cannot enter the scratch folder");
    // The demo must cope with what a shell may hand it: these two at their
    // default actions (ending the process), whatever this test inherited.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    if (limits.file_size > 0) {
      const rlimit lim{static_cast<rlim_t>(limits.file_size),
                       static_cast<rlim_t>(limits.file_size)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    if (limits.memory_mb > 0) {
#if defined(PIXKIT_TEST_SANITIZER_OPTIONS)
      const std::string opts = "max_allocation_size_mb=" + std::to_string(limits.memory_mb);
      setenv(PIXKIT_TEST_SANITIZER_OPTIONS, opts.c_str(), 1);
#else
      const rlim_t bytes = static_cast<rlim_t>(limits.memory_mb) << 20;
      const rlimit lim{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
#endif
    }
    if (limits.traced) {
#if defined(PIXKIT_TEST_SANITIZER_OPTIONS)
      // LeakSanitizer cannot work in a traced process.
      const char *had = std::getenv(PIXKIT_TEST_SANITIZER_OPTIONS);
      const std::string opts =
          std::string(had ? had : "") + (had && *had ? ":" : "") + "detect_leaks=0";
      setenv(PIXKIT_TEST_SANITIZER_OPTIONS, opts.c_str(), 1);
#endif
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) child_fails("cannot be traced");
    }
#if defined(PIXKIT_DEMO_EMULATOR)
    execvp(argv[0], argv.data());
#else
    execv(exe.c_str(), argv.data());
#endif
    child_fails("cannot run the demo");
  }
  close(in[0]);
  // Small inputs only: they fit in the pipe's buffer, so writing cannot
  // block on a demo that stops reading.
  if (!limits.stdin_bytes.empty() &&
      write(in[1], limits.stdin_bytes.data(), limits.stdin_bytes.size()) !=
          static_cast<ssize_t>(limits.stdin_bytes.size()))
    std::abort();
  close(in[1]);
  return {pid, out, err};
}

// The run of `p`, which ended with wait status `ws`.
inline DemoRun demo_ended(const DemoProcess &p, int ws) {
  DemoRun r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = read_text(p.out);
  r.err = read_text(p.err);
  return r;
}

inline DemoRun wait_demo(const DemoProcess &p) {
  int ws = 0;
  if (waitpid(p.pid, &ws, 0) != p.pid) std::abort();
  return demo_ended(p, ws);
}

// Runs pixkit-demo with `args` in scratch.work() to its end.
inline DemoRun run_demo(const Scratch &scratch, const std::vector<std::string> &args,
                        const RunLimits &limits = {}) {
  return wait_demo(start_demo(scratch, args, limits));
}

// Names of everything in `dir` (hidden files included), sorted; empty if
// `dir` does not exist.
inline std::vector<std::string> listing(const fs::path &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_DEMO_RUN_DEMO_H
