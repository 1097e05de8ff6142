/*
 * Ties the lock to an open descriptor: after construction, fd_ is -1 unless the lock is held.
 */
#include "folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pixkit::demo {

FolderLock::FolderLock(const std::string &dir) {
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int rc;
  // A handled signal can interrupt the wait.
  do rc = flock(fd_, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd_);
    // Keeps the destructor from closing this number again.
    fd_ = -1;
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // which releases the lock
}

}  // namespace pixkit::demo
