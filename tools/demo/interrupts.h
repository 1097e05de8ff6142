// What an interrupted run must not leave behind. The demo lists here every
// temporary file it creates and every output folder it makes; SIGINT,
// SIGTERM and SIGHUP remove them (files first, then the folders, newest
// first, each only if empty) and then end the process by the same signal.
// The list is a fixed table of plain byte arrays, so the handler does
// nothing but unlink, rmdir and raise, which are safe in a signal handler.
#ifndef PIXKIT_DEMO_INTERRUPTS_H
#define PIXKIT_DEMO_INTERRUPTS_H

#include <csignal>
#include <string>

namespace pixkit::demo {

// Installs the handlers; call once, before anything is created.
void remove_leftovers_on_signals();

// While one of these lives, the three signals wait: creating a file or
// folder and listing it, or renaming a listed file, then happen together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t old_;
};

enum class Leftover { kFile, kFolder };

// Lists `path` for removal and returns its slot, or -1 when the table is
// full or the path too long (it is then left to the normal cleanup alone).
int list_leftover(Leftover kind, const std::string &path);

// Takes a slot off the list (the file was renamed or removed, or the run
// succeeded and the folder stays). -1 is ignored.
void unlist_leftover(int slot);

// After a failed run: removes the listed folders, newest first, each only
// if it is empty, and clears the list. Files are removed by their owners.
void remove_listed_folders();

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_INTERRUPTS_H
