// Output side: the output folder, and PNM files that appear under their
// final names only once they are completely written.
#ifndef PIXKIT_DEMO_PNM_OUTPUT_H
#define PIXKIT_DEMO_PNM_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "interrupts.h"

namespace pixkit::demo {

// Creates `dir` and any missing parents, listing each folder it makes for
// removal should the run fail (see interrupts.h); fails if that is
// impossible, if `dir` exists and is not a folder, or if it cannot be
// written in.
void prepare_output_dir(const std::string &dir);

// Fails if `target` exists and is the same file as `input` (also through
// links), so that the demo never replaces the image it reads.
void refuse_to_replace_input(const std::string &input, const std::string &target);

// A PNM file that takes its final name only once it is completely written.
// write() puts it in an anonymous file in its folder (O_TMPFILE), one no
// name leads to, which vanishes with the process whatever ends it; only
// where the folder's filesystem has no anonymous files is it a hidden
// named temporary instead, listed for removal on a signal (see
// interrupts.h). commit_all() gives it its name. A failure, or the
// object's destruction before the commit, removes whatever it made: no
// partial output is ever left behind under any name.
class PendingFile {
 public:
  // Checks the final name, so that a name taken by a folder is found
  // before any work is done. Creates nothing.
  explicit PendingFile(std::string final_path);
  ~PendingFile();
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  const std::string &path() const { return final_; }

  // Creates the file, writes the header with write_pbmhdr and the raster
  // after it, and flushes it to the disk; fails on any write error.
  void write(int type, int height, int width, const std::string &comment,
             const unsigned char *raster, std::size_t bytes);

  // Fails unless the final name is free, a regular file or a symbolic
  // link: anything else (a folder, say) the finished file cannot replace.
  void check_target();

 private:
  friend void commit_all(const std::vector<PendingFile *> &files);

  // The first step of the commit: the finished file gets a name. Its final
  // name when that is free (nothing is replaced), otherwise a hidden name
  // beside it (a named temporary has one already). Returns 0 or an errno;
  // throws only std::bad_alloc.
  int place();
  // The second: a hidden name is renamed over the final one, which then
  // leads to the new image instead of the earlier one, in one step.
  // Returns 0 or an errno.
  int replace() noexcept;
  // Takes away the name the file got without replacing anything: a
  // hidden one, or a final name that was free.
  void unplace() noexcept;

  void create_temporary();
  void remove_temporary() noexcept;
  [[noreturn]] void fail(const std::string &what, int err);
  [[noreturn]] void fail(const std::string &problem);

  std::string final_;
  std::string temp_;  // the named temporary, or the hidden name of a placed anonymous file
  std::FILE *fp_ = nullptr;
  bool anonymous_ = false;
  bool written_ = false;
  bool at_final_ = false;         // under its final name, which was free
  bool replaced_ = false;         // under its final name, in the place of an earlier file
  ListedPath *listed_ = nullptr;  // temp_'s entry in the list of leftovers
};

// Gives every finished file its final name, replacing the earlier images,
// with the signals of interrupts.h waiting until all have it. All final
// names are checked first, and all files get a name (see place()) before
// any earlier image is replaced: a failure up to then replaces nothing.
// Only a rename failing after an earlier one succeeded (a final name
// that may not be replaced in a shared folder, say) leaves a change: the
// images that already replaced earlier files stay (the message names
// them), those that took free names go again. An earlier image is never
// moved aside: its name leads to it until the rename that replaces it.
void commit_all(const std::vector<PendingFile *> &files);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_PNM_OUTPUT_H
