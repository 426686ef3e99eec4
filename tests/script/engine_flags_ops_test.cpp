// The four engine settings switched and read by scripts (running values
// only), and the client opcodes that answer with fixed values on the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ops/families.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Puts the four settings back when the test ends.
class EngineFlagOps : public ::testing::Test {
 protected:
  // Runs after the test body even when an expectation failed, so a setting switched by one test
  // does not leak into the next. The order must match the initialiser of saved_.
  ~EngineFlagOps() override {
    bShowCasualties = saved_[0];
    bCheatMode = saved_[1];
    bRagdollHeadshots = saved_[2];
    bEditMode = saved_[3];
  }
  // Filled while the fixture is constructed, before the test body can change a setting.
  bool saved_[4] = {bShowCasualties, bCheatMode, bRagdollHeadshots, bEditMode};
};

// One script block as rows of numbers: in each statement the first element is the opcode and the
// rest are its operands, so a statement may not be empty.
struct EngineFlagCase {
  const char* name;
  std::vector<std::vector<int64_t>> statements;
  int64_t want;  // register 0 afterwards
  const char* console;
};

TEST_F(EngineFlagOps, SwitchesAndReadsAndStubs) {
  // Setters take any nonzero operand as on, and getters store 1 or 0: 5 reads back as 1. 2^32 has
  // a zero low word, so a setter that cut its operand to 32 bits would read back 0. The settings
  // are restored only after the whole table, so each row that reads one sets it first.
  const EngineFlagCase kEngineFlagRows[] = {
      {"4303 with 5 then 4302", {{op::engine_set_cheat_mode, 5}, {op::engine_get_cheat_mode, H::reg(0)}}, 1, ""},
      {"4303 with 2^32 (all 64 bits count)",
       {{op::engine_set_cheat_mode, int64_t{1} << 32}, {op::engine_get_cheat_mode, H::reg(0)}}, 1, ""},
      {"4303 with 0 then 4302", {{op::engine_set_cheat_mode, 0}, {op::engine_get_cheat_mode, H::reg(0)}}, 0, ""},
      {"4305 with 0 then 4304",
       {{op::engine_set_ragdoll_headshots, 0}, {op::engine_get_ragdoll_headshots, H::reg(0)}}, 0, ""},
      {"4305 with -1 then 4304",
       {{op::engine_set_ragdoll_headshots, -1}, {op::engine_get_ragdoll_headshots, H::reg(0)}}, 1, ""},
      {"4301 with 0 then 4300",
       {{op::engine_set_show_casualties, 0}, {op::engine_get_show_casualties, H::reg(0)}}, 0, ""},
      {"4301 with 1 then 4300",
       {{op::engine_set_show_casualties, 1}, {op::engine_get_show_casualties, H::reg(0)}}, 1, ""},
      {"4800 stores -1", {{op::client_stub_get_value, H::reg(0)}}, -1, ""},
      {"4900 stores -1", {{op::presentation_stub_get_value, H::reg(0)}}, -1, ""},
      {"4903 stores -1", {{op::presentation_stub_get_other_value, H::reg(0)}}, -1, ""},
      {"4901 with 0 reports and holds",
       {{op::presentation_check_id, 0}, {op::assign, H::reg(0), 7}}, 7,
       "SCRIPT ERROR: Invalid Presentation ID: 0"},
      {"4901 with the low word of 2^32 + 5", {{op::presentation_check_id, (int64_t{1} << 32) + 5}}, 0,
       "SCRIPT ERROR: Invalid Presentation ID: 5"},
      {"the silent stubs", {{op::client_stub_a}, {op::client_stub_b}, {op::client_stub_c}, {op::presentation_stub_a},
                            {op::presentation_stub_b}, {op::presentation_stub_c}, {op::presentation_stub_d},
                            {op::do_nothing}, {op::assign, H::reg(0), 3}}, 3, ""},
  };
  for (const EngineFlagCase& c : kEngineFlagRows) {
    H h;
    installScriptOperationFamilies();
    StatementBlock block;
    for (const std::vector<int64_t>& s : c.statements) {
      // For {opcode, 5} this passes a pointer to the 5 and a count of 1; a lone opcode gives a
      // count of 0.
      block.append(static_cast<uint32_t>(s[0]), s.data() + 1, static_cast<int32_t>(s.size() - 1));
    }
    // Rows that report an invalid ID must succeed too, since the check holds after reporting.
    EXPECT_TRUE(h.run(block)) << c.name;
    EXPECT_EQ(gRegisters[0], c.want) << c.name;
    // Compares the first console line only. With no newline find gives npos, so substr keeps the
    // whole text and a silent row still compares equal to "".
    EXPECT_EQ(h.console().substr(0, h.console().find('\n')), c.console) << c.name;
  }
}

TEST_F(EngineFlagOps, EditModeIsTheRunningValue) {
  H h;
  installScriptOperationFamilies();
  // Starts from off so that the 3 has to cause the change.
  bEditMode = false;
  EXPECT_TRUE(h.runText(H::text({{op::engine_set_edit_mode, 3}})));
  EXPECT_TRUE(bEditMode);
  EXPECT_TRUE(h.runText(H::text({{op::engine_set_edit_mode, 0}})));
  EXPECT_FALSE(bEditMode);
}

TEST_F(EngineFlagOps, SweepOfTheFamily) {
  H h;
  installScriptOperationFamilies();
  // Matches the opcodes used above, leaving out do_nothing and assign: 3 getters, 4 setters, 4
  // client stubs and 7 presentation ones.
  EXPECT_EQ(H::sweepFamily("engine flags and stubs"), 18);
}

}  // namespace
