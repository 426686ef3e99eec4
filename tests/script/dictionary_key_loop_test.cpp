// The loop over a dictionary's keys: key order, an empty or missing
// dictionary, and bodies that erase keys or free the dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/dictionary_key_loop.h"
#include "script/extension_context.h"
#include "script/script_harness.h"
#include "settings/script_dictionary.h"

namespace {

using H = ScriptHarness;

// A dictionary with the keys, registered; its handle.
int32_t dictionaryWith(std::vector<const char*> keys) {
  auto* d = new ScriptDictionary();
  for (const char* k : keys) d->setString(k, "v");
  return gExtensionContext.handles.add(gExtensionContext.dictionaryTag, d);
}

// Keys seen by a loop over string register 4 (test_probe_a records it).
std::vector<std::string> seen;
void record(OperationFrame&) { seen.push_back(gStringRegisters[4].str()); }
// test_probe_b erases key "b" of the dictionary in register 1;
// test_probe_c frees that dictionary.
void eraseB(OperationFrame&) { gExtensionContext.dictionary(static_cast<int32_t>(gRegisters[1]))->erase("b"); }
void freeIt(OperationFrame&) {
  const auto handle = static_cast<int32_t>(gRegisters[1]);
  delete gExtensionContext.dictionary(handle);
  gExtensionContext.handles.remove(gExtensionContext.dictionaryTag, handle);
}
constexpr OperationRow kRows[] = {
    {op::test_probe_a, record}, {op::test_probe_b, eraseB}, {op::test_probe_c, freeIt}};

// Walks a new dictionary with the keys; the body records the key and then
// runs the opcode extra (0: nothing; -1: no dictionary at all).
std::vector<std::string> walk(std::vector<const char*> keys, int64_t extra) {
  H h;
  installDictionaryKeyLoop();
  installOperationFamily("test operations", kRows);
  seen.clear();
  gRegisters[1] = keys.empty() && extra == -1 ? 3 : dictionaryWith(keys);
  EXPECT_TRUE(h.runText(extra == 0 ? H::text({{op::try_for_dict_keys, 4, H::reg(1)},
                                              {op::test_probe_a},
                                              {op::try_end}})
                                   : H::text({{op::try_for_dict_keys, 4, H::reg(1)},
                                              {op::test_probe_a},
                                              {extra < 0 ? int64_t{op::test_probe_a} : extra},
                                              {op::try_end}})));
  return seen;
}

TEST(DictionaryKeyLoop, VisitsKeysInOrder) {
  EXPECT_EQ(walk({"b", "a", "B"}, 0), (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(walk({}, 0), std::vector<std::string>{});
  // A handle that names no dictionary runs no iteration.
  EXPECT_EQ(walk({}, -1), std::vector<std::string>{});
}

TEST(DictionaryKeyLoop, SurvivesErasingAndFreeingInItsBody) {
  // Erasing the key the loop stands on, and the next one.
  EXPECT_EQ(walk({"a", "b", "c"}, op::test_probe_b), (std::vector<std::string>{"a", "c"}));
  // Freeing the dictionary ends the loop after the current body.
  EXPECT_EQ(walk({"a", "b", "c"}, op::test_probe_c), std::vector<std::string>{"a"});
}

}  // namespace
