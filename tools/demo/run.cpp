/*
 * Takes one image, read from a file or standard input or drawn as the test card, through a
 * full-resolution and a 4:2:0 colour round trip, then reports on both and writes the results as
 * PNM images. run() drives everything: load() supplies the pixels and their description, the
 * conversions fill `full` and `sub`, and a byte copy of the luma plane in `full` receives the
 * marks. Pixels and header text go to PendingFile objects first, and commit_all() comes last,
 * after the report has been flushed. Problems leave as exceptions, while an inexact round trip is
 * a return status.
 */
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "conversions.h"
#include "failure.h"
#include "folder_lock.h"
#include "luma_marks.h"
#include "pnm_input.h"
#include "pnm_output.h"
#include "report.h"
#include "sizes.h"
#include "test_card.h"

namespace pixkit::demo {
namespace {

constexpr char kCardDescription[] =
    "built-in test card (colour bars, grey ramp, colour gradient, sharp-edged patterns)";

// Header comment text: one line each, a space after each line's "#".
std::string comment_lines(const std::vector<std::string> &lines) {
  std::string c;
  // The separator goes in front of each line, so the text has no trailing newline: "a" and "b"
  // become " a\n b". An empty list gives an empty string.
  for (const std::string &l : lines) c += (c.empty() ? " " : "\n ") + l;
  return c;
}

std::string roundtrip_comment(const Source &src, const RgbImage &img) {
  std::vector<std::string> lines{
      "roundtrip-420.ppm, written by pixkit-demo", "source: " + src.description,
      "the source after rgb2yuv and yuv2rgb: every pixel keeps its own luma,",
      "colour differences come from the top-left pixel of its 2x2 block"};
  const std::string note = outside_blocks_note(img);
  if (!note.empty()) lines.push_back(note + ": copied from the source unchanged");
  return comment_lines(lines);
}

std::string luma_comment(const Source &src, const Marks &m) {
  std::vector<std::string> lines{"luma-marked.pgm, written by pixkit-demo",
                                 "source: " + src.description,
                                 "luma (Y) plane from rgb2ycrcb_wm, rounded to bytes"};
  // Row comes before column: size 8, y 16, x 32 reads "8x8 block at row 16, column 32".
  const auto at = [](const Block &b) {
    return std::to_string(b.size) + "x" + std::to_string(b.size) + " block at row " +
           std::to_string(b.y) + ", column " + std::to_string(b.x);
  };
  if (m.have_blocks) {
    lines.push_back("black square: brightest " + at(m.brightest));
    lines.push_back("white diamond: darkest " + at(m.darkest));
  }
  if (m.fan_radius > 0)
    lines.push_back("fan of " + std::to_string(m.fan_vectors) + " vectors from row " +
                    std::to_string(m.fan_y) + ", column " + std::to_string(m.fan_x));
  return comment_lines(lines);
}

std::string card_comment() {
  return comment_lines({"test-card.ppm, written by pixkit-demo",
                        std::string("the ") + kCardDescription,
                        "the input of roundtrip-420.ppm and luma-marked.pgm beside it"});
}

// What run() needs to know about its input. For the test card only the image and the description
// are filled in, and run() recognises the card by the empty src.path.
struct Loaded {
  Source src;
  RgbImage img;
  std::string comment;
  std::vector<std::string> ignored;
};

Loaded load(const Options &opt) {
  Loaded l;
  if (opt.input.empty()) {
    l.img = make_test_card();
    l.src.description = kCardDescription;
    return l;
  }
  PnmInput in = read_pnm_file(opt.input);
  l.src.path = opt.input;
  const std::string name = opt.input == "-" ? "standard input" : opt.input;
  // Mentioned only when samples were rescaled: a P5 file scan.pgm with maximum 15 is described as
  // "scan.pgm (P5, maximum value 15 scaled to 255, grey expanded to RGB)".
  const std::string depth =
      in.maxval == 255 ? "" : ", maximum value " + std::to_string(in.maxval) + " scaled to 255";
  l.src.description = name + " (P" + std::to_string(in.type) + depth +
                      (in.type == 2 || in.type == 5 ? ", grey expanded to RGB)" : ")");
  l.src.scaling = std::move(in.scaling);
  l.img = std::move(in.image);
  l.comment = std::move(in.comment);
  l.ignored = std::move(in.ignored);
  return l;
}

// Fails unless everything printed so far reached standard output.
void check_report_written() {
  // Cleared first because ferror() can report an earlier failed write while this flush succeeds; a
  // stale errno would then name an unrelated cause. Zero falls back to "write error".
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout))
    throw Failure("cannot write the report to standard output: " +
                  (errno ? errno_text(errno) : std::string("write error")));
}

std::string mib_needed(const RgbImage &img) {
  const auto bytes = working_bytes(img.height, img.width);
  // The division rounds down, so one is added to avoid understating the need. With 4-byte floats
  // and 8-byte pointers, a 640 x 480 image takes 9231360 bytes, about 8.8 MiB, and reads "9 MiB".
  return bytes ? std::to_string(*bytes / (1024 * 1024) + 1) + " MiB" : "more than can be held";
}

}  // namespace

int run(const Options &opt) {
  const Loaded in = load(opt);
  const RgbImage &img = in.img;
  const bool card = in.src.path.empty();
  const std::string name = card ? "test card" : in.src.path == "-" ? "standard input" : in.src.path;

  prepare_output_dir(opt.outdir);
  const std::filesystem::path dir(opt.outdir);
  const std::string ppm_path = (dir / "roundtrip-420.ppm").string();
  const std::string pgm_path = (dir / "luma-marked.pgm").string();
  const std::string card_path = (dir / "test-card.ppm").string();
  if (!card) {
    // Standard input may be redirected from a file that is also an output path, so it is checked
    // through its device name.
    const std::string input = in.src.path == "-" ? "/dev/stdin" : in.src.path;
    refuse_to_replace_input(input, ppm_path);
    refuse_to_replace_input(input, pgm_path);
  }
  PendingFile ppm(ppm_path), pgm(pgm_path);
  std::optional<PendingFile> card_file;
  // Stays empty for any other input, which later keeps the third image out of both the commit and
  // the report.
  if (card) card_file.emplace(card_path);

  std::printf("pixkit-demo: %d x %d %s from %s\n\n", img.width, img.height,
              img.pixels() == 1 ? "pixel" : "pixels",
              card ? "the built-in test card" : name.c_str());
  report_input(in.src, img, in.comment, in.ignored);
  try {
    const FullResolution full = full_resolution_round_trip(img);
    report_full_resolution(full, img);
    const Subsampled sub = subsampled_round_trip(img);
    report_subsampled(sub, img);
    std::vector<unsigned char> luma = luma_bytes(full.y);
    const Marks marks = mark_luma(luma.data(), full.y, img.height, img.width, full.ymean);
    report_marks(marks);
    // Found before any file is written.
    check_report_written();

    // Holds plain pointers; the PendingFile objects are declared outside the try block and outlive
    // this list.
    std::vector<PendingFile *> files{&ppm, &pgm};
    std::vector<OutputImage> outputs{
        {ppm_path, 6, img.height, img.width, "the image after the 4:2:0 round trip"},
        {pgm_path, 5, img.height, img.width, "the luma plane with the marks"}};
    ppm.write(6, img.height, img.width, roundtrip_comment(in.src, img), sub.result.rgb.data(),
              sub.result.rgb.size());
    pgm.write(5, img.height, img.width, luma_comment(in.src, marks), luma.data(), luma.size());
    if (card_file) {
      card_file->write(6, img.height, img.width, card_comment(), img.rgb.data(), img.rgb.size());
      files.push_back(&*card_file);
      outputs.push_back({card_path, 6, img.height, img.width, "the test card itself, the input"});
    }
    report_outputs(outputs);
    report_throughput(full, sub);
    // The whole report is out before any image takes its name: a run whose
    // report is lost replaces nothing.
    check_report_written();
    {
      // Another run into this folder names its images before or after
      // these, never between them.
      const FolderLock lock(opt.outdir);
      // The enclosing braces release the lock right after the commit.
      commit_all(files);
    }

    // Tested after the commit, so the images are already in place when this status is returned.
    if (full.differing != 0) {
      std::fprintf(stderr,
                   "pixkit-demo: %s: the full-resolution round trip changed %zu pixels; it "
                   "must be exact\n",
                   name.c_str(), full.differing);
      return kExitNotExact;
    }
  } catch (const std::bad_alloc &) {
    throw failure_about(name, "out of memory: a " + std::to_string(img.width) + " x " +
                                  std::to_string(img.height) + " image needs about " +
                                  mib_needed(img));
  }
  return 0;
}

}  // namespace pixkit::demo
