/*
 * Collects bytes in a vector and copies them out on request; the flat copy is separate memory, so
 * later appends neither change it nor free it.
 */
#include "base/byte_buffer.h"

#include <cstring>

void ByteBuffer::append(const void* source, int32_t n) {
  if (n < 1 || source == nullptr) return;
  const auto* src = static_cast<const uint8_t*>(source);
  const size_t count = static_cast<size_t>(n);
  const size_t oldSize = bytes_.size();
  if (!bytes_.empty() && src >= bytes_.data() && src < bytes_.data() + oldSize) {
    // A piece of our own bytes: growing may move them, so copy by offset.
    const size_t offset = static_cast<size_t>(src - bytes_.data());
    // With 4 bytes held, appending 2 from offset 1 grows to 6 and copies bytes 1 and 2 to 4 and 5.
    bytes_.resize(oldSize + count);
    std::memmove(bytes_.data() + oldSize, bytes_.data() + offset, count);
    return;
  }
  bytes_.insert(bytes_.end(), src, src + count);
}

uint8_t* ByteBuffer::flatten() {
  flat_.reset();
  if (bytes_.empty()) return nullptr;
  flat_ = std::make_unique_for_overwrite<uint8_t[]>(bytes_.size());
  std::memcpy(flat_.get(), bytes_.data(), bytes_.size());
  return flat_.get();
}
