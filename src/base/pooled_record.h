// The base of every record kept in a paged pool (parties, map events,
// agents, missiles, mission objects).
#pragma once

#include <cstdint>

class PooledRecord {
 public:
  static constexpr int32_t kFree = 0;
  static constexpr int32_t kUsed = 1;
  // In use and marked by its owner for removal (IdPool::purgeRemoved).
  static constexpr int32_t kMarkedForRemoval = 2;

  PooledRecord() = default;
  PooledRecord(const PooledRecord&) = default;
  PooledRecord& operator=(const PooledRecord&) = default;
  virtual ~PooledRecord() = default;

  // Re-initialises the record's own fields; the pool fields stay.
  virtual void reset() {}

  int32_t state = kFree;
  // IdPool: the record's id while it is in use. SlotPool: its own slot.
  int32_t id = 0;
};
