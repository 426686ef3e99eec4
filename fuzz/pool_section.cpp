// The savegame sections of the paged pools. The first byte picks the pool
// (its low bit: an id pool or a slot pool), the rest is the section as a
// binary stream holds it. Each record body is one i32.
//
// Properties: a section that loads keeps what a pool built by allocate()
// keeps: every id loaded can be found at its slot, iteration visits each
// record in use once and ends, the free slots are exactly the slots not in
// use, new allocations can be found too, and saving and loading again gives
// the same pool. A section that is refused leaves the pool empty.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>

#include "base/pool_id.h"
#include "base/pool_slot.h"
#include "base/stream.h"
#include "fuzz_input.h"

namespace {

struct Record : PooledRecord {
  int32_t value = 0;
  void reset() override { value = 0; }
  void write(Stream& s) const { s.writeInt32(value); }
  void read(Stream& s, int32_t) { s.readInt32(value); }
  void read(Stream& s) { s.readInt32(value); }
};

template <class Pool>
void saveTo(const Pool& pool, const EngineString& path) {
  BinaryWriter writer;
  if (!writer.open(path)) fuzz::propertyFailed("cannot write the saved section");
  pool.save(writer);
  writer.flush();
  writer.close();
}

void checkIdPool(IdPool<Record>& pool) {
  std::set<int32_t> used;
  for (int32_t slot = 0; slot < pool.slotCount(); ++slot) {
    const Record& rec = pool.recordAt(slot);
    if (rec.state != PooledRecord::kUsed) continue;
    if (pool.indexOf(rec.id) != slot) fuzz::propertyFailed("a loaded id cannot be found at its slot");
    if (rec.id >= pool.nextNewId()) fuzz::propertyFailed("a loaded id at or above the next id");
    used.insert(rec.id);
  }
  size_t visited = 0;
  for (int32_t id = pool.firstUsedId(); id < pool.nextNewId(); pool.nextUsedId(id)) {
    if (++visited > used.size() || used.count(id) == 0) fuzz::propertyFailed("iteration does not end");
  }
  if (visited != used.size()) fuzz::propertyFailed("iteration missed a record");
  const std::set<int32_t> free(pool.freeSlots().begin(), pool.freeSlots().end());
  if (free.size() != pool.freeSlots().size() ||
      free.size() + used.size() != static_cast<size_t>(pool.slotCount())) {
    fuzz::propertyFailed("the free slots are not the slots out of use");
  }
}

void idPool(const EngineString& path, const EngineString& again) {
  IdPool<Record> pool;
  BinaryReader reader;
  reader.open(path);
  if (!pool.load(reader, 1)) {
    if (pool.entryCount() != 0 || pool.nextNewId() != 0 || pool.firstUsedId() != 0) {
      fuzz::propertyFailed("a refused section left records");
    }
    return;
  }
  checkIdPool(pool);
  saveTo(pool, again);
  IdPool<Record> copy;
  BinaryReader copyReader;
  copyReader.open(again);
  if (!copy.load(copyReader, 1)) fuzz::propertyFailed("a saved pool does not load");
  if (copy.nextNewId() != pool.nextNewId() || copy.entryCount() != pool.entryCount()) {
    fuzz::propertyFailed("a saved pool loads differently");
  }
  for (int32_t slot = 0; slot < pool.slotCount(); ++slot) {
    const Record& rec = pool.recordAt(slot);
    if (rec.state == PooledRecord::kUsed && copy.indexOf(rec.id) != slot) {
      fuzz::propertyFailed("a saved pool moved a record");
    }
  }
  // Ids handed out after a load can be found as well.
  if (pool.nextNewId() < 0x7FFFFF00) {
    for (int k = 0; k < 20; ++k) {
      const int32_t id = pool.allocate();
      if (pool.find(id) == nullptr) fuzz::propertyFailed("a new id cannot be found");
    }
    checkIdPool(pool);
  }
}

void slotPool(const EngineString& path, const EngineString& again) {
  SlotPool<Record> pool;
  BinaryReader reader;
  reader.open(path);
  if (!pool.load(reader)) {
    if (pool.usedEnd() != 0 || pool.freeSlots().size() != static_cast<size_t>(pool.slotCount())) {
      fuzz::propertyFailed("a refused section left records");
    }
    return;
  }
  size_t used = 0;
  for (int32_t slot = 0; slot < pool.usedEnd(); ++slot) used += pool.recordAt(slot).state != 0 ? 1 : 0;
  size_t visited = 0;
  for (int32_t s = pool.firstUsed(); s < pool.usedEnd(); pool.nextUsed(s)) {
    if (++visited > used || pool.recordAt(s).state == 0) fuzz::propertyFailed("iteration does not end");
  }
  if (visited != used) fuzz::propertyFailed("iteration missed a record");
  saveTo(pool, again);
  SlotPool<Record> copy;
  BinaryReader copyReader;
  copyReader.open(again);
  if (!copy.load(copyReader) || copy.usedEnd() != pool.usedEnd()) {
    fuzz::propertyFailed("a saved pool loads differently");
  }
  for (int32_t slot = 0; slot < pool.usedEnd(); ++slot) {
    if ((copy.recordAt(slot).state != 0) != (pool.recordAt(slot).state != 0) ||
        copy.recordAt(slot).value != pool.recordAt(slot).value) {
      fuzz::propertyFailed("a saved pool loads differently");
    }
  }
  for (int k = 0; k < 20; ++k) {
    const int32_t slot = pool.allocate();
    if (pool.recordAt(slot).state != PooledRecord::kUsed || slot >= pool.usedEnd()) {
      fuzz::propertyFailed("a new slot is not in use");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path file = fuzz::tempFolder() / "section.sav";
  const std::filesystem::path copy = fuzz::tempFolder() / "again.sav";
  fuzz::writeInput(file, data + 1, size - 1);
  const EngineString path(file.string().c_str());
  const EngineString again(copy.string().c_str());
  if ((data[0] & 1) == 0) {
    idPool(path, again);
  } else {
    slotPool(path, again);
  }
  return 0;
}
