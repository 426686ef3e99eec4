// The arrays and dictionaries on the script memory account: what each
// change adds is charged while the container holds it, the charge the
// container owns matches what the account grew by, freeing the container
// gives it all back, and a change the account cannot hold is refused with
// the container unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/script_memory.h"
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

// The containers a row made, and the bytes they charged together.
struct Held {
  std::vector<std::unique_ptr<ScriptArray>> arrays;
  std::vector<std::unique_ptr<ScriptDictionary>> dictionaries;

  size_t charged() const {
    size_t bytes = 0;
    for (const auto& a : arrays) bytes += a->chargedBytes();
    for (const auto& d : dictionaries) bytes += d->chargedBytes();
    return bytes;
  }
};

ScriptStringArray& textArray(ScriptArray& a) { return static_cast<ScriptStringArray&>(a); }
ScriptIntArray& intArray(ScriptArray& a) { return static_cast<ScriptIntArray&>(a); }

class ScriptMemoryAccountTest : public ::testing::Test {
 protected:
  void TearDown() override { setScriptMemoryBudget(kScriptMemoryBudget); }
};

// Each row builds containers whose payload (elements, keys, texts) is at
// least payload bytes: the account grows by that at least, exactly by what
// the containers hold charged, and is back where it was once they go.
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
    const size_t before = scriptMemoryInUse();
    {
      Held held;
      row.build(held);
      for (const auto& a : held.arrays) ASSERT_NE(a, nullptr);
      const size_t grown = scriptMemoryInUse() - before;
      EXPECT_GE(grown, row.payload);
      EXPECT_EQ(grown, held.charged()) << "the account and the containers' charges differ";
    }
    EXPECT_EQ(scriptMemoryInUse(), before) << "freeing did not give back what was charged";
  }
}

// With little left, each change that would pass the budget is refused and
// leaves the container as it was; what was charged before stays matched.
TEST_F(ScriptMemoryAccountTest, ChangesPastTheBudgetAreRefused) {
  constexpr size_t kRoom = 64 * 1024;
  const size_t before = scriptMemoryInUse();
  setScriptMemoryBudget(before + kHostMemoryReserve + kRoom);
  EXPECT_EQ(ScriptArray::create(kIntArray, {kRoom}), nullptr);
  std::unique_ptr<ScriptArray> texts = ScriptArray::create(kTextArray, {4});
  ASSERT_NE(texts, nullptr);
  EXPECT_FALSE(textArray(*texts).set({1}, textOf(kRoom, 's')));
  EXPECT_EQ(textArray(*texts).elementAt({1})->length(), 0);
  EXPECT_FALSE(textArray(*texts).fill(textOf(kRoom / 3, 'f')));
  EXPECT_EQ(textArray(*texts).elementAt({0})->length(), 0);
  EXPECT_FALSE(textArray(*texts).push(textOf(kRoom, 'p')));
  EXPECT_EQ(texts->dimensionSize(0), 4);
  EXPECT_FALSE(texts->resizeDimension(0, static_cast<int32_t>(kRoom)));
  EXPECT_EQ(texts->dimensionSize(0), 4);
  std::unique_ptr<ScriptArray> ints = ScriptArray::create(kIntArray, {0});
  int32_t pushed = 0;
  while (intArray(*ints).push(pushed)) ++pushed;
  EXPECT_LT(static_cast<size_t>(pushed) * 4, kRoom);
  EXPECT_EQ(ints->dimensionSize(0), pushed);
  EXPECT_EQ(texts->copy() == nullptr || ints->copy() == nullptr, true);
  ScriptDictionary d;
  EXPECT_FALSE(d.setString("k", textOf(kRoom, 'd')));
  EXPECT_TRUE(d.memoryRefused());
  EXPECT_FALSE(d.contains("k"));
  EXPECT_EQ(scriptMemoryInUse() - before, texts->chargedBytes() + ints->chargedBytes() + d.chargedBytes());
  texts.reset();
  ints.reset();
  d.clear();
  EXPECT_EQ(scriptMemoryInUse(), before);
}

// A string register takes a text of 16 MiB and refuses one byte more; its
// block stays charged while it holds it, past the budget a store is refused
// with the register unchanged, and a short text gives the block back.
TEST_F(ScriptMemoryAccountTest, StringRegisterStoresStopAtTheTextCapAndTheBudget) {
  constexpr int32_t kReg = 7;
  const size_t before = scriptMemoryInUse();
  const std::string capped(16u << 20, 'c');
  ASSERT_EQ(capped.size(), static_cast<size_t>(kMaxScriptTextBytes));
  EXPECT_EQ(storeStringRegister(kReg, capped), StringRegisterStore::kStored);
  EXPECT_EQ(gStringRegisters[kReg].length(), kMaxScriptTextBytes);
  EXPECT_GT(stringRegisterChargedBytes(kReg), capped.size());
  EXPECT_EQ(scriptMemoryInUse() - before, stringRegisterChargedBytes(kReg));
  EXPECT_EQ(storeStringRegister(kReg, capped + "x"), StringRegisterStore::kTooLong);
  EXPECT_EQ(gStringRegisters[kReg].length(), kMaxScriptTextBytes);
  EXPECT_EQ(storeStringRegister(kReg, "short"), StringRegisterStore::kStored);
  EXPECT_EQ(gStringRegisters[kReg], "short");
  EXPECT_EQ(scriptMemoryInUse(), before);

  constexpr size_t kRoom = 64 * 1024;
  setScriptMemoryBudget(before + kHostMemoryReserve + kRoom);
  EXPECT_EQ(storeStringRegister(kReg, std::string(kRoom, 'b')), StringRegisterStore::kNoMemory);
  EXPECT_EQ(gStringRegisters[kReg], "short");
  EXPECT_EQ(storeStringRegister(kReg, std::string(kRoom / 4, 'f')), StringRegisterStore::kStored);
  EXPECT_EQ(gStringRegisters[kReg].length(), static_cast<int32_t>(kRoom / 4));
  EXPECT_EQ(scriptMemoryInUse() - before, stringRegisterChargedBytes(kReg));
  EXPECT_EQ(storeStringRegister(kReg, ""), StringRegisterStore::kStored);
  EXPECT_EQ(scriptMemoryInUse(), before);
}

}  // namespace
