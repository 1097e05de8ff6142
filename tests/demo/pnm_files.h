// PNM fixtures written by the tests, and PNM files read back with the
// library's own header reader.
#ifndef PIXKIT_TESTS_DEMO_PNM_FILES_H
#define PIXKIT_TESTS_DEMO_PNM_FILES_H

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pixkit.h"

namespace pixkit::test {

inline void write_bytes(const std::filesystem::path &p, const std::string &bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PNM file of `type` 2, 3, 5 or 6 holding `samples` (1 or 3 per pixel).
// Text types get a comment in the header and uneven white space.
inline std::string pnm_bytes(int type, int height, int width,
                             const std::vector<unsigned char> &samples) {
  std::string s = "P" + std::to_string(type) + "\n# fixture\n" + std::to_string(width) + " " +
                  std::to_string(height) + "\n255\n";
  if (type == 5 || type == 6) return s + std::string(samples.begin(), samples.end());
  for (size_t i = 0; i < samples.size(); ++i)
    s += std::to_string(samples[i]) + (i % 7 == 6 ? "\n" : i % 2 ? "  " : "\t");
  return s;
}

struct PnmFile {
  int rc = -99, type = 0, height = 0, width = 0, maxval = 0;
  std::string comment;
  std::vector<unsigned char> raster;  // every byte after the header
};

inline PnmFile read_pnm(const std::filesystem::path &p) {
  PnmFile f;
  std::FILE *fp = std::fopen(p.c_str(), "rb");
  if (!fp) return f;
  char comment[4096];
  f.rc = read_pbmhdr(fp, &f.type, &f.height, &f.width, &f.maxval, comment, sizeof comment);
  if (f.rc == 0) {
    f.comment = comment;
    for (int c; (c = std::fgetc(fp)) != EOF;) f.raster.push_back(static_cast<unsigned char>(c));
  }
  std::fclose(fp);
  return f;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_DEMO_PNM_FILES_H
