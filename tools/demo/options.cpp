/*
 * Turns the command line into an Options value in one pass from left to right, and holds the usage
 * and help texts. Words that start with a dash are matched as options until "--"; the rest count
 * as INPUT. A helper fetches the folder name and may move the loop's index past it. The first
 * mistake throws a Failure, so the caller never gets a half-filled result. Names are not checked
 * against the file system here.
 */
#include "options.h"

#include <cstring>
#include <set>

#include "failure.h"

namespace pixkit::demo {

const char kUsage[] =
    "usage: pixkit-demo [INPUT] [-o OUTDIR]\n"
    "       pixkit-demo --help | --version\n";

const char kHelp[] =
    "usage: pixkit-demo [INPUT] [-o OUTDIR]\n"
    "       pixkit-demo --help | --version\n"
    "Runs pixkit's conversions and drawing on one image and reports what each did.\n"
    "\n"
    "  INPUT              PNM image: P3 or P6 (colour), P2 or P5 (grey), any maximum\n"
    "                     value 1 to 65535, scaled to 8 bits; - reads standard input;\n"
    "                     without INPUT the demo uses its built-in 640 x 480 test card\n"
    "                     (and also writes it, as test-card.ppm)\n"
    "  -o, --output=OUTDIR\n"
    "                     folder for roundtrip-420.ppm and luma-marked.pgm, created if\n"
    "                     needed (default: pixkit-out)\n"
    "  -h, --help         print this text\n"
    "      --version      print the version of pixkit the demo was built with\n"
    "Each option may be given once.\n"
    "\n"
    "Exit status:\n"
    "  0  done: report printed, images written\n"
    "  1  bad or unreadable input, an output folder or image that cannot be written,\n"
    "     a report that cannot be written, out of memory\n"
    "  2  usage error (unknown or repeated option, missing OUTDIR, two INPUTs)\n"
    "  3  the full-resolution round trip was not exact (a fault in the library)\n"
    "Ended by SIGINT, SIGTERM or SIGHUP, it cleans up and ends by that signal.\n";

namespace {

// The value of an option that takes one: "-oDIR", "--output=DIR", or the
// next argument. Empty values are refused.
std::string option_value(const char *a, std::size_t name_len, int argc, char **argv, int &i) {
  const char *v = a + name_len;
  // Only the long form drops the '=': "--output=x" gives "x", but "-o=x" gives "=x".
  if (*v == '=' && a[1] == '-') ++v;  // --output=DIR
  if (*v == '\0') {
    if (i + 1 >= argc) throw Failure(std::string("option ") + a + " needs a folder name");
    // Advances the caller's index, so the loop does not see the value again as an INPUT. A leading
    // dash is no bar: "-o -h" names the folder "-h".
    v = argv[++i];
  }
  if (*v == '\0') throw Failure(std::string("option ") + a + " needs a folder name");
  return v;
}

}  // namespace

Options parse_options(int argc, char **argv) {
  Options opt;
  bool have_input = false, options_done = false;
  std::set<std::string> seen;  // options given so far, by their long name
  const auto once = [&](const std::string &name, const char *as_given) {
    // insert reports false for a name already in the set, so "-h --help" counts as a repeat.
    if (!seen.insert(name).second)
      throw Failure(std::string("option ") + as_given + " given twice");
  };
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    // A lone "-" fails this test and becomes the INPUT, as does every word after "--".
    if (!options_done && a[0] == '-' && a[1] != '\0') {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
        once("--help", a);
        // Parsing goes on, so a later bad option still throws.
        opt.help = true;
      } else if (std::strcmp(a, "--version") == 0) {
        once("--version", a);
        opt.version = true;
      } else if (std::strncmp(a, "-o", 2) == 0) {
        once("--output", "-o");
        opt.outdir = option_value(a, 2, argc, argv, i);
      } else if (std::strcmp(a, "--output") == 0 || std::strncmp(a, "--output=", 9) == 0) {
        once("--output", "--output");
        opt.outdir = option_value(a, 8, argc, argv, i);
      } else {
        throw Failure(std::string("unknown option ") + a);
      }
      continue;
    }
    if (have_input) throw Failure(std::string("more than one INPUT: ") + opt.input + ", " + a);
    opt.input = a;
    have_input = true;
  }
  // An empty input stands for the test card, so an explicit "" must be refused.
  if (have_input && opt.input.empty()) throw Failure("INPUT is an empty file name");
  return opt;
}

}  // namespace pixkit::demo
