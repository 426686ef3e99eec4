// HandleTable: the order handles are given in, reuse of freed handles, type
// tags, and that handle 0 is never given out.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "script/extension_context.h"
#include "script/handle_table.h"

namespace {

TEST(HandleTable, GivesHandlesFromTheBackAndReusesTheLastFreed) {
  HandleTable t;
  const int32_t dict = t.registerType("dictionary");
  const int32_t array = t.registerType("array");
  int objects[40] = {};
  EXPECT_EQ(t.add(dict, &objects[0]), 15);
  EXPECT_EQ(t.add(dict, &objects[1]), 14);
  EXPECT_EQ(t.add(array, &objects[2]), 13);
  EXPECT_TRUE(t.remove(dict, 14));
  EXPECT_EQ(t.add(array, &objects[3]), 14);
  // The 15 handles of the first block are 15..1; the 16th add opens the next.
  std::vector<int32_t> more;
  // Thirteen adds: i = 4 to 15 take the free handles 12 down to 1, and i = 16 finds none left and
  // gets 31, so a new block too is given out from its top.
  for (int i = 4; i < 17; ++i) more.push_back(t.add(dict, &objects[i]));
  EXPECT_EQ(more.front(), 12);
  EXPECT_EQ(more[11], 1);
  EXPECT_EQ(more.back(), 31);
  // Two blocks of 16 slots. Slot 0 is counted here although it is never given out.
  EXPECT_EQ(t.slotCount(), 32);
}

TEST(HandleTable, GetAndRemoveCheckRangeAndTag) {
  HandleTable t;
  const int32_t dict = t.registerType("dictionary");
  const int32_t array = t.registerType("array");
  int d = 0;
  int a = 0;
  const int32_t hd = t.add(dict, &d);
  const int32_t ha = t.add(array, &a);
  struct Case {
    int32_t tag;
    int32_t handle;
    void* expected;
  };
  // Two adds open one block, so 16 is the first handle past the table. Handle 3 lies inside it but
  // is free, and asking for it with kNoTag must still give null.
  const Case cases[] = {
      {dict, hd, &d},   {array, ha, &a},    {dict, ha, nullptr}, {array, hd, nullptr},
      {dict, 0, nullptr}, {dict, -1, nullptr}, {dict, 16, nullptr}, {dict, 1 << 30, nullptr},
      {HandleTable::kNoTag, 3, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(t.get(c.tag, c.handle), c.expected) << c.tag << "/" << c.handle;
  // A remove with the wrong tag or out of range changes nothing.
  EXPECT_FALSE(t.remove(array, hd));
  EXPECT_FALSE(t.remove(dict, 99));
  EXPECT_FALSE(t.remove(dict, -3));
  EXPECT_EQ(t.get(dict, hd), &d);
  EXPECT_TRUE(t.remove(dict, hd));
  EXPECT_EQ(t.get(dict, hd), nullptr);
  // Removing twice has to fail, since a handle freed twice could later be given to two objects at
  // once.
  EXPECT_FALSE(t.remove(dict, hd));
}

TEST(HandleTable, NeverGivesZeroAndNeverTheSameLiveHandleTwice) {
  HandleTable t;
  const int32_t tag = t.registerType("dictionary");
  std::set<int32_t> live;
  int object = 0;
  // All adds share one object, so only the handles can differ. Each third pass frees the lowest
  // live handle, which mixes reused handles with new blocks.
  for (int i = 0; i < 1000; ++i) {
    const int32_t h = t.add(tag, &object);
    EXPECT_NE(h, 0);
    EXPECT_TRUE(live.insert(h).second) << h;
    if (i % 3 == 0) {
      const int32_t gone = *live.begin();
      EXPECT_TRUE(t.remove(tag, gone));
      live.erase(gone);
    }
  }
}

TEST(HandleTable, ContextRegistersDictionaryThenArray) {
  EXPECT_EQ(gExtensionContext.handles.typeName(gExtensionContext.dictionaryTag), "dictionary");
  EXPECT_EQ(gExtensionContext.handles.typeName(gExtensionContext.arrayTag), "array");
  // Only the order of the tags is checked, which leaves their actual numbers open.
  EXPECT_LT(gExtensionContext.dictionaryTag, gExtensionContext.arrayTag);
}

}  // namespace
