#pragma once
// A fixed-size array whose storage is allocated on the first write. Records
// that keep a large table most of them never use (a party's path) stay
// small: a pool of records, or a savegame with many free slots, costs the
// table only for the records that fill it. Reads of an unallocated array
// see value-initialised elements.
#include <array>
#include <cstddef>
#include <memory>

template <typename T, size_t N>
class LazyArray {
 public:
  LazyArray() = default;
  LazyArray(const LazyArray& other) { *this = other; }
  LazyArray& operator=(const LazyArray& other) {
    if (this == &other) return *this;
    if (other.items_ == nullptr) {
      items_.reset();
    } else {
      items_ = std::make_unique<std::array<T, N>>(*other.items_);
    }
    return *this;
  }
  LazyArray(LazyArray&&) noexcept = default;
  LazyArray& operator=(LazyArray&&) noexcept = default;

  static constexpr size_t size() { return N; }
  bool allocated() const { return items_ != nullptr; }
  // Frees the storage: every element reads as value-initialised again.
  void clear() { items_.reset(); }

  T& operator[](size_t i) { return (*storage())[i]; }
  const T& operator[](size_t i) const { return items_ != nullptr ? (*items_)[i] : zero(); }
  T* data() { return storage()->data(); }
  T* begin() { return data(); }
  T* end() { return data() + N; }
  void fill(const T& value) { storage()->fill(value); }

 private:
  std::array<T, N>* storage() {
    if (items_ == nullptr) items_ = std::make_unique<std::array<T, N>>();
    return items_.get();
  }
  static const T& zero() {
    static const T kZero{};
    return kZero;
  }
  std::unique_ptr<std::array<T, N>> items_;
};
