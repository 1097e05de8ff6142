#include "run.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "conversions.h"
#include "failure.h"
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

struct Loaded {
  Source src;
  RgbImage img;
  std::string comment;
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
  l.src.description = opt.input + " (P" + std::to_string(in.type) +
                      (in.type == 2 || in.type == 5 ? ", grey expanded to RGB)" : ")");
  l.img = std::move(in.image);
  l.comment = std::move(in.comment);
  return l;
}

std::string mib_needed(const RgbImage &img) {
  const auto bytes = working_bytes(img.height, img.width);
  return bytes ? std::to_string(*bytes / (1024 * 1024) + 1) + " MiB" : "more than can be held";
}

}  // namespace

int run(const Options &opt) {
  const Loaded in = load(opt);
  const RgbImage &img = in.img;
  const std::string name = in.src.path.empty() ? "test card" : in.src.path;

  prepare_output_dir(opt.outdir);
  const std::filesystem::path dir(opt.outdir);
  const std::string ppm_path = (dir / "roundtrip-420.ppm").string();
  const std::string pgm_path = (dir / "luma-marked.pgm").string();
  if (!in.src.path.empty()) {
    refuse_to_replace_input(in.src.path, ppm_path);
    refuse_to_replace_input(in.src.path, pgm_path);
  }
  PendingFile ppm(ppm_path), pgm(pgm_path);

  std::printf("pixkit-demo: %d x %d pixels from %s\n\n", img.width, img.height,
              in.src.path.empty() ? "the built-in test card" : in.src.path.c_str());
  report_input(in.src, img, in.comment);
  try {
    const FullResolution full = full_resolution_round_trip(img);
    report_full_resolution(full, img);
    const Subsampled sub = subsampled_round_trip(img);
    report_subsampled(sub, img);
    std::vector<unsigned char> luma = luma_bytes(full.y);
    const Marks marks = mark_luma(luma.data(), full.y, img.height, img.width, full.ymean);
    report_marks(marks);

    ppm.write(6, img.height, img.width, roundtrip_comment(in.src, img), sub.result.rgb.data(),
              sub.result.rgb.size());
    pgm.write(5, img.height, img.width, luma_comment(in.src, marks), luma.data(), luma.size());
    commit_both(ppm, pgm);
    report_outputs(ppm_path, pgm_path, img);
    report_throughput(full, sub);
    std::fflush(stdout);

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
