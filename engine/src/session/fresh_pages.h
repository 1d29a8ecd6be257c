// Memory made present with one call instead of a fault per page.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vmkwam {

// Gives `advice` for the system pages under [p, p + n). Only a hint: a
// kernel without it, or a failure, leaves the pages to be faulted in one by
// one as they are touched.
inline void advisePages(const void* p, size_t n, int advice) {
  static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = uintptr_t(p) & ~(page - 1);
  const uintptr_t to = (uintptr_t(p) + n + page - 1) & ~(page - 1);
  ::madvise(reinterpret_cast<void*>(from), to - from, advice);
}

// Makes the pages under [p, p + n) present and writable at once. A first
// touch of a fresh page costs a fault each, which on a virtual machine is
// many times what the kernel takes to fill them together.
inline void presentPages(const void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  // Two pages already fill in less time with the call than with two faults.
  if (n < 2 * size_t(::sysconf(_SC_PAGESIZE))) return;
  advisePages(p, n, MADV_POPULATE_WRITE);
#else
  (void)p, (void)n;
#endif
}

// Room for n elements in v, its fresh pages present (see presentPages).
template <class T>
void reservePresent(std::vector<T>& v, size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
  presentPages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

}  // namespace vmkwam
