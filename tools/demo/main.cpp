// pixkit-demo: runs the library's typical flow on one image (a PNM file or
// a built-in test card) and reports what each conversion did.
#include <cstdio>
#include <new>

#include "failure.h"
#include "options.h"
#include "run.h"

int main(int argc, char **argv) {
  using namespace pixkit::demo;
  Options opt;
  try {
    opt = parse_options(argc, argv);
  } catch (const Failure &f) {
    std::fprintf(stderr, "pixkit-demo: %s\n%s", f.what(), kUsage);
    return kExitUsage;
  }
  if (opt.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    return run(opt);
  } catch (const Failure &f) {
    std::fflush(stdout);
    std::fprintf(stderr, "pixkit-demo: %s\n", f.what());
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::fprintf(stderr, "pixkit-demo: out of memory\n");
  }
  return kExitFailure;
}
