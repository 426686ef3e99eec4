// Every layer's operation families together: installing them all claims no
// opcode twice, and every named opcode is accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "core/operation_families.h"
#include "script/control_opcodes.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_harness.h"

namespace {

// Named opcodes whose operations are not built yet. This list must only ever
// shrink: the change that builds an operation removes its entry here, and a
// new opcode name comes with its handler, not onto this list.
constexpr std::array<int32_t, 0> kNotBuiltYet = {};

bool notBuiltYet(int32_t opcode) {
  return std::find(kNotBuiltYet.begin(), kNotBuiltYet.end(), opcode) != kNotBuiltYet.end();
}

TEST(AllOperationFamilies, EveryNamedOpcodeIsAccountedFor) {
  // The test opcodes' owners before start-up's families: another test of
  // this program may have installed a family of its own on them already.
  std::vector<std::string> testOwners;
  for (const OpcodeInfo& info : allOpcodes()) {
    if (info.forTests) testOwners.emplace_back(operationFamilyOf(info.number));
  }
  // A clash between two families would end the process here. Start-up
  // installs once; installing again changes nothing.
  installOperationFamilies();
  installOperationFamilies();

  size_t testIndex = 0;

  for (const OpcodeInfo& info : allOpcodes()) {
    const bool hasHandler = !operationFamilyOf(info.number).empty();
    const bool control = info.number < kFirstOperationOpcode;
    // always_fail is answered by the extension dispatcher itself.
    const bool answeredByDispatcher = info.number == op::always_fail;
    if (info.forTests) {
      // Start-up's families never take them.
      EXPECT_EQ(operationFamilyOf(info.number), testOwners[testIndex++]) << info.name << " is left to tests";
    } else if (answeredByDispatcher) {
      EXPECT_FALSE(hasHandler) << info.name << " must not have a standard handler";
    } else if (control) {
      EXPECT_FALSE(hasHandler) << info.name << " is a statement of the runner";
    } else if (notBuiltYet(info.number)) {
      EXPECT_FALSE(hasHandler) << info.name << " has a handler: take it off the not-built list";
    } else {
      EXPECT_TRUE(hasHandler) << info.name << " has no handler and is not on the not-built list";
    }
  }
  for (int32_t opcode : kNotBuiltYet) EXPECT_FALSE(opcodeName(opcode).empty()) << opcode;
}

TEST(AllOperationFamilies, ControlStatementsAreTheRunnersOwn) {
  // The runner handles exactly the named opcodes below the operations; the
  // loop openers among them are the ones the block analysis matches.
  for (const OpcodeInfo& info : allOpcodes()) {
    if (info.number >= kFirstOperationOpcode) continue;
    EXPECT_FALSE(info.forTests) << info.name;
    const bool opener = info.name.starts_with("try_for_") || info.number == op::try_begin;
    EXPECT_EQ(isLoopOpener(info.number), opener) << info.name;
  }
}

// The gaps inside the extension bands of the scene, engine flag, reload,
// stub and skin families have no handler: each reports "Unrecognized opcode
// N" and succeeds.
TEST(AllOperationFamilies, GapsOfTheLateExtensionBandsStayUnrecognized) {
  installOperationFamilies();
  struct BandGap {
    int32_t first;
    int32_t last;
  };
  const BandGap kLateBandGaps[] = {{4306, 4399}, {4517, 4605}, {4704, 4799},
                                   {4804, 4899}, {4907, 4999}, {5203, 5299}};
  for (const BandGap& gap : kLateBandGaps) {
    for (int32_t opcode = gap.first; opcode <= gap.last; ++opcode) {
      EXPECT_TRUE(operationFamilyOf(opcode).empty()) << opcode;
    }
    for (int32_t opcode : {gap.first, gap.last}) {
      ScriptHarness h;
      EXPECT_TRUE(h.runText(ScriptHarness::text({{opcode, 1, 2}}))) << opcode;
      EXPECT_EQ(h.console().substr(0, h.console().find('\n')),
                "SCRIPT ERROR: Unrecognized opcode " + std::to_string(opcode));
    }
  }
}

}  // namespace
