/*
 * Grows and saves the slot values. A write past the end passes through setGrowing, grow and
 * resize, and a refusal comes back as false before the vector changes.
 */
#include "script/slot_vector.h"

#include <new>

#include "base/byte_stream.h"
#include "base/stream.h"

bool SlotVector::setGrowing(int32_t index, int64_t value) {
  if (index < 0 || index >= kMaxSlots) return false;
  if (!grow(static_cast<int64_t>(index) + 1)) return false;
  values_[static_cast<uint32_t>(index)] = value;
  return true;
}

bool SlotVector::grow(int64_t n) {
  if (n <= static_cast<int64_t>(values_.size())) return true;
  int64_t c = 16;
  // The test is >=, so a power of two moves on to the next: n = 15 gives 16, n = 16 gives 32. n =
  // 65535 still gives 65536, but n = 65536 gets exactly 65536.
  while (n >= c) {
    c *= 2;
    if (c > 65536) return resize(n);
  }
  return resize(c);
}

bool SlotVector::resize(int64_t n) {
  if (n > kMaxSlots) return false;
  const size_t size = n < 0 ? 0 : static_cast<size_t>(n);
  if (size > values_.capacity()) {
    // Exactly the room asked for.
    try {
      values_.reserve(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  values_.resize(size, 0);
  return true;
}

void SlotVector::save(Stream& writer) const {
  writer.writeUInt32(static_cast<uint32_t>(values_.size()));
  for (int64_t v : values_) writer.writeInt64(v);
}

void SlotVector::save(ByteWriter& writer) const {
  writer.writeUInt32(static_cast<uint32_t>(values_.size()));
  // The values' own little-endian bytes, as writeInt64 puts them one by one.
  writer.writeBytes(values_.data(), static_cast<uint32_t>(values_.size() * sizeof(int64_t)));
}
