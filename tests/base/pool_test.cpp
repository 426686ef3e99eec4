#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include "base/pool_id.h"
#include "base/pool_slot.h"
#include "base/stream.h"
#include "support/temp_dir.h"

namespace {

struct TestRecord : PooledRecord {
  static inline int destroyed = 0;

  int32_t value = -7;
  int32_t resets = 0;
  int32_t readVersion = -1;

  ~TestRecord() override { ++destroyed; }
  void reset() override {
    value = 0;
    ++resets;
  }
  void write(Stream& s) const { s.writeInt32(value); }
  bool read(Stream& s, int32_t version) {
    readVersion = version;
    s.readInt32(value);
    return true;
  }
  void read(Stream& s) { s.readInt32(value); }
};

// Writes a binary file through the stream writer.
template <class Fill>
void writeSectionFile(const std::string& path, Fill fill) {
  BinaryWriter w;
  ASSERT_TRUE(w.open(EngineString(path.c_str())));
  fill(w);
  ASSERT_TRUE(w.flush());
  w.close();
}

void writeInts(const std::string& path, const std::vector<int32_t>& values) {
  writeSectionFile(path, [&](Stream& w) {
    for (int32_t v : values) w.writeInt32(v);
  });
}

// A damaged pool section: what is wrong with it and its i32 values.
struct DamagedSection {
  const char* what;
  std::vector<int32_t> ints;
};

// ---------------------------------------------------------------------------
// IdPool

TEST(IdPool, FreshPoolHandsOutIdsFromTheTopSlotDown) {
  IdPool<TestRecord> pool;
  EXPECT_EQ(pool.slotCount(), 0);
  EXPECT_EQ(pool.firstUsedId(), 0);  // empty: nextId
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(pool.allocate(), i);
    EXPECT_EQ(pool.indexOf(i), 15 - i);
    EXPECT_EQ(pool.recordAt(15 - i).state, PooledRecord::kUsed);
    EXPECT_EQ(pool.recordAt(15 - i).id, i);
  }
  EXPECT_EQ(pool.slotCount(), 16);
  // A new page again starts from its top.
  EXPECT_EQ(pool.allocate(), 16);
  EXPECT_EQ(pool.indexOf(16), 31);
  EXPECT_EQ(pool.slotCount(), 32);
  EXPECT_EQ(pool.entryCount(), 17);
  // The pool does not reset the record's own fields.
  EXPECT_EQ(pool.find(16)->value, -7);
  EXPECT_EQ(pool.find(99), nullptr);
}

TEST(IdPool, RemovedIdIsNeverReusedButItsSlotIs) {
  IdPool<TestRecord> pool;
  for (int i = 0; i < 8; ++i) pool.allocate();
  int32_t slotOf5 = pool.indexOf(5);
  pool.find(5)->value = 55;
  pool.remove(5);
  EXPECT_EQ(pool.indexOf(5), -1);
  EXPECT_EQ(pool.recordAt(slotOf5).state, PooledRecord::kFree);
  EXPECT_EQ(pool.recordAt(slotOf5).value, 55);  // other fields stay

  int32_t id = pool.allocate();
  EXPECT_EQ(id, 8);
  EXPECT_EQ(pool.indexOf(8), slotOf5);

  // Unknown and negative ids change nothing.
  const std::vector<int32_t> freeBefore = pool.freeSlots();
  for (int32_t bad : {5, 1000, -1}) {
    pool.remove(bad);
    EXPECT_EQ(pool.entryCount(), 8);
    EXPECT_EQ(pool.freeSlots(), freeBefore);
    EXPECT_EQ(pool.indexOf(bad), -1);
  }
}

TEST(IdPool, CollidingIdsProbeInStepsOf79AndSurviveRemovalOfTheFirst) {
  // Only ids 3 and 10010 stay alive; both have home entry 3.
  IdPool<TestRecord> pool;
  for (int32_t id = 0; id <= 10010; ++id) {
    ASSERT_EQ(pool.allocate(), id);
    if (id != 3 && id != 10010) pool.remove(id);
  }
  EXPECT_EQ(pool.entryCount(), 2);
  EXPECT_EQ(pool.table().capacity(), 10007);
  EXPECT_EQ(pool.table().entry(3).id, 3);
  EXPECT_EQ(pool.table().entry(82).id, 10010);
  int32_t slot = pool.indexOf(10010);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(pool.recordAt(slot).id, 10010);

  pool.remove(3);
  EXPECT_EQ(pool.table().entry(3).id, -1);
  EXPECT_EQ(pool.indexOf(10010), slot);  // the emptied entry does not end the search
  pool.remove(10010);
  EXPECT_EQ(pool.entryCount(), 0);
  EXPECT_EQ(pool.recordAt(slot).state, PooledRecord::kFree);
}

TEST(IdIndexTable, LookupStopsAfter1000ProbesButFindEntryDoesNot) {
  IdIndexTable table;
  // 1002 ids sharing home entry 3: the last one sits 1001 steps away.
  for (int32_t k = 0; k <= 1001; ++k) table.insert(3 + k * 10007, k);
  EXPECT_EQ(table.lookup(3 + 1000 * 10007), 1000);
  EXPECT_EQ(table.lookup(3 + 1001 * 10007), -1);
  int32_t e = table.findEntry(3 + 1001 * 10007);
  EXPECT_EQ(e, (3 + 1001 * 79) % 10007);
  EXPECT_EQ(table.entry(e).slot, 1001);
  EXPECT_EQ(table.findEntry(4), -1);
}

// clear() empties every entry that was filled: ids in a window, a chain
// that wraps past the table's end to its start, and the entries of a grown
// table, filled by insert or by insertUnique (which places an id whose home
// entry is free inline); ids cleared are not found again.
TEST(IdIndexTable, ClearEmptiesEveryFilledEntry) {
  const int32_t cap = IdIndexTable::kInitialCapacity;
  struct Case {
    const char* name;
    std::vector<int32_t> ids;
  };
  std::vector<int32_t> window;
  for (int32_t id = 500; id < 1500; ++id) window.push_back(id);
  // Home entry cap - 1 five times: the chain runs past the end to 78, 157, ...
  std::vector<int32_t> wrapping;
  for (int32_t k = 0; k < 5; ++k) wrapping.push_back(cap - 1 + k * cap);
  std::vector<int32_t> growing;
  for (int32_t id = 0; id < cap; ++id) growing.push_back(id * 3);
  const Case cases[] = {{"window", window}, {"wrapping chain", wrapping}, {"grown", growing}};
  for (const Case& c : cases) {
   for (const bool unique : {false, true}) {
    IdIndexTable table;
    for (int32_t round = 0; round < 2; ++round) {
      for (size_t k = 0; k < c.ids.size(); ++k) {
        if (unique) {
          ASSERT_TRUE(table.insertUnique(c.ids[k], static_cast<int32_t>(k))) << c.name;
        } else {
          table.insert(c.ids[k], static_cast<int32_t>(k));
        }
      }
      table.clear();
      EXPECT_EQ(table.entryCount(), 0) << c.name;
      int32_t filled = 0;
      for (int32_t e = 0; e < table.capacity(); ++e) filled += table.entry(e).id != -1 || table.entry(e).slot != -1;
      EXPECT_EQ(filled, 0) << c.name << " round " << round;
      for (size_t k = 0; k < c.ids.size(); k += 97) ASSERT_EQ(table.lookup(c.ids[k]), -1) << c.name;
    }
    table.insert(c.ids.back(), 7);
    EXPECT_EQ(table.lookup(c.ids.back()), 7) << c.name;
   }
  }
}

// insertUnique places an id whose home entry is free at id % capacity, for
// ids across the whole range, in the first table and in a grown one.
TEST(IdIndexTable, InsertUniquePlacesAnIdAtItsHomeEntry) {
  const int32_t kIds[] = {0, 1, 10006, 10007, 10008, 20013, 20014, 40031, 123456789, 2147483629, 2147483646,
                          2147483647};
  for (const bool grown : {false, true}) {
    int32_t placed = 0;
    for (const int32_t id : kIds) {
      IdIndexTable table;
      if (grown) {
        // Past three quarters of the first capacity: the table grows. The
        // ids fill one window of entries, away from most of the homes.
        for (int32_t k = 0; k < IdIndexTable::kInitialCapacity * 3 / 4 + 1; ++k) table.insert(500000000 + k, k);
        ASSERT_GT(table.capacity(), IdIndexTable::kInitialCapacity);
      }
      const int32_t home = id % table.capacity();
      if (table.entry(home).id != -1) continue;
      ASSERT_TRUE(table.insertUnique(id, 7)) << id;
      EXPECT_EQ(table.entry(home).id, id) << id << (grown ? " grown" : "");
      EXPECT_EQ(table.lookup(id), 7) << id << (grown ? " grown" : "");
      ++placed;
    }
    EXPECT_GE(placed, 6) << grown;
  }
}

// Both inserts keep a table at three quarters full at most: the insert
// that would pass that grows it first, and not one insert earlier, in the
// first table and in a grown one.
TEST(IdIndexTable, AnInsertGrowsTheTableJustBeforeItPassesThreeQuarters) {
  for (const bool unique : {false, true}) {
    IdIndexTable table;
    int32_t nextId = 0;
    for (int32_t round = 0; round < 2; ++round) {
      const int32_t cap = table.capacity();
      // 3 x 10007 / 4 = 7505.25: 7,505 entries fit, the 7,506th grows.
      const int32_t fit = static_cast<int32_t>(static_cast<int64_t>(cap) * 3 / 4);
      while (table.entryCount() < fit) {
        if (unique) {
          ASSERT_TRUE(table.insertUnique(nextId, nextId));
        } else {
          table.insert(nextId, nextId);
        }
        ++nextId;
      }
      EXPECT_EQ(table.capacity(), cap) << unique << " round " << round;
      if (unique) {
        ASSERT_TRUE(table.insertUnique(nextId, nextId));
      } else {
        table.insert(nextId, nextId);
      }
      ++nextId;
      EXPECT_EQ(table.capacity(), IdIndexTable::grownCapacity(cap)) << unique << " round " << round;
    }
    for (int32_t id = 0; id < nextId; ++id) ASSERT_EQ(table.lookup(id), id) << unique;
  }
}

// insertUnique refuses exactly the ids stored already, wherever their chain
// put them: ids on shared home entries, chains that wrap past the end, and
// across the table's growth.
TEST(IdIndexTable, InsertUniqueRefusesExactlyTheStoredIds) {
  const int32_t cap = IdIndexTable::kInitialCapacity;
  std::mt19937 random(72);
  std::vector<int32_t> ids;
  for (int32_t k = 0; k < 20000; ++k) {
    switch (k % 4) {
      case 0: ids.push_back(static_cast<int32_t>(random() % 20000)); break;            // repeats
      case 1: ids.push_back(static_cast<int32_t>(random() % 40) * cap + 5); break;     // one home
      case 2: ids.push_back(cap - 1 + static_cast<int32_t>(random() % 30) * cap); break;  // wrapping chain
      default: ids.push_back(static_cast<int32_t>(random() % 2000000000)); break;
    }
  }
  IdIndexTable table;
  std::set<int32_t> stored;
  for (size_t k = 0; k < ids.size(); ++k) {
    const bool isNew = stored.insert(ids[k]).second;
    const int32_t entriesBefore = table.entryCount();
    ASSERT_EQ(table.insertUnique(ids[k], static_cast<int32_t>(k)), isNew) << k << ": " << ids[k];
    EXPECT_EQ(table.entryCount(), entriesBefore + (isNew ? 1 : 0)) << k;
  }
  EXPECT_GT(table.capacity(), cap);
  for (size_t k = 0; k < ids.size(); ++k) {
    const int32_t slot = table.lookup(ids[k]);
    ASSERT_GE(slot, 0) << ids[k];
    EXPECT_EQ(ids[static_cast<size_t>(slot)], ids[k]);
    EXPECT_LE(static_cast<size_t>(slot), k);
  }
}

// The hook of a load sees each record as soon as it is read, in slot
// order: its id already found, the section's next id already the pool's,
// the ids of the records after it not yet found.
TEST(IdPool, LoadHandsEachRecordToTheHookAsItIsRead) {
  TempDir dir;
  const std::string path = dir.path() + "/hook.sav";
  writeInts(path, {4, 30, 1, 0, 12, 100, 0, 1, 2, 3, 101, 1, 3, 25, 102});
  IdPool<TestRecord> pool;
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  std::vector<int32_t> seen;
  ASSERT_TRUE(pool.load(r, 1, [&](TestRecord& rec) {
    seen.push_back(rec.id);
    EXPECT_EQ(pool.nextNewId(), 30);
    EXPECT_EQ(rec.state, PooledRecord::kUsed);
    EXPECT_EQ(pool.find(rec.id), &rec);
    EXPECT_EQ(rec.value, 100 + static_cast<int32_t>(seen.size()) - 1);
    if (rec.id == 12) {
      EXPECT_EQ(pool.indexOf(25), -1);
    }
  }));
  EXPECT_EQ(seen, (std::vector<int32_t>{12, 3, 25}));
  // A refused section runs the hook on the records before the damage only,
  // and leaves the pool empty.
  writeInts(path, {3, 30, 1, 0, 12, 100, 1, 1, 12, 101, 1, 2, 25, 102});
  BinaryReader again;
  ASSERT_TRUE(again.open(EngineString(path.c_str())));
  seen.clear();
  EXPECT_FALSE(pool.load(again, 1, [&](TestRecord& rec) { seen.push_back(rec.id); }));
  EXPECT_EQ(seen, (std::vector<int32_t>{12}));
  EXPECT_EQ(pool.nextNewId(), 0);
  EXPECT_EQ(pool.entryCount(), 0);
}

TEST(IdPool, ManyLiveRecordsNeitherHangNorGetLost) {
  // More live ids than the table's first capacity: it grows instead of
  // probing for ever, and every id stays reachable.
  IdPool<TestRecord> pool;
  constexpr int32_t kLive = 12000;
  for (int32_t i = 0; i < kLive; ++i) pool.allocate();
  EXPECT_GT(pool.table().capacity(), 10007);
  for (int32_t id = 0; id < kLive; ++id) {
    int32_t slot = pool.indexOf(id);
    ASSERT_GE(slot, 0) << id;
    ASSERT_EQ(pool.recordAt(slot).id, id);
  }
  for (int32_t id = 0; id < kLive; id += 2) pool.remove(id);
  EXPECT_EQ(pool.entryCount(), kLive / 2);
  for (int32_t id = 1; id < kLive; id += 2) ASSERT_GE(pool.indexOf(id), 0) << id;
}

TEST(IdPool, CreateRemoveCyclesStayBounded) {
  // Owners mark records and purge them; 20000 cycles with a window of live
  // records must neither hang nor grow the pool.
  IdPool<TestRecord> pool;
  std::deque<int32_t> live;
  for (int32_t cycle = 0; cycle < 20000; ++cycle) {
    live.push_back(pool.allocate());
    if (live.size() > 40) {
      pool.find(live.front())->state = PooledRecord::kMarkedForRemoval;
      live.pop_front();
      pool.purgeRemoved();
    }
  }
  EXPECT_EQ(pool.nextNewId(), 20000);
  EXPECT_EQ(pool.entryCount(), 40);
  EXPECT_EQ(pool.slotCount(), 48);
  EXPECT_EQ(pool.table().capacity(), 10007);
  for (int32_t id : live) ASSERT_GE(pool.indexOf(id), 0) << id;
}

// Twenty records (ids 0..15 in slots 15..0, 16..19 in 31..28), ids 14 (slot
// 1) and 19 (slot 28) marked for removal, id 2 (slot 13) removed.
void fillWithMarkedAndRemoved(IdPool<TestRecord>& pool) {
  for (int i = 0; i < 20; ++i) pool.allocate();
  pool.find(14)->state = PooledRecord::kMarkedForRemoval;
  pool.find(19)->state = PooledRecord::kMarkedForRemoval;
  pool.remove(2);
}

TEST(IdPool, IterationSkipsMarkedRecordsAndPurgeRemovesThem) {
  IdPool<TestRecord> pool;
  fillWithMarkedAndRemoved(pool);

  std::vector<int32_t> seen;
  for (int32_t id = pool.firstUsedId(); id < pool.nextNewId(); pool.nextUsedId(id)) seen.push_back(id);
  const std::vector<int32_t> want = {15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1, 0, 18, 17, 16};
  EXPECT_EQ(seen, want);

  // An id that is not in the table restarts from slot 0.
  int32_t unknown = 2;
  pool.nextUsedId(unknown);
  EXPECT_EQ(unknown, 15);

  pool.purgeRemoved();
  EXPECT_EQ(pool.indexOf(14), -1);
  EXPECT_EQ(pool.indexOf(19), -1);
  EXPECT_EQ(pool.entryCount(), 17);
  // Slots 16..27 of the second page were never handed out.
  std::vector<int32_t> wantFree;
  for (int32_t slot = 16; slot < 28; ++slot) wantFree.push_back(slot);
  for (int32_t slot : {13, 1, 28}) wantFree.push_back(slot);
  EXPECT_EQ(pool.freeSlots(), wantFree);
}

// A pass that holds its slot walks on from it: the next slot in use, past
// free and marked ones, or the slot count at the end.
TEST(IdPool, UsedSlotFromSkipsFreeAndMarkedSlots) {
  IdPool<TestRecord> pool;
  fillWithMarkedAndRemoved(pool);
  ASSERT_EQ(pool.slotCount(), 32);
  const struct {
    int32_t from;
    int32_t want;
  } cases[] = {{-3, 0}, {0, 0}, {1, 2}, {13, 14}, {16, 29}, {28, 29}, {31, 31}, {32, 32}, {40, 32}};
  for (const auto& c : cases) EXPECT_EQ(pool.usedSlotFrom(c.from), c.want) << c.from;
}

TEST(IdPool, ClearTableKeepsPagesAndRestartsIds) {
  IdPool<TestRecord> pool;
  for (int i = 0; i < 20; ++i) pool.allocate();
  pool.clearTable();
  EXPECT_EQ(pool.slotCount(), 32);
  EXPECT_EQ(pool.entryCount(), 0);
  EXPECT_EQ(pool.nextNewId(), 0);
  EXPECT_EQ(pool.indexOf(3), -1);
  EXPECT_EQ(pool.freeSlots().size(), 32u);
  EXPECT_EQ(pool.allocate(), 0);
  EXPECT_EQ(pool.indexOf(0), 31);
}

TEST(IdPool, SaveAndLoadKeepIdsSlotsAndNextId) {
  TempDir dir;
  const std::string path = dir.path() + "/parties.sav";
  IdPool<TestRecord> pool;
  for (int i = 0; i < 20; ++i) pool.allocate();
  for (int32_t id = 0; id < 20; ++id) pool.find(id)->value = 100 + id;
  pool.remove(4);
  pool.find(7)->state = PooledRecord::kMarkedForRemoval;
  pool.allocate();  // id 20 reuses the slot of id 4
  writeSectionFile(path, [&](Stream& w) { pool.save(w); });

  IdPool<TestRecord> loaded;
  loaded.allocate();  // whatever was there before is dropped
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  ASSERT_TRUE(loaded.load(r, 1257));
  EXPECT_TRUE(r.atEnd());

  EXPECT_EQ(loaded.nextNewId(), 21);
  EXPECT_EQ(loaded.slotCount(), 32);
  for (int32_t id = 0; id <= 20; ++id) {
    if (id == 4 || id == 7) {
      EXPECT_EQ(loaded.indexOf(id), -1) << id;  // removed, or marked: saved as free
      continue;
    }
    ASSERT_EQ(loaded.indexOf(id), pool.indexOf(id)) << id;
    const TestRecord& rec = loaded.recordAt(loaded.indexOf(id));
    EXPECT_EQ(rec.state, PooledRecord::kUsed);
    EXPECT_EQ(rec.value, pool.find(id)->value);
    EXPECT_EQ(rec.readVersion, 1257);
  }
  int32_t slotOf7 = pool.indexOf(7);
  EXPECT_EQ(loaded.recordAt(slotOf7).state, PooledRecord::kFree);
  // Free slots come back in ascending order; the highest is reused first.
  std::vector<int32_t> wantFree = {slotOf7};
  for (int32_t s = 16; s < 28; ++s) wantFree.push_back(s);  // never handed out
  EXPECT_EQ(loaded.freeSlots(), wantFree);
  EXPECT_EQ(loaded.allocate(), 21);
  EXPECT_EQ(loaded.indexOf(21), 27);
}

TEST(IdPool, SaveAndLoadOfMoreRecordsThanTheFirstTableHolds) {
  TempDir dir;
  const std::string path = dir.path() + "/many.sav";
  IdPool<TestRecord> pool;
  for (int i = 0; i < 9000; ++i) pool.allocate();
  for (int32_t id = 0; id < 9000; id += 5) pool.remove(id);
  writeSectionFile(path, [&](Stream& w) { pool.save(w); });

  IdPool<TestRecord> loaded;
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  ASSERT_TRUE(loaded.load(r, 1));
  EXPECT_EQ(loaded.entryCount(), 7200);
  for (int32_t id = 0; id < 9000; ++id) {
    ASSERT_EQ(loaded.indexOf(id), pool.indexOf(id)) << id;
  }
}

TEST(IdPool, DamagedSectionsAreRejectedWithoutOverReadOrHugeAllocation) {
  TempDir dir;
  const std::string path = dir.path() + "/bad.sav";
  const DamagedSection cases[] = {
      {"empty file", {}},
      {"huge count, little data", {0x7FFFFFFF, 5, 0, 0}},
      {"negative count", {-16, 0}},
      {"negative next id", {1, -1, 0}},
      {"truncated entry", {2, 5, 1, 0}},
      {"truncated body", {1, 5, 1, 0, 3}},
      {"negative id", {1, 5, 1, 0, -3, 9}},
      {"id at next id", {1, 5, 1, 0, 5, 9}},
      {"repeated id", {2, 5, 1, 0, 3, 9, 1, 1, 3, 9}},
      {"repeated id among ids far apart", {3, 2000000001, 1, 0, 7, 9, 1, 1, 2000000000, 9, 1, 2, 7, 9}},
      {"stored slot elsewhere", {2, 5, 0, 1, 99999, 3, 9}},
      {"next id at the top of the id range", {1, 0x7FFFFFFF, 1, 0, 3, 9}},
      {"next ids that run into the top of the id range", {1, 0x7FFFFFFE, 1, 0, 3, 9}},
  };
  for (const auto& c : cases) {
    writeInts(path, c.ints);
    IdPool<TestRecord> pool;
    BinaryReader r;
    ASSERT_TRUE(r.open(EngineString(path.c_str())));
    EXPECT_FALSE(pool.load(r, 1)) << c.what;
    EXPECT_EQ(pool.entryCount(), 0) << c.what;
    EXPECT_EQ(pool.nextNewId(), 0) << c.what;
    EXPECT_LE(pool.slotCount(), 16) << c.what;
    EXPECT_EQ(pool.firstUsedId(), 0) << c.what;
  }
}

// Records of a pool whose ids end at 40: its slots end at 48, three pages.
struct CappedRecord : TestRecord {
  static constexpr int32_t kIdEnd = 40;
};

// A pool that marks records for removal before it hands out more (as a
// script that spawns and removes parties within one block) keeps their
// slots free once it purges them: any such pool saves a section that loads
// again, with its slots, ids and next id, and saves the same bytes.
template <class R>
void expectSpawnedAndRemovedPoolLoads(int32_t spawned, int32_t kept, const std::string& path) {
  IdPool<R> pool;
  for (int32_t k = 0; k < spawned; ++k) {
    const int32_t id = pool.allocate();
    ASSERT_EQ(id, k);
    pool.find(id)->value = 1000 + id;
    if (k < spawned - kept) pool.find(id)->state = PooledRecord::kMarkedForRemoval;
  }
  pool.purgeRemoved();
  ASSERT_EQ(pool.entryCount(), kept);
  writeSectionFile(path, [&](Stream& w) { pool.save(w); });
  IdPool<R> loaded;
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  ASSERT_TRUE(loaded.load(r, 1)) << spawned << " spawned, " << kept << " kept";
  EXPECT_EQ(loaded.slotCount(), pool.slotCount());
  EXPECT_EQ(loaded.nextNewId(), spawned);
  EXPECT_EQ(loaded.entryCount(), kept);
  for (int32_t id = spawned - kept; id < spawned; ++id) {
    ASSERT_NE(loaded.find(id), nullptr) << id;
    EXPECT_EQ(loaded.find(id)->value, 1000 + id);
  }
  const std::string again = path + ".again";
  writeSectionFile(again, [&](Stream& w) { loaded.save(w); });
  BinaryReader first;
  BinaryReader second;
  ASSERT_TRUE(first.open(EngineString(path.c_str())));
  ASSERT_TRUE(second.open(EngineString(again.c_str())));
  EXPECT_EQ(first.buffer().str(), second.buffer().str());
}

TEST(IdPool, EverySectionARunningPoolSavesLoadsAgain) {
  TempDir dir;
  const std::string path = dir.path() + "/spawned.sav";
  const struct {
    int32_t spawned;
    int32_t kept;
  } kSpawnRows[] = {{4100, 5}, {5000, 0}, {4097, 1}, {20, 20}};
  for (const auto& c : kSpawnRows) expectSpawnedAndRemovedPoolLoads<TestRecord>(c.spawned, c.kept, path);
  // Every id of a capped pool handed out: its slots reach their end.
  EXPECT_EQ(IdPool<CappedRecord>::kSlotEnd, 48);
  expectSpawnedAndRemovedPoolLoads<CappedRecord>(40, 1, path);
  expectSpawnedAndRemovedPoolLoads<CappedRecord>(40, 0, path);
}

// A section holds at most the slots the pool reaches: its ids' end rounded
// up to whole pages. Free entries past that are refused; up to it, however
// few records are in use, the section loads.
TEST(IdPool, EntriesPastTheSlotsItsIdsReachRefuseTheSection) {
  TempDir dir;
  const std::string path = dir.path() + "/free.sav";
  struct FreeRun {
    int32_t usedFirst;  // used entries before the free run
    int32_t freeCount;
    bool loads;
  } const kFreeRuns[] = {{0, 48, true}, {0, 49, false}, {1, 47, true}, {1, 48, false}, {0, 0, true}};
  for (const FreeRun& c : kFreeRuns) {
    std::vector<int32_t> ints = {c.usedFirst + c.freeCount, 40};
    for (int32_t k = 0; k < c.usedFirst; ++k) ints.insert(ints.end(), {1, k, k, 9});
    ints.insert(ints.end(), static_cast<size_t>(c.freeCount), 0);
    writeInts(path, ints);
    IdPool<CappedRecord> pool;
    BinaryReader r;
    ASSERT_TRUE(r.open(EngineString(path.c_str())));
    EXPECT_EQ(pool.load(r, 1), c.loads) << c.usedFirst << " used, " << c.freeCount << " free";
    EXPECT_EQ(pool.entryCount(), c.loads ? c.usedFirst : 0);
    EXPECT_EQ(pool.nextNewId(), c.loads ? 40 : 0);
  }
}

TEST(IdPool, DestroysEveryRecordOfEveryPage) {
  TestRecord::destroyed = 0;
  {
    IdPool<TestRecord> pool;
    for (int i = 0; i < 17; ++i) pool.allocate();
  }
  EXPECT_EQ(TestRecord::destroyed, 32);
}

// ---------------------------------------------------------------------------
// SlotPool

struct SlotCapCase {
  int32_t maxSlot;
  int32_t taken;           // slots allocated before the probe
  std::vector<int32_t> want;  // the next allocations, -1 refused
};

TEST(SlotPool, AllocateAtMostKeepsBelowTheCap) {
  const SlotCapCase kSlotCapRows[] = {
      {15, 0, {15, 14}},
      {4, 0, {4, 3, 2, 1, 0, -1, -1}},
      {16, 16, {16, -1}},
      {17, 16, {17, 16, -1}},
      {-1, 0, {-1}},
  };
  for (const SlotCapCase& c : kSlotCapRows) {
    SlotPool<TestRecord> pool;
    for (int32_t k = 0; k < c.taken; ++k) pool.allocate();
    std::vector<int32_t> got;
    for (size_t k = 0; k < c.want.size(); ++k) got.push_back(pool.allocateAtMost(c.maxSlot));
    EXPECT_EQ(got, c.want) << "cap " << c.maxSlot;
    for (int32_t s : got) {
      if (s >= 0) {
        EXPECT_EQ(pool.recordAt(s).state, PooledRecord::kUsed);
      }
    }
    const int32_t top = *std::max_element(got.begin(), got.end());
    if (top >= 0) {
      EXPECT_GE(pool.usedEnd(), top + 1);
    }
  }
}

TEST(SlotPool, AllocateFromTheTopAndTrackUsedEnd) {
  SlotPool<TestRecord> pool;
  EXPECT_EQ(pool.firstUsed(), 0);
  EXPECT_EQ(pool.usedEnd(), 0);
  EXPECT_EQ(pool.allocate(), 15);
  EXPECT_EQ(pool.usedEnd(), 16);
  EXPECT_EQ(pool.allocate(), 14);
  EXPECT_EQ(pool.allocate(), 13);
  for (int32_t s = 0; s < 16; ++s) EXPECT_EQ(pool.recordAt(s).id, s);  // ids are slots

  pool.release(14);  // below usedEnd - 1: unchanged
  EXPECT_EQ(pool.usedEnd(), 16);
  pool.release(15);  // the highest: down to one past the next used slot
  EXPECT_EQ(pool.usedEnd(), 14);
  pool.release(13);
  EXPECT_EQ(pool.usedEnd(), 0);

  // The slot freed last is reused first; a repeated release is ignored.
  pool.release(13);
  pool.release(-1);
  pool.release(400);
  EXPECT_EQ(pool.freeSlots().size(), 16u);
  EXPECT_EQ(pool.allocate(), 13);
  EXPECT_EQ(pool.allocate(), 15);
  EXPECT_EQ(pool.allocate(), 14);
  EXPECT_EQ(pool.allocate(), 12);
}

TEST(SlotPool, IterationVisitsUsedSlotsInOrder) {
  SlotPool<TestRecord> pool;
  for (int i = 0; i < 20; ++i) pool.allocate();  // slots 15..0, then 31..28
  for (int32_t s : {0, 5, 6, 29, 15}) pool.release(s);
  std::vector<int32_t> seen;
  for (int32_t s = pool.firstUsed(); s < pool.usedEnd(); pool.nextUsed(s)) seen.push_back(s);
  const std::vector<int32_t> want = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 28, 30, 31};
  EXPECT_EQ(seen, want);

  pool.clear();
  EXPECT_EQ(pool.usedEnd(), 0);
  EXPECT_EQ(pool.firstUsed(), 0);
  EXPECT_EQ(pool.slotCount(), 32);
  EXPECT_EQ(pool.allocate(), 31);
}

TEST(SlotPool, SaveWritesUpToTheHighestUsedSlotAndLoadRefillsBelowIt) {
  TempDir dir;
  const std::string path = dir.path() + "/events.sav";
  SlotPool<TestRecord> pool;
  for (int i = 0; i < 32; ++i) pool.allocate();
  for (int32_t s = 0; s < 32; ++s) pool.recordAt(s).value = 1000 + s;
  for (int32_t s = 20; s < 32; ++s) pool.release(s);  // highest used slot: 19
  pool.release(3);
  pool.release(11);
  writeSectionFile(path, [&](Stream& w) { pool.save(w); });

  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  // 2 header ints, 18 used slots of 3 ints, 2 free slots of 1 int.
  EXPECT_EQ(r.buffer().length(), 4 * (2 + 18 * 3 + 2));

  SlotPool<TestRecord> loaded;
  ASSERT_TRUE(loaded.load(r));
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(loaded.usedEnd(), 20);
  EXPECT_EQ(loaded.slotCount(), 32);
  for (int32_t s = 0; s < 20; ++s) {
    const TestRecord& rec = loaded.recordAt(s);
    if (s == 3 || s == 11) {
      EXPECT_EQ(rec.state, PooledRecord::kFree);
      EXPECT_EQ(rec.resets, 0);
    } else {
      EXPECT_EQ(rec.state, PooledRecord::kUsed) << s;
      EXPECT_EQ(rec.value, 1000 + s);
      EXPECT_EQ(rec.resets, 1);  // reset before the body is read
    }
  }
  EXPECT_EQ(loaded.freeSlots(), (std::vector<int32_t>{3, 11}));
  // The highest free slot below 20 first, then a new page from its top:
  // slots 20..31 stay off the free stack until the next clear.
  EXPECT_EQ(loaded.allocate(), 11);
  EXPECT_EQ(loaded.allocate(), 3);
  EXPECT_EQ(loaded.allocate(), 47);
  EXPECT_EQ(loaded.recordAt(47).id, 47);
}

TEST(SlotPool, EmptyPoolSavesAZeroCount) {
  TempDir dir;
  const std::string path = dir.path() + "/none.sav";
  SlotPool<TestRecord> pool;
  pool.addPage();
  writeSectionFile(path, [&](Stream& w) { pool.save(w); });
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  EXPECT_EQ(r.buffer().length(), 8);
  SlotPool<TestRecord> loaded;
  ASSERT_TRUE(loaded.load(r));
  EXPECT_EQ(loaded.usedEnd(), 0);
  EXPECT_EQ(loaded.allocate(), 15);
}

TEST(SlotPool, DamagedSectionsAreRejected) {
  TempDir dir;
  const std::string path = dir.path() + "/bad.sav";
  const DamagedSection cases[] = {
      {"empty file", {}},
      {"huge count", {0x7FFFFFFF, 0, 0, 0}},
      {"negative count", {-1, 0}},
      {"truncated body", {2, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    writeInts(path, c.ints);
    SlotPool<TestRecord> pool;
    BinaryReader r;
    ASSERT_TRUE(r.open(EngineString(path.c_str())));
    EXPECT_FALSE(pool.load(r)) << c.what;
    EXPECT_EQ(pool.usedEnd(), 0) << c.what;
    EXPECT_LE(pool.slotCount(), 16) << c.what;
    EXPECT_EQ(pool.freeSlots().size(), static_cast<size_t>(pool.slotCount())) << c.what;
  }
}

}  // namespace

namespace {

// A pool section whose used slots hold the given ids, in slot order.
std::vector<int32_t> sectionWithIds(const std::vector<int32_t>& ids, int32_t nextId) {
  std::vector<int32_t> ints = {static_cast<int32_t>(ids.size()), nextId};
  for (size_t slot = 0; slot < ids.size(); ++slot) {
    ints.insert(ints.end(), {1, static_cast<int32_t>(slot), ids[slot], 0});
  }
  return ints;
}

TEST(IdPool, LoadedIdsCanAllBeFoundOrTheSectionIsRefused) {
  TempDir dir;
  const std::string path = dir.path() + "/chain.sav";
  const int32_t home = IdIndexTable::kInitialCapacity;
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    bool loads;
    int32_t nextId = 0;  // 0: one above the highest id
  };
  std::vector<int32_t> longChain;  // every id on home entry 0
  for (int32_t k = 0; k <= IdIndexTable::kLookupProbes + 5; ++k) longChain.push_back(k * home);
  std::vector<int32_t> limitChain(longChain.begin(), longChain.begin() + IdIndexTable::kLookupProbes + 1);
  std::vector<int32_t> nextIdChain;
  for (int32_t k = 0; k <= IdIndexTable::kLookupProbes; ++k) {
    nextIdChain.push_back(k * IdIndexTable::kProbeStep % home);
  }
  const Case cases[] = {
      // Each stored id is found, but the ids handed out next are pushed along
      // the crowded chain and past the lookup limit.
      {"one chain up to the lookup limit", limitChain, false},
      {"one chain beyond the lookup limit", longChain, false},
      {"a few colliding ids", {3, 3 + home, 3 + 2 * home, 7}, true},
      {"ids far from 0 within a window narrower than the table", {900000, 900005, 900001}, true, 900010},
      {"ids spread wider than the table", {0, 50000, 100000, 7}, true},
      {"ids at the top of the range with room for the next ones", {2147000000, 2147000001}, true},
      // Every entry of the chain from the next id's home (entry 0) is taken
      // by an id on its own home: each stored id is found, but the next id
      // would be placed beyond the lookup limit.
      {"the next id's chain filled up to the lookup limit", nextIdChain, false, home},
  };
  for (const Case& c : cases) {
    const int32_t nextId = c.nextId != 0 ? c.nextId : *std::max_element(c.ids.begin(), c.ids.end()) + 1;
    writeInts(path, sectionWithIds(c.ids, nextId));
    IdPool<TestRecord> pool;
    BinaryReader r;
    ASSERT_TRUE(r.open(EngineString(path.c_str())));
    ASSERT_EQ(pool.load(r, 1), c.loads) << c.what;
    if (!c.loads) {
      EXPECT_EQ(pool.entryCount(), 0) << c.what;
      EXPECT_EQ(pool.nextNewId(), 0) << c.what;
      continue;
    }
    for (size_t slot = 0; slot < c.ids.size(); ++slot) {
      EXPECT_EQ(pool.indexOf(c.ids[slot]), static_cast<int32_t>(slot)) << c.what;
    }
    // Iteration visits every record once, in slot order, and ends.
    std::vector<int32_t> visited;
    for (int32_t id = pool.firstUsedId(); id < pool.nextNewId() && visited.size() <= c.ids.size();
         pool.nextUsedId(id)) {
      visited.push_back(id);
    }
    EXPECT_EQ(visited, c.ids) << c.what;
  }
}

// The hand-out check as the table's own operations give it: every entry is
// found, then a copy takes the ids handed out next, up to and including the
// insert that grows it, each found again, and every entry of the grown copy
// is found.
bool handOutByInserting(const IdIndexTable& table, int32_t nextId) {
  for (int32_t e = 0; e < table.capacity(); ++e) {
    if (table.entry(e).id != -1 && table.lookup(table.entry(e).id) != table.entry(e).slot) return false;
  }
  IdIndexTable copy = table;
  const int32_t capacity = copy.capacity();
  for (int32_t id = nextId;; ++id) {
    if (id == std::numeric_limits<int32_t>::max()) return false;
    copy.insert(id, 0);
    if (copy.lookup(id) < 0) return false;
    if (copy.capacity() != capacity) break;
  }
  for (int32_t e = 0; e < copy.capacity(); ++e) {
    if (copy.entry(e).id != -1 && copy.lookup(copy.entry(e).id) != copy.entry(e).slot) return false;
  }
  return true;
}

// The one-pass check gives what inserting gives, on tables of natural ids,
// scattered ids, crowded chains on either side of the lookup limit, ids near
// the top of the range and tables near their growth.
TEST(IdIndexTable, HandOutCheckMatchesInsertingTheNextIds) {
  const int32_t cap = IdIndexTable::kInitialCapacity;
  const int32_t step = IdIndexTable::kProbeStep;
  std::mt19937 random(11);
  struct HandOutCase {
    const char* what;
    std::vector<int32_t> ids;
    int32_t nextId;  // 0: one above the highest id
  };
  std::vector<HandOutCase> cases;
  auto range = [](int32_t first, int32_t count, int32_t stride) {
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < count; ++k) ids.push_back(first + k * stride);
    return ids;
  };
  cases.push_back({"natural ids", range(0, 1000, 1), 0});
  cases.push_back({"natural ids near the growth", range(0, cap * 3 / 4, 1), 0});
  cases.push_back({"a window far from 0", range(5000000, 3000, 1), 0});
  cases.push_back({"ids of one home", range(0, 900, cap), 0});
  cases.push_back({"ids of one home, past the limit", range(0, 1010, cap), 0});
  for (int32_t length : {990, 1001}) {
    // Each id on its own home, all along the chain from the next id's home.
    std::vector<int32_t> chain;
    for (int32_t k = 1; k <= length; ++k) chain.push_back(k * step % cap);
    cases.push_back({"ids along the next id's chain", chain, cap});
  }
  cases.push_back({"near the top of the range", range(2147470000, 50, 1), 0});
  cases.push_back({"too near the top of the range", range(2147478000, 50, 1), 0});
  for (int round = 0; round < 6; ++round) {
    std::vector<int32_t> ids;
    std::uniform_int_distribution<int32_t> pick(0, round < 3 ? 200000 : 3 * cap);
    const int32_t count = round % 2 == 0 ? 600 : 7000;
    std::vector<bool> used(static_cast<size_t>(3 * cap + 200001), false);
    while (static_cast<int32_t>(ids.size()) < count) {
      const int32_t id = pick(random);
      if (!used[static_cast<size_t>(id)]) {
        used[static_cast<size_t>(id)] = true;
        ids.push_back(id);
      }
    }
    cases.push_back({"scattered ids", ids, 0});
  }
  int found = 0;
  for (const HandOutCase& c : cases) {
    IdIndexTable table;
    for (size_t slot = 0; slot < c.ids.size(); ++slot) table.insert(c.ids[slot], static_cast<int32_t>(slot));
    const int32_t lowest = *std::min_element(c.ids.begin(), c.ids.end());
    const int32_t nextId = c.nextId != 0 ? c.nextId : *std::max_element(c.ids.begin(), c.ids.end()) + 1;
    const bool expected = handOutByInserting(table, nextId);
    EXPECT_EQ(table.canHandOutIdsFrom(nextId, lowest), expected) << c.what;
    found += expected ? 1 : 0;
  }
  // Both answers occur.
  EXPECT_GT(found, 0);
  EXPECT_LT(found, static_cast<int>(cases.size()));
}

}  // namespace
