/*
 * A C99 program that uses the installed library the way an application
 * would: built with the flags from pkg-config, it calls every public
 * function once and checks a result of each. Exits non-zero on any failure.
 */
#include <pixkit.h>
#include <stdio.h>
#include <string.h>

/* Runs the header, drawing and colour conversions on tiny inputs with results known in advance,
   and compares them exactly. The three groups share nothing but this counter: a failed check
   reports to stderr, adds one and lets the run go on, and main turns the total into the exit
   status. Within the colour group order matters, since later checks compare against planes that
   earlier calls left behind. */
static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static void pnm_header(void) {
  static const char expected[] = "P5\n#made by pixkit\n3 2\n255\n";
  char text[64], comment[32];
  int type = 0, height = 0, width = 0, maxval = 0;
  size_t n;
  FILE *fp = tmpfile();
  if (!fp) {
    check(0, "tmpfile");
    return;
  }
  check(write_pbmhdr(fp, 5, 2, 3, 255, "made by pixkit") == 0, "write_pbmhdr returns 0");
  fputc('R', fp); /* first raster byte */
  /* Moving from writing to reading on one stream needs a reposition in between. The later rewind
     also clears the end-of-file mark set by asking for 64 bytes when there are fewer. */
  rewind(fp);
  n = fread(text, 1, sizeof text, fp);
  /* The terminating NUL counted by sizeof stands in for the raster byte: 27 header characters plus
     'R' make 28. */
  check(n == sizeof expected && memcmp(text, expected, sizeof expected - 1) == 0 &&
            text[sizeof expected - 1] == 'R',
        "write_pbmhdr writes the header");
  rewind(fp);
  check(read_pbmhdr(fp, &type, &height, &width, &maxval, comment, (int)sizeof comment) ==
            PIXKIT_PBM_OK,
        "read_pbmhdr returns PIXKIT_PBM_OK");
  check(type == 5 && height == 2 && width == 3 && maxval == 255, "read_pbmhdr values");
  check(strcmp(comment, "made by pixkit") == 0, "read_pbmhdr comment");
  check(fgetc(fp) == 'R', "read_pbmhdr leaves the stream at the raster");
  fclose(fp);
}

enum { H = 8, W = 8 };

/* The size is spelled out because the array parameter is really a pointer, so sizeof pixels would
   give the pointer's size. */
static void clear(unsigned char pixels[H][W]) { memset(pixels, 0, H * W); }

static void drawing(void) {
  unsigned char pixels[H][W];
  unsigned char *rows[H];
  int r;
  for (r = 0; r < H; ++r) rows[r] = pixels[r];

  clear(pixels);
  draw_vect(rows, 1, 2, 0, 4, 0x1FF); /* low 8 bits only */
  check(pixels[1][2] == 0xFF && pixels[1][5] == 0xFF && pixels[1][6] == 0 && pixels[1][1] == 0,
        "draw_vect covers columns 2..5 of row 1");

  clear(pixels);
  /* Side 3 from (2, 2) covers rows and columns 2 to 4, which leaves (3, 3) as the only interior
     pixel. */
  draw_square(rows, 2, 2, 3, 7);
  check(pixels[2][2] == 7 && pixels[4][4] == 7 && pixels[3][4] == 7 && pixels[3][3] == 0,
        "draw_square draws the border only");

  clear(pixels);
  draw_diamond(rows, 0, 0, 5, 9);
  check(pixels[0][2] == 9 && pixels[2][0] == 9 && pixels[4][2] == 9 && pixels[2][4] == 9 &&
            pixels[0][0] == 0 && pixels[2][2] == 0,
        "draw_diamond marks the vertices, not the corners or the centre");
}

/* Each colour fills one 2x2 block of a 4x4 image. */
static const unsigned char colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {12, 200, 77}};

static void colour(void) {
  unsigned char rgb[4 * 4 * 3], back[4 * 4 * 3];
  float y[16], cr[16], cb[16], yuv[16 + 2 * 4];
  float *yrows[4], *crrows[4], *cbrows[4];
  double ymean, crmean, cbmean;
  int r, c, i;
  /* Uniform 2x2 blocks lose nothing when the colour differences are subsampled, so the 4:2:0 round
     trip can be compared byte for byte. Row 3, column 1 takes colours[2], red; index 8 below is
     also red, index 2 white. */
  for (r = 0; r < 4; ++r)
    for (c = 0; c < 4; ++c) memcpy(rgb + 3 * (4 * r + c), colours[2 * (r / 2) + c / 2], 3);
  for (r = 0; r < 4; ++r) {
    yrows[r] = y + 4 * r;
    crrows[r] = cr + 4 * r;
    cbrows[r] = cb + 4 * r;
  }

  check(rgb2ycrcb(rgb, 16, y, cr, cb) == 0, "rgb2ycrcb returns 0");
  check(y[0] == 0.0f && cr[0] == 0.0f && cb[0] == 0.0f, "rgb2ycrcb of black");
  check(y[2] == 255.0f && cr[2] == 0.0f && cb[2] == 0.0f, "rgb2ycrcb of white");
  check(y[8] == (float)(0.299 * 255) && cr[8] == 255.0f - y[8] && cb[8] == -y[8],
        "rgb2ycrcb of red");

  memset(back, 0xAA, sizeof back);
  check(ycrcb2rgb(yrows, crrows, cbrows, 4, 4, back) == 0, "ycrcb2rgb returns 0");
  check(memcmp(back, rgb, sizeof rgb) == 0, "ycrcb2rgb restores every colour");

  /* Wiped so that the luma checks below can't pass on values left by rgb2ycrcb. */
  memset(y, 0, sizeof y);
  check(rgb2ycrcb_wm(rgb, 4, 4, yrows, &ymean, crrows, &crmean, cbrows, &cbmean) == 0,
        "rgb2ycrcb_wm returns 0");
  check(y[8] == (float)(0.299 * 255), "rgb2ycrcb_wm writes luma rows");
  /* Channel sums over the 16 pixels: R 2088, G 1820, B 1328. */
  check(ymean == ((0.299 * 2088 + 0.587 * 1820) + 0.114 * 1328) / 16 &&
            crmean == 2088.0 / 16 - ymean && cbmean == 1328.0 / 16 - ymean,
        "rgb2ycrcb_wm means");

  for (i = 0; i < 24; ++i) yuv[i] = -1.0f;
  check(rgb2yuv(rgb, 4, 4, yuv) == 0, "rgb2yuv returns 0");
  check(memcmp(yuv, y, sizeof y) == 0, "rgb2yuv luma plane");
  check(yuv[16 + 2] == cr[8] && yuv[16 + 4 + 2] == cb[8], "rgb2yuv subsampled differences");

  /* 0xAA (170) occurs in none of the four colours, so a byte left unwritten fails the comparison. */
  memset(back, 0xAA, sizeof back);
  check(yuv2rgb(yuv, 4, 4, back) == 0, "yuv2rgb returns 0");
  check(memcmp(back, rgb, sizeof rgb) == 0, "yuv2rgb restores every block colour");

  /* The same two conversions by block rows: the bottom one, then the top. */
  {
    float yuv_rows[24];
    for (i = 0; i < 24; ++i) yuv_rows[i] = -1.0f;
    /* Only block rows 0 and 1 exist, so the count of 5 from row 1 runs past the end and must be
       cut to one row. */
    check(rgb2yuv_rows(rgb, 4, 4, yuv_rows, 1, 5) == 0 &&
              rgb2yuv_rows(rgb, 4, 4, yuv_rows, 0, 1) == 0,
          "rgb2yuv_rows returns 0");
    check(memcmp(yuv_rows, yuv, sizeof yuv) == 0, "rgb2yuv_rows gives rgb2yuv's floats");
    memset(back, 0xAA, sizeof back);
    /* Here the range starts early instead: four rows from -3 reach only block row 0. */
    check(yuv2rgb_rows(yuv, 4, 4, back, 1, 1) == 0 && yuv2rgb_rows(yuv, 4, 4, back, -3, 4) == 0,
          "yuv2rgb_rows returns 0");
    check(memcmp(back, rgb, sizeof rgb) == 0, "yuv2rgb_rows gives yuv2rgb's bytes");
  }
}

int main(void) {
  pnm_header();
  drawing();
  colour();
  if (failures) return 1;
  puts("c99 consumer: all twelve functions work");
  return 0;
}
