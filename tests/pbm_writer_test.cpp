// write_pbmhdr: the exact bytes, failed writes, and the round trip through
// read_pbmhdr.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/streams.h"

namespace {

using pixkit::test::InputStream;
using pixkit::test::OutputStream;
using pixkit::test::rest_of;

TEST(WritePbmhdr, WritesTheExactBytes) {
  struct Case {
    int type, height, width, maxval;
    const char *comment;
    const char *bytes;
  };
  const Case cases[] = {
      {6, 480, 640, 255, nullptr, "P6\n640 480\n255\n"},
      {5, 480, 640, 255, "made by test", "P5\n#made by test\n640 480\n255\n"},
      {5, 480, 640, 255, "line one\nline two", "P5\n#line one\n#line two\n640 480\n255\n"},
      {5, 480, 640, 255, "abc\n", "P5\n#abc\n#\n640 480\n255\n"},
      {5, 480, 640, 255, "", "P5\n#\n640 480\n255\n"},
      {2, 1, 2, 3, "\n\n", "P2\n#\n#\n#\n2 1\n3\n"},
      // Other bytes, '#' and carriage return included, go out unchanged.
      {3, 1, 2, 3, " a\r#\xff", "P3\n# a\r#\xff\n2 1\n3\n"},
      // The maximum-value line is written for bitmaps too.
      {4, 8, 16, 1, nullptr, "P4\n16 8\n1\n"},
      // Nothing is validated.
      {-1, -2, 0, INT_MIN, nullptr, "P-1\n0 -2\n-2147483648\n"},
      {17, INT_MAX, INT_MAX, INT_MAX, nullptr, "P17\n2147483647 2147483647\n2147483647\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    OutputStream out;
    // The header starts at the stream's current position.
    std::fputs("..", out.get());
    EXPECT_EQ(write_pbmhdr(out.get(), c.type, c.height, c.width, c.maxval, c.comment), 0);
    EXPECT_EQ(out.bytes(), std::string("..") + c.bytes);
  }
}

// A stream on which exactly one write call fails; all others succeed, so a
// writer that only checks its last write would report success.
#if !defined(_WIN32)
struct FlakySink {
  int calls = 0;
  int fail_at = 0;  // 1-based index of the failing write call; 0: none
};

ssize_t flaky_write(void *cookie, const char *, size_t n) {
  auto *sink = static_cast<FlakySink *>(cookie);
  if (++sink->calls == sink->fail_at) {
    errno = ENOSPC;
    return 0;  // how a cookie stream reports a failed write
  }
  return static_cast<ssize_t>(n);
}

int write_to_flaky(FlakySink &sink, const char *comment) {
  cookie_io_functions_t io{};
  io.write = flaky_write;
  FILE *fp = fopencookie(&sink, "w", io);
  if (fp == nullptr) return 1;
  std::setvbuf(fp, nullptr, _IONBF, 0);  // one write call per stdio call
  const int rc = write_pbmhdr(fp, 5, 2, 3, 255, comment);
  std::fclose(fp);
  return rc;
}
#endif

TEST(WritePbmhdr, ReturnsMinusOneWhenAnyWriteFails) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a stream whose one write call fails (fopencookie), "
                  "which the Windows C runtime lacks";
#else
  for (const char *comment : {static_cast<const char *>(nullptr), "ab\nc"}) {
    SCOPED_TRACE(comment ? comment : "(no comment)");
    FlakySink clean;
    ASSERT_EQ(write_to_flaky(clean, comment), 0);
    ASSERT_GE(clean.calls, 2);
    for (int k = 1; k <= clean.calls; ++k) {
      SCOPED_TRACE("failing write call " + std::to_string(k));
      FlakySink sink;
      sink.fail_at = k;
      EXPECT_EQ(write_to_flaky(sink, comment), -1);
      EXPECT_EQ(sink.calls, k) << "kept writing after a failed write";
    }
  }
#endif
}

// A stream on which every write fails: the full device, or on Windows, which
// has none, a pipe whose reading end is closed.
FILE *open_full_device() {
#if defined(_WIN32)
  int fds[2];
  if (_pipe(fds, 4096, _O_BINARY) != 0) return nullptr;
  _close(fds[0]);
  return _fdopen(fds[1], "wb");
#else
  return std::fopen("/dev/full", "w");
#endif
}

FILE *open_null_device_for_reading() {
#if defined(_WIN32)
  return std::fopen("NUL", "r");
#else
  return std::fopen("/dev/null", "r");
#endif
}

// Streams that refuse every byte: a full device (unbuffered, so the first
// write fails at once) and a stream opened for reading.
TEST(WritePbmhdr, ReturnsMinusOneOnAStreamThatCannotBeWritten) {
  struct Case {
    const char *name;
    FILE *(*open)();
    bool unbuffered;
  };
  for (const Case &c :
       {Case{"full device", open_full_device, true},
        Case{"null device opened for reading", open_null_device_for_reading, false}}) {
    SCOPED_TRACE(c.name);
    FILE *fp = c.open();
    ASSERT_NE(fp, nullptr);
    if (c.unbuffered) std::setvbuf(fp, nullptr, _IONBF, 0);
    EXPECT_EQ(write_pbmhdr(fp, 6, 1, 1, 255, nullptr), -1);
    EXPECT_EQ(write_pbmhdr(fp, 6, 1, 1, 255, "c"), -1);
    std::fclose(fp);
  }
}

// Whatever is written for types 1..6 with non-negative numbers reads back
// with the same values, the comment text as far as the buffer holds it,
// and the stream at the raster that follows.
TEST(PbmRoundTrip, ReadsBackWhatWasWritten) {
  std::mt19937 gen(20261220);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  auto number = [&] {
    switch (pick(0, 3)) {
      case 0: return pick(0, 9);
      case 1: return pick(0, 65535);
      case 2: return pick(0, INT_MAX);
      default: return pick(0, 1) ? 0 : INT_MAX;
    }
  };
  for (int iter = 0; iter < 3000; ++iter) {
    const int type = pick(1, 6), height = number(), width = number(), maxval = number();
    const bool has_comment = pick(0, 9) != 0;
    std::string text;
    for (int n = pick(0, 80); has_comment && n > 0; --n)
      text.push_back(static_cast<char>(pick(0, 3) == 0 ? '\n' : pick(1, 255)));
    std::string raster;
    for (int n = pick(0, 4); n > 0; --n) raster.push_back(static_cast<char>(pick(0, 255)));
    const int cap = pick(1, 100);
    SCOPED_TRACE("iteration " + std::to_string(iter));

    OutputStream out;
    ASSERT_EQ(
        write_pbmhdr(out.get(), type, height, width, maxval, has_comment ? text.c_str() : nullptr),
        0);
    std::fwrite(raster.data(), 1, raster.size(), out.get());

    InputStream in(out.bytes());
    std::vector<char> buf(static_cast<std::size_t>(cap), 'Z');
    int t = -1, h = -1, w = -1, m = -1;
    ASSERT_EQ(read_pbmhdr(in.get(), &t, &h, &w, &m, buf.data(), cap), 0);
    EXPECT_EQ(t, type);
    EXPECT_EQ(h, height);
    EXPECT_EQ(w, width);
    EXPECT_EQ(m, maxval);
    ASSERT_NE(std::memchr(buf.data(), '\0', buf.size()), nullptr);
    EXPECT_EQ(std::string(buf.data()), text.substr(0, static_cast<std::size_t>(cap - 1)));
    EXPECT_EQ(rest_of(in.get()), raster);
  }
}

}  // namespace
