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
        if (errno == EEXIST && fs::is_directory(level, ec)) continue;
        throw failure_about(dir, "cannot create the output folder: " + errno_text(errno));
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
    throw failure_about(target, "is the input file; refusing to write over it (choose another "
                                "output folder with -o)");
}

PendingFile::PendingFile(std::string final_path) : final_(std::move(final_path)) {
  check_target();
}

PendingFile::~PendingFile() {
  SignalsHeld held;
  if (fp_) std::fclose(fp_);
  if (!temp_.empty()) unlink(temp_.c_str());
  unlist_leftover(slot_);
  // Committed for good: the earlier file is no longer wanted.
  if (committed_ && !earlier_.empty()) unlink(earlier_.c_str());
}

void PendingFile::create_temporary() {
  const fs::path p(final_);
  const std::string dir = p.has_parent_path() ? p.parent_path().string() : ".";
  // O_EXCL: a fresh file of our own, never an existing one; mode 0666 lets
  // the umask decide the permissions, as for any file the user creates.
  // Signals wait until the file is listed for removal.
  SignalsHeld held;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld-%d.tmp", static_cast<long>(getpid()), attempt);
    std::string name(1, '.');
    name.append(p.filename().string()).append(suffix);
    temp_ = (fs::path(dir) / name).string();
    fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    throw failure_about(dir, "cannot write in the output folder: " + errno_text(err));
  }
  slot_ = list_leftover(Leftover::kFile, temp_);
  fp_ = fdopen(fd, "wb");
  if (!fp_) {
    const int err = errno;
    close(fd);
    fail("cannot write", err);
  }
}

void PendingFile::fail(const std::string &what, int err) { fail(what + ": " + errno_text(err)); }

void PendingFile::fail(const std::string &problem) {
  {
    SignalsHeld held;
    if (fp_) std::fclose(fp_);
    fp_ = nullptr;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
    unlist_leftover(slot_);
    slot_ = -1;
  }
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
  std::FILE *fp = fp_;
  fp_ = nullptr;
  if (std::fclose(fp) != 0) fail("cannot write", errno);
  written_ = true;
}

void PendingFile::commit() {
  if (!written_) fail("internal error: committed before it was written", EINVAL);
  check_target();
  struct stat st;
  if (lstat(final_.c_str(), &st) == 0) {
    const fs::path p(final_);
    std::string name(1, '.');
    name.append(p.filename().string()).append(".").append(std::to_string(getpid()));
    earlier_ = (p.parent_path() / name.append("-earlier.tmp")).string();
    if (std::rename(final_.c_str(), earlier_.c_str()) != 0) {
      const int err = errno;
      earlier_.clear();
      fail("cannot move the earlier file aside", err);
    }
  }
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
    const int err = errno;
    if (!earlier_.empty()) std::rename(earlier_.c_str(), final_.c_str());
    earlier_.clear();
    fail("cannot move the finished file into place", err);
  }
  temp_.clear();
  unlist_leftover(slot_);
  slot_ = -1;
  committed_ = true;
}

void PendingFile::undo() noexcept {
  if (!committed_) return;
  if (!earlier_.empty())
    std::rename(earlier_.c_str(), final_.c_str());
  else
    unlink(final_.c_str());
  earlier_.clear();
  committed_ = false;
}

void commit_all(const std::vector<PendingFile *> &files) {
  for (PendingFile *f : files) f->check_target();
  // No signal between the renames: the set appears whole or not at all.
  SignalsHeld held;
  std::size_t done = 0;
  try {
    for (; done < files.size(); ++done) files[done]->commit();
  } catch (...) {
    undo_all(files);
    throw;
  }
}

void undo_all(const std::vector<PendingFile *> &files) noexcept {
  SignalsHeld held;
  for (std::size_t i = files.size(); i-- > 0;) files[i]->undo();
}

}  // namespace pixkit::demo
