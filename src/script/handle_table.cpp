/*
 * Keeps slots and a stack of free handles in step: adding pops a handle and fills its slot,
 * removing empties the slot and pushes the handle back.
 */
#include "script/handle_table.h"

#include <algorithm>

int32_t HandleTable::registerType(const char* name) {
  types_.emplace_back(name);
  return static_cast<int32_t>(types_.size()) - 1;
}

void HandleTable::grow() {
  // The free list keeps room for every slot, so that remove never
  // allocates; both are grown before either changes.
  const int32_t first = static_cast<int32_t>(slots_.size());
  const size_t room = slots_.size() + kGrowStep;
  // Asking for at least double the capacity keeps reallocations rare. With 32 slots and a capacity
  // of 32, room is 48 but 64 is reserved.
  if (free_.capacity() < room) free_.reserve(std::max(room, 2 * free_.capacity()));
  slots_.resize(slots_.size() + kGrowStep);
  for (int32_t h = first; h < first + kGrowStep; ++h) {
    if (h != 0) free_.push_back(h);
  }
}

int32_t HandleTable::add(int32_t tag, void* object) {
  if (free_.empty()) grow();
  const int32_t handle = free_.back();
  free_.pop_back();
  slots_[static_cast<size_t>(handle)] = Slot{tag, object};
  return handle;
}

void* HandleTable::get(int32_t tag, int32_t handle) const {
  if (handle < 0 || handle >= slotCount()) return nullptr;
  const Slot& slot = slots_[static_cast<size_t>(handle)];
  return slot.tag == tag && tag != kNoTag ? slot.object : nullptr;
}

bool HandleTable::remove(int32_t tag, int32_t handle) {
  if (handle < 0 || handle >= slotCount() || tag == kNoTag) return false;
  Slot& slot = slots_[static_cast<size_t>(handle)];
  // A freed slot holds kNoTag, so removing the same handle twice in a row fails here and cannot
  // put it on the free list twice.
  if (slot.tag != tag) return false;
  slot = Slot{};
  free_.push_back(handle);
  return true;
}

void HandleTable::clear() {
  slots_.clear();
  free_.clear();
}
