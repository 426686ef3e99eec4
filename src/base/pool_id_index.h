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
  // The slot of the id, looking at the home entry and kLookupProbes more;
  // empty entries do not end the search. -1 when not found or id < 0.
  int32_t lookup(int32_t id) const;
  // The entry index holding the id, searching the whole chain; -1 if none.
  int32_t findEntry(int32_t id) const;
  // Empties one entry.
  void clearEntry(int32_t entry);
  // Empties every entry (the capacity stays).
  void clear();

  int32_t entryCount() const { return entryCount_; }
  int32_t capacity() const { return static_cast<int32_t>(entries_.size()); }
  const Entry& entry(int32_t index) const { return entries_[static_cast<std::size_t>(index)]; }

 private:
  int32_t home(int32_t id) const { return id % capacity(); }
  int32_t next(int32_t entry) const { return (entry + kProbeStep) % capacity(); }
  void place(int32_t id, int32_t slot);
  void grow();

  std::vector<Entry> entries_;
  int32_t entryCount_ = 0;
};
