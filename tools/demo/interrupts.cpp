#include "interrupts.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace pixkit::demo {

// A node owns its path; `next` leads to the entry listed before it.
struct ListedPath {
  ListedPath *next = nullptr;
  Leftover kind;
  std::string path;
  int fd = -1;
};

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The newest entry. Written only while the signals wait (SignalsHeld), so
// the handler never sees a node half linked or half taken out.
ListedPath *newest = nullptr;

void remove_listed(Leftover kind) {
  for (const ListedPath *e = newest; e; e = e->next) {
    if (e->kind != kind) continue;
    if (kind == Leftover::kFolder) {
      rmdir(e->path.c_str());
      continue;
    }
    // Only from the handler, which ends the process: nothing uses the
    // descriptor after this.
    if (e->fd >= 0) close(e->fd);
    unlink(e->path.c_str());
  }
}

extern "C" void on_signal(int sig) {
  // A folder that holds the new images stays, and rmdir sets errno: the
  // interrupted code gets it back as it was (for the moment until the
  // signal raised here ends the process).
  const int saved_errno = errno;
  remove_listed(Leftover::kFile);
  remove_listed(Leftover::kFolder);
  // SA_RESETHAND restored the default action: the signal, delivered when
  // this handler returns, ends the process with the status it means.
  raise(sig);
  errno = saved_errno;
}

}  // namespace

void treat_write_signals_as_errors() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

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

ListedPath *list_leftover(Leftover kind, const std::string &path, int fd) {
  auto *e = new ListedPath{nullptr, kind, path, fd};
  SignalsHeld held;
  e->next = newest;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  newest = e;
  return e;
}

void unlist_leftover(ListedPath *entry) {
  if (!entry) return;
  {
    SignalsHeld held;
    for (ListedPath **p = &newest; *p; p = &(*p)->next)
      if (*p == entry) {
        *p = entry->next;
        break;
      }
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  delete entry;
}

void remove_listed_folders() {
  SignalsHeld held;
  remove_listed(Leftover::kFolder);
  for (ListedPath **p = &newest; *p;) {
    ListedPath *e = *p;
    if (e->kind == Leftover::kFolder) {
      *p = e->next;
      delete e;
    } else {
      p = &e->next;
    }
  }
}

}  // namespace pixkit::demo
