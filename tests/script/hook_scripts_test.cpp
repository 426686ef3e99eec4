/*
 * Checks how hooks are bound to scripts by name and how the runners then start them. A test adds
 * its scripts to a harness and calls mapHookScripts, which fills gHookScripts with a script number
 * per hook, or -1 where no name matches. Scripts have to be added before that call, because the
 * binding is made from the scripts present at that moment. runHookScript and runHookScript6 go
 * through gHookScripts, while runScript3 takes a script number directly. The scripts copy their
 * parameters into registers or leave a marker in the trace, which is where the tests read the
 * outcome.
 */
#include "script/hook_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "script/control_opcodes.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

int countOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A script that stores its parameters 1..count in registers 0..count-1 and
// traces its own marker.
std::string storeParams(int32_t count, int64_t marker) {
  // The text opens with the statement count, the stores plus one trace; each statement is then
  // opcode, operand count, operands. For count 2 that is 3 statements, the stores taking parameter
  // 1 to r0 and 2 to r1.
  std::string text = std::to_string(count + 1);
  for (int32_t k = 0; k < count; ++k) {
    text += " " + std::to_string(op::store_script_param) + " 2 " + std::to_string(H::reg(k)) +
            " " + std::to_string(k + 1);
  }
  return text + " " + std::to_string(H::kTraceOpcode) + " 1 " + std::to_string(marker);
}

TEST(HookScripts, NamesFollowTheHookNumbers) {
  EXPECT_STREQ(gHookScriptNames[0], "game_start");
  EXPECT_STREQ(gHookScriptNames[3], "game_get_console_command");
  EXPECT_STREQ(gHookScriptNames[6], "game_event_simulate_battle");
  EXPECT_STREQ(gHookScriptNames[40], "game_get_multiplayer_server_option_for_mission_template");
  EXPECT_STREQ(gHookScriptNames[54], "game_character_screen_requested");
  EXPECT_STREQ(gHookScriptNames[55], "yot_chat_message_received");
  EXPECT_STREQ(gHookScriptNames[56], "yot_console_command_received");
  EXPECT_STREQ(gHookScriptNames[63], "yot_initial_window_start");
}

TEST(HookScripts, NoScriptsLeaveEveryHookUnboundWithOneLinePerHook) {
  H h;
  // Starts from a value that is not -1, so an unbound slot proves that mapHookScripts wrote it.
  for (int32_t& slot : gHookScripts) slot = 5;
  mapHookScripts();
  for (int32_t hook = 0; hook < kNumHookScripts; ++hook) EXPECT_EQ(gHookScripts[hook], -1) << hook;
  const std::string log = h.log();
  EXPECT_EQ(countOf(log, "Unable to map script "), 64);
  EXPECT_NE(log.find("Unable to map script game_start\n"), std::string::npos);
  EXPECT_NE(log.find("Unable to map script yot_initial_window_start\n"), std::string::npos);
  EXPECT_FALSE(runHookScript(kHookGameStart, 0, 0));
}

TEST(HookScripts, BindsTheLowestNumberedExactName) {
  H h;
  h.addScript("Game_start", "0");            // case differs: no match
  h.addScript("game_start_x", "0");          // longer: no match
  h.addScript("game_start", storeParams(0, 1));
  h.addScript("game_start", storeParams(0, 2));
  h.addScript("yot_console_command_received", "0");
  mapHookScripts();
  // Scripts are numbered from 0 in the order added: the first exact match is number 2, and its
  // duplicate, number 3, is passed over.
  EXPECT_EQ(gHookScripts[kHookGameStart], 2);
  EXPECT_EQ(gHookScripts[kHookConsoleCommandReceived], 4);
  EXPECT_EQ(gHookScripts[kHookConsoleCommand], -1);
  const std::string log = h.log();
  EXPECT_EQ(countOf(log, "Unable to map script "), 62);
  EXPECT_EQ(log.find("Unable to map script game_start\n"), std::string::npos);

  H::trace().clear();
  EXPECT_TRUE(runHookScript(kHookGameStart, 0, 0));
  // A 2 in the trace would mean the duplicate had run.
  EXPECT_EQ(H::trace(), std::vector<int64_t>{1});
}

TEST(HookScripts, RunnersPassSignExtendedArgumentsAndKeepPresetResults) {
  H h;
  h.addScript("game_get_troop_wage", storeParams(2, 11));
  h.addScript("game_missile_launch", storeParams(6, 12));
  h.addScript("game_event_party_encounter", storeParams(3, 13));
  h.addScript("game_check_party_sees_party", "1 " + std::to_string(H::kTraceOpcode) + " 0");
  mapHookScripts();

  // The arguments are widened to 64-bit registers with their sign; without that, -1 would read
  // back as 4294967295.
  EXPECT_TRUE(runHookScript(11, -1, 2147483647));
  EXPECT_EQ(gRegisters[0], -1);
  EXPECT_EQ(gRegisters[1], 2147483647);

  EXPECT_TRUE(runHookScript6(51, 1, -2, 3, -4, 5, -6));
  EXPECT_EQ(H::state(), "r0=1 r1=-2 r2=3 r3=-4 r4=5 r5=-6");

  // Clears what the six-parameter script left in r3 to r5, which would otherwise show up in the
  // state text below.
  for (int64_t& r : gRegisters) r = 0;
  EXPECT_TRUE(runScript3(-100000, 7, 8, gHookScripts[kHookPartyEncounter]));
  EXPECT_EQ(H::state(), "r0=-100000 r1=7 r2=8");
  EXPECT_FALSE(runScript3(1, 2, 3, 99));
  EXPECT_FALSE(runScript3(1, 2, 3, -1));

  // A preset result survives a script that leaves it alone and a hook
  // without a script.
  gTriggerResult = 1;
  EXPECT_TRUE(runHookScript(29, 4, 5));
  EXPECT_EQ(gTriggerResult, 1);
  gTriggerResult = 100;
  EXPECT_FALSE(runHookScript(30, 4, 0));
  EXPECT_EQ(gTriggerResult, 100);

  // Hook numbers outside the table and bindings past the script table run
  // nothing.
  EXPECT_FALSE(runHookScript(-1, 0, 0));
  EXPECT_FALSE(runHookScript(kNumHookScripts, 0, 0));
  gHookScripts[0] = 1000;
  EXPECT_FALSE(runHookScript(0, 0, 0));
  EXPECT_FALSE(runHookScript6(0, 0, 0, 0, 0, 0, 0));
}

}  // namespace
