// The key cursor, the copy and load modes, and the key=value writer's
// refusals of ScriptDictionary.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "settings/script_dictionary.h"
#include "settings/script_dictionary_fixture.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using Map = DictionaryMap;

ScriptDictionary make(const Map& m) {
  ScriptDictionary d;
  for (const auto& [k, v] : m) d.setString(k.c_str(), EngineString(v.c_str()));
  return d;
}

TEST(ScriptDictionaryCursor, KeyAtInAnyOrderAndAfterChanges) {
  ScriptDictionary d = make({{"a", ""}, {"B", ""}, {"b", ""}, {"c", ""}});
  // Forward, backward, jumps and out of range, each against the key order.
  const int32_t order[] = {0, 1, 2, 3, 2, 0, 3, -5, 4, 1, 1};
  const char* expected[] = {"B", "a", "b", "c", "b", "B", "c", "B", "-", "a", "a"};
  for (size_t k = 0; k < std::size(order); ++k) {
    EXPECT_STREQ(d.keyAt(order[k], "-").c_str(), expected[k]) << order[k];
  }
  d.keyAt(2, "-");
  d.erase("b");
  EXPECT_STREQ(d.keyAt(2, "-").c_str(), "c");
  d.setString("A", "");
  EXPECT_STREQ(d.keyAt(2, "-").c_str(), "a");
  d.setString("0", "");
  EXPECT_STREQ(d.keyAt(0, "-").c_str(), "0");
  ScriptDictionary copy = d;
  d.clear();
  EXPECT_STREQ(d.keyAt(0, "-").c_str(), "-");
  EXPECT_STREQ(copy.keyAt(1, "-").c_str(), "A");
  EXPECT_STREQ(copy.keyAfter("A")->c_str(), "B");
  EXPECT_STREQ(copy.keyAfter("Ab")->c_str(), "B");
  EXPECT_EQ(copy.keyAfter("c"), nullptr);
}

// Insertions and erasures between walks, a few at a time (the key order is
// kept in place) and many at a time (it is rebuilt), against a std::map
// doing the same. Keys mix letter case and bytes above 127.
TEST(ScriptDictionaryCursor, KeyOrderFollowsChangesBetweenWalks) {
  const char* const pieces[] = {"a", "B", "b", "\xC3\xA9", "z", "Z", "0", ""};
  uint32_t seed = 12345;
  const auto random = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  ScriptDictionary d;
  Map m;
  for (const int changesPerWalk : {1, 3, 63, 64, 65, 500}) {
    for (int round = 0; round < 6; ++round) {
      for (int c = 0; c < changesPerWalk; ++c) {
        const std::string key = std::string(pieces[random(8)]) + pieces[random(8)] + pieces[random(8)];
        if (random(3) == 0) {
          d.erase(key.c_str());
          m.erase(key);
        } else {
          d.setString(key.c_str(), "v");
          m[key] = "v";
        }
      }
      ASSERT_EQ(d.size(), static_cast<int32_t>(m.size()));
      int32_t at = 0;
      auto expected = m.begin();
      for (const EngineString* k = d.firstKey(); k != nullptr; k = d.keyAfter(*k), ++at, ++expected) {
        ASSERT_NE(expected, m.end());
        ASSERT_EQ(k->str(), expected->first) << changesPerWalk << " " << at;
        ASSERT_EQ(d.keyAt(at, "-").str(), expected->first);
      }
      ASSERT_EQ(expected, m.end());
    }
  }
}

// A walk that erases the key it stands on and adds keys before and after it
// at each step: every step gives the first key after the walk's copy of the
// current key, as the dictionary then is.
TEST(ScriptDictionaryCursor, WalkThatChangesTheDictionary) {
  ScriptDictionary d;
  Map m;
  for (int i = 0; i < 100; ++i) {
    const std::string key = "k" + std::to_string(i * 37 % 100);
    d.setString(key.c_str(), "v");
    m[key] = "v";
  }
  int steps = 0;
  const EngineString* k = d.firstKey();
  while (k != nullptr) {
    const std::string current = k->str();
    const EngineString copy(current.c_str());
    d.erase(copy);
    m.erase(current);
    for (const std::string& added : {current + "a", "j" + std::to_string(steps)}) {
      if (added.size() > 12) continue;
      d.setString(added.c_str(), "w");
      m[added] = "w";
    }
    k = d.keyAfter(copy);
    const auto expected = m.upper_bound(current);
    if (expected == m.end()) {
      ASSERT_EQ(k, nullptr);
    } else {
      ASSERT_NE(k, nullptr);
      ASSERT_EQ(k->str(), expected->first) << steps;
    }
    ++steps;
  }
  EXPECT_GT(steps, 100);
  EXPECT_EQ(contents(d), m);
}

TEST(ScriptDictionaryCursor, CopyAndLoadModes) {
  const Map mine = {{"k", "old"}, {"mine", "1"}};
  const Map theirs = {{"k", "new"}, {"theirs", "2"}};
  struct Case {
    int32_t mode;
    Map copied;  // copyFrom
    Map loaded;  // loadWithMode
  };
  const Case cases[] = {
      {0, mine, theirs},
      {1, {{"k", "new"}, {"mine", "1"}, {"theirs", "2"}}, {{"k", "new"}, {"mine", "1"}, {"theirs", "2"}}},
      {2, {{"k", "old"}, {"mine", "1"}, {"theirs", "2"}}, {{"k", "old"}, {"mine", "1"}, {"theirs", "2"}}},
      {5, mine, {{"k", "old"}, {"mine", "1"}, {"theirs", "2"}}},
  };
  const ScriptDictionary source = make(theirs);
  for (const Case& c : cases) {
    ScriptDictionary d = make(mine);
    d.copyFrom(source, c.mode);
    EXPECT_EQ(contents(d), c.copied) << c.mode;
    ScriptDictionary e = make(mine);
    EXPECT_TRUE(e.loadWithMode(c.mode, [&](ScriptDictionary& t) {
      t.copyFrom(source, 1);
      return true;
    }));
    EXPECT_EQ(contents(e), c.loaded) << c.mode;
  }
  ScriptDictionary self = make(mine);
  self.copyFrom(self, 1);
  EXPECT_EQ(contents(self), mine);
  // A failed load in mode 0 leaves the dictionary empty.
  ScriptDictionary f = make(mine);
  EXPECT_FALSE(f.loadWithMode(0, [](ScriptDictionary&) { return false; }));
  EXPECT_TRUE(f.empty());
}

TEST(ScriptDictionaryCursor, KeyValueWriterLeavesOutWhatItCannotHold) {
  ScriptDictionary d = make({{"ok", "v"}, {"a=b", "v"}, {"line", "x\ny"}, {"key\nx", "v"},
                             {"cr", "x\ry"}, {"v", "a=b"}});
  std::vector<EngineString> skipped;
  const std::string bytes = d.textFileBytes(&skipped);
  EXPECT_EQ(bytes, "cr=x\ry\r\nok=v\r\nv=a=b\r\n");
  std::vector<std::string> names;
  for (const EngineString& k : skipped) names.push_back(k.str());
  EXPECT_EQ(names, (std::vector<std::string>{"a=b", "key\nx", "line"}));
  ScriptDictionary back;
  ASSERT_TRUE(back.readText(bytes));
  EXPECT_EQ(contents(back), (Map{{"cr", "x\ry"}, {"ok", "v"}, {"v", "a=b"}}));
}

}  // namespace
