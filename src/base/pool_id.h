// IdPool: a paged pool whose records are addressed by ids that count up from
// 0 and are never reused; an IdIndexTable maps ids to slots. R derives from
// PooledRecord. Records never move once their page exists; a freed slot is
// reused first. The owner serialises access (no lock).
//
// Savegame form (save/load): i32 slot count, i32 next id, then per slot
// either i32 0 (free), or i32 1, i32 slot, i32 id and the record body, which
// R writes with write(Out&) const and reads with read(In&, int32_t version)
// (returning void, or bool with false for a damaged body), for the stream
// types the pool is saved to and loaded from (a Stream, or the savegame's
// ByteWriter and ByteReader); each
// record is reset before its body is read, or, when R has
// loadSaved(In&, int32_t), that one call does both. When R names a type
// SavedLoadDraws, one of them is made for the whole section and handed to
// each loadSaved(In&, int32_t, SavedLoadDraws&) call (a run of the random
// generator kept across the records; around the construction of a new
// page it hands the generator over with handBack() and takeBack()). A loaded section holds at
// most kSlotEnd entries, the most slots the running pool reaches.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/pool_id_index.h"
#include "base/pool_pages.h"
#include "base/stream.h"

// What a section's records share while they load: R's SavedLoadDraws, or
// nothing.
template <class R>
struct SavedLoadDrawsOf {
  struct type {};
};
template <class R>
  requires requires { typename R::SavedLoadDraws; }
struct SavedLoadDrawsOf<R> {
  using type = typename R::SavedLoadDraws;
};

// The end of the ids a pool of R hands out: R::kIdEnd, or the top of the
// i32 range.
template <class R>
constexpr int32_t idPoolIdEnd() {
  if constexpr (requires { R::kIdEnd; }) {
    return R::kIdEnd;
  } else {
    return INT32_MAX;
  }
}

// The most slots a pool whose ids end at idEnd reaches: a page is added
// only when every slot holds a record (in use or marked for removal) with an
// id of its own below idEnd, so the slots stay within idEnd rounded up to
// whole pages of pageSize.
constexpr int32_t idPoolSlotEnd(int32_t idEnd, int32_t pageSize) {
  return idEnd > INT32_MAX - pageSize ? INT32_MAX : (idEnd + pageSize - 1) / pageSize * pageSize;
}

template <class R>
class IdPool {
  static_assert(std::is_base_of_v<PooledRecord, R>, "pooled records derive from PooledRecord");
  static_assert((PoolPages<R>::kPageSize & (PoolPages<R>::kPageSize - 1)) == 0,
                "a loaded section finds a slot in its page with a mask");

 public:
  IdPool() = default;
  IdPool(const IdPool&) = delete;
  IdPool& operator=(const IdPool&) = delete;

  // The end of the ids this pool hands out: an id is below it.
  static constexpr int32_t kIdEnd = idPoolIdEnd<R>();
  // The most slots the pool reaches, and so the most entries a loaded
  // section may hold.
  static constexpr int32_t kSlotEnd = idPoolSlotEnd(kIdEnd, PoolPages<R>::kPageSize);

  // Takes a free slot (a new page when none is free) and gives it the next
  // id; -1, with nothing taken, once every id below kIdEnd has been handed
  // out. The record's own fields are left for the caller to set.
  // A refused allocation (std::bad_alloc) takes nothing: the slot goes back
  // if the index cannot grow.
  int32_t allocate() {
    if (nextId_ >= kIdEnd) return -1;
    int32_t slot = pages_.takeFreeSlot(false);
    try {
      table_.insert(nextId_, slot);
    } catch (...) {
      pages_.freeSlots().push_back(slot);  // within the room kept for every slot
      throw;
    }
    R& rec = pages_.at(slot);
    rec.state = PooledRecord::kUsed;
    rec.id = nextId_;
    return nextId_++;
  }

  // The slot of the id, or -1.
  int32_t indexOf(int32_t id) const { return table_.lookup(id); }

  // The record of the id, or nullptr.
  R* find(int32_t id) {
    int32_t slot = indexOf(id);
    return slot < 0 ? nullptr : &pages_.at(slot);
  }
  const R* find(int32_t id) const {
    int32_t slot = indexOf(id);
    return slot < 0 ? nullptr : &pages_.at(slot);
  }

  // Frees the record of the id; unknown ids are ignored. The record's own
  // fields are left as they are.
  void remove(int32_t id) {
    int32_t e = table_.findEntry(id);
    if (e < 0) return;
    int32_t slot = table_.entry(e).slot;
    table_.clearEntry(e);
    pages_.at(slot).state = PooledRecord::kFree;
    pages_.freeSlots().push_back(slot);
  }

  // Exchanges the whole contents (records, ids, the next id) with another
  // pool: a table read apart replaces this one at once.
  void swap(IdPool& other) noexcept {
    std::swap(table_, other.table_);
    std::swap(pages_, other.pages_);
    std::swap(nextId_, other.nextId_);
  }

  // Removes every record its owner has marked for removal.
  void purgeRemoved() {
    for (int32_t slot = 0; slot < pages_.slotCount(); ++slot) {
      const R& rec = pages_.at(slot);
      if (rec.state == PooledRecord::kMarkedForRemoval) remove(rec.id);
    }
  }

  // Empties the pool and restarts ids at 0; the pages stay.
  void clearTable() {
    table_.clear();
    pages_.resetAllFree();
    nextId_ = 0;
  }

  // Iteration in slot order over records in use (marked ones are skipped):
  //   for (int32_t id = pool.firstUsedId(); id < pool.nextNewId(); pool.nextUsedId(id))
  int32_t firstUsedId() const { return usedIdFrom(0); }
  void nextUsedId(int32_t& id) const {
    int32_t slot = indexOf(id);
    id = usedIdFrom(slot < 0 ? 0 : slot + 1);
  }
  int32_t nextNewId() const { return nextId_; }
  // The first slot from `slot` on whose record is in use, or the slot count
  // (a pass that holds the slot it stands on walks on without the id).
  int32_t usedSlotFrom(int32_t slot) const {
    for (slot = slot < 0 ? 0 : slot; slot < pages_.slotCount(); ++slot) {
      if (pages_.at(slot).state == PooledRecord::kUsed) return slot;
    }
    return pages_.slotCount();
  }

  template <class Out>
  void save(Out& stream) const {
    stream.writeInt32(pages_.slotCount());
    stream.writeInt32(nextId_);
    for (int32_t slot = 0; slot < pages_.slotCount(); ++slot) {
      const R& rec = pages_.at(slot);
      if (rec.state == PooledRecord::kUsed) {
        stream.writeInt32(1);
        stream.writeInt32(slot);
        stream.writeInt32(rec.id);
        rec.write(stream);
      } else {
        stream.writeInt32(0);
      }
    }
  }

  // Reads the savegame form. Pages are added only as slot entries are
  // actually read, so a damaged count cannot make the pool allocate more
  // than the data holds. A damaged section (the stream runs out, a negative
  // count or id, a count above kSlotEnd, a next id above kIdEnd, an id at or above the stored next
  // id, a repeated id, a stored slot that is not the entry's own, ids that
  // the index cannot find again, a next id whose following ids the index could not find or that
  // runs into the top of the id range) leaves the pool empty and returns
  // false.
  //
  // afterRecord(R&), when given, is called on each record as soon as it is
  // read, while it is at hand; the section's stored next id is already
  // nextNewId() then, and the ids of records not yet read are not yet found.
  template <class In>
  bool load(In& stream, int32_t version) {
    return load(stream, version, [](R&) {});
  }
  template <class In, class AfterRecord>
  bool load(In& stream, int32_t version, AfterRecord&& afterRecord) {
    // The slots' states are set as the entries are read (and those past
    // them at the end), without a pass over every record first.
    table_.clear();
    nextId_ = 0;
    if (!loadEntries(stream, version, afterRecord)) {
      clearTable();
      return false;
    }
    return true;
  }

  int32_t slotCount() const { return pages_.slotCount(); }
  int32_t entryCount() const { return table_.entryCount(); }
  R& recordAt(int32_t slot) { return pages_.at(slot); }
  const R& recordAt(int32_t slot) const { return pages_.at(slot); }
  const std::vector<int32_t>& freeSlots() const { return pages_.freeSlots(); }
  const IdIndexTable& table() const { return table_; }
  IdIndexTable& table() { return table_; }

 private:
  int32_t usedIdFrom(int32_t slot) const {
    const int32_t used = usedSlotFrom(slot);
    return used < pages_.slotCount() ? pages_.at(used).id : nextId_;
  }

  template <class In, class AfterRecord>
  bool loadEntries(In& stream, int32_t version, AfterRecord& afterRecord) {
    int32_t count = 0;
    int32_t storedNextId = 0;
    stream.readInt32(count);
    stream.readInt32(storedNextId);
    // A section holds no more entries than the running pool has slots: a
    // pool that spawned and removed many records keeps their slots free
    // (each free entry a whole record here, so the bound also bounds the
    // memory a section takes).
    if (!stream.isOk() || count < 0 || count > kSlotEnd || storedNextId < 0 || storedNextId > kIdEnd) return false;
    nextId_ = storedNextId;
    int32_t lowestId = storedNextId;
    // The free slots are gathered, and a repeated id found, as the entries
    // are read, while each record is at hand, not in passes over them after.
    std::vector<int32_t>& free = pages_.freeSlots();
    free.clear();
    typename SavedLoadDrawsOf<R>::type draws;
    // Entry i's record: looked up at each page's start, else the one after
    // entry i - 1's (a page's records lie side by side).
    R* rec = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      int32_t flag = 0;
      int32_t storedSlot = 0;
      int32_t id = 0;
      // A reader over bytes in place takes a used entry's three values
      // with one check while twelve bytes are left.
      bool headRead = false;
      if constexpr (requires { stream.takeRun(12u); }) {
        const char* head = stream.cursorBytes();
        if (stream.bytesLeft() >= 12) [[likely]] {
          std::memcpy(&flag, head, 4);
          if (flag != 0) {
            std::memcpy(&storedSlot, head + 4, 4);
            std::memcpy(&id, head + 8, 4);
          }
          stream.takeRun(flag != 0 ? 12 : 4);
          headRead = true;
        }
      }
      if (!headRead) {
        stream.readInt32(flag);
        if (!stream.isOk()) return false;
      }
      if (i >= pages_.slotCount()) [[unlikely]] {
        // A new page constructs its records, which may draw: the section's
        // run of draws hands the generator over for it.
        if constexpr (requires { draws.handBack(); }) draws.handBack();
        pages_.ensureSlot(i, false);
        if constexpr (requires { draws.takeBack(); }) draws.takeBack();
      }
      constexpr int32_t kInPage = PoolPages<R>::kPageSize - 1;
      rec = (i & kInPage) == 0 ? &pages_.at(i) : rec + 1;
      if (flag == 0) {
        rec->state = PooledRecord::kFree;
        free.push_back(i);
        continue;
      }
      if (!headRead) {
        stream.readInt32(storedSlot);
        stream.readInt32(id);
        if (!stream.isOk()) return false;
      }
      if (storedSlot != i || id < 0 || id >= storedNextId) return false;
      if (id < lowestId) lowestId = id;
      if (!table_.insertUnique(id, i)) return false;
      rec->state = PooledRecord::kUsed;
      rec->id = id;
      if constexpr (requires { rec->loadSaved(stream, version, draws); }) {
        if (!rec->loadSaved(stream, version, draws)) return false;
      } else if constexpr (requires { rec->loadSaved(stream, version); }) {
        if (!rec->loadSaved(stream, version)) return false;
      } else {
        rec->reset();
        if constexpr (std::is_same_v<decltype(rec->read(stream, version)), bool>) {
          if (!rec->read(stream, version)) return false;
        } else {
          rec->read(stream, version);
        }
      }
      if (!stream.isOk()) return false;
      afterRecord(*rec);
    }
    // Stored ids can be chosen to crowd one probe chain beyond the lookup
    // limit, or the chains that the ids handed out next fall into, and such
    // an id could never be found again (iterating over it would start over
    // for ever); a next id at the top of the range overflows when it is
    // handed out. Such a section is refused.
    if (!table_.canHandOutIdsFrom(storedNextId, lowestId)) return false;
    // Slots past the section's entries (the rest of the last page, or pages
    // of a larger pool before) are free.
    for (int32_t slot = count; slot < pages_.slotCount(); ++slot) {
      pages_.at(slot).state = PooledRecord::kFree;
      free.push_back(slot);
    }
    return true;
  }

  IdIndexTable table_;
  PoolPages<R> pages_;
  int32_t nextId_ = 0;
};
