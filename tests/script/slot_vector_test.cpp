// SlotVector: reads past the end, the growth rule and the stream form.
#include <gtest/gtest.h>

#include <string>

#include "base/stream.h"
#include "script/slot_vector.h"
#include "support/temp_dir.h"

namespace {

// Each case starts from an empty vector. Sizes are powers of two from 16 up, with one slot to
// spare: index 14 fits in 16, index 15 already gives 32. From 65536 slots on the size is exactly
// index + 1, so index 65536 gives 65537.
TEST(SlotVector, GrowthRule) {
  struct Case {
    int32_t index;
    int32_t size;
  };
  const Case cases[] = {
      {0, 16}, {14, 16}, {15, 32}, {40000, 65536}, {65535, 65536}, {65536, 65537},
      {SlotVector::kMaxSlots - 1, SlotVector::kMaxSlots},
  };
  for (const Case& c : cases) {
    SlotVector v;
    EXPECT_TRUE(v.set(c.index, 7));
    EXPECT_EQ(v.size(), c.size) << c.index;
    EXPECT_EQ(v.get(c.index), 7);
    // The neighbour below must read as zero, since growth fills new slots with zeros. Index 0 has
    // no neighbour, so it reads itself and expects 7.
    EXPECT_EQ(v.get(c.index - 1 < 0 ? 0 : c.index - 1), c.index == 0 ? 7 : 0);
  }
}

TEST(SlotVector, ReadsOutsideGiveZeroWithoutGrowing) {
  SlotVector v;
  EXPECT_EQ(v.get(0), 0);
  v.set(3, -5);
  EXPECT_EQ(v.get(-1), 0);
  EXPECT_EQ(v.get(16), 0);
  EXPECT_EQ(v.get(2147483647), 0);
  EXPECT_EQ(v.size(), 16);
}

TEST(SlotVector, HugeIndexesAreRefused) {
  SlotVector v;
  v.set(2, 1);
  for (int32_t index : {SlotVector::kMaxSlots, 2147483647, -1, -2147483647 - 1}) {
    EXPECT_FALSE(v.set(index, 9)) << index;
  }
  EXPECT_EQ(v.size(), 16);
  EXPECT_EQ(v.get(2), 1);
  // The sum is formed in 64 bits, so one slot too many reaches resize as a real count.
  EXPECT_FALSE(v.resize(int64_t{SlotVector::kMaxSlots} + 1));
  EXPECT_EQ(v.size(), 16);
}

TEST(SlotVector, ResizeKeepsAndDrops) {
  SlotVector v;
  v.set(1, 11);
  v.set(5, 55);
  v.resize(3);
  EXPECT_EQ(v.size(), 3);
  EXPECT_EQ(v.get(1), 11);
  // Growing again must not bring back the 55 that the cut to 3 slots dropped.
  v.resize(8);
  EXPECT_EQ(v.get(5), 0);
  v.resize(-4);
  EXPECT_EQ(v.size(), 0);
}

TEST(SlotVector, StreamForm) {
  TempDir dir;
  const std::string path = dir.path() + "/slots.bin";
  SlotVector empty;
  SlotVector v;
  v.set(1, -2);
  {
    BinaryWriter w;
    ASSERT_TRUE(w.open(EngineString(path.c_str())));
    empty.save(w);
    v.save(w);
    w.flush();
    w.close();
  }
  BinaryReader r;
  ASSERT_TRUE(r.open(EngineString(path.c_str())));
  // The empty vector is a bare 4-byte count; the other is a count and 16 slots of 8 bytes, 136
  // bytes together.
  EXPECT_EQ(r.buffer().length(), 4 + 4 + 16 * 8);
  uint32_t count = 99;
  r.readUInt32(count);
  EXPECT_EQ(count, 0u);
  r.readUInt32(count);
  EXPECT_EQ(count, 16u);
  int64_t value = 0;
  r.readInt64(value);
  EXPECT_EQ(value, 0);
  r.readInt64(value);
  EXPECT_EQ(value, -2);
}

}  // namespace
