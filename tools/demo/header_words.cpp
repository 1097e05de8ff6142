/*
 * Builds the message for a failed header read from two choices: the result code selects the
 * sentence, and the count of numbers already stored selects the field named in it.
 */
#include "header_words.h"

#include <array>
#include <cstddef>

namespace pixkit::demo {

std::string header_problem(int code, int type, int numbers_read) {
  static constexpr std::array<const char *, 3> kFields{"width", "height", "maximum value"};
  // The count doubles as the index of the next field: 1 means the width was stored, so the height
  // is at fault. A count outside 0..2 would index past the array and gets the general word
  // instead.
  const std::string field = numbers_read >= 0 && numbers_read < 3
                                ? kFields[static_cast<std::size_t>(numbers_read)]
                                : "header";
  switch (code) {
    case -1: return "empty file: not a PNM image";
    case -2: return "not a PNM file: first byte is not 'P'";
    case -3:
      // Only 7 to 9 are quoted back, so 8 reads "unknown type P8"; other values get the general
      // wording.
      if (type >= 7 && type <= 9)
        return "not a PNM file: unknown type P" + std::to_string(type) + " (types are P1 to P6)";
      return "not a PNM file: the byte after 'P' is not a type digit 1 to 6";
    case -4:
      return "truncated header: the file ends before the " + field + " (or inside a comment line)";
    case -5:
      return "bad header: a byte other than white space, '#' or a digit where the " + field +
             " should start";
    case -6:
      return "bad header: the " + field +
             " is followed by a byte other than a digit, white space or '#', or by the end of "
             "the file";
    case -7: return "bad header: number too long: the " + field + " has 64 or more digits";
    case -8: return "bad header: number too large: the " + field + " is larger than 2147483647";
    default: return "bad header: read_pbmhdr failed with unknown code " + std::to_string(code);
  }
}

}  // namespace pixkit::demo
