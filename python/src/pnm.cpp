// The PNM header functions of pixkit._pixkit: the C functions on stdio
// streams made from Python objects.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arrays.h"
#include "binding.h"
#include "pixkit.h"

namespace pixkit_py {
namespace {

// What the PNM functions use of pixkit._types and pixkit._fileio, looked
// up when _pixkit is imported (so a reload of those modules leaves the
// classes that the package exports in use) and, as numpy's shares_memory,
// never released: the interpreter may be gone when the process ends.
struct PythonNames {
  py::object pnm_error, pnm_header, read_some, write_all;
};
const PythonNames *names = nullptr;

void look_up_python_names() {
  const py::module_ types = py::module_::import("pixkit._types");
  const py::module_ fileio = py::module_::import("pixkit._fileio");
  names = new PythonNames{types.attr("PnmError"), types.attr("PnmHeader"), fileio.attr("read_some"),
                          fileio.attr("write_all")};
}

[[noreturn]] void raise_pnm_error(const std::string &message, int code) {
  py::object err = names->pnm_error(message, code);
  PyErr_SetObject(names->pnm_error.ptr(), err.ptr());
  throw py::error_already_set();
}

std::string read_error_message(int code, int type) {
  switch (code) {
    case PIXKIT_PBM_NO_INPUT: return "no input: the data ends before the first byte";
    case PIXKIT_PBM_NOT_PNM: return "not a PNM header: the first byte is not 'P'";
    case PIXKIT_PBM_BAD_TYPE:
      return type ? "bad type: P" + std::to_string(type) + " is not a PNM type (P1 to P6)"
                  : std::string("bad type: 'P' is not followed by a digit 1 to 6");
    case PIXKIT_PBM_TRUNCATED:
      return "truncated header: the data ends before a number or inside a comment";
    case PIXKIT_PBM_NOT_A_NUMBER:
      return "not a number: a byte other than a digit where a number starts";
    case PIXKIT_PBM_BAD_NUMBER_END:
      return "bad number end: a number is followed by a byte other than a digit, white space "
             "or '#', or by the end of the data";
    case PIXKIT_PBM_TOO_MANY_DIGITS: return "too many digits: a number has 64 or more";
    case PIXKIT_PBM_TOO_LARGE: return "number too large: above 2147483647";
    default: return "read_pbmhdr failed with code " + std::to_string(code);
  }
}

// What a reading stream takes its bytes from: a bytes-like buffer, or a
// Python file object read one byte at a time (so that the file stands
// exactly where the C stream does), every byte kept for a second pass.
// The file is read by pixkit._fileio.read_some, which waits on a
// non-blocking file and refuses a read() that returns more than asked.
struct Source {
  bool from_buffer = false;
  const char *buffer = nullptr;
  size_t size = 0, pos = 0;
  py::object file, read_some;
  std::string seen;
  std::optional<py::error_already_set> error;
};

ssize_t source_read(void *cookie, char *buf, size_t size) {
  auto *s = static_cast<Source *>(cookie);
  if (size == 0) return 0;
  if (s->from_buffer) {
    const size_t n = std::min(size, s->size - s->pos);
    if (n) std::memcpy(buf, s->buffer + s->pos, n);
    s->pos += n;
    return static_cast<ssize_t>(n);
  }
  if (s->error) return -1;
  try {
    // bytes of length 0 (the end of the file) or 1.
    py::object chunk = s->read_some(s->file, 1);
    if (PyBytes_GET_SIZE(chunk.ptr()) == 0) return 0;
    buf[0] = PyBytes_AS_STRING(chunk.ptr())[0];
    s->seen += buf[0];
    return 1;
  } catch (py::error_already_set &e) {
    s->error.emplace(std::move(e));
  } catch (py::builtin_exception &e) {
    e.set_error();
    s->error.emplace();
  } catch (const std::bad_alloc &) {
    // Nothing may unwind through the C stream that called this.
    PyErr_NoMemory();
    s->error.emplace();
  }
  return -1;
}

struct Header {
  int code, type, height, width, maxval;
  std::string comment;
};

Header read_from(Source &src, int comment_len) {
  cookie_io_functions_t io{source_read, nullptr, nullptr, nullptr};
  FILE *fp = fopencookie(&src, "r", io);
  if (!fp) throw std::bad_alloc();
  setvbuf(fp, nullptr, _IONBF, 0);
  Header h{0, 0, 0, 0, 0, {}};
  std::vector<char> comment(static_cast<size_t>(comment_len), '\0');
  h.code = read_pbmhdr(fp, &h.type, &h.height, &h.width, &h.maxval, comment.data(), comment_len);
  fclose(fp);
  h.comment.assign(comment.data());
  return h;
}

bool is_closed(py::handle f) { return py::hasattr(f, "closed") && py::bool_(f.attr("closed")); }

py::object py_read_pbmhdr(py::handle f) {
  Source src;
  if (PyObject_CheckBuffer(f.ptr())) {
    py::buffer_info info = py::reinterpret_borrow<py::buffer>(f).request();
    if (info.ndim != 1 || info.itemsize != 1 || info.strides[0] != 1)
      throw py::type_error("f: a buffer must hold contiguous bytes");
    src.from_buffer = true;
    src.buffer = static_cast<const char *>(info.ptr);
    src.size = static_cast<size_t>(info.size);
  } else {
    if (!py::hasattr(f, "read"))
      throw py::type_error("f must be a binary file object or bytes, not " + type_name(f));
    if (is_closed(f)) throw py::value_error("f is closed");
    src.file = py::reinterpret_borrow<py::object>(f);
    src.read_some = names->read_some;
  }
  const int first_len = 1024;
  Header h = read_from(src, first_len);
  if (src.error) {
    src.error->restore();
    throw py::error_already_set();
  }
  // A comment that filled the buffer may have been cut: read the same
  // bytes again with room for all of them. The comment is shorter than the
  // header it came from, so the bytes read bound it, not the input's size.
  if (h.comment.size() == first_len - 1) {
    Source again;
    again.from_buffer = true;
    again.buffer = src.from_buffer ? src.buffer : src.seen.data();
    again.size = src.from_buffer ? src.pos : src.seen.size();
    h = read_from(again, static_cast<int>(std::min<size_t>(again.size, INT_MAX - 1)) + 1);
  }
  // A number too large leaves the byte that ended it in the C stream, as
  // pushback that dies with it: a file that can seek is put back one byte.
  if (h.code == PIXKIT_PBM_TOO_LARGE && !src.from_buffer && py::hasattr(f, "seekable") &&
      py::bool_(f.attr("seekable")()))
    f.attr("seek")(-1, 1);
  if (h.code != PIXKIT_PBM_OK) raise_pnm_error(read_error_message(h.code, h.type), h.code);
  return names->pnm_header(h.type, h.height, h.width, h.maxval, py::bytes(h.comment));
}

void py_write_pbmhdr(py::handle f, py::handle type, py::handle height, py::handle width,
                     py::handle maxval, py::handle comment) {
  const int t = int_arg(type, "type", IntArg::any), h = int_arg(height, "height", IntArg::any);
  const int w = int_arg(width, "width", IntArg::any), m = int_arg(maxval, "maxval", IntArg::any);
  std::optional<std::string> text;
  if (!comment.is_none()) {
    if (PyUnicode_Check(comment.ptr())) {
      Py_ssize_t n;
      const char *utf8 = PyUnicode_AsUTF8AndSize(comment.ptr(), &n);
      if (!utf8) throw py::error_already_set();
      text = std::string(utf8, static_cast<size_t>(n));
    } else if (PyBytes_Check(comment.ptr()))
      text = std::string(PyBytes_AS_STRING(comment.ptr()), PyBytes_GET_SIZE(comment.ptr()));
    else
      throw py::type_error("comment must be str, bytes or None, not " + type_name(comment));
    if (text->find('\0') != std::string::npos) throw py::value_error("comment holds a NUL byte");
  }
  if (!py::hasattr(f, "write"))
    throw py::type_error("f must be a binary file object, not " + type_name(f));
  if (is_closed(f)) throw py::value_error("f is closed");
  char *data = nullptr;
  size_t size = 0;
  FILE *fp = open_memstream(&data, &size);
  if (!fp) throw std::bad_alloc();
  const int rc = write_pbmhdr(fp, t, h, w, m, text ? text->c_str() : nullptr);
  const int closed = fclose(fp);
  py::bytes bytes(data ? data : "", data ? size : 0);
  std::free(data);
  if (rc != 0 || closed != 0) raise_pnm_error("write_pbmhdr failed", -1);
  // Every byte, however few a call of f.write takes, or OSError.
  names->write_all(f, py::make_tuple(bytes));
}

}  // namespace

void bind_pnm(py::module_ &m) {
  look_up_python_names();
  m.def("read_pbmhdr", &py_read_pbmhdr, py::arg("f"),
        R"(read_pbmhdr(f) -> PnmHeader(type, height, width, maxval, comment)

Reads a PNM header from a binary file object (or bytes).

"P", one type digit, then width, height and maximum value (three numbers for
every type, bitmaps too) separated by white space and "#" comment lines,
and the one byte that ends the third number. A file is read one byte at a
time and left at the first raster byte. comment: the comment lines joined
by newlines, as bytes (b"" without comments).
Raises PnmError (a ValueError; .code is the C result code) where the C
function fails.)");

  m.def("write_pbmhdr", &py_write_pbmhdr, py::arg("f"), py::arg("type"), py::arg("height"),
        py::arg("width"), py::arg("maxval"), py::arg("comment") = py::none(),
        R"(write_pbmhdr(f, type, height, width, maxval, comment=None) -> None

Writes a PNM header to a binary file object, as the C function does:
"P<type>\n", the comment block ("#" and the text, every newline written as
"\n#", then "\n") when comment is given, then "<width> <height>\n<maxval>\n".
Nothing is validated beyond C int range; comment is str (UTF-8) or bytes
without NUL bytes.)");
}

}  // namespace pixkit_py
