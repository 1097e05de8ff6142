/*
 * pixkit - small, stateless image utilities with a plain C interface.
 *
 * Three independent groups of functions:
 *   - PNM header writer and reader on stdio streams;
 *   - drawing of vectors, squares and diamonds into an 8-bit raster;
 *   - RGB <-> luma / colour-difference float conversions.
 *
 * Nothing is allocated, nothing is printed, no state is kept between calls,
 * and every call may run concurrently with others that write none of the
 * bytes it reads or writes and use another stream (so threads may convert
 * separate parts of one image). Sizes, coordinates and buffers are the
 * caller's responsibility: each function states what it needs and checks
 * nothing else.
 *
 * Conventions: rows come before columns (height before width, y before x);
 * inputs come first, outputs last.
 *
 * SPDX-License-Identifier: BSD-2-Clause (see LICENSE; copyright the pixkit
 * authors).
 */
#ifndef PIXKIT_H
#define PIXKIT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Version of this header and of the library built from it (the SONAME
 * follows the major version). The build reads these three lines. */
#define PIXKIT_VERSION_MAJOR 0
#define PIXKIT_VERSION_MINOR 1
#define PIXKIT_VERSION_PATCH 0

/* On Windows the DLL's exports are listed in its .def file, so callers of
 * the DLL and of the static library use the same plain declarations. */
#if defined(PIXKIT_BUILDING) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(_WIN32)
#define PIXKIT_API __attribute__((visibility("default")))
#else
#define PIXKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * PNM headers
 * ------------------------------------------------------------------------- */

/*
 * Writes the header of a PNM file at the current position of `fp`:
 *   "P<type>\n", then, if `comment` is not NULL, a comment block ("#", the
 *   text with every newline written as "\n#", then "\n"), then
 *   "<width> <height>\n<maxval>\n".
 * The maximum-value line is written for every type, 1 and 4 included.
 * Nothing is validated: the numbers are printed as signed decimals.
 * The stream is neither flushed nor closed; `fp` must not be NULL.
 * Returns 0, or -1 as soon as any write fails (nothing more is written then;
 * a buffered stream may only report a failure when it is flushed).
 */
PIXKIT_API int write_pbmhdr(FILE *fp, int type, int height, int width,
                            int maxval, const char *comment);

/*
 * Reads a PNM header from `fp`: "P", one type byte, then width, height and
 * maximum value (three numbers for every type), separated by white space and
 * "#" comment lines, and consumes the one byte that ends the third number.
 * On success the stream stands at the first raster byte.
 *
 * Numbers are unsigned decimals of at most 63 digits; white space is space,
 * \t, \n, \v, \f and \r, by byte value whatever the locale. A read error
 * counts as end of input.
 *
 * If `comment` is not NULL and `comment_len` > 0, the comment lines (without
 * "#" and their final newline) are joined with newlines, and `comment`
 * receives that text cut to at most comment_len - 1 bytes, NUL-terminated,
 * once the type byte is valid (also after -4 inside a comment). Otherwise
 * comments are skipped and the buffer is not touched.
 *
 * `fp`, `type`, `height`, `width` and `maxval` must not be NULL.
 *
 * Returns PIXKIT_PBM_OK (0) on success or one of the codes below. Values
 * read before a failure stay stored. After -5 and -6 the offending byte is
 * consumed, after -7 the first 64 digits.
 */
#define PIXKIT_PBM_OK 0
/* input ends before the first byte */
#define PIXKIT_PBM_NO_INPUT (-1)
/* first byte is not 'P' */
#define PIXKIT_PBM_NOT_PNM (-2)
/* type byte is not a digit 1..6 (*type holds the digit, 0 otherwise) */
#define PIXKIT_PBM_BAD_TYPE (-3)
/* input ends before a number starts or inside a comment line */
#define PIXKIT_PBM_TRUNCATED (-4)
/* a byte other than white space, '#' or a digit where a number starts */
#define PIXKIT_PBM_NOT_A_NUMBER (-5)
/* a number is followed by a byte other than a digit, white space or '#',
 * or by the end of input */
#define PIXKIT_PBM_BAD_NUMBER_END (-6)
/* a number has 64 or more digits */
#define PIXKIT_PBM_TOO_MANY_DIGITS (-7)
/* a number is larger than 2147483647 (not stored; the byte that ended it is
 * left in the stream) */
#define PIXKIT_PBM_TOO_LARGE (-8)

PIXKIT_API int read_pbmhdr(FILE *fp, int *type, int *height, int *width,
                           int *maxval, char *comment, int comment_len);

/* ---------------------------------------------------------------------------
 * Drawing into an 8-bit raster held as a row table: img[r][c] is the pixel
 * at row r, column c. Only the low 8 bits of `color` are written. There is
 * no clipping: the caller guarantees that the figure lies inside the raster.
 * ------------------------------------------------------------------------- */

/*
 * Draws a vector from (y, x) along the delta (dy, dx); nothing when both are
 * 0. The dominant axis is the column axis when |dx| >= |dy| (a diagonal steps
 * by columns), the row axis otherwise; n = |dominant delta| pixels are drawn.
 * Pixel k (k = 0 .. n-1) stands on the dominant axis at start + k for a
 * positive delta, at start - 1 - k for a negative one (that axis then skips
 * the start and reaches start + delta). Its other coordinate is a double
 * accumulator truncated toward zero: the accumulator starts at the other
 * start coordinate, plus one slope when the slope is negative, and
 * slope = other delta / n is added to it once per pixel. So neither end
 * point is guaranteed to be drawn. Every pixel drawn must lie in the raster.
 * The accumulator runs in round-to-nearest whatever the caller's rounding
 * mode, exception masks or flush-to-zero setting; that state, its flags
 * included, is left as it was, and the call never traps.
 */
PIXKIT_API void draw_vect(unsigned char *const *img, int y, int x, int dy,
                          int dx, int color);

/*
 * Outline of the size x size square whose top-left pixel is (y, x): rows y
 * and y + size - 1 and columns x and x + size - 1 of that box. A size of 0
 * or less draws nothing; size 1 draws the one pixel (y, x).
 */
PIXKIT_API void draw_square(unsigned char *const *img, int y, int x, int size,
                            int color);

/*
 * Outline of the diamond inscribed in the same box as draw_square, with
 * h = size / 2 (an arithmetic shift) and c = h for an odd size, h - 1 for an
 * even one: for i = 0 .. h-1 the pixels (y + c - i, x + size - 1 - i),
 * (y + i, x + c - i), (y + h + i, x + i) and (y + size - 1 - i, x + h + i).
 * An odd size 2h+1 gives 4h pixels with single-pixel vertices in the middle
 * of each edge of the box; an even size gives two-pixel tips (size 2 fills
 * the 2x2 box). Sizes below 2 draw nothing.
 */
PIXKIT_API void draw_diamond(unsigned char *const *img, int y, int x, int size,
                             int color);

/* ---------------------------------------------------------------------------
 * Colour conversions.
 *
 * Y  = (float)((0.299 R + 0.587 G) + 0.114 B)   products and sums in double
 * Cr = (float)R - Y,  Cb = (float)B - Y          single-precision subtractions
 * Back: R and B from the single-precision sums Y + Cr and Y + Cb, G from
 * ((Y - 0.299 R) - 0.114 B) / 0.587 in double using the R and B bytes; each
 * channel becomes a byte by adding 0.5, truncating and limiting to 0..255
 * (NaN and +inf give 255, -inf gives 0).
 *
 * Results are the same bits whatever rounding mode, exception masks or
 * flush-to-zero / denormals-are-zero setting the caller has, and no
 * conversion traps. The caller's floating-point state is left exactly as it
 * was, the exception flags included: a call neither raises nor clears a
 * flag the caller can see.
 * A negative count or dimension converts nothing. All return 0.
 * Buffers and row tables are touched only when there is something to
 * convert: with a count or a dimension of 0 or less (for the 4:2:0
 * functions, fewer than 2 rows or 2 columns) they may be NULL. The mean
 * pointers of rgb2ycrcb_wm are always written and must never be NULL.
 * Interleaved RGB buffers hold pixel (r, c) at byte 3 * (r * width + c).
 * Output buffers must not overlap inputs or each other.
 * ------------------------------------------------------------------------- */

/* Converts `npix` pixels (3 * npix bytes) into three arrays of npix floats. */
PIXKIT_API int rgb2ycrcb(const unsigned char *rgb, int npix, float *y,
                         float *cr, float *cb);

/*
 * Converts three float row tables (`height` rows of `width` floats; row r of
 * each table may lie anywhere) into an interleaved RGB image of
 * 3 * height * width bytes.
 */
PIXKIT_API int ycrcb2rgb(float *const *y, float *const *cr, float *const *cb,
                         int height, int width, unsigned char *rgb);

/*
 * As rgb2ycrcb for a height x width image, written through float row tables,
 * and delivers the means, in double from exact 64-bit channel sums SR, SG,
 * SB over the N pixels:
 *   Ym = ((0.299 * SR + 0.587 * SG) + 0.114 * SB) / N
 *   *ymean = Ym,  *crmean = SR / N - Ym,  *cbmean = SB / N - Ym
 * each operation rounded to double in this order (which may differ in the
 * last bit from the luma of the mean colour SR / N, SG / N, SB / N).
 * With no pixels all three means are a quiet NaN.
 * The mean pointers may alias each other: all three values are computed
 * first, then stored in the order ymean, crmean, cbmean, so the later one
 * wins.
 */
PIXKIT_API int rgb2ycrcb_wm(const unsigned char *rgb, int height, int width,
                            float *const *y, double *ymean, float *const *cr,
                            double *crmean, float *const *cb, double *cbmean);

/*
 * Converts a height x width image into one packed 4:2:0 float buffer of
 * N + 2 * (N / 4) floats, N = height * width:
 *   float r * width + c         Y of pixel (r, c)
 *   float N + k * i + j         Cr of block (i, j), from its top-left pixel
 *   float N + N/4 + k * i + j   Cb of block (i, j)
 * where k = width / 2 and block (i, j) covers rows 2i, 2i+1 and columns
 * 2j, 2j+1. With an odd height the last row, with an odd width the last
 * column, is neither read nor written; floats not named above keep their
 * contents. pixkit_yuv420_floats (below) gives the size, the _offset
 * helpers where the planes start.
 */
PIXKIT_API int rgb2yuv(const unsigned char *rgb, int height, int width,
                       float *yuv);

/*
 * Size and plane offsets of the packed 4:2:0 buffer of rgb2yuv, yuv2rgb and
 * the _rows functions, in floats, for a height x width image (inline, no
 * library call):
 *   pixkit_yuv420_floats     N + 2 * (N / 4), the floats the buffer holds
 *   pixkit_yuv420_cr_offset  N, the index of Cr of block (0, 0)
 *   pixkit_yuv420_cb_offset  N + N / 4, the index of Cb of block (0, 0)
 * with N = height * width computed without overflow for any int arguments
 * (pixkit_yuv420_fit and pixkit_yuv420_pixels serve these three). Counting
 * whole blocks, N + 2 * (height/2) * (width/2), falls short for most odd
 * sizes (4 x 5: 28 floats, where the Cb plane ends at 29): N / 4 then
 * exceeds the blocks and the Cb plane starts later. A height or width of
 * 0 or less gives 0. A value that does not fit in size_t (only where
 * size_t has 32 bits) gives SIZE_MAX, which no allocation satisfies. For
 * the bytes, let the allocator check the product:
 * calloc(pixkit_yuv420_floats(h, w), sizeof(float)).
 */
static inline size_t pixkit_yuv420_fit(unsigned long long floats) {
#if SIZE_MAX < 0x7FFFFFFFFFFFFFFF
  if (floats > SIZE_MAX) return SIZE_MAX;
#endif
  return (size_t)floats;
}
static inline unsigned long long pixkit_yuv420_pixels(int height, int width) {
  if (height <= 0 || width <= 0) return 0;
  return (unsigned long long)height * (unsigned long long)width;
}
static inline size_t pixkit_yuv420_floats(int height, int width) {
  const unsigned long long n = pixkit_yuv420_pixels(height, width);
  return pixkit_yuv420_fit(n + 2 * (n / 4));
}
static inline size_t pixkit_yuv420_cr_offset(int height, int width) {
  return pixkit_yuv420_fit(pixkit_yuv420_pixels(height, width));
}
static inline size_t pixkit_yuv420_cb_offset(int height, int width) {
  const unsigned long long n = pixkit_yuv420_pixels(height, width);
  return pixkit_yuv420_fit(n + n / 4);
}

/*
 * Converts a packed 4:2:0 float buffer laid out as by rgb2yuv back into an
 * interleaved RGB image; `rgb` needs room for 3 * height * width bytes.
 * Every pixel uses its own Y and the Cr and Cb of its 2x2 block. With an odd
 * height the last row, with an odd width the last column, is neither read
 * nor written.
 */
PIXKIT_API int yuv2rgb(const float *yuv, int height, int width,
                       unsigned char *rgb);

/*
 * 4:2:0 by block rows, so that several threads can share one image. Block
 * row i is image rows 2i and 2i + 1 with row i of the Cr and Cb planes;
 * there are height / 2 of them. `rgb`, `height`, `width` and `yuv` are
 * those of the whole image, exactly as for rgb2yuv / yuv2rgb.
 *
 * Each function converts block rows first .. first + count - 1, clipped to
 * 0 .. height/2 - 1 (any int values; nothing overflows). A count <= 0, a
 * negative dimension or a range outside the image converts nothing. It
 * writes exactly the floats (bytes) that the whole-image function writes
 * for those block rows, with the same bits, and nothing else, and reads
 * only their inputs. So calls on disjoint ranges may run concurrently on
 * one image, and converting any partition of the block rows, in any order
 * and from any threads, gives the whole-image result. All stores are
 * complete when a call returns: the caller's own synchronisation (a thread
 * join, a release store) publishes them.
 */
PIXKIT_API int rgb2yuv_rows(const unsigned char *rgb, int height, int width,
                            float *yuv, int first, int count);
PIXKIT_API int yuv2rgb_rows(const float *yuv, int height, int width,
                            unsigned char *rgb, int first, int count);

#ifdef __cplusplus
}
#endif

#endif /* PIXKIT_H */
