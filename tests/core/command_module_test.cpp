// The module's stage of the console: the 100 command words run the module's
// console command script with the word's code and the integer arguments;
// every other word goes to the console-command hook script.
#include <string>
#include <vector>

#include "base/logger.h"
#include "script/hook_scripts.h"
#include "command_fixture.h"
#include "core/command_module.h"
#include "script/control_opcodes.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"
#include "support/temp_dir.h"

namespace {

// The module command words in code order (code = position + 1).
const char* const kWords[] = {
    "get_bot_count", "set_bot_count", "get_round_max_seconds", "set_round_max_seconds",
    "get_respawn_period", "set_respawn_period", "get_num_bots_voteable", "set_num_bots_voteable",
    "get_maps_voteable", "set_maps_voteable", "get_factions_voteable", "set_factions_voteable",
    "get_player_respawn_as_bot", "set_player_respawn_as_bot", "get_kick_voteable", "set_kick_voteable",
    "get_ban_voteable", "set_ban_voteable", "get_valid_vote_ratio", "set_valid_vote_ratio",
    "get_auto_team_balance_limit", "set_auto_team_balance_limit", "get_starting_gold",
    "set_starting_gold", "get_combat_gold_bonus", "set_combat_gold_bonus", "get_round_gold_bonus",
    "set_round_gold_bonus", "get_player_banners_allowed", "set_player_banners_allowed",
    "get_force_default_armor", "set_force_default_armor", "get_team_points_gained_for_flags",
    "set_team_points_gained_for_flags", "get_points_gained_for_capturing_flags",
    "set_points_gained_for_capturing_flags", "get_map_time_limit", "set_map_time_limit",
    "get_team_point_limit", "set_team_point_limit", "get_defender_spawn_count",
    "set_defender_spawn_count", "get_disallow_ranged_weapons", "set_disallow_ranged_weapons",
    "set_squad_size", "allow_grenades", "set_team_ratio", "get_team_ratio", "get_squad_size",
    "use_class_limits", "class_limit_player_count", "squad_size", "scale_squad", "build_points_team1",
    "build_points_team2", "allow_multiple_firearms", "enable_bonuses", "bonus_strength", "bonus_range",
    "fall_off_horse", "horse_dying", "auto_kick", "max_teamkills_before_kick", "auto_horse", "auto_swap",
    "limit_grenadier", "limit_skirmisher", "limit_rifle", "limit_cavalry", "limit_lancer",
    "limit_hussar", "limit_dragoon", "limit_cuirassier", "limit_heavycav", "limit_artillery",
    "limit_rocket", "limit_sapper", "limit_musician", "limit_sergeant", "limit_officer",
    "limit_general", "max_num_bots", "get_invasion_difficulty", "set_invasion_difficulty",
    "commander_battle_rambo", "commander_battle_no_spread", "limit_medic", "custom_maps_enabled",
    "admin_white_list_enabled", "admin_white_list_key", "custom_command1", "custom_command2",
    "custom_command3", "custom_command4", "custom_command5", "custom_command6", "custom_command7",
    "custom_command8", "custom_command9", "custom_command10",
};

constexpr int64_t kUntouched = -7777;
// An extension opcode that only this test binds: it claims a hook call and
// writes string register 0.
constexpr int32_t kTestOpcode = op::test_probe_d;

void claimCommand(OperationFrame&) {
  gTriggerResult = 1;
  gStringRegisters[0].assignCString("written by the script");
}

// A second opcode that leaves a reply text for the engine.
constexpr int32_t kReplyOpcode = op::test_probe_e;
void leaveReplyText(OperationFrame&) { gTriggerResultString.assignCString("claimed with a text"); }

// Appends a statement that stores parameter [param] into a register.
void appendStoreParam(StatementBlock& block, int32_t intoRegister, int32_t param) {
  block.append(op::store_script_param, {makeOperand(kTagRegister, intoRegister), param});
}

class ModuleCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    for (int64_t& r : gRegisters) r = kUntouched;
    for (EngineString& s : gStringRegisters) s.clear();
    for (int32_t& hook : gHookScripts) hook = -1;
    gScripts.clear();
    static constexpr OperationRow kRows[] = {
        {kTestOpcode, claimCommand},
        {kReplyOpcode, leaveReplyText},
    };
    installOperationFamily("test operations", kRows);
  }
  void TearDown() override {
    gScripts.clear();
    for (int32_t& hook : gHookScripts) hook = -1;
    gLog.close();
    CommandTest::TearDown();
  }

  // A script that copies its parameters 1..count into registers 1..count.
  int32_t addParamScript(int32_t count, bool claim) {
    Script script;
    script.name.assignCString("console_command");
    for (int32_t k = 1; k <= count; ++k) appendStoreParam(script.body, k, k);
    if (claim) script.body.append(kTestOpcode, {});
    gScripts.push_back(script);
    return static_cast<int32_t>(gScripts.size()) - 1;
  }

  std::vector<int64_t> registers(int32_t from, int32_t to) const {
    return std::vector<int64_t>(gRegisters + from, gRegisters + to + 1);
  }

  TempDir dir_;
};

TEST_F(ModuleCommands, TheTableHoldsTheHundredWordsWithTheirCodes) {
  for (int32_t i = 0; i < 100; ++i) {
    const EngineString word(kWords[i]);
    EXPECT_TRUE(isModuleCommandWord(word)) << kWords[i];
    EXPECT_EQ(moduleCommandCode(word), i + 1) << kWords[i];
  }
  for (const char* other : {"help", "GET_BOT_COUNT", "", "custom_command11", "get_steam_port"}) {
    EXPECT_FALSE(isModuleCommandWord(EngineString(other))) << other;
  }
}

TEST_F(ModuleCommands, WithoutAConsoleCommandScriptEveryWordIsAnInputError) {
  for (const char* word : kWords) {
    EXPECT_EQ(run(word), kInputError) << word << " must neither be built in nor reach the hook";
  }
}

TEST_F(ModuleCommands, TheScriptGetsTheCodeAndTheArguments) {
  gHookScripts[kHookConsoleCommand] = addParamScript(33, false);
  struct Case {
    const char* line;
    std::vector<int64_t> params;  // parameters 1..4 as the script saw them
  };
  const Case cases[] = {
      {"SET_BOT_COUNT 1 5", {2, 1, 5, kUntouched}},
      {"get_bot_count", {1, 0, 0, kUntouched}},
      {"custom_command10 7", {100, 7, 0, kUntouched}},
      {"set_bot_count -2 12abc 99999999999", {2, -2, 12, 2147483647}},
      {"set_bot_count x", {2, 0, 0, kUntouched}},
  };
  for (const Case& c : cases) {
    for (int64_t& r : gRegisters) r = kUntouched;
    gStringRegisters[0].assignCString("left before");
    EXPECT_EQ(run(c.line), "left before") << "the reply is string register 0 as the script left it";
    EXPECT_EQ(registers(1, 4), c.params) << c.line;
  }
}

TEST_F(ModuleCommands, AtMostThirtyOneArgumentsArePassed) {
  gHookScripts[kHookConsoleCommand] = addParamScript(33, false);
  std::string line = "set_team_ratio";
  for (int i = 1; i <= 40; ++i) line += " " + std::to_string(i * 10);
  run(line.c_str());
  EXPECT_EQ(gRegisters[1], 47);
  for (int32_t k = 2; k <= 32; ++k) EXPECT_EQ(gRegisters[k], (k - 1) * 10) << k;
  EXPECT_EQ(gRegisters[33], kUntouched) << "the 32nd argument is not passed";
}

TEST_F(ModuleCommands, TheReplyIsWhatTheScriptWritesToStringRegisterZero) {
  gHookScripts[kHookConsoleCommand] = addParamScript(0, true);
  EXPECT_EQ(run("get_squad_size"), "written by the script");
}

TEST_F(ModuleCommands, OtherWordsGoToTheHookWithTheLineInStringRegisterZero) {
  gTriggerResult = 5;
  gTriggerResultString.assignCString("stale");
  EXPECT_EQ(run("  MyCmd 12 abc  "), "Unrecognized command: mycmd");
  EXPECT_EQ(gStringRegisters[0].str(), "MyCmd 12 abc");
  EXPECT_EQ(gTriggerResult, 0);
  EXPECT_TRUE(gTriggerResultString.empty());
  EXPECT_EQ(gRegisters[0], kUntouched) << "no splitting unless it is switched on";
  EXPECT_EQ(run("get_enable_valve_anti_cheat"), "Unrecognized command: get_enable_valve_anti_cheat");
}

TEST_F(ModuleCommands, AutomaticSplittingFillsBothKindsOfRegisters) {
  bAutoSplitModuleConsoleCommands = true;
  EXPECT_EQ(run("MyCmd 12 abc"), "Unrecognized command: mycmd");
  EXPECT_EQ(gStringRegisters[0].str(), "mycmd");
  EXPECT_EQ(gStringRegisters[1].str(), "12");
  EXPECT_EQ(gStringRegisters[2].str(), "abc");
  EXPECT_EQ(registers(0, 3), (std::vector<int64_t>{0, 12, 0, kUntouched}));

  // More words than registers: the first 128 are passed, nothing overflows.
  std::string line = "many";
  for (int i = 1; i < 200; ++i) line += " " + std::to_string(i);
  EXPECT_EQ(run(line.c_str()), "Unrecognized command: many");
  EXPECT_EQ(gRegisters[127], 127);
  EXPECT_EQ(gStringRegisters[127].str(), "127");
  bAutoSplitModuleConsoleCommands = false;
}

TEST_F(ModuleCommands, AHookScriptThatClaimsTheCommandAnswersIt) {
  gHookScripts[kHookConsoleCommandReceived] = addParamScript(2, true);
  bAutoSplitModuleConsoleCommands = true;
  EXPECT_EQ(run("mycmd a b", true), "Module command executed: mycmd");
  EXPECT_EQ(registers(1, 2), (std::vector<int64_t>{1, 3})) << "the RCON flag and the word count";
  bAutoSplitModuleConsoleCommands = false;
  EXPECT_EQ(run("mycmd a b"), "Module command executed: mycmd");
  EXPECT_EQ(registers(1, 2), (std::vector<int64_t>{0, 0}));

  gScripts[static_cast<size_t>(gHookScripts[kHookConsoleCommandReceived])].body.append(kReplyOpcode,
                                                                                      {});
  EXPECT_EQ(run("mycmd"), "claimed with a text");
}

// A password command is the password command however its words are
// separated (a tab, several blanks, a tab with blanks, a carriage return):
// the dispatcher sets the password, and the line never reaches the module's
// console-command hook, split or whole, so the password reaches no script.
// A word that only begins like one is no password command and goes on to
// the hook as any unknown word does.
TEST_F(ModuleCommands, APasswordCommandNeverReachesTheHookHoweverItsWordsAreSeparated) {
  gHookScripts[kHookConsoleCommandReceived] = addParamScript(2, true);
  const char* const lines[] = {
      "set_pass_admin\tTabbed_1",   "set_pass_admin\t\tTabbed_1", "set_pass_admin  \t Tabbed_1",
      "\tSET_PASS_ADMIN\tTabbed_1\t", "set_pass_admin\rTabbed_1",   "set_pass_admin\vTabbed_1",
      "set_pass_admin     Tabbed_1",
  };
  for (const bool split : {false, true}) {
    bAutoSplitModuleConsoleCommands = split;
    for (const char* line : lines) {
      SCOPED_TRACE(testing::PrintToString(line) + (split ? " split" : " whole"));
      for (EngineString& r : gStringRegisters) r.clear();
      gTriggerResult = 0;
      EXPECT_EQ(run(line, true), "Admin password set to Tabbed_1");
      EXPECT_EQ(gTriggerResult, 0) << "the hook ran";
      for (const EngineString& r : gStringRegisters) EXPECT_EQ(r.str().find("Tabbed_1"), std::string::npos);
    }
  }
  bAutoSplitModuleConsoleCommands = false;
  // The other two, and the clearing form with a trailing tab.
  EXPECT_EQ(run("set_pass\tGame_1"), "Game password set to Game_1");
  EXPECT_EQ(run("set_pass_private\t\tPriv_1"), "Private password set to Priv_1");
  EXPECT_EQ(run("set_pass_admin\t"), "Admin password is cleared.");
  // Another byte glued to the word (a non-breaking space, a unit
  // separator): no command the dispatcher runs, and not the hook's either.
  for (const char* glued : {"set_pass_admin\xc2\xa0Glued_1", "SET_PASS\x1fGlued_1", "set_pass_private,Glued_1"}) {
    for (EngineString& r : gStringRegisters) r.clear();
    gTriggerResult = 0;
    EXPECT_EQ(run(glued, true), kInputError) << glued;
    EXPECT_EQ(gTriggerResult, 0) << glued;
    for (const EngineString& r : gStringRegisters) EXPECT_EQ(r.str().find("Glued_1"), std::string::npos);
  }
  // Bytes before the word (a UTF-8 byte-order mark, a non-breaking space,
  // DEL, control bytes): the line is the password command, and the hook
  // never sees it; a word after such bytes is the word the hook gets.
  for (const bool split : {false, true}) {
    bAutoSplitModuleConsoleCommands = split;
    for (const char* before : {"\xef\xbb\xbfset_pass_admin Before_1", "\xc2\xa0set_pass_admin Before_1",
                               "\x7fSET_PASS_ADMIN\tBefore_1", "\x01\x1b set_pass_admin Before_1"}) {
      SCOPED_TRACE(testing::PrintToString(before) + (split ? " split" : " whole"));
      for (EngineString& r : gStringRegisters) r.clear();
      gTriggerResult = 0;
      EXPECT_EQ(run(before, true), "Admin password set to Before_1");
      EXPECT_EQ(gTriggerResult, 0) << "the hook ran";
      for (const EngineString& r : gStringRegisters) EXPECT_EQ(r.str().find("Before_1"), std::string::npos);
    }
  }
  bAutoSplitModuleConsoleCommands = false;
  EXPECT_EQ(run("\xef\xbb\xbfMyCmd a b"), "Module command executed: mycmd");
  const int32_t claiming = gHookScripts[kHookConsoleCommandReceived];
  gHookScripts[kHookConsoleCommandReceived] = addParamScript(2, false);
  for (EngineString& r : gStringRegisters) r.clear();
  EXPECT_EQ(run("\xef\xbb\xbfMyCmd a\tb "), "Unrecognized command: mycmd");
  EXPECT_EQ(gStringRegisters[0].str(), "MyCmd a\tb");
  gHookScripts[kHookConsoleCommandReceived] = claiming;
  // Glued to more of a name, the text is another word: the hook's, as
  // before.
  EXPECT_EQ(run("set_pass_adminx y"), "Module command executed: set_pass_adminx");
  EXPECT_EQ(run("set_password x"), "Module command executed: set_password");
  run("set_pass");
  run("set_pass_private");
}

}  // namespace
