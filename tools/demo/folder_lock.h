// Keeps demos that write into one folder at once from mixing their images:
// each gives its images their names while it holds the folder's lock.
#ifndef PIXKIT_DEMO_FOLDER_LOCK_H
#define PIXKIT_DEMO_FOLDER_LOCK_H

#include <string>

namespace pixkit::demo {

// An exclusive lock (flock) on the folder `dir` for as long as the object
// lives; the constructor waits while another process holds it. The lock
// goes with the process whatever ends it, SIGKILL included. Where the
// folder cannot be locked (one that may be written in but not read, or on
// a network filesystem without flock) the object holds nothing and the
// run goes on without it.
class FolderLock {
 public:
  explicit FolderLock(const std::string &dir);
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

 private:
  int fd_ = -1;
};

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_FOLDER_LOCK_H
