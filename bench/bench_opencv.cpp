// OpenCV's nearest pipelines, on one thread. Its YCrCb is scaled and offset
// and its I420 is 8-bit with averaged chroma, so the outputs differ from
// ours; what is compared is the cost of getting comparable planes.
// Intermediate images are kept across iterations, so nothing is allocated
// while timing; final outputs land in the same buffers as ours.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "suite.h"

namespace bench {
namespace {

struct ForwardPipeline {
  cv::Mat f32, ycc;
  // 8-bit RGB -> float -> YCrCb -> three planes.
  void run(const cv::Mat &rgb, cv::Mat *planes) {
    rgb.convertTo(f32, CV_32F);
    cv::cvtColor(f32, ycc, cv::COLOR_RGB2YCrCb);
    cv::split(ycc, planes);
  }
};

cv::Mat rgb_mat(const Geometry &g, const Buffer &b) {
  return cv::Mat(g.height, g.width, CV_8UC3, b.as<unsigned char>());
}

void planes_mats(const Geometry &g, Planes &p, cv::Mat *m) {
  m[0] = cv::Mat(g.height, g.width, CV_32F, p.y);
  m[1] = cv::Mat(g.height, g.width, CV_32F, p.cr);
  m[2] = cv::Mat(g.height, g.width, CV_32F, p.cb);
}

void forward(benchmark::State &state, const Geometry &g, bool with_mean) {
  Frames &f = frames_for(g);
  const cv::Mat rgb = rgb_mat(g, f.rgb_in);
  cv::Mat planes[3];
  planes_mats(g, f.planes_out, planes);
  ForwardPipeline p;
  p.run(rgb, planes);  // allocates and maps the intermediate images
  for (auto _ : state) {
    p.run(rgb, planes);
    if (with_mean) benchmark::DoNotOptimize(cv::mean(p.ycc));
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void backward(benchmark::State &state, const Geometry &g) {
  Frames &f = frames_for(g);
  // Its own forward output as input, so the values are in its ranges.
  cv::Mat planes[3];
  ForwardPipeline p;
  p.run(rgb_mat(g, f.rgb_in), planes);
  cv::Mat rgb = rgb_mat(g, f.rgb_out);
  cv::Mat ycc, f32;
  cv::merge(planes, 3, ycc);
  cv::cvtColor(ycc, f32, cv::COLOR_YCrCb2RGB);
  for (auto _ : state) {
    cv::merge(planes, 3, ycc);
    cv::cvtColor(ycc, f32, cv::COLOR_YCrCb2RGB);
    f32.convertTo(rgb, CV_8U);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void to_i420(benchmark::State &state, const Geometry &g) {
  Frames &f = frames_for(g);
  const cv::Mat rgb = rgb_mat(g, f.rgb_in);
  cv::Mat i420;
  cv::cvtColor(rgb, i420, cv::COLOR_RGB2YUV_I420);
  for (auto _ : state) {
    cv::cvtColor(rgb, i420, cv::COLOR_RGB2YUV_I420);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void from_i420(benchmark::State &state, const Geometry &g) {
  Frames &f = frames_for(g);
  cv::Mat i420;
  cv::cvtColor(rgb_mat(g, f.rgb_in), i420, cv::COLOR_RGB2YUV_I420);
  cv::Mat rgb = rgb_mat(g, f.rgb_out);
  for (auto _ : state) {
    cv::cvtColor(i420, rgb, cv::COLOR_YUV2RGB_I420);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

}  // namespace

void register_opencv(Conversion c, const Geometry &g) {
  cv::setNumThreads(1);
  const std::string n = bench_name(c, "opencv", g);
  switch (c) {
    case Conversion::rgb2ycrcb: benchmark::RegisterBenchmark(n.c_str(), forward, g, false); break;
    case Conversion::rgb2ycrcb_wm: benchmark::RegisterBenchmark(n.c_str(), forward, g, true); break;
    case Conversion::ycrcb2rgb: benchmark::RegisterBenchmark(n.c_str(), backward, g); break;
    case Conversion::rgb2yuv: benchmark::RegisterBenchmark(n.c_str(), to_i420, g); break;
    case Conversion::yuv2rgb: benchmark::RegisterBenchmark(n.c_str(), from_i420, g); break;
    case Conversion::rgb2yuv_rows:
    case Conversion::yuv2rgb_rows: break;  // no counterpart: bands of rows are the caller's
  }
}

}  // namespace bench
