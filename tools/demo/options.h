// The command line: pixkit-demo [INPUT] [-o OUTDIR], or --help, or --version
#ifndef PIXKIT_DEMO_OPTIONS_H
#define PIXKIT_DEMO_OPTIONS_H

#include <string>

namespace pixkit::demo {

struct Options {
  std::string input;  // empty: the built-in test card
  std::string outdir = "pixkit-out";
  bool help = false;
  bool version = false;
};

// The synopsis, printed after a usage error.
extern const char kUsage[];
// --help: the synopsis, every option and the exit statuses.
extern const char kHelp[];

// Parses argv; throws a Failure (a usage error) for an unknown option, an
// option given twice, a missing or empty OUTDIR or a second INPUT. The
// folder comes as "-o DIR", "-oDIR", "--output DIR" or "--output=DIR".
// "--" ends the options.
Options parse_options(int argc, char **argv);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_OPTIONS_H
