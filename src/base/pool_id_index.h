// The id -> slot table of an IdPool: open addressing over a prime number of
// entries (10007 at first), probed in steps of 79, with no deletion markers
// (a removed entry is simply empty again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IdIndexTable {
 public:
  static constexpr int32_t kInitialCapacity = 10007;
  static constexpr int32_t kProbeStep = 79;
  // A lookup looks at the home entry and at most this many entries after it.
  static constexpr int32_t kLookupProbes = 1000;

  struct Entry {
    int32_t id;
    int32_t slot;
  };

  IdIndexTable();

  // Stores (id, slot) in the first empty entry of the id's probe chain. Does
  // not look for an existing entry of the same id. Before the table gets more
  // than three quarters full it grows to a larger prime and rehashes.
  void insert(int32_t id, int32_t slot);
  // insert, unless the id is stored already: false then, with nothing
  // changed. Exact while no entry has been emptied one by one since clear()
  // (a loaded section's table): an id stays on its own probe chain, and
  // every entry of the chain before it stays taken.
  // The usual case of a loaded section, room left and the id's home entry
  // empty, is placed inline; every other case goes through the probe chain.
  bool insertUnique(int32_t id, int32_t slot) {
    const int32_t cap = capacity();
    if (entryCount_ < insertLimit_) {
      // Ids below the capacity (a section's ids counted up from 0) are
      // their own home entry.
      const int32_t e = static_cast<uint32_t>(id) < static_cast<uint32_t>(cap) ? id : homeWithoutDivision(id);
      if (entries_[static_cast<std::size_t>(e)].id == -1) {
        fill(e, id, slot);
        return true;
      }
    }
    return insertUniqueAlongChain(id, slot);
  }
  // The slot of the id, looking at the home entry and kLookupProbes more;
  // empty entries do not end the search. -1 when not found or id < 0.
  int32_t lookup(int32_t id) const;
  // The entry index holding the id, searching the whole chain; -1 if none.
  int32_t findEntry(int32_t id) const;
  // Empties one entry.
  void clearEntry(int32_t entry);
  // Empties every entry (the capacity stays).
  void clear();

  // True when every entry is found again by lookup, and the ids that a pool
  // would hand out from nextId on (nextId, nextId + 1, ...) can each be found
  // once inserted, up to and including the insert that grows the table, as
  // can every entry of the grown table; false also when those ids run into
  // the top of the id range. The entries hold distinct ids, none below
  // lowestId and none at or above nextId. Stored ids can be chosen to crowd
  // a probe chain beyond the lookup limit; a table built by handing out ids
  // never is.
  bool canHandOutIdsFrom(int32_t nextId, int32_t lowestId) const;
  // The capacity the table grows to from the given one: the next prime
  // above twice it that the probe step does not divide.
  static int32_t grownCapacity(int32_t capacity);

  int32_t entryCount() const { return entryCount_; }
  int32_t capacity() const { return capacity_; }
  const Entry& entry(int32_t index) const { return entries_[static_cast<std::size_t>(index)]; }

 private:
  int32_t home(int32_t id) const { return id % capacity(); }
  // home(id) for an id >= 0 by a multiply and a shift instead of a
  // division: the low 64 bits of id times the capacity's reciprocal in
  // 64-bit fixed point, times the capacity, keep the remainder in the top 64
  // bits of the product (exact for any 32-bit id and capacity).
  int32_t homeWithoutDivision(int32_t id) const {
    const uint64_t fraction = homeReciprocal_ * static_cast<uint32_t>(id);
    return static_cast<int32_t>((static_cast<unsigned __int128>(fraction) * static_cast<uint32_t>(capacity())) >> 64);
  }
  static uint64_t reciprocalOf(int32_t capacity) { return UINT64_MAX / static_cast<uint32_t>(capacity) + 1; }
  // The most entries a table of the capacity holds before an insert grows
  // it: an insert keeps it at three quarters full at most.
  static int32_t insertLimitOf(int32_t capacity) {
    return static_cast<int32_t>(static_cast<int64_t>(capacity) * 3 / 4);
  }
  // The capacity is never below kInitialCapacity, far above the step.
  int32_t next(int32_t entry) const {
    entry += kProbeStep;
    return entry >= capacity() ? entry - capacity() : entry;
  }
  // The first empty entry of the id's probe chain; -1 when stopAtId and the
  // chain holds the id before it.
  int32_t emptyEntryFor(int32_t id, bool stopAtId) const;
  void place(int32_t id, int32_t slot);
  // insertUnique past the home entry (or growing first).
  bool insertUniqueAlongChain(int32_t id, int32_t slot);
  void fill(int32_t entry, int32_t id, int32_t slot) {
    entries_[static_cast<std::size_t>(entry)] = Entry{id, slot};
    ++entryCount_;
    if (entry < filledLow_) filledLow_ = entry;
    if (entry >= filledEnd_) filledEnd_ = entry + 1;
  }
  void grow();

  std::vector<Entry> entries_;
  // reciprocalOf(capacity()), set with the capacity.
  // entries_.size(), and the two values worked out from it, set with it.
  int32_t capacity_ = kInitialCapacity;
  int32_t insertLimit_ = insertLimitOf(kInitialCapacity);
  uint64_t homeReciprocal_ = reciprocalOf(kInitialCapacity);
  int32_t entryCount_ = 0;
  // Every entry outside [filledLow_, filledEnd_) is empty: clear() empties
  // only that range, which for ids handed out in a window is a small part
  // of the table.
  int32_t filledLow_ = kInitialCapacity;
  int32_t filledEnd_ = 0;
};
