// Vectors whose storage the kernel may back with 2 MB pages
// (platform/large_memory.h), for the big tables that a pass reads at random:
// on 4 KB pages most such reads also miss the address translation cache. A
// vector's storage of 2 MB or more is mapped on its own; a smaller one comes
// from operator new as usual. In every other way the vector is a
// std::vector; a function that takes one names the type (or takes a span).
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/large_memory.h"

template <class T>
class LargePageAllocator {
 public:
  using value_type = T;

  LargePageAllocator() noexcept = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(platform::allocateLargeBlock(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { platform::freeLargeBlock(p, n * sizeof(T), alignof(T)); }

  // Any two allocators free each other's blocks.
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargePageVector = std::vector<T, LargePageAllocator<T>>;
