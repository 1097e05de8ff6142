// Buffers whose last byte sits right before an inaccessible page, so a
// kernel that reads or writes one byte too far faults even without ASan.
#ifndef PIXKIT_TESTS_GUARDED_H
#define PIXKIT_TESTS_GUARDED_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace pixkit::test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t data_pages = (bytes + page - 1) / page;
    size_ = (data_pages + 1) * page;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) std::abort();
    base_ = static_cast<unsigned char *>(p);
    if (mprotect(base_ + data_pages * page, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + data_pages * page - bytes;
  }
  ~GuardedBuffer() { munmap(base_, size_); }
  GuardedBuffer(const GuardedBuffer &) = delete;
  GuardedBuffer &operator=(const GuardedBuffer &) = delete;

  // The first of `bytes` usable bytes; the byte after the last one faults.
  unsigned char *data() { return data_; }
  template <class T>
  T *as() {
    return reinterpret_cast<T *>(data_);
  }

 private:
  unsigned char *base_;
  unsigned char *data_;
  std::size_t size_;
};

}  // namespace pixkit::test

#endif  // PIXKIT_TESTS_GUARDED_H
