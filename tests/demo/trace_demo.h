// Holds a traced pixkit-demo (started with RunLimits::traced) at a chosen
// system call, so that a test can act at an exact point of its run.
#ifndef PIXKIT_TESTS_DEMO_TRACE_DEMO_H
#define PIXKIT_TESTS_DEMO_TRACE_DEMO_H

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "demo/run_demo.h"

namespace pixkit::test {

// A system call of the demo's, at its entry or (`exit`) its return.
struct SyscallStop {
  bool exit = false;
  long nr = -1;
  unsigned long long arg0 = 0;  // its first argument
  long long rval = 0;           // at the return: what it returned
};

// Runs the demo `p` system call by system call until `stop(call)` is true,
// and leaves it stopped there; ptrace(PTRACE_DETACH, p.pid, nullptr, 0)
// lets it go on. False if it could not be traced (`ended.err` then says
// "cannot be traced") or ended first; it has then been waited for, its run
// in `ended`.
template <class Stop>
bool traced_until(const DemoProcess &p, Stop stop, DemoRun &ended) {
  int ws = 0;
  if (waitpid(p.pid, &ws, 0) != p.pid) std::abort();
  if (!WIFSTOPPED(ws)) {
    ended = demo_ended(p, ws);
    return false;
  }
  ptrace(PTRACE_SETOPTIONS, p.pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass_on = 0;  // the exec's SIGTRAP is not passed on
  SyscallStop call;
  for (;;) {
    ptrace(PTRACE_SYSCALL, p.pid, nullptr, pass_on);
    pass_on = 0;
    if (waitpid(p.pid, &ws, 0) != p.pid) std::abort();
    if (WIFEXITED(ws) || WIFSIGNALED(ws)) {
      ended = demo_ended(p, ws);
      return false;
    }
    if (!WIFSTOPPED(ws)) continue;
    if (WSTOPSIG(ws) != (SIGTRAP | 0x80)) {  // a signal for the demo
      pass_on = WSTOPSIG(ws);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, p.pid, sizeof info, &info) <= 0) continue;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call = {false, static_cast<long>(info.entry.nr), info.entry.args[0], 0};
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      call.exit = true;
      call.rval = info.exit.rval;
    } else {
      continue;
    }
    if (stop(call)) return true;
  }
}

// Whether system call `nr` gives a file a name (a link) or another (a
// rename): the calls of the demo's commit.
inline bool names_a_file(long nr) {
  switch (nr) {
#if defined(SYS_link)
    case SYS_link:
#endif
#if defined(SYS_rename)
    case SYS_rename:
#endif
#if defined(SYS_renameat)
    case SYS_renameat:
#endif
#if defined(SYS_renameat2)
    case SYS_renameat2:
#endif
    case SYS_linkat: return true;
    default: return false;
  }
}

inline bool cannot_be_traced(const DemoRun &ended) {
  return ended.err.find("cannot be traced") != std::string::npos;
}

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_DEMO_TRACE_DEMO_H
