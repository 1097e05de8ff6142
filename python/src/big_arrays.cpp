// The memory handler of large outputs (see big_arrays.h).
#define PY_SSIZE_T_CLEAN
#include "big_arrays.h"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL pixkit_py_ARRAY_API
#include <numpy/arrayobject.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pixkit_py {
namespace {

constexpr size_t kHuge = size_t{2} << 20;
// What stays mapped for later calls: the last blocks freed, a few frames'
// worth of planes.
constexpr size_t kKeptBlocks = 8, kKeptBytes = size_t{512} << 20;

struct Block {
  void *data;
  size_t size;  // the bytes mapped, a multiple of 2 MiB
};

std::mutex mutex;
std::unordered_map<void *, size_t> *live;  // blocks handed out: start -> size
std::vector<Block> *kept;                  // freed blocks, the oldest first
size_t kept_bytes = 0;

// A fresh block of `size` bytes (a multiple of 2 MiB) at a 2 MiB boundary.
void *map_block(size_t size) {
  void *p = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  char *start = static_cast<char *>(p);
  char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(start) + kHuge - 1) &
                                           ~(uintptr_t{kHuge} - 1));
  if (aligned > start) munmap(start, static_cast<size_t>(aligned - start));
  const size_t tail = static_cast<size_t>(start + size + kHuge - (aligned + size));
  if (tail) munmap(aligned + size, tail);
  madvise(aligned, size, MADV_HUGEPAGE);
  return aligned;
}

// A block for `bytes`: a kept one of the same rounded size if there is
// one, else a fresh one.
void *take(size_t bytes, bool zeroed) {
  const size_t size = (bytes + kHuge - 1) / kHuge * kHuge;
  void *p = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = kept->size(); i-- > 0;) {
      if ((*kept)[i].size != size) continue;
      p = (*kept)[i].data;
      kept_bytes -= size;
      kept->erase(kept->begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (p && zeroed) std::memset(p, 0, bytes);
  if (!p) p = map_block(size);
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  (*live)[p] = size;
  return p;
}

// Frees a block of ours (true), kept for later when there is room.
bool give_back(void *p) {
  std::vector<Block> unmap;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = live->find(p);
    if (it == live->end()) return false;
    const Block b{p, it->second};
    live->erase(it);
    if (b.size <= kKeptBytes) {
      kept->push_back(b);
      kept_bytes += b.size;
    } else {
      unmap.push_back(b);
    }
    while (kept->size() > kKeptBlocks || kept_bytes > kKeptBytes) {
      unmap.push_back(kept->front());
      kept_bytes -= kept->front().size;
      kept->erase(kept->begin());
    }
  }
  for (const Block &b : unmap) munmap(b.data, b.size);
  return true;
}

size_t size_of(void *p) {
  std::lock_guard<std::mutex> lock(mutex);
  auto it = live->find(p);
  return it == live->end() ? 0 : it->second;
}

void *h_malloc(void *, size_t n) { return n >= kBigArray ? take(n, false) : std::malloc(n); }

void *h_calloc(void *, size_t count, size_t each) {
  if (each && count > SIZE_MAX / each) return nullptr;
  const size_t n = count * each;
  return n >= kBigArray ? take(n, true) : std::calloc(count, each);
}

void h_free(void *, void *p, size_t) {
  if (p && !give_back(p)) std::free(p);
}

void *h_realloc(void *, void *p, size_t n) {
  const size_t old = p ? size_of(p) : 0;
  if (!old) return std::realloc(p, n);
  void *q = n >= kBigArray ? take(n, false) : std::malloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(old, n));
  give_back(p);
  return q;
}

PyDataMem_Handler handler = {
    "pixkit_big_arrays", 1, {nullptr, h_malloc, h_calloc, h_realloc, h_free}};
PyObject *capsule = nullptr;  // never released, as the arrays may outlive the module

// A forked child has only the forking thread: the lock must not be held
// by one that is gone.
void lock_for_fork() { mutex.lock(); }
void unlock_after_fork() { mutex.unlock(); }

}  // namespace

bool make_big_array_handler() {
  if (_import_array() < 0) return false;
  live = new std::unordered_map<void *, size_t>;
  kept = new std::vector<Block>;
  capsule = PyCapsule_New(&handler, "mem_handler", nullptr);
  if (!capsule) return false;
  pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);
  return true;
}

PyObject *use_big_array_handler() { return PyDataMem_SetHandler(capsule); }

void restore_array_handler(PyObject *previous) {
  PyObject *ours = PyDataMem_SetHandler(previous);
  Py_XDECREF(ours);
  Py_DECREF(previous);
}

}  // namespace pixkit_py
