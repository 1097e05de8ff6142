/*
 * Converting one frame with several threads.
 *
 *   pixkit-threads [HEIGHTxWIDTH [REPEATS]]     default 2160x3840, 5
 *
 * The size is height first, rows before columns, like every argument list
 * of the library: 2160x3840 is a frame 3840 pixels wide.
 *
 * Each conversion is split into one band per thread, the bands run at the
 * same time on one set of buffers, and the result is compared bit for bit
 * with one whole-image call:
 *   rgb2ycrcb       by runs of pixels (a band is a pointer and a count)
 *   ycrcb2rgb       by row tables starting at the band's first row
 *   rgb2ycrcb_wm    as rgb2ycrcb, with the means from channel sums that
 *                   the bands add up (see below)
 *   rgb2yuv_rows,
 *   yuv2rgb_rows    by ranges of block rows (row pairs)
 * It prints the best time of REPEATS runs as Mpixel/s for 1, 2 and 4
 * threads, and exits with 1 when any band result differs.
 */
#define _POSIX_C_SOURCE 200112L

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "pixkit.h"

#define MAX_THREADS 4

enum job { RGB2YCRCB, YCRCB2RGB, RGB2YCRCB_WM, RGB2YUV, YUV2RGB, JOBS };
static const char *const job_names[JOBS] = {"rgb2ycrcb (pixel runs)", "ycrcb2rgb (row tables)",
                                            "rgb2ycrcb_wm (runs + sums)", "rgb2yuv_rows",
                                            "yuv2rgb_rows"};

struct frame {
  int height, width;
  size_t npix, yuv_floats;
  unsigned char *rgb;           /* input of the forward conversions */
  float *in[3], **in_rows[3];   /* ycrcb2rgb input: Y, Cr, Cb planes, row tables */
  float *yuv_in;                /* yuv2rgb input */
  float *out[3], **out_rows[3]; /* rgb2ycrcb(_wm) output */
  float *yuv;                   /* rgb2yuv output */
  unsigned char *rgb_out;       /* ycrcb2rgb and yuv2rgb output */
};

/* One thread's share: band `index` of `count`. */
struct band {
  const struct frame *f;
  enum job job;
  int index, count;
  uint64_t sums[3]; /* R, G and B sums of the band, for rgb2ycrcb_wm */
};

/* Start and length of part `i` of `n` equal parts of `total`. */
static void split(size_t total, int i, int n, size_t *start, size_t *len) {
  *start = total * (size_t)i / (size_t)n;
  *len = total * (size_t)(i + 1) / (size_t)n - *start;
}

/*
 * rgb2ycrcb_wm takes its means from exact integer sums over the whole
 * image, so bands of it cannot give them: each band's mean is already
 * rounded. A band converts its pixels with rgb2ycrcb and adds up its
 * channel bytes in 64-bit integers; the sums of all bands are exact in any
 * order, and the means follow with the library's formula.
 */
static void add_channels(const unsigned char *rgb, size_t n, uint64_t sums[3]) {
  uint64_t r = 0, g = 0, b = 0;
  for (size_t i = 0; i < n; ++i) {
    r += rgb[3 * i];
    g += rgb[3 * i + 1];
    b += rgb[3 * i + 2];
  }
  sums[0] = r;
  sums[1] = g;
  sums[2] = b;
}

static void means_from_sums(const uint64_t sums[3], size_t npix, double *ym, double *crm,
                            double *cbm) {
  const double n = (double)npix, r = (double)sums[0], g = (double)sums[1], b = (double)sums[2];
  *ym = ((0.299 * r + 0.587 * g) + 0.114 * b) / n;
  *crm = r / n - *ym;
  *cbm = b / n - *ym;
}

static void *run_band(void *arg) {
  struct band *b = arg;
  const struct frame *f = b->f;
  size_t start, len;
  switch (b->job) {
    case RGB2YCRCB:
    case RGB2YCRCB_WM:
      split(f->npix, b->index, b->count, &start, &len);
      rgb2ycrcb(f->rgb + 3 * start, (int)len, f->out[0] + start, f->out[1] + start,
                f->out[2] + start);
      if (b->job == RGB2YCRCB_WM) add_channels(f->rgb + 3 * start, len, b->sums);
      break;
    case YCRCB2RGB:
      split((size_t)f->height, b->index, b->count, &start, &len);
      ycrcb2rgb(f->in_rows[0] + start, f->in_rows[1] + start, f->in_rows[2] + start, (int)len,
                f->width, f->rgb_out + 3 * start * (size_t)f->width);
      break;
    case RGB2YUV:
    case YUV2RGB:
      split((size_t)(f->height / 2), b->index, b->count, &start, &len);
      if (b->job == RGB2YUV)
        rgb2yuv_rows(f->rgb, f->height, f->width, f->yuv, (int)start, (int)len);
      else
        yuv2rgb_rows(f->yuv_in, f->height, f->width, f->rgb_out, (int)start, (int)len);
      break;
    default: break;
  }
  return NULL;
}

/* Runs `job` in `threads` bands at once; the band sums are added into
 * `sums`. Returns 0, or the error of pthread_create. */
static int run_job(const struct frame *f, enum job job, int threads, uint64_t sums[3]) {
  struct band bands[MAX_THREADS];
  pthread_t ids[MAX_THREADS];
  int started = 0, err = 0;
  for (int t = 0; t < threads; ++t) {
    bands[t].f = f;
    bands[t].job = job;
    bands[t].index = t;
    bands[t].count = threads;
  }
  /* Band 0 runs on this thread. */
  for (int t = 1; t < threads && !err; ++t, ++started)
    err = pthread_create(&ids[t], NULL, run_band, &bands[t]);
  if (err) --started;
  run_band(&bands[0]);
  for (int t = 1; t <= started; ++t) pthread_join(ids[t], NULL);
  if (err) return err;
  if (job == RGB2YCRCB_WM) {
    sums[0] = sums[1] = sums[2] = 0;
    for (int t = 0; t < threads; ++t)
      for (int c = 0; c < 3; ++c) sums[c] += bands[t].sums[c];
  }
  return 0;
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

static void *alloc_or_die(size_t bytes) {
  void *p = malloc(bytes ? bytes : 1);
  if (!p) {
    fprintf(stderr, "pixkit-threads: out of memory (%zu bytes)\n", bytes);
    exit(1);
  }
  return p;
}

static float **row_table(float *plane, int height, int width) {
  float **rows = alloc_or_die((size_t)height * sizeof(float *));
  for (int r = 0; r < height; ++r) rows[r] = plane + (size_t)r * (size_t)width;
  return rows;
}

/* A frame of gradients and noise; the inputs of the reverse conversions
 * come from the forward ones. */
static void make_frame(struct frame *f, int height, int width) {
  f->height = height;
  f->width = width;
  f->npix = (size_t)height * (size_t)width;
  f->yuv_floats = pixkit_yuv420_floats(height, width);
  f->rgb = alloc_or_die(3 * f->npix);
  f->rgb_out = alloc_or_die(3 * f->npix);
  for (int p = 0; p < 3; ++p) {
    f->in[p] = alloc_or_die(f->npix * sizeof(float));
    f->out[p] = alloc_or_die(f->npix * sizeof(float));
    f->in_rows[p] = row_table(f->in[p], height, width);
    f->out_rows[p] = row_table(f->out[p], height, width);
  }
  f->yuv = alloc_or_die(f->yuv_floats * sizeof(float));
  f->yuv_in = alloc_or_die(f->yuv_floats * sizeof(float));
  uint32_t seed = 12345;
  for (size_t i = 0; i < f->npix; ++i) {
    const size_t r = i / (size_t)width, c = i % (size_t)width;
    seed = seed * 1664525u + 1013904223u;
    f->rgb[3 * i] = (unsigned char)(c * 255 / (size_t)width + (seed >> 28));
    f->rgb[3 * i + 1] = (unsigned char)(r * 255 / (size_t)height + (seed >> 24 & 15));
    f->rgb[3 * i + 2] = (unsigned char)(seed >> 16);
  }
  rgb2ycrcb(f->rgb, (int)f->npix, f->in[0], f->in[1], f->in[2]);
  memset(f->yuv_in, 0, f->yuv_floats * sizeof(float));
  rgb2yuv(f->rgb, height, width, f->yuv_in);
}

static void free_frame(struct frame *f) {
  for (int p = 0; p < 3; ++p) {
    free(f->in[p]);
    free(f->out[p]);
    free(f->in_rows[p]);
    free(f->out_rows[p]);
  }
  free(f->rgb);
  free(f->rgb_out);
  free(f->yuv);
  free(f->yuv_in);
}

/* The buffers `job` writes. */
static int outputs_of(const struct frame *f, enum job job, const void *p[3], size_t *bytes) {
  switch (job) {
    case RGB2YCRCB:
    case RGB2YCRCB_WM:
      for (int i = 0; i < 3; ++i) p[i] = f->out[i];
      *bytes = f->npix * sizeof(float);
      return 3;
    case RGB2YUV:
      p[0] = f->yuv;
      *bytes = f->yuv_floats * sizeof(float);
      return 1;
    default:
      p[0] = f->rgb_out;
      *bytes = 3 * f->npix;
      return 1;
  }
}

/* Fills every output with one byte, so that untouched floats and bytes
 * (the odd last row and column of the 4:2:0 functions) compare too. */
static void clear_outputs(struct frame *f) {
  for (int p = 0; p < 3; ++p) memset(f->out[p], 0xA5, f->npix * sizeof(float));
  memset(f->yuv, 0xA5, f->yuv_floats * sizeof(float));
  memset(f->rgb_out, 0xA5, 3 * f->npix);
}

/* One whole-image call of `job`. */
static void run_whole(struct frame *f, enum job job, double means[3]) {
  switch (job) {
    case RGB2YCRCB: rgb2ycrcb(f->rgb, (int)f->npix, f->out[0], f->out[1], f->out[2]); break;
    case YCRCB2RGB:
      ycrcb2rgb(f->in_rows[0], f->in_rows[1], f->in_rows[2], f->height, f->width, f->rgb_out);
      break;
    case RGB2YCRCB_WM:
      rgb2ycrcb_wm(f->rgb, f->height, f->width, f->out_rows[0], &means[0], f->out_rows[1],
                   &means[1], f->out_rows[2], &means[2]);
      break;
    case RGB2YUV: rgb2yuv(f->rgb, f->height, f->width, f->yuv); break;
    case YUV2RGB: yuv2rgb(f->yuv_in, f->height, f->width, f->rgb_out); break;
    default: break;
  }
}

/* "HEIGHTxWIDTH", height first. */
static int parse_size(const char *s, int *height, int *width) {
  char *end;
  errno = 0;
  const long h = strtol(s, &end, 10);
  if (*end != 'x' || errno) return -1;
  const long w = strtol(end + 1, &end, 10);
  if (*end || errno || w < 2 || h < 2 || w > 65536 || h > 65536 || (long long)w * h > (1LL << 28))
    return -1;
  *width = (int)w;
  *height = (int)h;
  return 0;
}

int main(int argc, char **argv) {
  int width = 3840, height = 2160, repeats = 5;
  if (argc > 3 || (argc > 1 && parse_size(argv[1], &height, &width)) ||
      (argc > 2 && (repeats = atoi(argv[2])) < 1)) {
    fprintf(
        stderr,
        "usage: %s [HEIGHTxWIDTH [REPEATS]]\n"
        "  HEIGHTxWIDTH  rows x columns, each 2..65536, at most 2^28 pixels (default 2160x3840)\n"
        "  REPEATS       timed runs per case, the best one counts (default 5)\n",
        argv[0]);
    return 2;
  }
  static const int thread_counts[] = {1, 2, MAX_THREADS};
  enum { COUNTS = sizeof thread_counts / sizeof thread_counts[0] };

  struct frame f;
  make_frame(&f, height, width);

  printf("pixkit-threads: height %d, width %d, best of %d runs, Mpixel/s\n", height, width,
         repeats);
  printf("%-28s", "conversion");
  for (int i = 0; i < COUNTS; ++i) printf(" %7d thr", thread_counts[i]);
  printf("\n");

  int mismatches = 0;
  for (int j = 0; j < JOBS; ++j) {
    const enum job job = (enum job)j;
    const void *out[3];
    size_t bytes;
    const int nout = outputs_of(&f, job, out, &bytes);
    unsigned char *ref[3] = {NULL, NULL, NULL};
    double means[3] = {0, 0, 0};
    clear_outputs(&f);
    run_whole(&f, job, means);
    for (int o = 0; o < nout; ++o) {
      ref[o] = alloc_or_die(bytes);
      memcpy(ref[o], out[o], bytes);
    }

    printf("%-28s", job_names[j]);
    for (int i = 0; i < COUNTS; ++i) {
      const int threads = thread_counts[i];
      uint64_t sums[3];
      clear_outputs(&f);
      const int err = run_job(&f, job, threads, sums);
      if (err) {
        fprintf(stderr, "\npixkit-threads: cannot start a thread: %s\n", strerror(err));
        return 1;
      }
      int same = 1;
      for (int o = 0; o < nout; ++o) same = same && memcmp(ref[o], out[o], bytes) == 0;
      if (job == RGB2YCRCB_WM) {
        double m[3];
        means_from_sums(sums, f.npix, &m[0], &m[1], &m[2]);
        same = same && memcmp(m, means, sizeof m) == 0;
      }
      double best = 1e30;
      for (int r = 0; r < repeats; ++r) {
        const double t0 = now();
        run_job(&f, job, threads, sums);
        const double t = now() - t0;
        if (t < best) best = t;
      }
      printf(" %11.0f", (double)f.npix / best / 1e6);
      if (!same) {
        printf(" MISMATCH");
        ++mismatches;
      }
      fflush(stdout);
    }
    printf("\n");
    for (int o = 0; o < nout; ++o) free(ref[o]);
  }
  free_frame(&f);
  if (mismatches) {
    printf("%d band results differ from the whole-image call\n", mismatches);
    return 1;
  }
  printf("every band result equals the whole-image call, bit for bit\n");
  return 0;
}
