// The command line: pixkit-demo [INPUT] [-o OUTDIR]
#ifndef PIXKIT_DEMO_OPTIONS_H
#define PIXKIT_DEMO_OPTIONS_H

#include <string>

namespace pixkit::demo {

struct Options {
  std::string input;                 // empty: the built-in test card
  std::string outdir = "pixkit-out";
  bool help = false;
};

extern const char kUsage[];

// Parses argv; throws a Failure (a usage error) for an unknown option, a
// missing OUTDIR or a second INPUT. "--" ends the options.
Options parse_options(int argc, char **argv);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_OPTIONS_H
