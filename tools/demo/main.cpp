// pixkit-demo: runs the library's typical flow on one image (a PNM file or
// a built-in test card) and reports what each conversion did.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "failure.h"
#include "interrupts.h"
#include "options.h"
#include "run.h"

namespace {

// A closed standard stream would let the next file opened take its number:
// the report would then land in an image, or an image be read as input.
// Standard output must be open (the report is the point); a closed standard
// input or error is filled with /dev/null.
bool standard_streams_usable() {
  for (int fd : {0, 2})
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null != fd && null >= 0) close(null);
    }
  return !(fcntl(1, F_GETFD) == -1 && errno == EBADF);
}

}  // namespace

int main(int argc, char **argv) {
  using namespace pixkit::demo;
  treat_write_signals_as_errors();
  if (!standard_streams_usable()) {
    std::fprintf(stderr, "pixkit-demo: cannot write to standard output: it is closed\n");
    return kExitFailure;
  }
  Options opt;
  try {
    opt = parse_options(argc, argv);
  } catch (const Failure &f) {
    std::fprintf(stderr, "pixkit-demo: %s\n%s", f.what(), kUsage);
    return kExitUsage;
  }
  if (opt.help) {
    errno = 0;
    if (std::fputs(kUsage, stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "pixkit-demo: cannot write the help text to standard output: %s\n",
                   errno_text(errno).c_str());
      return kExitFailure;
    }
    return 0;
  }
  remove_leftovers_on_signals();
  try {
    return run(opt);
  } catch (const Failure &f) {
    remove_listed_folders();
    std::fflush(stdout);
    std::fprintf(stderr, "pixkit-demo: %s\n", f.what());
  } catch (const std::bad_alloc &) {
    remove_listed_folders();
    std::fflush(stdout);
    std::fprintf(stderr, "pixkit-demo: out of memory\n");
  }
  return kExitFailure;
}
