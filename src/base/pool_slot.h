// SlotPool: a paged pool whose records are addressed by their slot index.
// R derives from PooledRecord; each record's id holds its own slot. Records
// never move once their page exists; a freed slot is reused first. The
// owner serialises access (no lock).
//
// Savegame form (save/load): i32 (highest used slot + 1), i32 0, then per
// slot up to the highest used one either i32 0 (free), or i32 1, i32 0 and
// the record body, which R writes with write(Out&) const and reads with
// read(In&) (returning void, or bool with false for a damaged body), for the
// stream types the pool is saved to and loaded from (a Stream, or the
// savegame's ByteWriter and ByteReader).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

#include "base/pool_pages.h"
#include "base/stream.h"

template <class R>
class SlotPool {
  static_assert(std::is_base_of_v<PooledRecord, R>, "pooled records derive from PooledRecord");

 public:
  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  // Takes a free slot (a new page when none is free) and marks it in use.
  int32_t allocate() {
    int32_t slot = pages_.takeFreeSlot(true);
    pages_.at(slot).state = PooledRecord::kUsed;
    if (usedEnd_ <= slot) usedEnd_ = slot + 1;
    return slot;
  }

  // allocate() for slots up to maxSlot only: the most recently freed such
  // slot, or a new page's when none is free and the page starts at or below
  // maxSlot; -1, with nothing taken, when there is none. Slots above
  // maxSlot stay free.
  int32_t allocateAtMost(int32_t maxSlot) {
    std::vector<int32_t>& free = pages_.freeSlots();
    auto fits = [maxSlot](int32_t s) { return s <= maxSlot; };
    auto it = std::find_if(free.rbegin(), free.rend(), fits);
    if (it == free.rend()) {
      if (pages_.slotCount() > maxSlot) return -1;
      pages_.addPage(true);
      it = std::find_if(free.rbegin(), free.rend(), fits);
    }
    const int32_t slot = *it;
    free.erase(std::next(it).base());
    pages_.at(slot).state = PooledRecord::kUsed;
    if (usedEnd_ <= slot) usedEnd_ = slot + 1;
    return slot;
  }

  void addPage() { pages_.addPage(true); }

  // Frees a slot; the record's own fields stay. A slot that does not exist
  // or is already free is ignored, so a slot never enters the free stack
  // twice.
  void release(int32_t slot) {
    if (!pages_.isSlot(slot) || pages_.at(slot).state == PooledRecord::kFree) return;
    pages_.at(slot).state = PooledRecord::kFree;
    pages_.freeSlots().push_back(slot);
    if (slot == usedEnd_ - 1) {
      int32_t s = pages_.slotCount() - 1;
      while (s >= 0 && pages_.at(s).state == PooledRecord::kFree) --s;
      usedEnd_ = s + 1;
    }
  }

  // Every slot free; the pages stay.
  void clear() {
    pages_.resetAllFree();
    usedEnd_ = 0;
  }

  // Iteration in slot order over records in use:
  //   for (int32_t s = pool.firstUsed(); s < pool.usedEnd(); pool.nextUsed(s))
  int32_t firstUsed() const {
    int32_t slot = 0;
    while (slot < usedEnd_ && pages_.at(slot).state == PooledRecord::kFree) ++slot;
    return slot < usedEnd_ ? slot : usedEnd_;
  }
  void nextUsed(int32_t& slot) const {
    ++slot;
    while (slot < usedEnd_ && pages_.at(slot).state == PooledRecord::kFree) ++slot;
  }

  template <class Out>
  void save(Out& stream) const {
    int32_t highest = pages_.slotCount() - 1;
    while (highest >= 0 && pages_.at(highest).state == PooledRecord::kFree) --highest;
    stream.writeInt32(highest + 1);
    stream.writeInt32(0);
    for (int32_t slot = 0; slot <= highest; ++slot) {
      const R& rec = pages_.at(slot);
      if (rec.state != PooledRecord::kFree) {
        stream.writeInt32(1);
        stream.writeInt32(0);
        rec.write(stream);
      } else {
        stream.writeInt32(0);
      }
    }
  }

  // Reads the savegame form. Afterwards the free stack holds the free slots
  // below the stored count in ascending order; slots from the count up stay
  // off it until the next clear(). Pages are added only as slot entries are
  // actually read. When the stream runs out or a count is negative the pool
  // is left empty and false is returned.
  template <class In>
  bool load(In& stream) {
    clear();
    if (!loadEntries(stream)) {
      clear();
      return false;
    }
    return true;
  }

  int32_t usedEnd() const { return usedEnd_; }
  int32_t slotCount() const { return pages_.slotCount(); }
  R& recordAt(int32_t slot) { return pages_.at(slot); }
  const R& recordAt(int32_t slot) const { return pages_.at(slot); }
  const std::vector<int32_t>& freeSlots() const { return pages_.freeSlots(); }

 private:
  template <class In>
  bool loadEntries(In& stream) {
    int32_t count = 0;
    int32_t ignored = 0;
    stream.readInt32(count);
    stream.readInt32(ignored);
    if (!stream.isOk() || count < 0) return false;
    pages_.freeSlots().clear();
    for (int32_t i = 0; i < count; ++i) {
      int32_t state = 0;
      stream.readInt32(state);
      if (!stream.isOk()) return false;
      pages_.ensureSlot(i, true);
      R& rec = pages_.at(i);
      rec.state = state;
      if (state == PooledRecord::kFree) {
        pages_.freeSlots().push_back(i);
        continue;
      }
      usedEnd_ = i + 1;
      rec.reset();
      stream.readInt32(ignored);
      if constexpr (std::is_same_v<decltype(rec.read(stream)), bool>) {
        if (!rec.read(stream)) return false;
      } else {
        rec.read(stream);
      }
      if (!stream.isOk()) return false;
    }
    return true;
  }

  int32_t usedEnd_ = 0;
  PoolPages<R> pages_;
};
