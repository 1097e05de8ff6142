// read_pbmhdr: the header grammar, every result code, what is stored on the
// way, the comment buffer and where the stream is left.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/streams.h"

namespace {

using namespace std::string_literals;
using pixkit::test::InputStream;
using pixkit::test::rest_of;

constexpr int kUnset = -777;         // out-parameter the reader must not have written
constexpr int kNullBuffer = INT_MIN;  // pass no comment buffer at all
constexpr char kFill = 'Z';          // initial content of the comment buffer

struct Case {
  const char *name;
  std::string input;
  int cap;  // comment_len; the buffer has exactly this many bytes when > 0
  int code;
  int type, width, height, maxval;  // in file order; kUnset: not stored
  const char *comment;              // expected text, or nullptr: buffer untouched
  std::string rest;                 // what is left in the stream
};

std::string digits(int n, char d) { return std::string(static_cast<std::size_t>(n), d); }

std::vector<Case> cases() {
  const int U = kUnset;
  return {
      // Headers that are accepted.
      {"raw header, then raster", "P6\n640 480\n255\n\x01\x02"s, 64, PIXKIT_PBM_OK, 6, 640, 480, 255, "", "\x01\x02"s},
      {"comment lines joined by newlines", "P5\n# first\n#second\n12 7 255 R", 64, PIXKIT_PBM_OK, 5, 12, 7, 255,
       " first\nsecond", "R"},
      {"comment right after a number", "P2 3#c\n4 15 ", 64, PIXKIT_PBM_OK, 2, 3, 4, 15, "c", ""},
      {"comment right after the type byte", "P3# t\n1 2 3\n", 64, PIXKIT_PBM_OK, 3, 1, 2, 3, " t", ""},
      {"comments before every number, empty line kept", "P5\n#a\n \t#\n1#b\n2\n#c\n3\n", 64, PIXKIT_PBM_OK, 5, 1,
       2, 3, "a\n\nb\nc", ""},
      {"no white space after the type byte", "P63 2 255\n", 64, PIXKIT_PBM_OK, 6, 3, 2, 255, "", ""},
      {"exactly one type byte", "P10 3 2\n", 64, PIXKIT_PBM_OK, 1, 0, 3, 2, "", ""},
      {"every POSIX white-space byte separates", "P4 \n\t1\v\f2\r 3\rX", 64, PIXKIT_PBM_OK, 4, 1, 2, 3, "", "X"},
      {"one byte after the third number is consumed", "P1 4 4 1\n\n7", 64, PIXKIT_PBM_OK, 1, 4, 4, 1, "", "\n7"},
      {"third number ended by #: the comment stays as raster", "P2 1 1 9#rest\n", 64, PIXKIT_PBM_OK, 2, 1, 1, 9,
       "", "rest\n"},
      {"63 digits with leading zeros", "P5 " + digits(53, '0') + "2147483647 0 1\n", 64, PIXKIT_PBM_OK, 5, INT_MAX,
       0, 1, "", ""},
      {"largest value in every place", "P5 2147483647 2147483647 2147483647\n", 64, PIXKIT_PBM_OK, 5, INT_MAX,
       INT_MAX, INT_MAX, "", ""},
      {"0xFF in a comment is text, not end of input", "P5 #\xff\xfe\n1 1 1\n", 64, PIXKIT_PBM_OK, 5, 1, 1, 1,
       "\xff\xfe", ""},

      // Comment capacities: the buffer holds the first cap - 1 bytes of the
      // joined text.
      {"capacity 4 truncates a line", "P5 #abcdef\n1 1 1\n", 4, PIXKIT_PBM_OK, 5, 1, 1, 1, "abc", ""},
      {"capacity 5 keeps the joining newline", "P5 #one\n#two\n1 1 1\n", 5, PIXKIT_PBM_OK, 5, 1, 1, 1, "one\n", ""},
      {"capacity 4 with two lines", "P5 #one\n#two\n1 1 1\n", 4, PIXKIT_PBM_OK, 5, 1, 1, 1, "one", ""},
      {"capacity 8 holds two lines exactly", "P5 #one\n#two\n1 1 1\n", 8, PIXKIT_PBM_OK, 5, 1, 1, 1, "one\ntwo", ""},
      {"capacity 1 is always empty", "P5 #one\n#two\n1 1 1\n", 1, PIXKIT_PBM_OK, 5, 1, 1, 1, "", ""},
      {"capacity 0 skips comments", "P5 #one\n1 1 1\n", 0, PIXKIT_PBM_OK, 5, 1, 1, 1, nullptr, ""},
      {"negative capacity skips comments", "P5 #one\n1 1 1\n", -1, PIXKIT_PBM_OK, 5, 1, 1, 1, nullptr, ""},
      {"no buffer skips comments", "P5 #one\n1 1 1\n", kNullBuffer, 0, 5, 1, 1, 1, nullptr, ""},

      // -1, -2, -3: nothing or only the type stored, comments not started.
      {"empty input", "", 64, PIXKIT_PBM_NO_INPUT, U, U, U, U, nullptr, ""},
      {"first byte not P", "Q6 1 1 1\n", 64, PIXKIT_PBM_NOT_PNM, U, U, U, U, nullptr, "6 1 1 1\n"},
      {"lower-case p", "p6 1 1 1\n", 64, PIXKIT_PBM_NOT_PNM, U, U, U, U, nullptr, "6 1 1 1\n"},
      {"0xFF first is a byte, not end of input", "\xffP6 1 1 1\n", 64, PIXKIT_PBM_NOT_PNM, U, U, U, U, nullptr,
       "P6 1 1 1\n"},
      {"type 7", "P7 1 1 1\n", 64, PIXKIT_PBM_BAD_TYPE, 7, U, U, U, nullptr, " 1 1 1\n"},
      {"type 0", "P0 1 1 1\n", 64, PIXKIT_PBM_BAD_TYPE, 0, U, U, U, nullptr, " 1 1 1\n"},
      {"type byte not a digit", "Px ", 64, PIXKIT_PBM_BAD_TYPE, 0, U, U, U, nullptr, " "},
      {"type byte white space", "P 6", 64, PIXKIT_PBM_BAD_TYPE, 0, U, U, U, nullptr, "6"},
      {"type byte 0xFF", "P\xff", 64, PIXKIT_PBM_BAD_TYPE, 0, U, U, U, nullptr, ""},
      {"end of input after P", "P", 64, PIXKIT_PBM_BAD_TYPE, 0, U, U, U, nullptr, ""},

      // -4: end of input before a number or inside a comment line.
      {"end after the type byte", "P6", 64, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "", ""},
      {"end in white space", "P6 \n\t", 64, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "", ""},
      {"end before the height", "P6 640 ", 64, PIXKIT_PBM_TRUNCATED, 6, 640, U, U, "", ""},
      {"end before the maximum value", "P6 640 480\n", 64, PIXKIT_PBM_TRUNCATED, 6, 640, 480, U, "", ""},
      {"end inside a comment: text so far", "P6 #abc", 64, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "abc", ""},
      {"end inside a second comment line", "P6 #ab\n#", 64, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "ab\n", ""},
      {"end inside a comment, capacity 2", "P6 #abc", 2, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "a", ""},
      {"end inside a comment, buffer already full", "P6 #ab\n#cd", 3, PIXKIT_PBM_TRUNCATED, 6, U, U, U, "ab", ""},
      {"end inside a skipped comment", "P6 1 #abc", 0, PIXKIT_PBM_TRUNCATED, 6, 1, U, U, nullptr, ""},

      // -5: no number where one must start; the byte is consumed.
      {"minus sign", "P5 -3 ", 64, PIXKIT_PBM_NOT_A_NUMBER, 5, U, U, U, "", "3 "},
      {"plus sign", "P5 1 +3 ", 64, PIXKIT_PBM_NOT_A_NUMBER, 5, 1, U, U, "", "3 "},
      {"0xFF where a number starts", "P5 1 1 \xff\x01"s, 64, PIXKIT_PBM_NOT_A_NUMBER, 5, 1, 1, U, "", "\x01"s},
      {"raw bitmap raster where the third number stands", "P4\n8 8\n\x00\xff"s, 64, PIXKIT_PBM_NOT_A_NUMBER, 4, 8, 8, U,
       "", "\xff"s},

      // -6: a number ended by anything but white space or '#'.
      {"letter after digits", "P5 12a ", 64, PIXKIT_PBM_BAD_NUMBER_END, 5, U, U, U, "", " "},
      {"NUL after digits", "P5 1 12\0 "s, 64, PIXKIT_PBM_BAD_NUMBER_END, 5, 1, U, U, "", " "},
      {"no-break space 0xA0 is not white space", "P5 1\xa0 1 1\n", 64, PIXKIT_PBM_BAD_NUMBER_END, 5, U, U, U, "", " 1 1\n"},
      {"end of input after the width", "P6 640", 64, PIXKIT_PBM_BAD_NUMBER_END, 6, U, U, U, "", ""},
      {"end of input after the third number", "P1 4 4 1", 64, PIXKIT_PBM_BAD_NUMBER_END, 1, 4, 4, U, "", ""},
      {"bad end wins over a too large value", "P5 99999999999x1", 64, PIXKIT_PBM_BAD_NUMBER_END, 5, U, U, U, "", "1"},

      // -7: 64 digits are consumed, whatever their value.
      {"64 zeros", "P5 " + digits(64, '0') + " 1 1\n", 64, PIXKIT_PBM_TOO_MANY_DIGITS, 5, U, U, U, "", " 1 1\n"},
      {"65 digits", "P5 1 " + digits(65, '9') + " 1\n", 64, PIXKIT_PBM_TOO_MANY_DIGITS, 5, 1, U, U, "", "9 1\n"},

      // -8: the token is complete and its end byte is pushed back.
      {"width just above INT_MAX", "P5 2147483648 1 1\n", 64, PIXKIT_PBM_TOO_LARGE, 5, U, U, U, "", " 1 1\n"},
      {"height far above INT_MAX", "P5 1 99999999999 1\n", 64, PIXKIT_PBM_TOO_LARGE, 5, 1, U, U, "", " 1\n"},
      {"maximum value 2^32, ended by #", "P5 1 1 4294967296#x\n", 64, PIXKIT_PBM_TOO_LARGE, 5, 1, 1, U, "", "#x\n"},
      {"63 digits too large", "P5 " + digits(63, '9') + "\n", 64, PIXKIT_PBM_TOO_LARGE, 5, U, U, U, "", "\n"},
  };
}

TEST(ReadPbmhdr, ParsesTheGrammarAndReportsEveryCode) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    InputStream in(c.input);
    // The buffer has exactly `cap` bytes, so a write past it is caught by
    // ASan; without collection it is a small buffer that must stay as is.
    std::vector<char> buf(c.cap > 0 ? static_cast<std::size_t>(c.cap) : 8, kFill);
    char *comment = c.cap == kNullBuffer ? nullptr : buf.data();
    const int comment_len = c.cap == kNullBuffer ? 64 : c.cap;

    int type = kUnset, height = kUnset, width = kUnset, maxval = kUnset;
    EXPECT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, comment_len), c.code);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(maxval, c.maxval);
    if (c.comment == nullptr) {
      EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), kFill));
    } else {
      const void *nul = std::memchr(buf.data(), '\0', buf.size());
      ASSERT_NE(nul, nullptr) << "comment not terminated inside its buffer";
      EXPECT_EQ(std::string(buf.data()), c.comment);
    }
    EXPECT_EQ(rest_of(in.get()), c.rest);
  }
}

// The header reader stops where the caller's next reader starts: a second
// header straight after the first is read from the right place.
TEST(ReadPbmhdr, ConsecutiveHeadersReadOneAfterTheOther) {
  InputStream in("P5 1 2 3\nP6\n#x\n4 5 6 AB");
  int type, height, width, maxval;
  char comment[8];
  ASSERT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, 8), PIXKIT_PBM_OK);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(maxval, 3);
  ASSERT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, 8), PIXKIT_PBM_OK);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(maxval, 6);
  EXPECT_STREQ(comment, "x");
  EXPECT_EQ(rest_of(in.get()), "AB");
}

// Callers compiled against any version of the header compare with these
// numbers: a name may never change its value.
TEST(ReadPbmhdr, ResultCodeNamesKeepTheirNumbers) {
  const int codes[] = {PIXKIT_PBM_OK,           PIXKIT_PBM_NO_INPUT,       PIXKIT_PBM_NOT_PNM,
                       PIXKIT_PBM_BAD_TYPE,     PIXKIT_PBM_TRUNCATED,      PIXKIT_PBM_NOT_A_NUMBER,
                       PIXKIT_PBM_BAD_NUMBER_END, PIXKIT_PBM_TOO_MANY_DIGITS, PIXKIT_PBM_TOO_LARGE};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(codes[i], -i);
}

}  // namespace
