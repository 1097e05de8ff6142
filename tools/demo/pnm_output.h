// Output side: the output folder, and PNM files that appear under their
// final names only once they are completely written.
#ifndef PIXKIT_DEMO_PNM_OUTPUT_H
#define PIXKIT_DEMO_PNM_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace pixkit::demo {

// Creates `dir` and any missing parents; fails if that is impossible or
// if `dir` exists and is not a folder.
void prepare_output_dir(const std::string &dir);

// Fails if `target` exists and is the same file as `input` (also through
// links), so that the demo never replaces the image it reads.
void refuse_to_replace_input(const std::string &input, const std::string &target);

// A PNM file written under a hidden temporary name in its folder and
// renamed to its final name by commit(). Until then a failure, or the
// object's destruction, removes the temporary file: no partial output is
// ever left behind under either name.
class PendingFile {
 public:
  // Creates the temporary file at once and checks the final name, so an
  // unwritable folder or a name taken by a folder is found before any work
  // is done.
  explicit PendingFile(std::string final_path);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  const std::string &path() const { return final_; }

  // Writes the header with write_pbmhdr and the raster after it, and
  // closes the temporary file; fails on any write error.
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
  [[noreturn]] void fail(const std::string &what, int err);
  [[noreturn]] void fail(const std::string &problem);

  std::string final_;
  std::string temp_;
  std::string earlier_;  // the file moved aside by commit(), if any
  std::FILE *fp_ = nullptr;
  bool written_ = false;
  bool committed_ = false;
};

// Commits both files or neither: both final names are checked first, and
// if the second rename still fails the first is undone.
void commit_both(PendingFile &first, PendingFile &second);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_PNM_OUTPUT_H
