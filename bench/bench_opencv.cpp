// OpenCV's nearest pipelines, on one thread. Its YCrCb is scaled and offset
// and its I420 is 8-bit with averaged chroma, so the outputs differ from
// ours; what is compared is the cost of getting comparable planes.
// Intermediate images are kept across iterations, so nothing is allocated
// while timing; final outputs land in the same buffers as ours.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <vector>

#include "peers.h"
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

// Bytes per pixel of the inputs and final outputs (RGB and three float
// planes; RGB and 8-bit I420) for the rotation of the cold mode; the
// intermediate images are its own, reused by every call.
constexpr double kPlanesBytes = 3 + 12, kI420Bytes = 3 + 1.5;

void forward(benchmark::State &state, const Geometry &g, bool with_mean) {
  const std::size_t copies = rotate_over(state, g, kPlanesBytes);
  std::vector<cv::Mat> rgb(copies), planes(3 * copies);
  for (std::size_t i = 0; i < copies; ++i) {
    Frames &f = frames_for(g, i);
    rgb[i] = rgb_mat(g, f.rgb_in);
    planes_mats(g, f.planes_out, &planes[3 * i]);
  }
  ForwardPipeline p;
  p.run(rgb[0], &planes[0]);  // allocates and maps the intermediate images
  std::size_t i = 0;
  for (auto _ : state) {
    p.run(rgb[i], &planes[3 * i]);
    if (with_mean) benchmark::DoNotOptimize(cv::mean(p.ycc));
    if (++i == copies) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void backward(benchmark::State &state, const Geometry &g) {
  const std::size_t copies = rotate_over(state, g, kPlanesBytes);
  // Its own forward output as input, so the values are in its ranges.
  std::vector<cv::Mat> planes(3 * copies), rgb(copies);
  for (std::size_t i = 0; i < copies; ++i) {
    Frames &f = frames_for(g, i);
    ForwardPipeline p;
    p.run(rgb_mat(g, f.rgb_in), &planes[3 * i]);
    rgb[i] = rgb_mat(g, f.rgb_out);
  }
  cv::Mat ycc, f32;
  cv::merge(&planes[0], 3, ycc);
  cv::cvtColor(ycc, f32, cv::COLOR_YCrCb2RGB);
  std::size_t i = 0;
  for (auto _ : state) {
    cv::merge(&planes[3 * i], 3, ycc);
    cv::cvtColor(ycc, f32, cv::COLOR_YCrCb2RGB);
    f32.convertTo(rgb[i], CV_8U);
    if (++i == copies) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void to_i420(benchmark::State &state, const Geometry &g) {
  const std::size_t copies = rotate_over(state, g, kI420Bytes);
  std::vector<cv::Mat> rgb(copies), i420(copies);
  for (std::size_t i = 0; i < copies; ++i) {
    rgb[i] = rgb_mat(g, frames_for(g, i).rgb_in);
    cv::cvtColor(rgb[i], i420[i], cv::COLOR_RGB2YUV_I420);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    cv::cvtColor(rgb[i], i420[i], cv::COLOR_RGB2YUV_I420);
    if (++i == copies) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

void from_i420(benchmark::State &state, const Geometry &g) {
  const std::size_t copies = rotate_over(state, g, kI420Bytes);
  std::vector<cv::Mat> i420(copies), rgb(copies);
  for (std::size_t i = 0; i < copies; ++i) {
    Frames &f = frames_for(g, i);
    cv::cvtColor(rgb_mat(g, f.rgb_in), i420[i], cv::COLOR_RGB2YUV_I420);
    rgb[i] = rgb_mat(g, f.rgb_out);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    cv::cvtColor(i420[i], rgb[i], cv::COLOR_YUV2RGB_I420);
    if (++i == copies) i = 0;
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

}  // namespace

void register_opencv(Conversion c, const Geometry &g) {
  cv::setNumThreads(1);
  const std::string n = bench_name(c, "opencv", g);
  switch (peers_of(c).opencv) {
    case OpenCvPeer::forward: benchmark::RegisterBenchmark(n.c_str(), forward, g, false); break;
    case OpenCvPeer::forward_mean: benchmark::RegisterBenchmark(n.c_str(), forward, g, true); break;
    case OpenCvPeer::backward: benchmark::RegisterBenchmark(n.c_str(), backward, g); break;
    case OpenCvPeer::to_i420: benchmark::RegisterBenchmark(n.c_str(), to_i420, g); break;
    case OpenCvPeer::from_i420: benchmark::RegisterBenchmark(n.c_str(), from_i420, g); break;
    case OpenCvPeer::none: break;
  }
}

}  // namespace bench
