#include "options.h"

#include <cstring>

#include "failure.h"

namespace pixkit::demo {

const char kUsage[] =
    "usage: pixkit-demo [INPUT] [-o OUTDIR]\n"
    "  INPUT      PNM image: P3 or P6 (colour), P2 or P5 (grey), maximum value 255;\n"
    "             - reads standard input; without INPUT the demo uses its built-in\n"
    "             640 x 480 test card (and also writes it, as test-card.ppm)\n"
    "  -o OUTDIR  folder for roundtrip-420.ppm and luma-marked.pgm (default: pixkit-out)\n";

Options parse_options(int argc, char **argv) {
  Options opt;
  bool have_input = false, options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!options_done && a[0] == '-' && a[1] != '\0') {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
        opt.help = true;
      } else if (std::strcmp(a, "-o") == 0) {
        if (i + 1 >= argc) throw Failure("option -o needs a folder name");
        opt.outdir = argv[++i];
        if (opt.outdir.empty()) throw Failure("option -o needs a folder name");
      } else {
        throw Failure(std::string("unknown option ") + a);
      }
      continue;
    }
    if (have_input) throw Failure(std::string("more than one INPUT: ") + opt.input + ", " + a);
    opt.input = a;
    have_input = true;
  }
  if (have_input && opt.input.empty()) throw Failure("INPUT is an empty file name");
  return opt;
}

}  // namespace pixkit::demo
