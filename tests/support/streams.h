// stdio streams over memory for the PNM header tests: an input stream that
// serves given bytes, an output stream that captures what is written, and
// a helper that drains what a reader left behind.
#ifndef PIXKIT_TESTS_STREAMS_H
#define PIXKIT_TESTS_STREAMS_H

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pixkit::test {

// InputStream reads the given bytes (NULs and 0xFF included), then reports
// end of file; OutputStream collects everything written, and its bytes()
// flushes and returns it so far.
#if defined(_WIN32)
// The Windows C runtime has no streams over memory: a temporary file, which
// the runtime deletes when it is closed ("D"), stands in for both.
inline FILE *temporary_stream() {
  char dir[MAX_PATH], name[MAX_PATH];
  if (GetTempPathA(MAX_PATH, dir) == 0 || GetTempFileNameA(dir, "pxk", 0, name) == 0) std::abort();
  FILE *fp = std::fopen(name, "w+bD");
  if (fp == nullptr) std::abort();
  return fp;
}

class InputStream {
 public:
  explicit InputStream(std::string_view bytes) : fp_(temporary_stream()) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), fp_) != bytes.size()) std::abort();
    std::rewind(fp_);
  }
  ~InputStream() { std::fclose(fp_); }
  InputStream(const InputStream &) = delete;
  InputStream &operator=(const InputStream &) = delete;

  FILE *get() const { return fp_; }

 private:
  FILE *fp_;
};

class OutputStream {
 public:
  OutputStream() : fp_(temporary_stream()) {}
  ~OutputStream() { std::fclose(fp_); }
  OutputStream(const OutputStream &) = delete;
  OutputStream &operator=(const OutputStream &) = delete;

  FILE *get() const { return fp_; }
  // Reads the file from its start and goes back to where writing was.
  std::string bytes() {
    std::fflush(fp_);
    const long end = std::ftell(fp_);
    std::rewind(fp_);
    std::string out(static_cast<std::size_t>(end), '\0');
    if (std::fread(out.data(), 1, out.size(), fp_) != out.size()) std::abort();
    std::fseek(fp_, end, SEEK_SET);
    return out;
  }

 private:
  FILE *fp_;
};
#else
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
#endif

// Everything from the stream's current position to its end.
inline std::string rest_of(FILE *fp) {
  std::string out;
  for (int c = std::fgetc(fp); c != EOF; c = std::fgetc(fp)) out.push_back(static_cast<char>(c));
  return out;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_STREAMS_H
