// read_pbmhdr's result codes in words.
#ifndef PIXKIT_DEMO_HEADER_WORDS_H
#define PIXKIT_DEMO_HEADER_WORDS_H

#include <string>

namespace pixkit::demo {

// What went wrong, for a non-zero result `code` of read_pbmhdr.
// `type` is the type it stored; `numbers_read` how many of width, height
// and maximum value it stored before failing (0..3), which names the field
// at fault.
std::string header_problem(int code, int type, int numbers_read);

}  // namespace pixkit::demo

#endif  // PIXKIT_DEMO_HEADER_WORDS_H
