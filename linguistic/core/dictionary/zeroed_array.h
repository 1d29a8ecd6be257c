// Tables sized for a whole dictionary but filled as look-ups reach them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace yvd {

// `n` elements whose bytes start as zero. A large table is fresh anonymous
// memory, whose pages the system makes (zero) as they are first touched:
// neither clearing the table nor a fault on each of its pages is paid up
// front, only for the part that is used. Elements that threads share are
// reached through std::atomic_ref.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ZeroedArray() = default;
  // Throws std::bad_alloc when there is no room.
  explicit ZeroedArray(size_t n) : items_(make(n), Release{n * sizeof(T)}), size_(n) {}
  T* data() const { return items_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) const { return items_.get()[i]; }

 private:
  static constexpr size_t kMapped = size_t(256) << 10;
  struct Release {
    size_t bytes = 0;
    void operator()(T* p) const {
      if (bytes >= kMapped) munmap(p, bytes);
      else std::free(p);
    }
  };
  static T* make(size_t n) {
    if (n == 0) return nullptr;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    void* at = nullptr;
    if (bytes >= kMapped) {
      at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (at == MAP_FAILED) at = nullptr;
    } else {
      at = std::calloc(n, sizeof(T));
    }
    if (!at) throw std::bad_alloc();
    return static_cast<T*>(at);
  }
  std::unique_ptr<T[], Release> items_;
  size_t size_ = 0;
};

}  // namespace yvd
