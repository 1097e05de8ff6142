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

// No row expects a negative number in an out-parameter, so -777 after the call can only mean that
// nothing was stored. Zero would not serve as the mark: "Px " expects type 0 and "P10 3 2" expects
// width 0.
constexpr int kUnset = -777;          // out-parameter the reader must not have written
// A marker in the cap field that has to differ from the lengths the table really passes. The row
// with cap -1 hands over a real buffer with a negative length, while this value is turned into a
// null pointer by the test loop.
constexpr int kNullBuffer = INT_MIN;  // pass no comment buffer at all
// It must not be NUL, or an untouched buffer would look terminated, and it must not occur in an
// expected comment, or leftover fill could pass for text.
constexpr char kFill = 'Z';           // initial content of the comment buffer

// One row of the table: the input and sizes handed to read_pbmhdr, then everything expected
// afterwards. Designated initializers must follow the order of declaration, so moving a field here
// means reordering it in every row. Width stands before height as in the file, although
// read_pbmhdr takes height first.
struct Case {
  const char *name;
  // A std::string because some inputs hold NUL bytes. The s suffix on such literals keeps their
  // full length: "P5 1 12\0 "s has nine bytes, whereas a plain literal would be cut after the
  // seven before the NUL.
  std::string input;
  int cap;  // comment_len; the buffer has exactly this many bytes when > 0
  int code;
  // A failure part way keeps the values already read. "P6 640 " ends before the height, so it
  // expects type 6 and width 640 with height and maxval still at kUnset.
  int type, width, height, maxval;  // in file order; kUnset: not stored
  // An empty string and nullptr are different expectations. "P6" expects "", so a terminator must
  // be written although no comment was seen; "P7 1 1 1" is refused at its type byte and expects
  // nullptr, so not even a terminator may be written.
  const char *comment;              // expected text, or nullptr: buffer untouched
  // Compared in full, which pins the exact number of bytes consumed. After "P1 4 4 1\n\n7" the
  // newline that ends the third number is gone and "\n7" is left.
  std::string rest;                 // what is left in the stream
};

// Builds runs around the limit on digits: digits(53, '0') followed by the ten digits of 2147483647
// gives 63, the longest number accepted, and digits(64, '0') is refused although its value is
// zero. n must not be negative, since the cast would turn it into a huge length.
std::string digits(int n, char d) { return std::string(static_cast<std::size_t>(n), d); }

// Rows are grouped by result code, from success down to -8, and do not depend on each other. A new
// row should name every field: one left out becomes zero or null, so a missing type would demand a
// stored 0 instead of "not stored". In the inputs a hex escape swallows all hex digits that follow
// it, so the byte after one must be something else, as the space after \xa0 is.
std::vector<Case> cases() {
  const int U = kUnset;
  // One case per block of lines, the fields in the order of Case.
  // clang-format off
  return {
      // Headers that are accepted.
      {.name = "raw header, then raster", .input = "P6\n640 480\n255\n\x01\x02"s, .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 6, .width = 640, .height = 480, .maxval = 255, .comment = "",
       .rest = "\x01\x02"s},
      {.name = "comment lines joined by newlines", .input = "P5\n# first\n#second\n12 7 255 R",
       .cap = 64, .code = PIXKIT_PBM_OK, .type = 5, .width = 12, .height = 7, .maxval = 255,
       .comment = " first\nsecond", .rest = "R"},
      {.name = "comment right after a number", .input = "P2 3#c\n4 15 ", .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 2, .width = 3, .height = 4, .maxval = 15, .comment = "c",
       .rest = ""},
      {.name = "comment right after the type byte", .input = "P3# t\n1 2 3\n", .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 3, .width = 1, .height = 2, .maxval = 3, .comment = " t",
       .rest = ""},
      {.name = "comments before every number, empty line kept",
       .input = "P5\n#a\n \t#\n1#b\n2\n#c\n3\n", .cap = 64, .code = PIXKIT_PBM_OK, .type = 5,
       .width = 1, .height = 2, .maxval = 3, .comment = "a\n\nb\nc", .rest = ""},
      {.name = "no white space after the type byte", .input = "P63 2 255\n", .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 6, .width = 3, .height = 2, .maxval = 255, .comment = "",
       .rest = ""},
      {.name = "exactly one type byte", .input = "P10 3 2\n", .cap = 64, .code = PIXKIT_PBM_OK,
       .type = 1, .width = 0, .height = 3, .maxval = 2, .comment = "", .rest = ""},
      {.name = "every POSIX white-space byte separates", .input = "P4 \n\t1\v\f2\r 3\rX", .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 4, .width = 1, .height = 2, .maxval = 3, .comment = "",
       .rest = "X"},
      {.name = "one byte after the third number is consumed", .input = "P1 4 4 1\n\n7", .cap = 64,
       .code = PIXKIT_PBM_OK, .type = 1, .width = 4, .height = 4, .maxval = 1, .comment = "",
       .rest = "\n7"},
      {.name = "third number ended by #: the comment stays as raster", .input = "P2 1 1 9#rest\n",
       .cap = 64, .code = PIXKIT_PBM_OK, .type = 2, .width = 1, .height = 1, .maxval = 9,
       .comment = "", .rest = "rest\n"},
      {.name = "63 digits with leading zeros",
       .input = "P5 " + digits(53, '0') + "2147483647 0 1\n", .cap = 64, .code = PIXKIT_PBM_OK,
       .type = 5, .width = INT_MAX, .height = 0, .maxval = 1, .comment = "", .rest = ""},
      {.name = "largest value in every place", .input = "P5 2147483647 2147483647 2147483647\n",
       .cap = 64, .code = PIXKIT_PBM_OK, .type = 5, .width = INT_MAX, .height = INT_MAX,
       .maxval = INT_MAX, .comment = "", .rest = ""},
      {.name = "0xFF in a comment is text, not end of input", .input = "P5 #\xff\xfe\n1 1 1\n",
       .cap = 64, .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1,
       .comment = "\xff\xfe", .rest = ""},
      // Comment capacities: the buffer holds the first cap - 1 bytes of the
      // joined text.
      {.name = "capacity 4 truncates a line", .input = "P5 #abcdef\n1 1 1\n", .cap = 4,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = "abc",
       .rest = ""},
      {.name = "capacity 5 keeps the joining newline", .input = "P5 #one\n#two\n1 1 1\n", .cap = 5,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = "one\n",
       .rest = ""},
      {.name = "capacity 4 with two lines", .input = "P5 #one\n#two\n1 1 1\n", .cap = 4,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = "one",
       .rest = ""},
      {.name = "capacity 8 holds two lines exactly", .input = "P5 #one\n#two\n1 1 1\n", .cap = 8,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1,
       .comment = "one\ntwo", .rest = ""},
      {.name = "capacity 1 is always empty", .input = "P5 #one\n#two\n1 1 1\n", .cap = 1,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = "",
       .rest = ""},
      {.name = "capacity 0 skips comments", .input = "P5 #one\n1 1 1\n", .cap = 0,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = nullptr,
       .rest = ""},
      {.name = "negative capacity skips comments", .input = "P5 #one\n1 1 1\n", .cap = -1,
       .code = PIXKIT_PBM_OK, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = nullptr,
       .rest = ""},
      {.name = "no buffer skips comments", .input = "P5 #one\n1 1 1\n", .cap = kNullBuffer,
       .code = 0, .type = 5, .width = 1, .height = 1, .maxval = 1, .comment = nullptr, .rest = ""},
      // -1, -2, -3: nothing or only the type stored, comments not started.
      {.name = "empty input", .input = "", .cap = 64, .code = PIXKIT_PBM_NO_INPUT, .type = U,
       .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = ""},
      {.name = "first byte not P", .input = "Q6 1 1 1\n", .cap = 64, .code = PIXKIT_PBM_NOT_PNM,
       .type = U, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = "6 1 1 1\n"},
      {.name = "lower-case p", .input = "p6 1 1 1\n", .cap = 64, .code = PIXKIT_PBM_NOT_PNM,
       .type = U, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = "6 1 1 1\n"},
      {.name = "0xFF first is a byte, not end of input", .input = "\xffP6 1 1 1\n", .cap = 64,
       .code = PIXKIT_PBM_NOT_PNM, .type = U, .width = U, .height = U, .maxval = U,
       .comment = nullptr, .rest = "P6 1 1 1\n"},
      {.name = "type 7", .input = "P7 1 1 1\n", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE, .type = 7,
       .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = " 1 1 1\n"},
      {.name = "type 0", .input = "P0 1 1 1\n", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE, .type = 0,
       .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = " 1 1 1\n"},
      {.name = "type byte not a digit", .input = "Px ", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE,
       .type = 0, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = " "},
      {.name = "type byte white space", .input = "P 6", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE,
       .type = 0, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = "6"},
      {.name = "type byte 0xFF", .input = "P\xff", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE,
       .type = 0, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = ""},
      {.name = "end of input after P", .input = "P", .cap = 64, .code = PIXKIT_PBM_BAD_TYPE,
       .type = 0, .width = U, .height = U, .maxval = U, .comment = nullptr, .rest = ""},
      // -4: end of input before a number or inside a comment line.
      {.name = "end after the type byte", .input = "P6", .cap = 64, .code = PIXKIT_PBM_TRUNCATED,
       .type = 6, .width = U, .height = U, .maxval = U, .comment = "", .rest = ""},
      {.name = "end in white space", .input = "P6 \n\t", .cap = 64, .code = PIXKIT_PBM_TRUNCATED,
       .type = 6, .width = U, .height = U, .maxval = U, .comment = "", .rest = ""},
      {.name = "end before the height", .input = "P6 640 ", .cap = 64, .code = PIXKIT_PBM_TRUNCATED,
       .type = 6, .width = 640, .height = U, .maxval = U, .comment = "", .rest = ""},
      {.name = "end before the maximum value", .input = "P6 640 480\n", .cap = 64,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = 640, .height = 480, .maxval = U,
       .comment = "", .rest = ""},
      {.name = "end inside a comment: text so far", .input = "P6 #abc", .cap = 64,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = U, .height = U, .maxval = U,
       .comment = "abc", .rest = ""},
      {.name = "end inside a second comment line", .input = "P6 #ab\n#", .cap = 64,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = U, .height = U, .maxval = U,
       .comment = "ab\n", .rest = ""},
      {.name = "end inside a comment, capacity 2", .input = "P6 #abc", .cap = 2,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = U, .height = U, .maxval = U,
       .comment = "a", .rest = ""},
      {.name = "end inside a comment, buffer already full", .input = "P6 #ab\n#cd", .cap = 3,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = U, .height = U, .maxval = U,
       .comment = "ab", .rest = ""},
      {.name = "end inside a skipped comment", .input = "P6 1 #abc", .cap = 0,
       .code = PIXKIT_PBM_TRUNCATED, .type = 6, .width = 1, .height = U, .maxval = U,
       .comment = nullptr, .rest = ""},
      // -5: no number where one must start; the byte is consumed.
      {.name = "minus sign", .input = "P5 -3 ", .cap = 64, .code = PIXKIT_PBM_NOT_A_NUMBER,
       .type = 5, .width = U, .height = U, .maxval = U, .comment = "", .rest = "3 "},
      {.name = "plus sign", .input = "P5 1 +3 ", .cap = 64, .code = PIXKIT_PBM_NOT_A_NUMBER,
       .type = 5, .width = 1, .height = U, .maxval = U, .comment = "", .rest = "3 "},
      {.name = "0xFF where a number starts", .input = "P5 1 1 \xff\x01"s, .cap = 64,
       .code = PIXKIT_PBM_NOT_A_NUMBER, .type = 5, .width = 1, .height = 1, .maxval = U,
       .comment = "", .rest = "\x01"s},
      {.name = "raw bitmap raster where the third number stands", .input = "P4\n8 8\n\x00\xff"s,
       .cap = 64, .code = PIXKIT_PBM_NOT_A_NUMBER, .type = 4, .width = 8, .height = 8, .maxval = U,
       .comment = "", .rest = "\xff"s},
      // -6: a number ended by anything but white space or '#'.
      {.name = "letter after digits", .input = "P5 12a ", .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 5, .width = U, .height = U, .maxval = U,
       .comment = "", .rest = " "},
      {.name = "NUL after digits", .input = "P5 1 12\0 "s, .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 5, .width = 1, .height = U, .maxval = U,
       .comment = "", .rest = " "},
      {.name = "no-break space 0xA0 is not white space", .input = "P5 1\xa0 1 1\n", .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 5, .width = U, .height = U, .maxval = U,
       .comment = "", .rest = " 1 1\n"},
      {.name = "end of input after the width", .input = "P6 640", .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 6, .width = U, .height = U, .maxval = U,
       .comment = "", .rest = ""},
      {.name = "end of input after the third number", .input = "P1 4 4 1", .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 1, .width = 4, .height = 4, .maxval = U,
       .comment = "", .rest = ""},
      {.name = "bad end wins over a too large value", .input = "P5 99999999999x1", .cap = 64,
       .code = PIXKIT_PBM_BAD_NUMBER_END, .type = 5, .width = U, .height = U, .maxval = U,
       .comment = "", .rest = "1"},
      // -7: 64 digits are consumed, whatever their value.
      {.name = "64 zeros", .input = "P5 " + digits(64, '0') + " 1 1\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_MANY_DIGITS, .type = 5, .width = U, .height = U, .maxval = U,
       .comment = "", .rest = " 1 1\n"},
      {.name = "65 digits", .input = "P5 1 " + digits(65, '9') + " 1\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_MANY_DIGITS, .type = 5, .width = 1, .height = U, .maxval = U,
       .comment = "", .rest = "9 1\n"},
      // -8: the token is complete and its end byte is pushed back.
      {.name = "width just above INT_MAX", .input = "P5 2147483648 1 1\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_LARGE, .type = 5, .width = U, .height = U, .maxval = U, .comment = "",
       .rest = " 1 1\n"},
      {.name = "height far above INT_MAX", .input = "P5 1 99999999999 1\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_LARGE, .type = 5, .width = 1, .height = U, .maxval = U, .comment = "",
       .rest = " 1\n"},
      {.name = "maximum value 2^32, ended by #", .input = "P5 1 1 4294967296#x\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_LARGE, .type = 5, .width = 1, .height = 1, .maxval = U, .comment = "",
       .rest = "#x\n"},
      {.name = "63 digits too large", .input = "P5 " + digits(63, '9') + "\n", .cap = 64,
       .code = PIXKIT_PBM_TOO_LARGE, .type = 5, .width = U, .height = U, .maxval = U, .comment = "",
       .rest = "\n"},
  };
  // clang-format on
}

// Each row gets its own stream, buffer and out-parameters, so nothing carries over from the row
// before. The call comes first, then the stored values and the comment are compared, and the
// stream is read out last.
TEST(ReadPbmhdr, ParsesTheGrammarAndReportsEveryCode) {
  // The range-for keeps the returned vector alive until the loop ends, so the reference to each
  // row stays valid.
  for (const Case &c : cases()) {
    // All rows fail on the same source lines, so the row's name in the message is what tells them
    // apart.
    SCOPED_TRACE(c.name);
    InputStream in(c.input);
    // The buffer has exactly `cap` bytes, so a write past it is caught by
    // ASan; without collection it is a small buffer that must stay as is.
    std::vector<char> buf(c.cap > 0 ? static_cast<std::size_t>(c.cap) : 8, kFill);
    // Capacities 0 and -1 still pass a real pointer. A reader that ignored the length would then
    // change the fill and be noticed.
    char *comment = c.cap == kNullBuffer ? nullptr : buf.data();
    // The null pointer goes with an ordinary length of 64, so only the pointer can be the reason
    // for skipping the comment. Passing INT_MIN on would let the check for a negative length hide
    // a lacking check for null.
    const int comment_len = c.cap == kNullBuffer ? 64 : c.cap;

    // Set again for every row; otherwise a value stored by an earlier row could satisfy a later
    // one.
    int type = kUnset, height = kUnset, width = kUnset, maxval = kUnset;
    // Height is passed before width, yet the first number in the stream is the width. "640 480"
    // must therefore give width 640, and only rows with two different numbers can show a swap. The
    // check is not fatal, so the stored values are reported as well.
    EXPECT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, comment_len), c.code);
    // A refused type is stored too: "P7" expects 7 and "Px" expects 0. "Q6" fails one byte earlier
    // and leaves -777.
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // A number is stored only after its end byte has been accepted. "P1 4 4 1" stops at the end of
    // input right after the digit, so it expects -6 with maxval still unset.
    EXPECT_EQ(maxval, c.maxval);
    if (c.comment == nullptr) {
      // Compares the whole buffer, not a C string, so a single stray terminator anywhere in it
      // counts as a write.
      EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), kFill));
    } else {
      // The search is bounded by the buffer's size. With capacity 5 and the expected text "one\n",
      // the terminator has to be the fifth and last byte.
      const void *nul = std::memchr(buf.data(), '\0', buf.size());
      // Fatal, because the next line builds a string up to the first NUL and would read past the
      // buffer if there were none. The remaining rows are then not run.
      ASSERT_NE(nul, nullptr) << "comment not terminated inside its buffer";
      EXPECT_EQ(std::string(buf.data()), c.comment);
    }
    // Reading the rest uses up the stream, so it has to follow the call. For a number that is too
    // large it must also show the pushed-back end byte: "P5 2147483648 1 1\n" leaves " 1 1\n",
    // leading space included.
    EXPECT_EQ(rest_of(in.get()), c.rest);
  }
}

// The header reader stops where the caller's next reader starts: a second
// header straight after the first is read from the right place.
TEST(ReadPbmhdr, ConsecutiveHeadersReadOneAfterTheOther) {
  // The first call must consume the newline after 3 and nothing more. If it left that newline, the
  // second call would meet it where 'P' has to stand; if it took another byte, the 'P' itself
  // would be lost.
  InputStream in("P5 1 2 3\nP6\n#x\n4 5 6 AB");
  // Left uninitialised, since a failing call may not store all of them. They are read only after
  // an ASSERT has confirmed success.
  int type, height, width, maxval;
  char comment[8];
  // Fatal, because the second call starts wherever this one stopped, and after a failure its
  // results would mean nothing.
  ASSERT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, 8), PIXKIT_PBM_OK);
  EXPECT_EQ(type, 5);
  EXPECT_EQ(maxval, 3);
  ASSERT_EQ(read_pbmhdr(in.get(), &type, &height, &width, &maxval, comment, 8), PIXKIT_PBM_OK);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(width, 4);
  EXPECT_EQ(height, 5);
  EXPECT_EQ(maxval, 6);
  // The buffer is shared by both calls, so the text must come from the second header alone.
  EXPECT_STREQ(comment, "x");
  // The space after 6 ends the last number and is consumed with it, which leaves the raster bytes
  // untouched.
  EXPECT_EQ(rest_of(in.get()), "AB");
}

// Callers compiled against any version of the header compare with these
// numbers: a name may never change its value.
TEST(ReadPbmhdr, ResultCodeNamesKeepTheirNumbers) {
  // The position in this array is the expected value with its sign changed: PIXKIT_PBM_TRUNCATED
  // stands at index 4 and must be -4. The order must therefore stay as it is, and a further code
  // with the next number belongs at the end.
  const int codes[] = {PIXKIT_PBM_OK,
                       PIXKIT_PBM_NO_INPUT,
                       PIXKIT_PBM_NOT_PNM,
                       PIXKIT_PBM_BAD_TYPE,
                       PIXKIT_PBM_TRUNCATED,
                       PIXKIT_PBM_NOT_A_NUMBER,
                       PIXKIT_PBM_BAD_NUMBER_END,
                       PIXKIT_PBM_TOO_MANY_DIGITS,
                       PIXKIT_PBM_TOO_LARGE};
  // The bound is written out, so it has to grow together with the array or an added code would go
  // unchecked.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(codes[i], -i);
}

}  // namespace
