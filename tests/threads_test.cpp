// Every public function called from eight threads at once, each thread in a
// floating-point setting of its own (four rounding modes, traps unmasked,
// FTZ/DAZ, flags raised): every thread gets the results of a single-threaded
// run in the default setting, and its own setting back after each call.
// Under ThreadSanitizer this also shows that the calls share no state.
#include <barrier>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pixkit.h"
#include "support/conversions.h"
#include "support/fp_env.h"
#include "support/streams.h"

namespace {

using pixkit::test::fp_state;
using pixkit::test::FpSetting;
using pixkit::test::FpSettingScope;
using pixkit::test::FpState;

constexpr int kH = 18, kW = 22;  // even, so 4:2:0 covers all

// The harness calls this after every conversion.
struct StateCheck {
  FpState state;
  bool *kept;
};
void check_state(void *p) {
  auto *c = static_cast<StateCheck *>(p);
  *c->kept = *c->kept && fp_state() == c->state;
}

// One pass over every public function (the conversions: every one of the
// list, through the harness of support/conversions.h); everything they
// produced, as bytes. `state_kept` turns false if any call changed the
// caller's FP state.
std::string everything(const pixkit::test::HarnessInputs &in, bool &state_kept) {
  std::string out;
  auto add = [&out](const void *p, std::size_t n) { out.append(static_cast<const char *>(p), n); };
  const FpState state = fp_state();
  auto check = [&]() { state_kept = state_kept && fp_state() == state; };

  {
    pixkit::test::OutputStream os;
    const int rc = write_pbmhdr(os.get(), 6, kH, kW, 255, "made\nby a thread");
    check();
    add(&rc, sizeof rc);
    out += os.bytes();
  }
  {
    pixkit::test::InputStream is("P5\n# one\n# two\n 640\t480 255\nrest");
    int v[4], rc;
    char comment[16];
    rc = read_pbmhdr(is.get(), &v[0], &v[1], &v[2], &v[3], comment, sizeof comment);
    check();
    add(&rc, sizeof rc);
    add(v, sizeof v);
    out += comment;
    out += pixkit::test::rest_of(is.get());
  }
  {
    std::vector<unsigned char> pixels(64 * 64, 0);
    std::vector<unsigned char *> rows(64);
    for (int r = 0; r < 64; ++r) rows[r] = pixels.data() + 64 * r;
    for (int d = -20; d <= 20; ++d) {
      draw_vect(rows.data(), 32, 32, d, -17, d + 21);
      draw_vect(rows.data(), 32, 32, 19, d, d + 64);
    }
    draw_square(rows.data(), 3, 4, 40, 200);
    draw_diamond(rows.data(), 10, 11, 41, 201);
    check();
    add(pixels.data(), pixels.size());
  }
  {
    StateCheck c{state, &state_kept};
    const std::vector<unsigned char> bytes =
        pixkit::test::run_every_conversion(nullptr, in, check_state, &c);
    add(bytes.data(), bytes.size());
  }
  return out;
}

TEST(Threads, EightThreadsInTheirOwnFpSettingsGetTheSingleThreadedResults) {
  const pixkit::test::HarnessInputs in(kH, kW);
  bool kept = true;
  const std::string reference = everything(in, kept);
  ASSERT_TRUE(kept);

  // Eight settings, each rounding mode twice.
  static_assert(std::size(pixkit::test::kFpSettings) == 11);
  const FpSetting settings[8] = {pixkit::test::kFpSettings[1], pixkit::test::kFpSettings[2],
                                 pixkit::test::kFpSettings[3], pixkit::test::kFpSettings[5],
                                 pixkit::test::kFpSettings[6], pixkit::test::kFpSettings[8],
                                 pixkit::test::kFpSettings[9], pixkit::test::kFpSettings[10]};
  constexpr int kThreads = 8, kRounds = 20;
  struct Result {
    int mismatches = 0;
    bool state_kept = true;
  };
  std::vector<Result> results(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t]() {
      FpSettingScope scope(settings[t]);
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i)
        if (everything(in, results[t].state_kept) != reference) ++results[t].mismatches;
    });
  for (auto &th : threads) th.join();

  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(settings[t].name);
    EXPECT_EQ(results[t].mismatches, 0);
    EXPECT_TRUE(results[t].state_kept);
  }
}

}  // namespace
