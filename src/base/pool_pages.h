// Record storage shared by IdPool and SlotPool: pages of 16 records that are
// constructed when the page is created and never move, and a stack of free
// slot indices.
//
// A refused allocation (std::bad_alloc: the script memory account, when a
// script makes the pool grow) leaves the pages as they were: a page and the
// room of both vectors are taken before anything changes. The free stack
// always has room for every slot, so freeing a slot never allocates.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/pooled_record.h"

template <class R>
class PoolPages {
 public:
  static constexpr int32_t kPageSize = 16;

  int32_t slotCount() const { return slotCount_; }
  bool isSlot(int32_t slot) const { return slot >= 0 && slot < slotCount_; }
  R& at(int32_t slot) { return pages_[static_cast<std::size_t>(slot >> 4)][slot & 15]; }
  const R& at(int32_t slot) const { return pages_[static_cast<std::size_t>(slot >> 4)][slot & 15]; }

  // Appends a page whose slots go onto the free stack in ascending order, so
  // the page hands them out from its top down. A slot pool also stores each
  // record's slot index in its id.
  void addPage(bool storeSlotAsId) {
    std::unique_ptr<R[]> made = std::make_unique<R[]>(kPageSize);
    const std::size_t room = static_cast<std::size_t>(slotCount_) + kPageSize;
    if (freeSlots_.capacity() < room) freeSlots_.reserve(std::max(room, 2 * freeSlots_.capacity()));
    pages_.push_back(std::move(made));
    R* page = pages_.back().get();
    for (int32_t k = 0; k < kPageSize; ++k) {
      page[k].state = PooledRecord::kFree;
      if (storeSlotAsId) page[k].id = slotCount_ + k;
      freeSlots_.push_back(slotCount_ + k);
    }
    slotCount_ += kPageSize;
  }

  // Pops the most recently freed slot, adding a page when none is free.
  int32_t takeFreeSlot(bool storeSlotAsId) {
    if (freeSlots_.empty()) addPage(storeSlotAsId);
    int32_t slot = freeSlots_.back();
    freeSlots_.pop_back();
    return slot;
  }

  // Adds pages until slot exists; the new slots are left off the free stack.
  void ensureSlot(int32_t slot, bool storeSlotAsId) {
    while (slotCount_ <= slot) {
      addPage(storeSlotAsId);
      freeSlots_.resize(freeSlots_.size() - kPageSize);
    }
  }

  std::vector<int32_t>& freeSlots() { return freeSlots_; }
  const std::vector<int32_t>& freeSlots() const { return freeSlots_; }

  // Every slot free and on the stack in ascending order.
  void resetAllFree() {
    freeSlots_.clear();
    for (int32_t slot = 0; slot < slotCount_; ++slot) {
      at(slot).state = PooledRecord::kFree;
      freeSlots_.push_back(slot);
    }
  }

 private:
  std::vector<std::unique_ptr<R[]>> pages_;
  std::vector<int32_t> freeSlots_;
  int32_t slotCount_ = 0;
};
