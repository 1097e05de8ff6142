// stdio streams over memory for the PNM header tests: an input stream that
// serves given bytes, an output stream that captures what is written, and
// a helper that drains what a reader left behind.
#ifndef PIXKIT_TESTS_STREAMS_H
#define PIXKIT_TESTS_STREAMS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pixkit::test {

// Reads the given bytes (NULs and 0xFF included), then reports end of file.
class InputStream {
 public:
  explicit InputStream(std::string_view bytes) : bytes_(bytes) {
    fp_ = fmemopen(bytes_.data(), bytes_.size(), "r");
    if (fp_ == nullptr) std::abort();
  }
  ~InputStream() { std::fclose(fp_); }
  InputStream(const InputStream &) = delete;
  InputStream &operator=(const InputStream &) = delete;

  FILE *get() const { return fp_; }

 private:
  std::string bytes_;  // fmemopen reads from this buffer in place
  FILE *fp_;
};

// Collects everything written; bytes() flushes and returns it so far.
class OutputStream {
 public:
  OutputStream() {
    fp_ = open_memstream(&buf_, &size_);
    if (fp_ == nullptr) std::abort();
  }
  ~OutputStream() {
    std::fclose(fp_);
    std::free(buf_);
  }
  OutputStream(const OutputStream &) = delete;
  OutputStream &operator=(const OutputStream &) = delete;

  FILE *get() const { return fp_; }
  std::string bytes() {
    std::fflush(fp_);
    return std::string(buf_, size_);
  }

 private:
  char *buf_ = nullptr;
  std::size_t size_ = 0;
  FILE *fp_;
};

// Everything from the stream's current position to its end.
inline std::string rest_of(FILE *fp) {
  std::string out;
  for (int c = std::fgetc(fp); c != EOF; c = std::fgetc(fp)) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_STREAMS_H
