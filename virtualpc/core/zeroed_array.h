// A fixed array of zeroed elements taken from the allocator's fresh pages:
// the kernel hands them over zeroed, so none is touched (or zero-filled
// again) until a model writes it. Every program of a run assembles a
// machine, and most of its large tables (64 K ports, 64 K PCI addresses, the
// first megabyte) stay empty or are written only in places.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace vpc {

template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T>, "only plain values start as zero bytes");

 public:
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc, bugprone-sizeof-expression): zeroed fresh pages
  explicit ZeroedArray(std::size_t size) : items_(static_cast<T*>(std::calloc(size, sizeof(T)))) {
    if (items_ == nullptr) throw std::bad_alloc();
  }

  T& operator[](std::size_t at) { return items_.get()[at]; }
  const T& operator[](std::size_t at) const { return items_.get()[at]; }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }

 private:
  struct Free {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): what calloc gave
    void operator()(T* items) const { std::free(items); }
  };
  std::unique_ptr<T[], Free> items_;
};

}  // namespace vpc
