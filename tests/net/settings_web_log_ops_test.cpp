// The settings scripts read and change (levels and percentages of the
// damage settings, the AI and speed settings, the battle size), the current
// profile's value, the web request answered to the hook-48 script, the
// server log line, the refused music tracks, the Game's note list, the
// average difficulty, the level experience (float precision and the clamp)
// and the opcodes that do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/base_settings.h"
#include "base/logger.h"
#include "campaign/game.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "base/clocks.h"
#include "platform/clock.h"
#include "script/extension_context.h"
#include "script/hook_scripts.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;

// Keeps the configuration values the rows change and gives them back.
class SettingsWebLogOps : public ::testing::Test {
 protected:
  // GoogleTest builds a fresh fixture for each test, so these copies hold what the globals were
  // just before that test body ran. A setting that a new test changes needs a copy here and a
  // matching line in the destructor, or its value leaks into later tests.
  SettingsWebLogOps()
      : self_(fDamageToSelf),
        friends_(fDamageToFriends),
        battleAi_(iReduceBattleAi),
        campaignAi_(iReduceCampaignAi),
        speed_(iCombatSpeed),
        size_(fBattleSize),
        multiplier_(fLevelBoundaryMultiplier),
        advanced_(bAdvancedLogFormat),
        music_(bMusic),
        sound_(bSound),
        savedGame_(gGame) {
    installNetOperationFamilies();
  }
  // Runs after a failed ASSERT too. The profile list and the hook slot are not saved: they go back
  // to an empty list and -1, which the profile test relies on when it starts without profiles.
  ~SettingsWebLogOps() override {
    fDamageToSelf = self_;
    fDamageToFriends = friends_;
    iReduceBattleAi = battleAi_;
    iReduceCampaignAi = campaignAi_;
    iCombatSpeed = speed_;
    fBattleSize = size_;
    fLevelBoundaryMultiplier = multiplier_;
    bAdvancedLogFormat = advanced_;
    bMusic = music_;
    bSound = sound_;
    gGame = savedGame_;
    gProfileList = ProfileList();
    gHookScripts[kHookReceiveUrlResponse] = -1;
  }
  // Parses and runs one block, then returns only the first console line. An empty string means
  // that nothing was printed; without a newline, find gives npos and substr returns the whole
  // text.
  std::string run(std::initializer_list<std::vector<int64_t>> statements) {
    StatementBlock block = h_.parse(H::text(statements));
    result_ = h_.run(block);
    return h_.console().substr(0, h_.console().find('\n'));
  }
  // The value a storing statement leaves in register 0 ("-99": nothing).
  std::string store(std::vector<int64_t> statement) {
    // The mark has to be set before the run, and the statement has to name H::reg(0) as its
    // destination. A refused statement leaves -99 standing, so no row can use -99 as a genuine
    // result.
    gRegisters[0] = -99;
    run({statement});
    return std::to_string(gRegisters[0]);
  }

  H h_;
  // Overwritten by each run, and so by store as well; check it directly after the statement it is
  // meant to judge.
  bool result_ = true;
  float self_, friends_;
  int32_t battleAi_, campaignAi_, speed_;
  float size_, multiplier_;
  bool advanced_, music_, sound_;
  // Not owned. The tests point gGame at a Game on their own stack, which is gone by the time the
  // destructor puts this pointer back.
  Game* savedGame_;
};

// One write and its two readings: value and asPercentage are the operands of the set statement,
// level and percentage the texts expected when the result is read back in either mode.
struct DamageSettingCase {
  int64_t value;
  int64_t asPercentage;
  float after;  // from 0.5
  const char* level;
  const char* percentage;
};

// Levels 0, 1 and 2 set 0.25, 0.5 and 1.0. Reading a level back works by thresholds: 0.49 reads as
// 0, 0.5 and 0.74 as 1, 0.75 as 2. Levels 3 and -1 and percentages 101 and -3 are refused without
// a message and leave 0.5.
TEST_F(SettingsWebLogOps, DamageSettingsAsLevelsAndPercentages) {
  const DamageSettingCase kDamageSettingRows[] = {
      {1, 0, 0.5f, "1", "50"},
      {0, 0, 0.25f, "0", "25"},
      {2, 0, 1.0f, "2", "100"},
      {3, 0, 0.5f, "1", "50"},
      {-1, 0, 0.5f, "1", "50"},
      {100, 1, 1.0f, "2", "100"},
      {75, 1, 0.75f, "2", "75"},
      {74, 1, 0.74f, "1", "74"},
      {49, 1, 0.49f, "0", "49"},
      // The mode is the low half of operand 2: a high half alone means a level.
      {2, int64_t{1} << 40, 1.0f, "2", "100"},
      {0, 1, 0.0f, "0", "0"},
      {101, 1, 0.5f, "1", "50"},
      {-3, 1, 0.5f, "1", "50"},
  };
  struct DamageOps {
    int32_t set, read;
    float* setting;
  };
  // Both settings must behave alike, so the same rows run on each opcode pair; the pointer selects
  // the global that pair works on.
  for (DamageOps ops : {DamageOps{op::set_damage_to_self_setting, op::store_damage_to_self_setting, &fDamageToSelf},
                        DamageOps{op::set_damage_to_friends_setting, op::store_damage_to_friends_setting,
                                  &fDamageToFriends}}) {
    // The setting returns to 0.5 before each row. Otherwise a refused value would show the
    // previous row's result instead of the unchanged start.
    for (const DamageSettingCase& c : kDamageSettingRows) {
      *ops.setting = 0.5f;
      EXPECT_EQ(run({{ops.set, c.value, c.asPercentage}}), "");
      EXPECT_FLOAT_EQ(*ops.setting, c.after) << ops.set << " " << c.value << " " << c.asPercentage;
      EXPECT_EQ(store({ops.read, H::reg(0), 0}), c.level) << ops.set << " " << c.value;
      EXPECT_EQ(store({ops.read, H::reg(0), 1}), c.percentage) << ops.set << " " << c.value;
    }
    *ops.setting = 0.5f;
    // The low half of 1 << 32 is zero, so this reads the level of 0.5, which is 1; taken as a
    // percentage it would read 50.
    EXPECT_EQ(store({ops.read, H::reg(0), int64_t{1} << 32}), "1") << ops.read;
  }
}

struct PlainSettingCase {
  int32_t set;
  int32_t read;
  int64_t value;
  const char* readBack;
};

// The accepted values reach from 0 to 2 for the AI settings, from 0 to 4 for the speed and from 1
// to 10000 for the size. The size is kept in thousandths, so 250 is stored as 0.25 and multiplied
// back when read.
TEST_F(SettingsWebLogOps, AiSpeedAndBattleSizeSettings) {
  iReduceBattleAi = 1;
  iReduceCampaignAi = 1;
  iCombatSpeed = 2;
  const PlainSettingCase kPlainSettingRows[] = {
      {op::set_battle_ai_setting, op::store_battle_ai_setting, 2, "2"},
      {op::set_battle_ai_setting, op::store_battle_ai_setting, 3, "2"},
      {op::set_battle_ai_setting, op::store_battle_ai_setting, 0, "0"},
      {op::set_campaign_ai_setting, op::store_campaign_ai_setting, 2, "2"},
      {op::set_campaign_ai_setting, op::store_campaign_ai_setting, -1, "2"},
      {op::set_combat_speed_setting, op::store_combat_speed_setting, 4, "4"},
      {op::set_combat_speed_setting, op::store_combat_speed_setting, 5, "4"},
      {op::set_combat_speed_setting, op::store_combat_speed_setting, 0, "0"},
      {op::set_battle_size_setting, op::store_battle_size_setting, 250, "250"},
      {op::set_battle_size_setting, op::store_battle_size_setting, 10001, "250"},
      {op::set_battle_size_setting, op::store_battle_size_setting, -1, "250"},
      {op::set_battle_size_setting, op::store_battle_size_setting, 10000, "10000"},
      {op::set_battle_size_setting, op::store_battle_size_setting, 1, "1"},
  };
  // Nothing is reset between rows, so their order matters: a refused value reads back what the row
  // before it stored, as 10001 gives 250.
  for (const PlainSettingCase& c : kPlainSettingRows) {
    EXPECT_EQ(run({{c.set, c.value}}), "");
    EXPECT_EQ(store({c.read, H::reg(0)}), c.readBack) << c.set << " " << c.value;
  }
  EXPECT_EQ(store({op::store_campaign_ai_setting, H::reg(0)}), "2");
  EXPECT_EQ(iReduceCampaignAi, 2);
  // 0.3422 x 1000 = 342.2 rounds down, 0.3426 x 1000 = 342.6 up.
  fBattleSize = 0.3422f;
  EXPECT_EQ(store({op::store_battle_size_setting, H::reg(0)}), "342");
  fBattleSize = 0.3426f;
  EXPECT_EQ(store({op::store_battle_size_setting, H::reg(0)}), "343");
  // The range is checked on the low 32 bits, the size taken from all 64.
  run({{op::set_battle_size_setting, (int64_t{1} << 32) + 5}});
  // The low half is 5, which is in range, so the statement is accepted, yet the size becomes
  // 4294967301 / 1000, about 4294967.3, and not 0.005.
  EXPECT_FLOAT_EQ(fBattleSize, 4294967301.0f / 1000.0f);
}

TEST_F(SettingsWebLogOps, TheCurrentProfilesValue) {
  // The profile list is still empty here: reading leaves the register alone, and the write below
  // passes silently.
  EXPECT_EQ(store({op::store_profile_value, H::reg(0)}), "-99");
  EXPECT_EQ(run({{op::set_profile_value, 3}}), "");
  gProfileList.profiles.resize(2);
  gProfileList.profiles[1].skin = 4;
  struct ProfileCase {
    int32_t index;
    const char* value;
  };
  // With two profiles only the indices 0 and 1 are valid. Index 2, one past the end, and -1 store
  // nothing.
  const ProfileCase kProfileRows[] = {{1, "4"}, {0, "0"}, {2, "-99"}, {-1, "-99"}};
  for (const ProfileCase& c : kProfileRows) {
    gProfileList.currentIndex = c.index;
    EXPECT_EQ(store({op::store_profile_value, H::reg(0)}), c.value) << c.index;
  }
  gProfileList.currentIndex = 1;
  run({{op::set_profile_value, -7}});
  EXPECT_EQ(gProfileList.profiles[1].skin, -7);
  // A write through an index past the end must land nowhere, so both profiles are checked
  // afterwards.
  gProfileList.currentIndex = 2;
  run({{op::set_profile_value, 9}});
  EXPECT_EQ(gProfileList.profiles[1].skin, -7);
  EXPECT_EQ(gProfileList.profiles[0].skin, 0);
}

struct LevelExperienceCase {
  float multiplier;
  int64_t level;
  const char* value;
};

// Level 2 is worth 600 at multiplier 1, hence 900 at 1.5. Levels 0 to 63 are accepted, 64 and -1
// are not. Floats between 2^30 and 2^31 lie 128 apart, and 2050460032 is 16019219 x 128. Doubling
// it passes the 32-bit maximum and is clamped, as is infinity; NaN gives 0.
TEST_F(SettingsWebLogOps, LevelExperienceAtFloatPrecisionAndClamped) {
  const LevelExperienceCase kLevelExperienceRows[] = {
      {1.0f, 2, "600"},
      {1.0f, 63, "2050460032"},
      {1.0f, 64, "-99"},
      {1.0f, -1, "-99"},
      {1.0f, 0, "0"},
      {1.5f, 2, "900"},
      // 600.48 and 600.6: the fraction above a half goes up.
      {1.0008f, 2, "600"},
      {1.001f, 2, "601"},
      {2.0f, 63, "2147483647"},
      {-2.0f, 63, "-2147483648"},
      {std::numeric_limits<float>::infinity(), 2, "2147483647"},
      {std::numeric_limits<float>::quiet_NaN(), 2, "0"},
  };
  for (const LevelExperienceCase& c : kLevelExperienceRows) {
    fLevelBoundaryMultiplier = c.multiplier;
    EXPECT_EQ(store({op::store_level_experience, H::reg(0), c.level}), c.value) << c.multiplier << " " << c.level;
    // A refused level prints no message either; only the untouched register shows it.
    EXPECT_EQ(h_.console(), "");
  }
}

TEST_F(SettingsWebLogOps, NotesAndAverageDifficultyOfTheGame) {
  // Without a Game nothing is kept or stored.
  gGame = nullptr;
  gStringRegisters[2].assignCString("note {reg1}");
  EXPECT_EQ(run({{op::add_game_note, 2, 5}}), "");
  EXPECT_EQ(store({op::store_average_difficulty, H::reg(0)}), "-99");

  // A new game whose clock has not moved since its reset: the reset's 100.
  const int64_t serverClock = gGameClocks[kServerClock];
  gGameClocks[kServerClock] = 0;
  Game game;
  // The Game is local to this test, so gGame must not be used once the body has returned; the
  // fixture's destructor replaces it.
  gGame = &game;
  EXPECT_EQ(store({op::store_average_difficulty, H::reg(0)}), "100");
  // The fixture does not restore this clock, so the test has to do it itself.
  gGameClocks[kServerClock] = serverClock;
  gRegisters[1] = 7;
  // The loop index is the note's value, so entry 99 must hold 99. The text is expanded when the
  // note is added: {reg1} becomes 7.
  for (int32_t k = 0; k < Game::kScriptNoteLimit; ++k) EXPECT_EQ(run({{op::add_game_note, 2, k}}), "") << k;
  // An ASSERT, because the next lines index entries 0 and 99 and would read outside a shorter
  // list.
  ASSERT_EQ(game.scriptNoteLog.size(), 100u);
  EXPECT_EQ(game.scriptNoteLog[0].text.str(), "note 7");
  EXPECT_EQ(game.scriptNoteLog[99].value, 99);
  // The 101st is refused, the list stays whole.
  EXPECT_EQ(run({{op::add_game_note, 2, 100}}), "SCRIPT ERROR: Note list full (100 entries); note not added");
  EXPECT_TRUE(result_);
  EXPECT_EQ(game.scriptNoteLog.size(), 100u);
  // The list is still full here, yet the message is about the register: its number is checked
  // before the room in the list.
  EXPECT_EQ(run({{op::add_game_note, 200, 1}}), "SCRIPT ERROR: Invalid String Register ID: 200");

  // No time since the last update: the average stands and is truncated.
  game.averageDifficulty = 87.9f;
  game.difficultyTime = 0.0f;
  // The stamp is in seconds, so the clock's ticks are divided by kTicksPerSecond. Setting it to
  // the present reading makes the elapsed time zero.
  game.difficultyStamp = static_cast<float>(static_cast<double>(gGameClocks[kServerClock]) / kTicksPerSecond);
  EXPECT_EQ(store({op::store_average_difficulty, H::reg(0)}), "87");
}

TEST_F(SettingsWebLogOps, TracksAreRefusedAndTheNoEffectOpcodesDoNothing) {
  gExtensionContext.resetForNewGame();
  struct TrackCase {
    bool music, sound;
    const char* console;
  };
  // Track 0 is reported only while music and sound are both on; with either one off the statements
  // end silently.
  const TrackCase kTrackRows[] = {
      {true, true, "SCRIPT ERROR: Invalid Track ID: 0"},
      {true, false, ""},
      {false, true, ""},
  };
  for (const TrackCase& c : kTrackRows) {
    bMusic = c.music;
    bSound = c.sound;
    EXPECT_EQ(run({{op::set_music_track, 0, 1}}), c.console);
    EXPECT_EQ(run({{op::set_next_music_track, 0}}), c.console);
    EXPECT_TRUE(result_);
  }
  // Neither statement gets as far as the context, even in the silent rows, so the values present
  // after the reset must still be there.
  EXPECT_EQ(gExtensionContext.musicTrack, -1);
  EXPECT_EQ(gExtensionContext.musicPlayMode, 0);
  EXPECT_EQ(gExtensionContext.musicSecondTrack, -1);

  EXPECT_EQ(store({op::store_minus_one, H::reg(0)}), "-1");
  std::vector<int32_t> noEffect = {op::no_effect_371, op::no_effect_372, op::no_effect_599, op::no_effect_600,
                                   op::no_effect_603, op::no_effect_604, op::no_effect_609, op::no_effect_615,
                                   op::no_effect_616, op::no_effect_956, op::no_effect_960, op::no_effect_970,
                                   op::no_effect_971, op::no_effect_972, op::no_effect_988};
  for (int32_t n = op::no_effect_900; n <= op::no_effect_903; ++n) noEffect.push_back(n);
  for (int32_t n = op::no_effect_910; n <= op::no_effect_952; ++n) noEffect.push_back(n);
  // 15 opcodes listed by name, 4 from 900 to 903 and 43 from 910 to 952 make 62. The count guards
  // against a range that has shifted or a name that was dropped.
  ASSERT_EQ(noEffect.size(), 62u);
  for (int32_t opcode : noEffect) {
    // The operands offer a writable register and a value, so an opcode that stored anything there
    // would replace the -99.
    EXPECT_EQ(store({opcode, H::reg(0), 5}), "-99") << opcode;
    EXPECT_TRUE(result_) << opcode;
  }
}

// Binary mode keeps the line ends as they were written. A file that cannot be opened gives an
// empty string, which the caller notices as a wrong number of lines.
std::string readSettingsLogFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(SettingsWebLogOps, ALineOfTheServerLog) {
  TempDir dir;
  const std::string path = dir.path() + "/server_log.txt";
  gServerLog.open(EngineString(path.c_str()), false, true, false);
  gRegisters[1] = 3;
  gStringRegisters[4].assignCString("round {reg1} won");
  bAdvancedLogFormat = true;
  EXPECT_EQ(run({{op::write_server_log_line, 4}}), "");
  bAdvancedLogFormat = false;
  EXPECT_EQ(run({{op::write_server_log_line, 4}}), "");
  EXPECT_EQ(run({{op::write_server_log_line, 200}}), "SCRIPT ERROR: Invalid String Register ID: 200");
  // The log is closed before the file is read, so that text still buffered has reached the disk.
  gServerLog.close();
  const std::string text = readSettingsLogFile(path);
  // Each line is the time prefix, then the text.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three statements ran but only two lines are expected: the refused register 200 must write
  // nothing.
  ASSERT_EQ(lines.size(), 2u) << text;
  // The advanced prefix ends with a bracket and one more character, hence the 2; the plain one
  // ends with " - ", hence the 3. Only the advanced format puts "msg," before the text.
  EXPECT_EQ(lines[0].substr(lines[0].find(']') + 2), "msg,round 3 won");
  EXPECT_EQ(lines[1].substr(lines[1].find(" - ") + 3), "round 3 won");
}

TEST_F(SettingsWebLogOps, AWebRequestAnswersTheHookScript) {
  FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpAnswer{200, "5|done"}; });
  // The script adds 1 to global 1, so that global counts how often the hook ran; the 1 expected
  // below means exactly once.
  const int32_t hook =
      h_.addScript("game_receive_url_response", H::text({{op::val_add, H::global(1), 1}}));
  gHookScripts[kHookReceiveUrlResponse] = hook;
  gRegisters[1] = 42;
  gStringRegisters[3].assignCString("a b");
  gStringRegisters[2].assign((server.baseUrl() + "q?n={reg1}&t={s3}").c_str());
  EXPECT_EQ(run({{op::request_url_for_hook, 2, 1}}), "");
  ASSERT_TRUE(server.waitForRequests(1));
  // The answer arrives in its own time, so dispatching is repeated until nothing is outstanding.
  // 3000 rounds of 10 ms limit the wait to roughly 30 seconds, and a stuck request fails the
  // checks instead of hanging the test.
  for (int i = 0; i < 3000 && urlRequestsOutstanding(); ++i) {
    dispatchUrlResponses();
    platform::sleepMillis(10);
  }
  EXPECT_EQ(gGlobalVariables.get(1), 1);
  const std::string target = server.requests()[0].target;
  EXPECT_EQ(target.substr(0, 8), "/q?n=42&") << target;
  // Register 3 holds "a b"; its space must not reach the request target unencoded, where a space
  // would end the target in the HTTP request line.
  EXPECT_EQ(target.find(' '), std::string::npos) << target;
  // A refused string register starts nothing.
  EXPECT_EQ(run({{op::request_url_for_hook, 200, 0}}), "SCRIPT ERROR: Invalid String Register ID: 200");
  EXPECT_FALSE(urlRequestsOutstanding());
  EXPECT_EQ(server.requests().size(), 1u);
}

// A Game and a current profile are set up first, so that the opcodes which do nothing without them
// have something to work on.
TEST_F(SettingsWebLogOps, SweepOfTheFamily) {
  Game game;
  gGame = &game;
  gProfileList.profiles.resize(1);
  gProfileList.currentIndex = 0;
  EXPECT_EQ(H::sweepFamily("settings_web_log"), 84);
  EXPECT_LE(game.scriptNoteLog.size(), 100u);
  // Requests the sweep may have started are waited out here, while the local Game still exists, so
  // that they do not run into a later test.
  for (int i = 0; i < 3000 && urlRequestsOutstanding(); ++i) {
    dispatchUrlResponses();
    platform::sleepMillis(10);
  }
}

}  // namespace
