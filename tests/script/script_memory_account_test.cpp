// The arrays and dictionaries on the script memory account: what each
// change a script makes adds is charged while the container holds it, the
// account's growth agrees with the heap's own figure, freeing the container
// (anywhere) gives it all back, and a change the account cannot hold is
// refused with the container unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/script_memory.h"
#include "support/allocator_figure.h"
#include "script/script_array.h"
#include "script/text_limits.h"
#include "script/text_registers.h"
#include "settings/script_dictionary.h"

namespace {

std::string u32le(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

EngineString textOf(size_t length, char c) { return toEngineString(std::string(length, c)); }

// The containers a row made.
struct Held {
  std::vector<std::unique_ptr<ScriptArray>> arrays;
  std::vector<std::unique_ptr<ScriptDictionary>> dictionaries;
};

// The heap's and the account's growth may differ by what the allocator
// keeps of freed blocks for reuse (its per-thread caches) and a word a block.
constexpr size_t kAccountSlack = size_t{256} << 10;

ScriptStringArray& textArray(ScriptArray& a) { return static_cast<ScriptStringArray&>(a); }
ScriptIntArray& intArray(ScriptArray& a) { return static_cast<ScriptIntArray&>(a); }

class ScriptMemoryAccountTest : public ::testing::Test {
 protected:
  void TearDown() override { setScriptMemoryBudget(kScriptMemoryBudget); }
};

// Each row builds, as a script would (in its scope), containers whose
// payload (elements, keys, texts) is at least payload bytes: the account
// grows by that at least and as the heap does, and is back where it was
// once they go (freed outside the scope, as the host frees them).
TEST_F(ScriptMemoryAccountTest, ContainersChargeWhatTheyHoldAndGiveItBack) {
  const struct Row {
    const char* name;
    size_t payload;
    std::function<void(Held&)> build;
  } rows[] = {
      {"int array", 40000, [](Held& h) { h.arrays.push_back(ScriptArray::create(kIntArray, {10000})); }},
      {"position array", 400 * sizeof(Position),
       [](Held& h) { h.arrays.push_back(ScriptArray::create(kPositionArray, {20, 20})); }},
      {"texts set", 300 * 500,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kTextArray, {300}));
         for (int32_t i = 0; i < 300; ++i) ASSERT_TRUE(textArray(*h.arrays[0]).set({i}, textOf(500, 'a')));
       }},
      {"texts pushed", 2000 * 200,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kTextArray, {0}));
         for (int32_t i = 0; i < 2000; ++i) ASSERT_TRUE(textArray(*h.arrays[0]).push(textOf(200, 'p')));
       }},
      {"ints pushed", 50000 * 4,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kIntArray, {0}));
         for (int32_t i = 0; i < 50000; ++i) ASSERT_TRUE(intArray(*h.arrays[0]).push(i));
       }},
      {"texts filled", 200 * 300,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kTextArray, {50, 4}));
         ASSERT_TRUE(textArray(*h.arrays[0]).fill(textOf(300, 'f')));
       }},
      {"resized", 4 * 5000 * 4,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kIntArray, {8, 10}));
         ASSERT_TRUE(h.arrays[0]->resizeDimension(1, 5000));
         ASSERT_TRUE(h.arrays[0]->resizeDimension(0, 4));
       }},
      {"copied", 2 * 100 * 1000,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kTextArray, {100}));
         ASSERT_TRUE(textArray(*h.arrays[0]).fill(textOf(1000, 'c')));
         h.arrays.push_back(h.arrays[0]->copy());
         ASSERT_NE(h.arrays[1], nullptr);
       }},
      {"rows pushed and popped", 2 * 40 * 1000 * 4,
       [](Held& h) {
         h.arrays.push_back(ScriptArray::create(kIntArray, {0, 1000}));
         std::unique_ptr<ScriptArray> row = ScriptArray::create(kIntArray, {1000});
         for (int i = 0; i < 40; ++i) ASSERT_TRUE(h.arrays[0]->pushSubArray(*row));
         for (int i = 0; i < 40; ++i) h.arrays.push_back(h.arrays[0]->popSubArray());
         for (int i = 0; i < 40; ++i) ASSERT_TRUE(h.arrays[0]->pushSubArray(*row));
       }},
      {"loaded from a file", 64 * 700,
       [](Held& h) {
         std::string file = "ATOY" + u32le(1) + u32le(kTextArray) + u32le(1) + u32le(64);
         for (int i = 0; i < 64; ++i) file += u32le(700) + std::string(700, 'l');
         h.arrays.push_back(ScriptArray::fromFileBytes(file, kTextArray));
         ASSERT_NE(h.arrays[0], nullptr);
       }},
      {"dictionary set", 1000 * (100 + 60),
       [](Held& h) {
         h.dictionaries.push_back(std::make_unique<ScriptDictionary>());
         for (int i = 0; i < 1000; ++i) {
           const EngineString key = EngineString::concat(textOf(60, 'k'), EngineString::fromInt(i));
           ASSERT_TRUE(h.dictionaries[0]->setString(key, textOf(100, 'v')));
         }
       }},
      {"dictionary read and copied", 2 * 300 * 400,
       [](Held& h) {
         std::string text;
         for (int i = 0; i < 300; ++i) text += "key" + std::to_string(i) + "=" + std::string(400, 't') + "\n";
         h.dictionaries.push_back(std::make_unique<ScriptDictionary>());
         ASSERT_TRUE(h.dictionaries[0]->readText(text));
         h.dictionaries.push_back(std::make_unique<ScriptDictionary>(*h.dictionaries[0]));
       }},
      {"dictionary binary and json", 2 * 100 * 300,
       [](Held& h) {
         std::string binary = "DTOY" + u32le(2) + u32le(100);
         std::string json = "{";
         for (int i = 0; i < 100; ++i) {
           const std::string key = "k" + std::to_string(i);
           binary += u32le(static_cast<uint32_t>(key.size())) + u32le(300) + key + std::string(300, 'b');
           json += (i ? ",\"" : "\"") + key + "\":\"" + std::string(300, 'j') + "\"";
         }
         json += "}";
         h.dictionaries.push_back(std::make_unique<ScriptDictionary>());
         ASSERT_TRUE(h.dictionaries[0]->readBinary(binary));
         h.dictionaries.push_back(std::make_unique<ScriptDictionary>());
         ASSERT_TRUE(h.dictionaries[1]->readJsonFile(json));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const AccountAndHeap before = accountAndHeapNow();
    {
      Held held;
      {
        const ScriptMemoryScope script;
        row.build(held);
      }
      for (const auto& a : held.arrays) ASSERT_NE(a, nullptr);
      const AccountAndHeap built = accountAndHeapNow();
      EXPECT_GE(built.account - before.account, row.payload);
      std::string why;
      EXPECT_TRUE(accountAgreesWithHeap(before, built, kAccountSlack, why)) << why;
    }
    const AccountAndHeap freed = accountAndHeapNow();
    EXPECT_EQ(freed.account, before.account) << "freeing did not give back what was charged";
    std::string why;
    EXPECT_TRUE(accountAgreesWithHeap(before, freed, kAccountSlack, why)) << why;
  }
}

// With little left, each change that would pass the budget is refused and
// leaves the container as it was; what was charged before stays matched.
TEST_F(ScriptMemoryAccountTest, ChangesPastTheBudgetAreRefused) {
  constexpr size_t kRoom = 64 * 1024;
  // The values first: the test's own blocks are not the script's.
  const EngineString set = textOf(kRoom, 's');
  const EngineString filled = textOf(kRoom / 3, 'f');
  const EngineString pushed = textOf(kRoom, 'p');
  const EngineString stored = textOf(kRoom, 'd');
  std::unique_ptr<ScriptArray> texts = ScriptArray::create(kTextArray, {4});
  std::unique_ptr<ScriptArray> ints = ScriptArray::create(kIntArray, {0});
  std::unique_ptr<ScriptArray> wide = ScriptArray::create(kIntArray, {static_cast<int32_t>(kRoom)});
  ASSERT_NE(texts, nullptr);
  ASSERT_NE(wide, nullptr);
  ScriptDictionary d;
  settleScriptMemoryCredit();
  const size_t before = scriptMemoryInUse();
  setScriptMemoryBudget(before + kHostMemoryReserve + kRoom);
  std::optional<ScriptMemoryScope> script(std::in_place);
  EXPECT_EQ(ScriptArray::create(kIntArray, {kRoom}), nullptr);
  EXPECT_FALSE(textArray(*texts).set({1}, set));
  EXPECT_EQ(textArray(*texts).elementAt({1})->length(), 0);
  EXPECT_FALSE(textArray(*texts).fill(filled));
  EXPECT_EQ(textArray(*texts).elementAt({0})->length(), 0);
  EXPECT_FALSE(textArray(*texts).push(pushed));
  EXPECT_EQ(texts->dimensionSize(0), 4);
  EXPECT_FALSE(texts->resizeDimension(0, static_cast<int32_t>(kRoom)));
  EXPECT_EQ(texts->dimensionSize(0), 4);
  int32_t count = 0;
  while (intArray(*ints).push(count)) ++count;
  EXPECT_LT(static_cast<size_t>(count) * 4, kRoom);
  EXPECT_EQ(ints->dimensionSize(0), count);
  EXPECT_EQ(wide->copy(), nullptr);
  EXPECT_FALSE(d.setString("k", stored));
  EXPECT_TRUE(d.memoryRefused());
  EXPECT_FALSE(d.contains("k"));
  script.reset();
  texts.reset();
  ints.reset();
  wide.reset();
  d.clear();
  settleScriptMemoryCredit();
  EXPECT_EQ(scriptMemoryInUse(), before);
}

// A string register takes a text of 16 MiB and refuses one byte more; its
// block stays charged while it holds it, past the budget a store is refused
// with the register unchanged, and a short text gives the block back.
TEST_F(ScriptMemoryAccountTest, StringRegisterStoresStopAtTheTextCapAndTheBudget) {
  constexpr int32_t kReg = 7;
  const std::string capped(16u << 20, 'c');
  const std::string tooLong = capped + "x";
  ASSERT_EQ(capped.size(), static_cast<size_t>(kMaxScriptTextBytes));
  const AccountAndHeap before = accountAndHeapNow();
  {
    const ScriptMemoryScope script;
    EXPECT_EQ(storeStringRegister(kReg, capped), StringRegisterStore::kStored);
  }
  EXPECT_EQ(gStringRegisters[kReg].length(), kMaxScriptTextBytes);
  const AccountAndHeap stored = accountAndHeapNow();
  EXPECT_GT(stored.account - before.account, capped.size());
  std::string why;
  EXPECT_TRUE(accountAgreesWithHeap(before, stored, kAccountSlack, why)) << why;
  {
    const ScriptMemoryScope script;
    EXPECT_EQ(storeStringRegister(kReg, tooLong), StringRegisterStore::kTooLong);
    EXPECT_EQ(gStringRegisters[kReg].length(), kMaxScriptTextBytes);
    EXPECT_EQ(storeStringRegister(kReg, "short"), StringRegisterStore::kStored);
  }
  EXPECT_EQ(gStringRegisters[kReg], "short");
  EXPECT_EQ(accountAndHeapNow().account, before.account);

  constexpr size_t kRoom = 64 * 1024;
  const std::string big(kRoom, 'b');
  const std::string quarter(kRoom / 4, 'f');
  setScriptMemoryBudget(before.account + kHostMemoryReserve + kRoom);
  {
    const ScriptMemoryScope script;
    EXPECT_EQ(storeStringRegister(kReg, big), StringRegisterStore::kNoMemory);
    EXPECT_EQ(gStringRegisters[kReg], "short");
    EXPECT_EQ(storeStringRegister(kReg, quarter), StringRegisterStore::kStored);
    EXPECT_EQ(gStringRegisters[kReg].length(), static_cast<int32_t>(kRoom / 4));
    EXPECT_EQ(storeStringRegister(kReg, ""), StringRegisterStore::kStored);
  }
  EXPECT_EQ(accountAndHeapNow().account, before.account);
}

}  // namespace
