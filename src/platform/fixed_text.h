// Text built in a buffer the caller owns: never allocates, never takes a
// lock, never consults the locale, so the crash handler can format its
// report with it from a signal handler. Text beyond the capacity is dropped;
// the buffer always holds a terminating zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

class FixedText {
 public:
  FixedText(char* buffer, size_t capacity) : data_(buffer), capacity_(capacity) { clear(); }
  FixedText(const FixedText&) = delete;
  FixedText& operator=(const FixedText&) = delete;

  void clear() {
    size_ = 0;
    if (capacity_ > 0) data_[0] = 0;
  }

  FixedText& add(std::string_view text) {
    for (char c : text) add(c);
    return *this;
  }
  FixedText& add(const char* text) { return text ? add(std::string_view(text)) : *this; }
  FixedText& add(char c) {
    if (size_ + 1 < capacity_) {
      data_[size_++] = c;
      data_[size_] = 0;
    }
    return *this;
  }

  // Decimal, at least minDigits digits (zero-padded), '-' before a negative.
  FixedText& addDecimal(int64_t value, int minDigits = 1) {
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (value < 0) add('-');
    return addUnsigned(magnitude, 10, minDigits);
  }
  // Upper-case hexadecimal, at least minDigits digits, without "0x".
  FixedText& addHex(uint64_t value, int minDigits = 1) { return addUnsigned(value, 16, minDigits); }

  const char* c_str() const { return capacity_ > 0 ? data_ : ""; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  FixedText& addUnsigned(uint64_t value, unsigned base, int minDigits) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0 && n < 24);
    for (int i = n; i < minDigits && i < 24; ++i) add('0');
    while (n > 0) add(digits[--n]);
    return *this;
  }

  char* data_;
  size_t capacity_;
  size_t size_ = 0;
};

// A FixedText with its own storage of N bytes.
template <size_t N>
class FixedTextBuffer : public FixedText {
 public:
  FixedTextBuffer() : FixedText(storage_, N) {}

 private:
  char storage_[N];
};

}  // namespace platform
