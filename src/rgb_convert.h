// The conversions with an explicit kernel set: the public functions pass
// best_kernels(), tests pass any set to compare paths.
#ifndef PIXKIT_RGB_CONVERT_H
#define PIXKIT_RGB_CONVERT_H

#include "pixkit.h"
#include "rgb_kernels.h"

namespace pixkit::detail {

int rgb2ycrcb_with(const RgbKernels &k, const unsigned char *rgb, int npix, float *y, float *cr,
                   float *cb);
int ycrcb2rgb_with(const RgbKernels &k, float *const *y, float *const *cr, float *const *cb,
                   int height, int width, unsigned char *rgb);
int rgb2ycrcb_wm_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                      float *const *y, double *ymean, float *const *cr, double *crmean,
                      float *const *cb, double *cbmean);
int rgb2yuv_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                 float *yuv);
int yuv2rgb_with(const RgbKernels &k, const float *yuv, int height, int width,
                 unsigned char *rgb);
int rgb2yuv_rows_with(const RgbKernels &k, const unsigned char *rgb, int height, int width,
                      float *yuv, int first, int count);
int yuv2rgb_rows_with(const RgbKernels &k, const float *yuv, int height, int width,
                      unsigned char *rgb, int first, int count);

// The entry function each public conversion runs with kernel set `k`: with
// PIXKIT_IFUNC the public symbol is bound to the entry for best_kernels().
decltype(&::rgb2ycrcb) rgb2ycrcb_entry(const RgbKernels &k);
decltype(&::ycrcb2rgb) ycrcb2rgb_entry(const RgbKernels &k);
decltype(&::rgb2ycrcb_wm) rgb2ycrcb_wm_entry(const RgbKernels &k);
decltype(&::rgb2yuv) rgb2yuv_entry(const RgbKernels &k);
decltype(&::yuv2rgb) yuv2rgb_entry(const RgbKernels &k);
decltype(&::rgb2yuv_rows) rgb2yuv_rows_entry(const RgbKernels &k);
decltype(&::yuv2rgb_rows) yuv2rgb_rows_entry(const RgbKernels &k);

}  // namespace pixkit::detail

#endif  // PIXKIT_RGB_CONVERT_H
