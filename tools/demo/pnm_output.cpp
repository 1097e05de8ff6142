#include "pnm_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"
#include "interrupts.h"
#include "pixkit.h"

namespace pixkit::demo {
namespace fs = std::filesystem;

namespace {

// Why `level`, which mkdir found taken (EEXIST), is no folder to write in
// (`it` when it is the output folder itself); empty if it is a folder (made
// meanwhile by another run, say). A symbolic link that leads nowhere is
// named with where it leads.
std::string not_a_folder(const fs::path &level, bool it) {
  std::error_code ec;
  if (fs::is_directory(level, ec)) return "";
  const std::string what = it ? std::string("it") : level.string();
  if (!fs::is_symlink(level, ec)) return what + " exists and is not a folder";
  const std::string link = what + " is a symbolic link to " + fs::read_symlink(level, ec).string();
  if (fs::exists(fs::status(level, ec))) return link + ", which is not a folder";
  if (ec == std::errc::no_such_file_or_directory) return link + ", which does not exist";
  return link + ", which cannot be followed: " + ec.message();
}

}  // namespace

void prepare_output_dir(const std::string &dir) {
  std::error_code ec;
  const fs::file_status st = fs::status(dir, ec);
  if (fs::exists(st)) {
    if (!fs::is_directory(st))
      throw failure_about(dir, "cannot use as the output folder: it exists and is not a folder");
  } else {
    // The missing levels, outermost first; each is listed as it is made, so
    // a failed or interrupted run can take them away again.
    std::vector<fs::path> missing;
    fs::path p = fs::path(dir).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();  // a trailing slash
    for (; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) missing.push_back(p);
    std::reverse(missing.begin(), missing.end());
    for (const fs::path &level : missing) {
      SignalsHeld held;
      if (mkdir(level.c_str(), 0777) != 0) {
        const int err = errno;
        if (err != EEXIST)
          throw failure_about(dir, "cannot create the output folder: " + errno_text(err));
        const std::string why = not_a_folder(level, level == missing.back());
        if (why.empty()) continue;
        throw failure_about(dir, "cannot create the output folder: " + why);
      }
      list_leftover(Leftover::kFolder, level.string());
    }
  }
  // Found now rather than after the conversions of a large image.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw failure_about(dir, "cannot write in the output folder: " + errno_text(errno));
}

void refuse_to_replace_input(const std::string &input, const std::string &target) {
  struct stat in, out;
  if (stat(input.c_str(), &in) != 0 || stat(target.c_str(), &out) != 0) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    throw failure_about(target,
                        "is the input file; refusing to write over it (choose another "
                        "output folder with -o)");
}

namespace {

// The folder a file of `path` lies in, "." for a bare name.
std::string folder_of(const std::string &path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

// A hidden name beside `final_path` for a file of this process:
// ".NAME.PID-N.tmp".
std::string hidden_name(const std::string &final_path, int n) {
  const fs::path p(final_path);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld-%d.tmp", static_cast<long>(getpid()), n);
  std::string name(1, '.');
  name.append(p.filename().string()).append(suffix);
  return (fs::path(folder_of(final_path)) / name).string();
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the anonymous file open as `fd` the name `target` (which must be
// free). Through /proc/self/fd, which any user may link from; should /proc
// have gone since the file was made, by the descriptor itself, which needs
// privileges. Returns 0 or an errno.
int link_anonymous(int fd, const std::string &target) {
  if (linkat(AT_FDCWD, proc_fd_path(fd).c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  int err = errno;
#if defined(AT_EMPTY_PATH)
  if (err == ENOENT && linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (err == ENOENT) err = errno;
#endif
  return err;
}

// An anonymous file in `dir`, or -1 with errno set. EOPNOTSUPP (and from
// kernels without O_TMPFILE, EISDIR) mean the filesystem has none.
int open_anonymous(const std::string &dir) {
#if defined(O_TMPFILE)
  // Mode 0666 lets the umask decide the permissions, as for any file the
  // user creates.
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // Linking it needs /proc/self/fd; without /proc a named file is surer.
  struct stat st;
  if (lstat(proc_fd_path(fd).c_str(), &st) != 0) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
#else
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool no_anonymous_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

PendingFile::PendingFile(std::string final_path) : final_(std::move(final_path)) { check_target(); }

PendingFile::~PendingFile() {
  if (fp_) std::fclose(fp_);
  remove_temporary();
}

void PendingFile::remove_temporary() noexcept {
  SignalsHeld held;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  unlist_leftover(listed_);
  listed_ = nullptr;
}

void PendingFile::create_temporary() {
  const std::string dir = folder_of(final_);
  int fd = open_anonymous(dir);
  if (fd >= 0) {
    anonymous_ = true;
  } else if (no_anonymous_files(errno)) {
    // A named temporary: O_EXCL, a fresh file of our own, never an existing
    // one. Signals wait until it is listed for removal.
    SignalsHeld held;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      temp_ = hidden_name(final_, attempt);
      fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) {
      try {
        listed_ = list_leftover(Leftover::kFile, temp_, fd);
      } catch (...) {
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
        throw;
      }
    }
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    throw failure_about(dir, "cannot write in the output folder: " + errno_text(err));
  }
  fp_ = fdopen(fd, "wb");
  if (!fp_) {
    const int err = errno;
    close(fd);
    fail("cannot write", err);
  }
}

void PendingFile::fail(const std::string &what, int err) { fail(what + ": " + errno_text(err)); }

void PendingFile::fail(const std::string &problem) {
  if (fp_) std::fclose(fp_);
  fp_ = nullptr;
  remove_temporary();
  written_ = false;
  throw failure_about(final_, problem);
}

void PendingFile::check_target() {
  struct stat st;
  if (lstat(final_.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    fail("cannot look at the file to replace", errno);
  }
  if (S_ISDIR(st.st_mode)) fail("cannot write the image: a folder has this name");
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    fail("cannot write the image: something other than a file has this name");
}

void PendingFile::write(int type, int height, int width, const std::string &comment,
                        const unsigned char *raster, std::size_t bytes) {
  create_temporary();
  errno = 0;
  if (write_pbmhdr(fp_, type, height, width, 255, comment.c_str()) != 0)
    fail("cannot write the header", errno);
  if (std::fwrite(raster, 1, bytes, fp_) != bytes || std::fflush(fp_) != 0)
    fail("cannot write", errno);
  // On the disk before any name leads to it, so that after a crash of the
  // whole system too the name holds the earlier image or all of this one.
  // (EINVAL: a filesystem with nothing to flush.)
  if (fdatasync(fileno(fp_)) != 0 && errno != EINVAL) fail("cannot write", errno);
  written_ = true;
}

int PendingFile::place() {
  if (!written_) return EINVAL;
  if (!anonymous_) return 0;  // named already
  const int fd = fileno(fp_);
  struct stat st;
  if (lstat(final_.c_str(), &st) != 0 && errno == ENOENT) {
    const int err = link_anonymous(fd, final_);
    if (err == 0) {
      at_final_ = true;
      return 0;
    }
    if (err != EEXIST) return err;  // EEXIST: taken since; replace it
  }
  int err = EEXIST;
  for (int attempt = 0; err == EEXIST && attempt < 100; ++attempt) {
    temp_ = hidden_name(final_, attempt);
    err = link_anonymous(fd, temp_);
  }
  if (err != 0) {
    temp_.clear();
    return err;
  }
  // The signals wait during the commit, so the name may be listed after
  // the link.
  try {
    listed_ = list_leftover(Leftover::kFile, temp_, fd);
  } catch (...) {
    remove_temporary();
    throw;
  }
  return 0;
}

int PendingFile::replace() noexcept {
  if (temp_.empty()) return 0;  // placed under its final name already
  // A named temporary may take a free name here; undoing that is only
  // removing it again.
  struct stat st;
  const bool free = lstat(final_.c_str(), &st) != 0 && errno == ENOENT;
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) return errno;
  temp_.clear();
  unlist_leftover(listed_);
  listed_ = nullptr;
  at_final_ = free;
  replaced_ = !free;
  return 0;
}

void PendingFile::unplace() noexcept {
  if (at_final_) unlink(final_.c_str());
  at_final_ = false;
  if (anonymous_) remove_temporary();  // a named temporary stays until destruction
}

void commit_all(const std::vector<PendingFile *> &files) {
  for (PendingFile *f : files) f->check_target();
  // No signal between the first link and the last rename: a signal that
  // comes meanwhile is handled once all images are in place.
  SignalsHeld held;
  const auto undo = [&] {
    for (PendingFile *f : files) f->unplace();
  };
  try {
    for (std::size_t i = 0; i < files.size(); ++i)
      if (const int err = files[i]->place())
        throw failure_about(files[i]->path(),
                            "cannot give the finished image a name: " + errno_text(err));
  } catch (...) {
    undo();
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const int err = files[i]->replace()) {
      undo();  // the earlier files already replaced stay replaced
      std::string problem = "cannot replace the earlier file: " + errno_text(err), done;
      for (std::size_t j = 0; j < i; ++j)
        if (files[j]->replaced_) done += (done.empty() ? "" : ", ") + files[j]->path();
      if (!done.empty()) problem += " (these already hold the new image: " + done + ")";
      throw failure_about(files[i]->path(), problem);
    }
}

}  // namespace pixkit::demo
