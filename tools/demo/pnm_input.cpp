#include "pnm_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "failure.h"
#include "header_words.h"
#include "pixkit.h"
#include "sizes.h"

namespace pixkit::demo {
namespace {

using std::size_t;

bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Closes the files it opened; standard input stays open.
struct FileCloser {
  void operator()(std::FILE *fp) const {
    if (fp != stdin) std::fclose(fp);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// read_pbmhdr consumes the one byte after the maximum value, and which byte
// that was matters: after a '#' this library reads the raster straight on
// where netpbm would skip a comment. The header is therefore read through
// an unbuffered stream that takes one byte at a time from the real one and
// remembers the last; the real stream is left exactly after the header.
struct Tap {
  std::FILE *src;
  int last = EOF;
  long count = 0;  // bytes taken
};

extern "C" ssize_t tap_read(void *cookie, char *buf, size_t size) {
  Tap *t = static_cast<Tap *>(cookie);
  if (size == 0) return 0;
  const int c = std::fgetc(t->src);
  if (c == EOF) return std::ferror(t->src) ? -1 : 0;
  buf[0] = static_cast<char>(c);
  t->last = c;
  ++t->count;
  return 1;
}

struct Header {
  int rc = 0, type = 0, height = -1, width = -1, maxval = -1;
  int separator = EOF;  // the byte read_pbmhdr consumed after the maximum value
  int type_byte = EOF;  // after PIXKIT_PBM_BAD_TYPE: the byte after 'P' (EOF if none)
  int first = EOF;      // after PIXKIT_PBM_NOT_PNM: the first byte
  std::string comment;
};

Header read_header(std::FILE *fp) {
  Header h;
  Tap tap{fp};
  std::FILE *hdr =
      fopencookie(&tap, "r", cookie_io_functions_t{tap_read, nullptr, nullptr, nullptr});
  if (!hdr) throw std::bad_alloc();
  std::setvbuf(hdr, nullptr, _IONBF, 0);
  char comment[1024];
  h.rc = read_pbmhdr(hdr, &h.type, &h.height, &h.width, &h.maxval, comment,
                     static_cast<int>(sizeof comment));
  std::fclose(hdr);
  if (h.rc == PIXKIT_PBM_OK) {
    h.comment = comment;
    h.separator = tap.last;
  }
  if (h.rc == PIXKIT_PBM_NOT_PNM) h.first = tap.last;
  if (h.rc == PIXKIT_PBM_BAD_TYPE && tap.count == 2) h.type_byte = tap.last;
  return h;
}

// What follows the raster, for the report: nothing (""), or what was
// ignored. A text raster may end in white space and comments.
std::string trailing_data(std::FILE *fp, bool text, const struct stat &st) {
  int c = std::fgetc(fp);
  for (; text && c != EOF; c = std::fgetc(fp)) {
    if (c == '#')
      while (c != EOF && c != '\n') c = std::fgetc(fp);
    else if (!is_space(c))
      break;
    if (c == EOF) break;
  }
  if (c == EOF) return "";
  const int next = std::fgetc(fp);
  const bool image = c == 'P' && next >= '1' && next <= '6';
  // A file tells its length; a pipe is counted up to a limit.
  std::string count;
  const off_t pos = ftello(fp);
  if (S_ISREG(st.st_mode) && pos >= 0 && pos <= st.st_size) {
    const long long n = st.st_size - pos + 1 + (next != EOF);
    count = std::to_string(n) + (n == 1 ? " byte" : " bytes");
  } else {
    constexpr long long kLimit = 64ll << 20;
    long long n = 1 + (next != EOF);
    while (n <= kLimit && std::fgetc(fp) != EOF) ++n;
    count = n > kLimit ? "more than 64 MiB" : std::to_string(n) + (n == 1 ? " byte" : " bytes");
  }
  if (image)
    return count + " after the raster, starting with another image (P" +
           std::string(1, static_cast<char>(next)) + "): the demo reads the first image only";
  return count + " of data after the raster";
}

std::string describe_byte(int c) {
  char buf[16];
  if (c > ' ' && c < 127)
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(c));
  return buf;
}

// "(W x H, Pn)", the image a raster message is about.
std::string geometry(int width, int height, int type) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%d x %d, P%d)", width, height, type);
  return buf;
}

// Fails if the stream reported a read error, with the system's reason.
void throw_if_read_error(std::FILE *fp, const std::string &path, int err) {
  if (std::ferror(fp)) throw failure_about(path, "read error: " + errno_text(err));
}

// Buffers grow with the data actually read, in steps of at most this many
// bytes: a stream whose length is unknown (a pipe) cannot make the demo
// allocate what its header claims before the bytes have arrived.
constexpr size_t kChunk = size_t{1} << 20;

// Turns samples of 0 .. maxval into bytes: v * 255 / maxval rounded to the
// nearest integer, halves up, in exact integer arithmetic (the rounding of
// netpbm's pnmdepth). Maximum value 255 maps every byte to itself.
class Scale {
 public:
  explicit Scale(int maxval) : maxval_(static_cast<unsigned>(maxval)), bytes_(maxval_ + 1) {
    for (unsigned v = 0; v <= maxval_; ++v)
      bytes_[v] = static_cast<unsigned char>((2 * v * 255 + maxval_) / (2 * maxval_));
  }
  unsigned maxval() const { return maxval_; }
  // The byte for a sample v <= maxval().
  unsigned char operator()(unsigned v) const { return bytes_[v]; }
  // For sample number `index` (from 0), written `text`, above maxval().
  Failure too_large(const std::string &path, size_t index, const std::string &text) const {
    return failure_about(path, "bad raster: sample " + std::to_string(index + 1) + " is " + text +
                                   ", larger than the maximum value " + std::to_string(maxval_));
  }

 private:
  unsigned maxval_;
  std::vector<unsigned char> bytes_;
};

// Plain (text) raster: `count` decimal samples separated by white space;
// '#' starts a comment up to the end of the line, as netpbm tolerates.
void read_text_samples(std::FILE *fp, std::vector<unsigned char> &out, size_t count,
                       const Scale &scale, const std::string &path, const std::string &what) {
  out.reserve(std::min(count, kChunk));
  for (size_t i = 0; i < count; ++i) {
    int c;
    for (;;) {
      c = std::fgetc(fp);
      if (c == '#') {
        while (c != EOF && c != '\n') c = std::fgetc(fp);
        if (c == EOF) break;
        continue;
      }
      if (c == EOF || !is_space(c)) break;
    }
    if (c == EOF) {
      throw_if_read_error(fp, path, errno);
      throw failure_about(path, "truncated raster: expected " + std::to_string(count) +
                                    " samples after the header " + what + ", found " +
                                    std::to_string(i));
    }
    if (!is_digit(c))
      throw failure_about(path, "bad raster: byte " + describe_byte(c) + " where sample " +
                                    std::to_string(i + 1) + " of " + std::to_string(count) +
                                    " should start");
    unsigned value = 0;
    std::string digits;  // for a message: the first 20 digits
    for (; is_digit(c); c = std::fgetc(fp)) {
      if (value <= scale.maxval()) value = value * 10 + (c - '0');  // stops once too large
      if (digits.size() < 20)
        digits += static_cast<char>(c);
      else if (digits.size() == 20)
        digits += "...";
    }
    if (c != EOF && !is_space(c) && c != '#')
      throw failure_about(path, "bad raster: sample " + std::to_string(i + 1) +
                                    " is followed by byte " + describe_byte(c));
    if (c == '#') std::ungetc(c, fp);
    if (value > scale.maxval()) throw scale.too_large(path, i, digits);
    out.push_back(scale(value));
  }
}

// Raw raster: `count` samples of one byte (maximum value up to 255) or of
// two bytes, most significant first (above 255), turned into bytes.
void read_binary_samples(std::FILE *fp, std::vector<unsigned char> &out, size_t count,
                         const Scale &scale, const std::string &path, const std::string &what) {
  const size_t width = scale.maxval() > 255 ? 2 : 1;
  const bool as_is = scale.maxval() == 255;
  std::vector<unsigned char> raw;
  size_t got = 0;  // samples
  size_t bytes = 0;
  while (got < count) {
    const size_t want = std::min(count - got, kChunk);
    out.resize(got + want);
    unsigned char *dst = out.data() + got;
    if (!as_is) raw.resize(want * width);
    errno = 0;
    const size_t n = std::fread(as_is ? dst : raw.data(), 1, want * width, fp);
    bytes += n;
    const size_t whole = n / width;
    if (!as_is)
      for (size_t i = 0; i < whole; ++i) {
        const unsigned v = width == 2 ? raw[2 * i] << 8 | raw[2 * i + 1] : raw[i];
        if (v > scale.maxval()) throw scale.too_large(path, got + i, std::to_string(v));
        dst[i] = scale(v);
      }
    got += whole;
    if (n < want * width) break;
  }
  if (got < count) {
    throw_if_read_error(fp, path, errno);
    throw failure_about(path, "truncated raster: expected " + std::to_string(count * width) +
                                  " bytes after the header " + what + ", found " +
                                  std::to_string(bytes));
  }
}

// A file name as one shell word: as it is when every byte is safe,
// otherwise in single quotes.
std::string shell_word(const std::string &s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
           std::strchr("._/+-,:@%", c) != nullptr;
  });
  if (plain) return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A format the demo does not read, and how netpbm and ImageMagick turn it
// into one it does.
struct OtherFormat {
  const char *name;    // "a PNG image"
  const char *suffix;  // of the placeholder name when reading standard input
  const char *netpbm;  // command before the input name
  const char *then;    // netpbm command the first one is piped into, or ""
  const char *magick;  // ImageMagick options between input and output, or ""
  const char *out;     // suffix of the converted file
};

// "NAME, not PNM: convert it first, with netpbm (...) or ImageMagick (...)".
// The converted file goes in the current folder, which the user can write
// in, rather than beside the input (a system folder, say); it never takes
// the input's own name.
std::string convert_hint(const OtherFormat &f, const std::string &input) {
  const bool from_stdin = input == "-";
  namespace fs = std::filesystem;
  std::string in = from_stdin ? std::string("IMAGE") + f.suffix : input;
  const fs::path name = fs::path(input).filename();
  std::string out = fs::path(name).replace_extension(f.out).string();
  if (out == name) out = fs::path(name).replace_extension("").string() + "-converted" + f.out;
  if (out.starts_with("-")) out = "./" + out;  // not an option of convert's
  const std::string then = *f.then ? std::string(" | ") + f.then : "";
  const std::string magick = *f.magick ? std::string(" ") + f.magick : "";
  std::string netpbm_line, magick_line;
  if (from_stdin) {
    netpbm_line = std::string(f.netpbm) + " " + in + then + " | pixkit-demo -";
    const std::string to = std::string(f.out) == ".pgm" ? "pgm:-" : "ppm:-";
    magick_line = "convert " + in + magick + " " + to + " | pixkit-demo -";
  } else {
    in = shell_word(in);
    netpbm_line = std::string(f.netpbm) + " " + in + then + " > " + shell_word(out);
    magick_line = "convert " + in + magick + " " + shell_word(out);
  }
  return std::string(f.name) + ", which the demo does not read: convert it first, with netpbm (" +
         netpbm_line + ") or ImageMagick (" + magick_line + ")";
}

constexpr OtherFormat kPng{"a PNG image", ".png", "pngtopnm", "", "", ".ppm"};
constexpr OtherFormat kJpeg{"a JPEG image", ".jpg", "jpegtopnm", "", "", ".ppm"};
constexpr OtherFormat kBmp{"a BMP image", ".bmp", "bmptopnm", "", "", ".ppm"};
constexpr OtherFormat kGif{"a GIF image", ".gif", "giftopnm", "", "", ".ppm"};
constexpr OtherFormat kPam{"a PAM image (P7)", ".pam", "pamtopnm", "", "", ".ppm"};
constexpr OtherFormat kPfm{"a PFM image (floating-point samples, PF or Pf)",
                           ".pfm",
                           "pfmtopam",
                           "pamtopnm",
                           "-depth 16",
                           ".ppm"};
constexpr OtherFormat kPlainBitmap{"a plain bitmap (P1)", ".pbm", "pnmdepth 255", "", "", ".pgm"};
constexpr OtherFormat kRawBitmap{"a raw bitmap (P4)", ".pbm", "pnmdepth 255", "", "", ".pgm"};

// The format of a file whose first byte is `first` (not 'P'), from its
// first bytes, or nullptr. Reads up to seven more bytes.
const OtherFormat *format_by_magic(std::FILE *fp, int first) {
  unsigned char m[8] = {static_cast<unsigned char>(first)};
  const size_t n = 1 + std::fread(m + 1, 1, sizeof m - 1, fp);
  const auto starts = [&](const char *magic, size_t len) {
    return n >= len && std::memcmp(m, magic, len) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return &kPng;
  if (starts("\xff\xd8\xff", 3)) return &kJpeg;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return &kGif;
  if (starts("BM", 2)) return &kBmp;
  return nullptr;
}

// Grey samples sit in the first n bytes of `rgb`; spread them to three
// bytes each, from the end down so that no sample is overwritten unread.
void expand_grey(unsigned char *rgb, size_t n) {
  for (size_t i = n; i-- > 0;) {
    const unsigned char v = rgb[i];
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = v;
  }
}

}  // namespace

PnmInput read_pnm_file(const std::string &input) {
  const bool from_stdin = input == "-";
  const std::string path = from_stdin ? "standard input" : input;
  File fp(from_stdin ? stdin : std::fopen(input.c_str(), "rb"));
  if (!fp) throw failure_about(path, "cannot open: " + errno_text(errno));
  struct stat st;
  if (fstat(fileno(fp.get()), &st) != 0)
    throw failure_about(path, "cannot examine: " + errno_text(errno));
  if (S_ISDIR(st.st_mode)) throw failure_about(path, "is a folder, not a PNM file");

  PnmInput in;
  errno = 0;
  const Header h = read_header(fp.get());
  in.type = h.type;
  const int type = h.type, height = h.height, width = h.width, maxval = h.maxval;
  // The type is known once the type byte was read: a bitmap is named as
  // such, whatever its raster bytes would do to the header numbers (this
  // library reads three numbers where bitmaps have two).
  if (type == 1 || type == 4)
    throw failure_about(path, convert_hint(type == 1 ? kPlainBitmap : kRawBitmap, input));
  if (h.rc != PIXKIT_PBM_OK) {
    throw_if_read_error(fp.get(), path, errno);
    const OtherFormat *other = nullptr;
    if (h.rc == PIXKIT_PBM_NOT_PNM) other = format_by_magic(fp.get(), h.first);
    if (h.rc == PIXKIT_PBM_BAD_TYPE && type == 7) other = &kPam;
    if (h.rc == PIXKIT_PBM_BAD_TYPE && (h.type_byte == 'F' || h.type_byte == 'f')) other = &kPfm;
    if (other) throw failure_about(path, convert_hint(*other, input));
    const int numbers_read = width < 0 ? 0 : height < 0 ? 1 : maxval < 0 ? 2 : 3;
    throw failure_about(path, header_problem(h.rc, h.type, numbers_read));
  }
  in.comment = h.comment;

  if (maxval < 1 || maxval > 65535)
    throw failure_about(path, "unsupported maximum value " + std::to_string(maxval) +
                                  ": PNM samples have a maximum value of 1 to 65535");
  in.maxval = maxval;
  if (maxval != 255)
    in.scaling = "maximum value " + std::to_string(maxval) +
                 (maxval > 255 && (type == 5 || type == 6) ? " (two-byte samples)" : "") +
                 " to 255: sample v became\n" + "v x 255 / " + std::to_string(maxval) +
                 " rounded to the nearest integer, halves up";
  if (width == 0 || height == 0)
    throw failure_about(path, "image has no pixels (" + std::to_string(width) + " x " +
                                  std::to_string(height) + ")");
  if (!working_bytes(height, width))
    throw failure_about(path, "dimensions " + std::to_string(width) + " x " +
                                  std::to_string(height) +
                                  " are too large: the buffers for them would overflow");
  if (h.separator == '#')
    in.ignored.push_back(
        "the '#' right after the maximum value: it ends the header here, so the raster starts "
        "after it (netpbm would skip a comment line there)");

  const bool colour = type == 3 || type == 6;
  const bool text = type == 2 || type == 3;
  const size_t n = static_cast<size_t>(height) * static_cast<size_t>(width);
  const size_t samples = colour ? 3 * n : n;  // fits: working_bytes passed
  const auto raw_bytes = checked_mul(samples, maxval > 255 ? 2 : 1);
  if (!raw_bytes)
    throw failure_about(path, "dimensions " + std::to_string(width) + " x " +
                                  std::to_string(height) +
                                  " are too large: the raster's size would overflow");
  const std::string what = geometry(width, height, type);

  // A regular file tells its length: a raster that cannot be there is
  // reported before anything is allocated for it.
  if (S_ISREG(st.st_mode)) {
    const off_t pos = ftello(fp.get());
    const auto left =
        static_cast<unsigned long long>(pos >= 0 && pos <= st.st_size ? st.st_size - pos : 0);
    if (!text && left < *raw_bytes)
      throw failure_about(path, "truncated raster: expected " + std::to_string(*raw_bytes) +
                                    " bytes after the header " + what + ", found " +
                                    std::to_string(left));
    if (text && left < 2 * static_cast<unsigned long long>(samples) - 1)
      throw failure_about(path, "truncated raster: expected " + std::to_string(samples) +
                                    " samples (at least " + std::to_string(2 * samples - 1) +
                                    " bytes of text) after the header " + what + ", found " +
                                    std::to_string(left) + " bytes");
  }

  in.image.height = height;
  in.image.width = width;
  try {
    std::vector<unsigned char> raster;
    const Scale scale(maxval);
    if (text)
      read_text_samples(fp.get(), raster, samples, scale, path, what);
    else
      read_binary_samples(fp.get(), raster, samples, scale, path, what);
    if (!colour) {
      raster.resize(3 * n);
      expand_grey(raster.data(), n);
    }
    in.image.rgb = std::move(raster);
    const std::string trailing = trailing_data(fp.get(), text, st);
    if (!trailing.empty()) in.ignored.push_back(trailing);
  } catch (const std::bad_alloc &) {
    throw failure_about(path, "out of memory: cannot hold a " + std::to_string(width) + " x " +
                                  std::to_string(height) + " image");
  }
  return in;
}

}  // namespace pixkit::demo
