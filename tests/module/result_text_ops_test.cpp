// The result text: a module string, quick string or string register,
// expanded as game texts are, becomes gTriggerResultString; a refused id
// leaves it as it was.
#include <gtest/gtest.h>

#include "base/language_strings.h"
#include "module/ops/families.h"
#include "module/records.h"
#include "module/strings.h"
#include "script/script_harness.h"

namespace {

using SH = ScriptHarness;

TEST(ResultTextOps, ExpandedTextOfEachKind) {
  struct Case {
    int64_t operand;
    const char* result;
    const char* error;
  };
  const Case cases[] = {
      {SH::str(1), "Gold: 42\nleft", ""},  // "^" is a line feed
      {SH::quickStr(0), "quick 42", ""},
      {3, "register 42 and ", ""},  // tag 0: string register 3
      {SH::str(2), "kept", "Invalid String ID: 2"},
      {SH::quickStr(5), "kept", "Invalid Quick String ID: 5"},
      {128, "kept", "Invalid String Register ID: 128"},
  };
  for (const Case& c : cases) {
    ScriptHarness h;
    installModuleOperationFamilies();
    gLanguageStrings.clear();
    gStrings.clear();
    gStrings.add("str_a", "first");
    gStrings.add("str_gold", "Gold: {reg5}^left");
    gQuickStrings.clear();
    gQuickStrings.add("qstr_a", "quick {reg5}");
    gRegisters[5] = 42;
    gStringRegisters[3].assign("register {reg5} and {!}");
    gTriggerResultString.assign("kept");
    EXPECT_TRUE(h.runText(SH::text({{op::set_result_string, c.operand}}))) << c.result;
    EXPECT_STREQ(gTriggerResultString.c_str(), c.result);
    const std::string error =
        *c.error == '\0' ? std::string() : std::string("SCRIPT ERROR: ") + c.error + "\n";
    EXPECT_EQ(h.console().substr(0, h.console().find('\n') + 1), error) << c.result;
    resetModuleData();
  }
}

TEST(ResultTextOps, SweepOfTheFamily) {
  ScriptHarness h;
  installModuleOperationFamilies();
  EXPECT_EQ(SH::sweepFamily("result text"), 1);
  resetModuleData();
}

}  // namespace
