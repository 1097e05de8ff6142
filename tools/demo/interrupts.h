// What an interrupted run must not leave behind, and the signals that must
// not end a run without a message.
//
// The demo lists here every named temporary file and every output folder
// it makes; SIGINT, SIGTERM and SIGHUP remove them (files first, then the
// folders, newest first, each only if empty) and then end the process by
// the same signal. An image written to an anonymous file needs no entry:
// it vanishes with the process, SIGKILL included. The list is an intrusive
// chain of nodes, each complete before it is linked in, and every change
// to it happens while the three signals wait; so the handler walks it
// without allocating and calls nothing but unlink, rmdir and raise, which
// are safe in a signal handler. It holds any number of entries.
#ifndef PIXKIT_DEMO_INTERRUPTS_H
#define PIXKIT_DEMO_INTERRUPTS_H

#include <csignal>
#include <string>

namespace pixkit::demo {

// SIGPIPE and SIGXFSZ ignored, so that a closed pipe on standard output or
// a file-size limit makes a write fail (EPIPE, EFBIG) like any other write
// error, instead of ending the process without a word. Call first.
void treat_write_signals_as_errors();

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

struct ListedPath;  // an entry of the list

// Lists `path` for removal and returns its entry. Allocates (and so may
// throw std::bad_alloc), never from the handler. `fd`, if not -1, is open
// on the file and is closed before the file is removed: network and
// user-space filesystems only rename an open file that is removed (to
// ".nfs..." or ".fuse_hidden..."), which would keep its folder from going.
ListedPath *list_leftover(Leftover kind, const std::string &path, int fd = -1);

// Takes an entry off the list and frees it (the file was renamed or
// removed). nullptr is ignored.
void unlist_leftover(ListedPath *entry);

// After a failed run: removes the listed folders, newest first, each only
// if it is empty, and takes them off the list. Files are removed by their
// owners.
void remove_listed_folders();

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_INTERRUPTS_H
