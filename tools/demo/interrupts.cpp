#include "interrupts.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace pixkit::demo {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  volatile std::sig_atomic_t used = 0;  // set only once `path` is complete
  Leftover kind = Leftover::kFile;
  char path[4096] = {};
};

// Three images at most, and the levels of one output folder path.
std::array<Slot, 32> slots;

void remove_listed(Leftover kind) {
  for (std::size_t i = slots.size(); i-- > 0;) {
    Slot &s = slots[i];
    if (!s.used || s.kind != kind) continue;
    if (kind == Leftover::kFile)
      unlink(s.path);
    else
      rmdir(s.path);
  }
}

extern "C" void on_signal(int sig) {
  remove_listed(Leftover::kFile);
  remove_listed(Leftover::kFolder);
  // SA_RESETHAND restored the default action: the signal, delivered when
  // this handler returns, ends the process with the status it means.
  raise(sig);
}

}  // namespace

void remove_leftovers_on_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int sig : kSignals) {
    struct sigaction old {};
    // A signal the caller ignores (nohup, say) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

int list_leftover(Leftover kind, const std::string &path) {
  if (path.empty() || path.size() >= sizeof slots[0].path) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot &s = slots[i];
    if (s.used) continue;
    s.kind = kind;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s.used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void unlist_leftover(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < slots.size()) slots[slot].used = 0;
}

void remove_listed_folders() {
  SignalsHeld held;
  remove_listed(Leftover::kFolder);
  for (Slot &s : slots)
    if (s.kind == Leftover::kFolder) s.used = 0;
}

}  // namespace pixkit::demo
