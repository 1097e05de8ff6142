// Buffers whose last byte sits right before an inaccessible page, so a
// kernel that reads or writes one byte too far faults even without ASan.
#ifndef PIXKIT_TESTS_GUARDED_H
#define PIXKIT_TESTS_GUARDED_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pixkit::test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes) {
    const std::size_t page = page_size();
    const std::size_t data_pages = (bytes + page - 1) / page;
    size_ = (data_pages + 1) * page;
    base_ = static_cast<unsigned char *>(map(size_));
    if (base_ == nullptr) std::abort();
    if (!protect_none(base_ + data_pages * page, page)) std::abort();
    data_ = base_ + data_pages * page - bytes;
  }
  ~GuardedBuffer() { unmap(base_, size_); }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  // The first of `bytes` usable bytes; the byte after the last one faults.
  unsigned char *data() { return data_; }
  template <class T>
  T *as() {
    return reinterpret_cast<T *>(data_);
  }

 private:
#if defined(_WIN32)
  static std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void *map(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  }
  static bool protect_none(void *p, std::size_t bytes) {
    DWORD old;
    return VirtualProtect(p, bytes, PAGE_NOACCESS, &old) != 0;
  }
  static void unmap(void *p, std::size_t) { VirtualFree(p, 0, MEM_RELEASE); }
#else
  static std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  static void *map(std::size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  static bool protect_none(void *p, std::size_t bytes) {
    return mprotect(p, bytes, PROT_NONE) == 0;
  }
  static void unmap(void *p, std::size_t bytes) { munmap(p, bytes); }
#endif

  unsigned char *base_;
  unsigned char *data_;
  std::size_t size_;
};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_GUARDED_H
