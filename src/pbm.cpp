// PNM header writer and reader: the only code of the library that touches
// stdio streams. Bytes are classified by value, never through the current
// locale, and the reader keeps at most one byte of pushback outstanding.
#include <climits>
#include <cstddef>
#include <cstdio>

#include "pixkit.h"

namespace pixkit::detail {
namespace {

// The white space of the POSIX locale, whatever locale the caller runs in.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A number token holds at most this many digits; one more is an error.
constexpr int kMaxDigits = 63;

// The result codes, as the header names them.
enum Code {
  kOk = PIXKIT_PBM_OK,
  kNoInput = PIXKIT_PBM_NO_INPUT,
  kNotP = PIXKIT_PBM_NOT_PNM,
  kBadType = PIXKIT_PBM_BAD_TYPE,
  kEndOfInput = PIXKIT_PBM_TRUNCATED,
  kNotANumber = PIXKIT_PBM_NOT_A_NUMBER,
  kBadNumberEnd = PIXKIT_PBM_BAD_NUMBER_END,
  kTooManyDigits = PIXKIT_PBM_TOO_MANY_DIGITS,
  kTooLarge = PIXKIT_PBM_TOO_LARGE,
};

// Where collected comment text goes. `cap` is 0 when comments are skipped.
struct CommentSink {
  char *buf;
  int cap;
  int fill;  // bytes stored, the previous line's terminator included

  bool collecting() const { return cap > 0; }

  // Terminates the text stored so far inside the buffer.
  void terminate() {
    if (fill < cap)
      buf[fill++] = '\0';
    else
      buf[cap - 1] = '\0';
  }
};

// Reads one comment line after its '#', up to and including the newline.
// Collected lines are joined by newlines (the previous terminator becomes
// one); bytes beyond the capacity are dropped, so the buffer always holds
// the first cap - 1 bytes of the joined text.
int read_comment_line(FILE *fp, CommentSink &sink) {
  if (!sink.collecting()) {
    for (int c = std::fgetc(fp); c != '\n'; c = std::fgetc(fp))
      if (c == EOF) return kEndOfInput;
    return kOk;
  }
  if (sink.fill > 0) sink.buf[sink.fill - 1] = '\n';
  for (int c = std::fgetc(fp); c != '\n'; c = std::fgetc(fp)) {
    if (c == EOF) {
      // The caller may print the text read so far, so it stays a string.
      sink.terminate();
      return kEndOfInput;
    }
    if (sink.fill < sink.cap) sink.buf[sink.fill++] = static_cast<char>(c);
  }
  sink.terminate();
  return kOk;
}

// Reads one number, with the white space and comment lines before it. The
// byte that ends the number is pushed back. Digits are collected up to the
// token limit before the value is judged, so a malformed or over-long token
// is reported as such even when its value would also be too large.
int read_number(FILE *fp, CommentSink &sink, int *out) {
  int c;
  for (;;) {
    do c = std::fgetc(fp);
    while (is_space(c));
    if (c == EOF) return kEndOfInput;
    if (c != '#') break;
    if (const int rc = read_comment_line(fp, sink); rc != kOk) return rc;
  }
  if (!is_digit(c)) return kNotANumber;

  long long value = 0;  // saturates just above INT_MAX
  int digits = 0;
  for (; is_digit(c); c = std::fgetc(fp)) {
    if (++digits > kMaxDigits) return kTooManyDigits;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (!is_space(c) && c != '#') return kBadNumberEnd;  // EOF included
  std::ungetc(c, fp);
  if (value > INT_MAX) return kTooLarge;
  *out = static_cast<int>(value);
  return kOk;
}

// Appends `n` as a signed decimal; returns the end of what it wrote (at
// most 11 characters).
char *put_decimal(char *out, int n) {
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *out++ = '-';
  while (count > 0) *out++ = digits[--count];
  return out;
}

// Writes text[0, end) and says whether the stream took every byte. The
// numbers are formatted here rather than by fprintf, whose MinGW form
// reports success on a stream that refuses the bytes.
bool put(FILE *fp, const char *text, const char *end) {
  const auto len = static_cast<std::size_t>(end - text);
  return std::fwrite(text, 1, len, fp) == len;
}

}  // namespace
}  // namespace pixkit::detail

using namespace pixkit::detail;

extern "C" PIXKIT_API int write_pbmhdr(FILE *fp, int type, int height, int width, int maxval,
                                       const char *comment) {
  // Stops at the first failed write: a damaged header is never reported as
  // written. Buffered streams may only report the failure on flush.
  char text[40];  // the longest line pair: three INT_MINs, 36 bytes
  char *end = put_decimal(text + 1, type);
  text[0] = 'P';
  *end++ = '\n';
  if (!put(fp, text, end)) return -1;
  if (comment != nullptr) {
    if (std::fputc('#', fp) == EOF) return -1;
    for (const char *p = comment; *p != '\0'; ++p) {
      if (std::fputc(static_cast<unsigned char>(*p), fp) == EOF) return -1;
      if (*p == '\n' && std::fputc('#', fp) == EOF) return -1;
    }
    if (std::fputc('\n', fp) == EOF) return -1;
  }
  end = put_decimal(text, width);
  *end++ = ' ';
  end = put_decimal(end, height);
  *end++ = '\n';
  end = put_decimal(end, maxval);
  *end++ = '\n';
  if (!put(fp, text, end)) return -1;
  return 0;
}

extern "C" PIXKIT_API int read_pbmhdr(FILE *fp, int *type, int *height, int *width, int *maxval,
                                      char *comment, int comment_len) {
  const int first = std::fgetc(fp);
  if (first == EOF) return kNoInput;
  if (first != 'P') return kNotP;

  // Exactly one type byte; anything but a digit (end of input too) is 0.
  const int t = std::fgetc(fp);
  *type = is_digit(t) ? t - '0' : 0;
  if (*type < 1 || *type > 6) return kBadType;

  CommentSink sink{comment, comment != nullptr && comment_len > 0 ? comment_len : 0, 0};
  if (sink.collecting()) comment[0] = '\0';

  // Three numbers for every type, the bitmap types included.
  int *const targets[3] = {width, height, maxval};
  for (int *target : targets)
    if (const int rc = read_number(fp, sink, target); rc != kOk) return rc;

  // Consume the single byte that separates the header from the raster.
  std::fgetc(fp);
  return kOk;
}
