// The one way the demo reports a problem: a Failure carries the complete
// message for stderr; main prints it and exits with a non-zero status.
#ifndef PIXKIT_DEMO_FAILURE_H
#define PIXKIT_DEMO_FAILURE_H

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pixkit::demo {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "NAME: problem", the form of every message about a file or folder.
inline Failure failure_about(const std::string &name, const std::string &problem) {
  return Failure(name + ": " + problem);
}

inline std::string errno_text(int err) { return std::strerror(err); }

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_FAILURE_H
