// SlotVector: the growable vector of 64-bit script slots that troops,
// factions, scenes, quests, item kinds, party templates and parties carry,
// and that also holds the script engine's global variables. A slot that was
// never written reads as 0; writing one grows the vector.
//
// The vector's room is memory of the process's allocator: grown by a
// script, it is on the script memory account (platform/script_memory.h). A
// growth the account refuses is refused (set and resize answer false,
// nothing changed).
#pragma once

#include <cstdint>
#include <vector>

class ByteWriter;
class Stream;

class SlotVector {
 public:
  // Indexes from 0 to kMaxSlots - 1 can be written; a write beyond is refused
  // so that a stray index never becomes a giant allocation.
  static constexpr int32_t kMaxSlots = 1 << 20;

  SlotVector() = default;
  SlotVector(const SlotVector& other) = default;
  SlotVector& operator=(const SlotVector& other) = default;
  SlotVector(SlotVector&&) noexcept = default;
  SlotVector& operator=(SlotVector&&) noexcept = default;

  // 0 when the index is negative or not below the size.
  int64_t get(int32_t index) const {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(values_.size())
               ? values_[static_cast<uint32_t>(index)]
               : 0;
  }
  // Grows the vector to hold index, then stores the value. False, with
  // nothing changed, for an index outside 0..kMaxSlots - 1 or a growth the
  // account refuses.
  bool set(int32_t index, int64_t value) {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(values_.size())) [[likely]] {
      values_[static_cast<uint32_t>(index)] = value;
      return true;
    }
    return setGrowing(index, value);
  }
  // Makes room for n values: nothing when n is not above the size; else the
  // size becomes the smallest power of two from 16 to 65536 above n, or n
  // itself from 65536 on. New values are 0. False, unchanged, when the
  // account refuses the room.
  bool grow(int64_t n);
  // The size becomes exactly n (0 for a negative n); new values are 0.
  // False, with nothing changed, when n is above kMaxSlots or the account
  // refuses the room.
  bool resize(int64_t n);
  // No values and no room (a vector that has none is left as it is: the
  // savegame's records clear theirs, mostly empty, one by one).
  void clear() {
    if (values_.capacity() == 0) return;
    std::vector<int64_t>().swap(values_);
  }

  int32_t size() const { return static_cast<int32_t>(values_.size()); }
  const int64_t* data() const { return values_.data(); }

  // u32 count, then the values in index order.
  void save(Stream& writer) const;
  void save(ByteWriter& writer) const;

 private:
  // set for an index at or beyond the size.
  bool setGrowing(int32_t index, int64_t value);

  std::vector<int64_t> values_;
};
