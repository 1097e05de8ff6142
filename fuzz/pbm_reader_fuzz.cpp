// libFuzzer target for read_pbmhdr. The first input byte chooses the
// comment buffer (a signed capacity; -128 means no buffer), the rest is the
// stream. Every run checks what the reader promises, whatever the input:
// the result codes, the stored values, the comment buffer and the stream
// position. A broken promise aborts, which libFuzzer reports as a finding.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pixkit.h"

namespace {

#define CHECK(cond)                                                              \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "invariant broken: %s (line %d)\n", #cond, __LINE__); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

constexpr int kUnset = INT_MIN;  // no value the reader can store
constexpr char kFill = 'Z';

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Value of the digit run that ends just before `end`, saturated above
// INT_MAX; `start` receives where the run begins. Numbers start after the
// "P" and the type byte, which may be a digit itself.
long long digits_before(const unsigned char *in, size_t end, size_t *start) {
  size_t b = end;
  while (b > 2 && is_digit(in[b - 1])) --b;
  long long v = 0;
  for (size_t i = b; i < end; ++i) {
    v = v * 10 + (in[i] - '0');
    if (v > INT_MAX) v = static_cast<long long>(INT_MAX) + 1;
  }
  *start = b;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int8_t sel = static_cast<int8_t>(data[0]);
  const bool no_buffer = sel == INT8_MIN;
  const int cap = no_buffer ? 64 : sel;
  const unsigned char *in = data + 1;
  const size_t n = size - 1;

  // An exact-size heap buffer, so any write past `cap` bytes is caught.
  const size_t buf_size = cap > 0 ? static_cast<size_t>(cap) : 8;
  char *buf = static_cast<char *>(std::malloc(buf_size));
  std::memset(buf, kFill, buf_size);
  unsigned char *copy = static_cast<unsigned char *>(std::malloc(n ? n : 1));
  if (n) std::memcpy(copy, in, n);
  FILE *fp = fmemopen(copy, n, "r");
  CHECK(fp != nullptr);

  int type = kUnset, height = kUnset, width = kUnset, maxval = kUnset;
  const int rc = read_pbmhdr(fp, &type, &height, &width, &maxval, no_buffer ? nullptr : buf, cap);

  // The stream position counts exactly the bytes consumed: what is left to
  // read is the input from there on.
  const long pos_l = std::ftell(fp);
  CHECK(pos_l >= 0 && static_cast<size_t>(pos_l) <= n);
  const size_t pos = static_cast<size_t>(pos_l);
  for (size_t i = pos; i < n; ++i) CHECK(std::fgetc(fp) == in[i]);
  CHECK(std::fgetc(fp) == EOF);
  std::fclose(fp);

  CHECK(rc <= PIXKIT_PBM_OK && rc >= PIXKIT_PBM_TOO_LARGE);
  // Values are stored in file order, and never a negative one.
  CHECK(width == kUnset || width >= 0);
  CHECK(height == kUnset || (height >= 0 && width != kUnset));
  CHECK(maxval == kUnset || (maxval >= 0 && height != kUnset));
  CHECK((maxval != kUnset) == (rc == PIXKIT_PBM_OK));

  switch (rc) {
    case PIXKIT_PBM_NO_INPUT: CHECK(n == 0 && pos == 0); break;
    case PIXKIT_PBM_NOT_PNM: CHECK(n >= 1 && in[0] != 'P' && pos == 1); break;
    case PIXKIT_PBM_BAD_TYPE:
      CHECK(in[0] == 'P' && pos == (n < 2 ? n : 2));
      CHECK(type == (n >= 2 && is_digit(in[1]) ? in[1] - '0' : 0));
      CHECK(type < 1 || type > 6);
      break;
    case PIXKIT_PBM_TRUNCATED:
      CHECK(pos == n);  // end of input reached
      break;
    case PIXKIT_PBM_NOT_A_NUMBER:
      CHECK(pos >= 3 && !is_space(in[pos - 1]) && in[pos - 1] != '#' && !is_digit(in[pos - 1]));
      break;
    case PIXKIT_PBM_BAD_NUMBER_END: {
      // Ended by a foreign byte, or by the end of input, right after digits.
      const bool foreign = pos >= 4 && !is_space(in[pos - 1]) && in[pos - 1] != '#' &&
                           !is_digit(in[pos - 1]) && is_digit(in[pos - 2]);
      const bool at_end = pos == n && pos >= 3 && is_digit(in[pos - 1]);
      CHECK(foreign || at_end);
      break;
    }
    case PIXKIT_PBM_TOO_MANY_DIGITS: {
      CHECK(pos >= 2 + 64);
      for (size_t i = pos - 64; i < pos; ++i) CHECK(is_digit(in[i]));
      break;
    }
    case PIXKIT_PBM_TOO_LARGE: {
      // The byte that ended the too-large number is still in the stream.
      CHECK(pos < n && (is_space(in[pos]) || in[pos] == '#'));
      size_t start;
      CHECK(digits_before(in, pos, &start) > INT_MAX && pos - start <= 63);
      break;
    }
    case 0: {
      // The byte after the maximum value, and nothing more, is consumed.
      CHECK(pos >= 4 && (is_space(in[pos - 1]) || in[pos - 1] == '#'));
      size_t start;
      CHECK(digits_before(in, pos - 1, &start) == maxval && pos - 1 - start <= 63);
      break;
    }
  }
  const bool type_read =
      rc != PIXKIT_PBM_NO_INPUT && rc != PIXKIT_PBM_NOT_PNM && rc != PIXKIT_PBM_BAD_TYPE;
  if (type_read) CHECK(type >= 1 && type <= 6 && type == in[1] - '0');
  if (rc == PIXKIT_PBM_NO_INPUT || rc == PIXKIT_PBM_NOT_PNM) CHECK(type == kUnset);

  // The comment buffer: untouched unless collecting and past the type byte;
  // otherwise a string that ends inside it.
  const bool collecting = !no_buffer && cap > 0 && type_read;
  if (collecting) {
    CHECK(std::memchr(buf, '\0', buf_size) != nullptr);
  } else if (!no_buffer) {
    for (size_t i = 0; i < buf_size; ++i) CHECK(buf[i] == kFill);
  }

  std::free(copy);
  std::free(buf);
  return 0;
}
