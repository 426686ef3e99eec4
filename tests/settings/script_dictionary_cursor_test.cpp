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
  d.valueRef("0");
  EXPECT_STREQ(d.keyAt(0, "-").c_str(), "0");
  ScriptDictionary copy = d;
  d.clear();
  EXPECT_STREQ(d.keyAt(0, "-").c_str(), "-");
  EXPECT_STREQ(copy.keyAt(1, "-").c_str(), "A");
  EXPECT_STREQ(copy.keyAfter("A")->c_str(), "B");
  EXPECT_STREQ(copy.keyAfter("Ab")->c_str(), "B");
  EXPECT_EQ(copy.keyAfter("c"), nullptr);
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
  TempDir dir;
  const std::string path = dir.path() + "/d.ini";
  ScriptDictionary d = make({{"ok", "v"}, {"a=b", "v"}, {"line", "x\ny"}, {"key\nx", "v"},
                             {"cr", "x\ry"}, {"v", "a=b"}});
  std::vector<EngineString> skipped;
  d.saveText(path.c_str(), &skipped);
  EXPECT_EQ(readFile(path), "cr=x\ry\r\nok=v\r\nv=a=b\r\n");
  std::vector<std::string> names;
  for (const EngineString& k : skipped) names.push_back(k.str());
  EXPECT_EQ(names, (std::vector<std::string>{"a=b", "key\nx", "line"}));
  ScriptDictionary back(path.c_str());
  EXPECT_EQ(contents(back), (Map{{"cr", "x\ry"}, {"ok", "v"}, {"v", "a=b"}}));
}

}  // namespace
