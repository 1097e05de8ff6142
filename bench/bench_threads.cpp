// Several cores on one frame: pixkit split into bands on 1, 2 and 4
// threads (4:2:0 by block rows, rgb2ycrcb by pixel runs, ycrcb2rgb by row
// tables), the 4:2:0 memory floor on 4 threads, OpenCV's I420 conversions
// with its default thread pool, and libyuv's banded by plane pointers.
// Names are "<conversion>/threads/<path>-<threads>/<geometry>" (four parts,
// so the single-thread reports leave them alone); times are wall-clock.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

#include "floor.h"
#include "peers.h"
#include "pixkit.h"
#include "suite.h"

#ifdef PIXKIT_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef PIXKIT_BENCH_LIBYUV
#include <libyuv.h>
#endif

namespace bench {
namespace {

// A fixed set of threads that run one job together: run() starts job(i)
// on worker i = 1 .. n-1, runs job(0) itself and returns when all are
// done. Waiting threads spin a little before they sleep in a futex wait,
// so that back-to-back jobs start without a wake-up delay (as OpenCV's
// pool does).
class Pool {
 public:
  explicit Pool(int threads) : threads_(threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
  }
  ~Pool() {
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    for (std::thread &t : workers_) t.join();
  }
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;

  int size() const { return threads_; }

  void run(const std::function<void(int)> &job) {
    job_ = &job;
    pending_.store(threads_ - 1, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    job(0);
    for (int p; (p = spin_until(pending_, 0)) != 0;) pending_.wait(p);
  }

 private:
  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  // Spin until `a` leaves `from` (reaches `to`), or a limit passes;
  // return the value last read (acquire).
  template <class T>
  static T spin_while(const std::atomic<T> &a, T from) {
    T v = a.load(std::memory_order_acquire);
    for (int i = 0; i < kSpins && v == from; ++i, pause()) v = a.load(std::memory_order_acquire);
    return v;
  }
  template <class T>
  static T spin_until(const std::atomic<T> &a, T to) {
    T v = a.load(std::memory_order_acquire);
    for (int i = 0; i < kSpins && v != to; ++i, pause()) v = a.load(std::memory_order_acquire);
    return v;
  }

  void work(int index) {
    unsigned seen = 0;
    for (;;) {
      if (spin_while(generation_, seen) == seen) generation_.wait(seen, std::memory_order_acquire);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_) return;
      (*job_)(index);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
  }

  static constexpr int kSpins = 20000;  // about 0.1 to 1 ms
  const int threads_;
  std::vector<std::thread> workers_;
  const std::function<void(int)> *job_ = nullptr;
  std::atomic<unsigned> generation_{0};
  std::atomic<int> pending_{0};
  bool stop_ = false;  // written before, read after the generation changes
};

// One pool per thread count, made on first use and kept for the run.
Pool &pool(int threads) {
  static std::map<int, std::unique_ptr<Pool>> pools;
  std::unique_ptr<Pool> &p = pools[threads];
  if (!p) p = std::make_unique<Pool>(threads);
  return *p;
}

constexpr int kThreadCounts[] = {1, 2, 4};

// Part `i` of `n` of 0 .. total - 1, as a first element and a count;
// with `step` > 1 the cuts fall on multiples of it.
struct Part {
  std::size_t first, count;
};
Part part(std::size_t total, int i, int n, std::size_t step = 1) {
  const std::size_t units = (total + step - 1) / step;
  const std::size_t a = std::min(total, units * i / n * step);
  const std::size_t b = std::min(total, units * (i + 1) / n * step);
  return {a, b - a};
}

std::string thread_name(Conversion c, const std::string &path, const Geometry &g) {
  return std::string(name(c)) + "/threads/" + path + "/" + g.label();
}

// pixkit's public functions, one band per thread.
void ours(benchmark::State &state, Conversion c, const Geometry &g, int threads) {
  Frames &f = frames_for(g);
  Pool &p = pool(threads);
  const int m = g.height / 2;
  const Peers &peers = peers_of(c);
  const bool forward = peers.shape == Shape::rgb_to_420;
  const std::function<void(int)> band = [&](int i) {
    switch (peers.bands) {
      case Bands::block_rows: {
        const Part b = part(m, i, threads);
        if (forward)
          rgb2yuv_rows(f.rgb_in.as<unsigned char>(), g.height, g.width, f.yuv_out.as<float>(),
                       static_cast<int>(b.first), static_cast<int>(b.count));
        else
          yuv2rgb_rows(f.yuv_in.as<float>(), g.height, g.width, f.rgb_out.as<unsigned char>(),
                       static_cast<int>(b.first), static_cast<int>(b.count));
        break;
      }
      case Bands::pixel_runs: {
        // Runs of whole cache lines of every plane.
        const Part b = part(g.pixels(), i, threads, 64);
        rgb2ycrcb(f.rgb_in.as<unsigned char>() + 3 * b.first, static_cast<int>(b.count),
                  f.planes_out.y + b.first, f.planes_out.cr + b.first, f.planes_out.cb + b.first);
        break;
      }
      case Bands::row_tables: {
        const Part b = part(g.height, i, threads);
        const Planes &in = f.planes_in;
        ycrcb2rgb(in.y_rows.data() + b.first, in.cr_rows.data() + b.first,
                  in.cb_rows.data() + b.first, static_cast<int>(b.count), g.width,
                  f.rgb_out.as<unsigned char>() + 3 * b.first * g.width);
        break;
      }
      case Bands::none: break;  // not registered
    }
  };
  for (auto _ : state) {
    p.run(band);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

// The 4:2:0 memory floor with streaming stores, in bands of block rows cut
// at multiples of 8, which keeps every band start 64-byte aligned for
// widths that are multiples of 4.
void floor420(benchmark::State &state, Conversion c, const Geometry &g, int threads) {
  if (g.width % 4 != 0) {
    state.SkipWithError("width not a multiple of 4");
    return;
  }
  Frames &f = frames_for(g);
  Pool &p = pool(threads);
  const std::size_t n = g.pixels(), q = n / 4, w = g.width, k = w / 2;
  const bool forward = peers_of(c).shape == Shape::rgb_to_420;
  const std::function<void(int)> band = [&](int i) {
    const Part b = part(g.height / 2, i, threads, 8);
    const std::size_t top = 2 * b.first * w, pixels = 2 * b.count * w, chroma = b.first * k;
    if (forward) {
      float *yuv = f.yuv_out.as<float>();
      floor_rgb_to_420(f.rgb_in.as<unsigned char>() + 3 * top, pixels, yuv + top, yuv + n + chroma,
                       yuv + n + q + chroma, Stores::streaming, {});
    } else {
      const float *yuv = f.yuv_in.as<float>();
      floor_420_to_rgb(yuv + top, yuv + n + chroma, yuv + n + q + chroma, pixels,
                       f.rgb_out.as<unsigned char>() + 3 * top, Stores::streaming, {});
    }
  };
  for (auto _ : state) {
    p.run(band);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}

#ifdef PIXKIT_BENCH_OPENCV
// cvtColor with OpenCV's default number of threads, the single-thread
// entries' setting restored afterwards.
void opencv_pool(benchmark::State &state, Conversion c, const Geometry &g) {
  Frames &f = frames_for(g);
  cv::setNumThreads(-1);
  state.SetLabel(std::to_string(cv::getNumThreads()) + " threads");
  const cv::Mat rgb_in(g.height, g.width, CV_8UC3, f.rgb_in.as<unsigned char>());
  cv::Mat rgb_out(g.height, g.width, CV_8UC3, f.rgb_out.as<unsigned char>());
  cv::Mat i420;
  cv::cvtColor(rgb_in, i420, cv::COLOR_RGB2YUV_I420);
  const bool forward = peers_of(c).shape == Shape::rgb_to_420;
  for (auto _ : state) {
    if (forward)
      cv::cvtColor(rgb_in, i420, cv::COLOR_RGB2YUV_I420);
    else
      cv::cvtColor(i420, rgb_out, cv::COLOR_YUV2RGB_I420);
    benchmark::ClobberMemory();
  }
  cv::setNumThreads(1);
  count_pixels(state, g);
}
#endif

#ifdef PIXKIT_BENCH_LIBYUV
// libyuv's 8-bit I420 ("RAW" is R, G, B in memory), each band a call on
// plane pointers advanced to its first row pair.
void libyuv_bands(benchmark::State &state, Conversion c, const Geometry &g, int threads) {
  Frames &f = frames_for(g);
  Pool &p = pool(threads);
  const int w = g.width, wc = g.width / 2;
  const bool forward = peers_of(c).shape == Shape::rgb_to_420;
  Buffer y(g.pixels()), u(g.pixels() / 4), v(g.pixels() / 4);
  libyuv::RAWToI420(f.rgb_in.as<uint8_t>(), 3 * w, y.as<uint8_t>(), w, u.as<uint8_t>(), wc,
                    v.as<uint8_t>(), wc, w, g.height);
  const std::function<void(int)> band = [&](int i) {
    const Part b = part(g.height / 2, i, threads);
    const std::size_t row = 2 * b.first, chroma = b.first * wc;
    uint8_t *rgb_in = f.rgb_in.as<uint8_t>() + 3 * row * w;
    uint8_t *rgb_out = f.rgb_out.as<uint8_t>() + 3 * row * w;
    uint8_t *py = y.as<uint8_t>() + row * w, *pu = u.as<uint8_t>() + chroma,
            *pv = v.as<uint8_t>() + chroma;
    const int rows = static_cast<int>(2 * b.count);
    if (forward)
      libyuv::RAWToI420(rgb_in, 3 * w, py, w, pu, wc, pv, wc, w, rows);
    else
      libyuv::I420ToRAW(py, w, pu, wc, pv, wc, rgb_out, 3 * w, w, rows);
  };
  for (auto _ : state) {
    p.run(band);
    benchmark::ClobberMemory();
  }
  count_pixels(state, g);
}
#endif

// The CPUs this process may run on: the threads of the all-core floor.
int cpus_allowed() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void register_threads(Conversion c, const Geometry &g) {
  // Worth splitting only for large frames.
  // The whole-image 4:2:0 functions are run here in bands of the block-row
  // functions, so those need no runs of their own.
  const Bands bands = peers_of(c).bands;
  if (bands == Bands::none || g.adjacent || g.cold || g.pixels() < 1920 * 1080) return;
  for (int t : kThreadCounts)
    benchmark::RegisterBenchmark(thread_name(c, "pixkit-" + std::to_string(t), g).c_str(), ours, c,
                                 g, t)
        ->UseRealTime();
  if (bands != Bands::block_rows) return;
  benchmark::RegisterBenchmark(thread_name(c, "floor-stream-4", g).c_str(), floor420, c, g, 4)
      ->UseRealTime();
  // The floor on every CPU allowed: what the Python package's default
  // threads are held to.
  const int all = cpus_allowed();
  if (all != 4)
    benchmark::RegisterBenchmark(thread_name(c, "floor-stream-" + std::to_string(all), g).c_str(),
                                 floor420, c, g, all)
        ->UseRealTime();
#ifdef PIXKIT_BENCH_OPENCV
  benchmark::RegisterBenchmark(thread_name(c, "opencv-pool", g).c_str(), opencv_pool, c, g)
      ->UseRealTime();
#endif
#ifdef PIXKIT_BENCH_LIBYUV
  for (int t : kThreadCounts)
    benchmark::RegisterBenchmark(thread_name(c, "libyuv-" + std::to_string(t), g).c_str(),
                                 libyuv_bands, c, g, t)
        ->UseRealTime();
#endif
}

}  // namespace bench
