#include "base/pool_id_index.h"

namespace {

constexpr IdIndexTable::Entry kEmpty{-1, -1};

bool isPrime(int64_t n) {
  if (n < 2) return false;
  for (int64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

}  // namespace

IdIndexTable::IdIndexTable() : entries_(kInitialCapacity, kEmpty) {}

void IdIndexTable::place(int32_t id, int32_t slot) {
  int32_t e = home(id);
  while (entries_[static_cast<std::size_t>(e)].id != -1) e = next(e);
  entries_[static_cast<std::size_t>(e)] = Entry{id, slot};
  ++entryCount_;
}

void IdIndexTable::insert(int32_t id, int32_t slot) {
  // A full table would make the probe loop search forever, and long chains
  // push ids past the lookup limit; keep the load at three quarters at most.
  if (static_cast<int64_t>(entryCount_ + 1) * 4 > static_cast<int64_t>(capacity()) * 3) grow();
  place(id, slot);
}

void IdIndexTable::grow() {
  int64_t size = static_cast<int64_t>(capacity()) * 2 + 1;
  // The step must not divide the size, so that a chain visits every entry.
  while (!isPrime(size) || size == kProbeStep) ++size;
  std::vector<Entry> old(static_cast<std::size_t>(size), kEmpty);
  old.swap(entries_);
  entryCount_ = 0;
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
  for (Entry& e : entries_) e = kEmpty;
  entryCount_ = 0;
}
