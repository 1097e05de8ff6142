// Output side: the output folder, and PNM files that appear under their
// final names only once they are completely written.
#ifndef PIXKIT_DEMO_PNM_OUTPUT_H
#define PIXKIT_DEMO_PNM_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace pixkit::demo {

// Creates `dir` and any missing parents, listing each folder it makes for
// removal should the run fail (see interrupts.h); fails if that is
// impossible, if `dir` exists and is not a folder, or if it cannot be
// written in.
void prepare_output_dir(const std::string &dir);

// Fails if `target` exists and is the same file as `input` (also through
// links), so that the demo never replaces the image it reads.
void refuse_to_replace_input(const std::string &input, const std::string &target);

// A PNM file written under a hidden temporary name in its folder and
// renamed to its final name by commit(). The temporary file exists only
// from write() on, and is listed for removal on a signal meanwhile; a
// failure, or the object's destruction, removes it: no partial output is
// ever left behind under either name.
class PendingFile {
 public:
  // Checks the final name, so that a name taken by a folder is found
  // before any work is done. Creates nothing.
  explicit PendingFile(std::string final_path);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  const std::string &path() const { return final_; }

  // Creates the temporary file, writes the header with write_pbmhdr and
  // the raster after it, and closes it; fails on any write error.
  void write(int type, int height, int width, const std::string &comment,
             const unsigned char *raster, std::size_t bytes);

  // Fails unless the final name is free, a regular file or a symbolic
  // link: anything else (a folder, say) the finished file cannot replace.
  void check_target();

  // Checks the final name again and renames the finished file to it. A
  // file already there is first moved aside, and comes back if the rename
  // fails.
  void commit();

  // After commit(): puts back the file that was there before, or removes
  // the new one if there was none.
  void undo() noexcept;

 private:
  void create_temporary();
  [[noreturn]] void fail(const std::string &what, int err);
  [[noreturn]] void fail(const std::string &problem);

  std::string final_;
  std::string temp_;
  std::string earlier_;  // the file moved aside by commit(), if any
  std::FILE *fp_ = nullptr;
  bool written_ = false;
  bool committed_ = false;
  int slot_ = -1;  // the temporary file's place in the list of leftovers
};

// Commits every file or none: all final names are checked first, and if a
// rename still fails the files already committed are undone.
void commit_all(const std::vector<PendingFile *> &files);

// Undoes the commits of all `files`, last first (a run that fails after
// committing, e.g. because its report cannot be written).
void undo_all(const std::vector<PendingFile *> &files) noexcept;

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_PNM_OUTPUT_H
