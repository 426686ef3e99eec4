// A growable run of bytes that can hand out a flat copy of itself. Nothing
// in the server uses it yet; it is kept, with its tests, for the code that
// will build byte blocks piecewise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Appends n bytes; nothing for n below 1. The source may lie inside the
  // buffer's own bytes.
  void append(const void* source, int32_t n);

  // A flat copy of the bytes, valid until the next flatten or the buffer's
  // destruction; nullptr (and no copy kept) when the buffer is empty.
  uint8_t* flatten();

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<uint8_t[]> flat_;
};
