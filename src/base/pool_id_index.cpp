#include "base/pool_id_index.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr IdIndexTable::Entry kEmpty{-1, -1};

bool isPrime(int64_t n) {
  if (n < 2) return false;
  for (int64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

// Linear probing in steps of kProbeStep over `capacity` entries, with only
// whether an entry is taken kept: where each id lands and how far along its
// chain, without a division per probe.
class ProbeChains {
 public:
  explicit ProbeChains(int32_t capacity) : taken_(static_cast<std::size_t>(capacity), 0), capacity_(capacity) {}

  // Places an id; false when it lands beyond the lookup limit.
  bool place(int32_t id) {
    int32_t entry = id % capacity_;
    for (int32_t probe = 0;; ++probe) {
      if (taken_[static_cast<std::size_t>(entry)] == 0) {
        taken_[static_cast<std::size_t>(entry)] = 1;
        return probe <= IdIndexTable::kLookupProbes;
      }
      entry += IdIndexTable::kProbeStep;
      if (entry >= capacity_) entry -= capacity_;
    }
  }

 private:
  std::vector<uint8_t> taken_;
  int32_t capacity_;
};

}  // namespace

bool IdIndexTable::canHandOutIdsFrom(int32_t nextId, int32_t lowestId) const {
  // The k-th id handed out grows the table when (entryCount + k) * 4 exceeds
  // three times the capacity: that insert is the last one looked at.
  const int64_t cap = capacity();
  const int64_t inserts = cap * 3 / 4 + 1 - entryCount_;
  const int64_t lastId = static_cast<int64_t>(nextId) + inserts - 1;
  if (lastId >= std::numeric_limits<int32_t>::max()) return false;
  // Ids that all lie in a window narrower than the table have distinct
  // homes in it and in the larger grown table: every one of them sits on its
  // own home entry, found at the first probe. Pools built by handing out ids
  // are of this kind.
  const int64_t lowest = entryCount_ > 0 ? std::min<int64_t>(lowestId, nextId) : nextId;
  if (lastId - lowest < cap) return true;

  // Otherwise the inserts are played through: the stored entries where they
  // are, then the ids handed out next, then the rehash into the grown table
  // in entry order, as insert and grow do. An id is found exactly when it
  // was placed within the lookup limit, since each id is stored once.
  for (int32_t e = 0; e < capacity(); ++e) {
    const Entry& entry = entries_[static_cast<std::size_t>(e)];
    if (entry.id != -1 && lookup(entry.id) != entry.slot) return false;
  }
  std::vector<int32_t> ids(static_cast<std::size_t>(cap));
  for (int32_t e = 0; e < capacity(); ++e) ids[static_cast<std::size_t>(e)] = entries_[static_cast<std::size_t>(e)].id;
  int32_t home = static_cast<int32_t>(nextId % cap);
  int32_t id = nextId;
  for (int64_t k = 1; k < inserts; ++k, ++id) {
    int32_t entry = home;
    int32_t probe = 0;
    for (; ids[static_cast<std::size_t>(entry)] != -1; ++probe) {
      entry += kProbeStep;
      if (entry >= capacity()) entry -= capacity();
    }
    if (probe > kLookupProbes) return false;
    ids[static_cast<std::size_t>(entry)] = id;
    if (++home == capacity()) home = 0;
  }
  ProbeChains grown(grownCapacity(capacity()));
  for (const int32_t stored : ids) {
    if (stored != -1 && !grown.place(stored)) return false;
  }
  return grown.place(id);
}

IdIndexTable::IdIndexTable() : entries_(kInitialCapacity, kEmpty) {}

int32_t IdIndexTable::emptyEntryFor(int32_t id, bool stopAtId) const {
  int32_t e = home(id);
  for (int32_t stored; (stored = entries_[static_cast<std::size_t>(e)].id) != -1; e = next(e)) {
    if (stopAtId && stored == id) return -1;
  }
  return e;
}

void IdIndexTable::place(int32_t id, int32_t slot) { fill(emptyEntryFor(id, false), id, slot); }

void IdIndexTable::insert(int32_t id, int32_t slot) {
  // A full table would make the probe loop search forever, and long chains
  // push ids past the lookup limit; keep the load at three quarters at most.
  if (entryCount_ >= insertLimit_) grow();
  place(id, slot);
}

bool IdIndexTable::insertUniqueAlongChain(int32_t id, int32_t slot) {
  if (entryCount_ >= insertLimit_) grow();
  const int32_t entry = emptyEntryFor(id, true);
  if (entry < 0) return false;
  fill(entry, id, slot);
  return true;
}

int32_t IdIndexTable::grownCapacity(int32_t capacity) {
  int64_t size = static_cast<int64_t>(capacity) * 2 + 1;
  // The step must not divide the size, so that a chain visits every entry.
  while (!isPrime(size) || size == kProbeStep) ++size;
  return static_cast<int32_t>(size);
}

void IdIndexTable::grow() {
  std::vector<Entry> old(static_cast<std::size_t>(grownCapacity(capacity())), kEmpty);
  old.swap(entries_);
  capacity_ = static_cast<int32_t>(entries_.size());
  insertLimit_ = insertLimitOf(capacity_);
  homeReciprocal_ = reciprocalOf(capacity_);
  entryCount_ = 0;
  filledLow_ = capacity();
  filledEnd_ = 0;
  for (const Entry& e : old) {
    if (e.id != -1) place(e.id, e.slot);
  }
}

int32_t IdIndexTable::lookup(int32_t id) const {
  if (id < 0) return -1;
  int32_t e = home(id);
  for (int32_t probe = 0; probe <= kLookupProbes; ++probe) {
    const Entry& entry = entries_[static_cast<std::size_t>(e)];
    if (entry.id == id) return entry.slot;
    e = next(e);
  }
  return -1;
}

int32_t IdIndexTable::findEntry(int32_t id) const {
  if (id < 0) return -1;
  int32_t e = home(id);
  for (int32_t probe = 0; probe < capacity(); ++probe) {
    if (entries_[static_cast<std::size_t>(e)].id == id) return e;
    e = next(e);
  }
  return -1;
}

void IdIndexTable::clearEntry(int32_t entry) {
  entries_[static_cast<std::size_t>(entry)] = kEmpty;
  --entryCount_;
}

void IdIndexTable::clear() {
  // An empty entry is {-1, -1}: every byte 0xFF.
  static_assert(sizeof(Entry) == 8 && kEmpty.id == -1 && kEmpty.slot == -1);
  if (filledLow_ < filledEnd_) {
    std::memset(static_cast<void*>(entries_.data() + filledLow_), 0xFF,
                static_cast<std::size_t>(filledEnd_ - filledLow_) * sizeof(Entry));
  }
  entryCount_ = 0;
  filledLow_ = capacity();
  filledEnd_ = 0;
}
