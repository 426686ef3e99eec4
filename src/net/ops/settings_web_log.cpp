// The remaining standard operations below 1000: the battle and campaign
// settings scripts read and change (in memory; the configuration file gets
// them only when it is written back), the current player profile's value,
// a web request answered to the hook-48 script, a line in the server log,
// the music track requests, the Game's note list, the average difficulty,
// the experience of a troop level, and the opcodes that do nothing here.
// Out-of-range setting values are ignored without a message.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/base_settings.h"
#include "base/engine_string.h"
#include "base/logger.h"
#include "base/math_utils.h"
#include "campaign/game.h"
#include "module/id_checks.h"
#include "module/ops/text_operand.h"
#include "module/strings.h"
#include "module/troop.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "scene/sound_table.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_tokens.h"
#include "settings/config.h"

namespace {

// The damage settings' levels: 2 from 0.75, 1 from 0.5, else 0.
int32_t damageSettingLevel(float v) { return v >= 0.75f ? 2 : (v >= 0.5f ? 1 : 0); }

// Operand 2 not 0: the value as a whole percentage; else its level.
void storeDamageSetting(OperationFrame& f, float v) {
  f.store(f.i(2) != 0 ? truncToInt32(v * 100.0f) : damageSettingLevel(v));
}

// Operand 2 not 0: a percentage 0..100; else a level 0..2 (0.25, 0.5, 1.0).
void setDamageSetting(OperationFrame& f, float& v) {
  const int32_t value = f.i(1);
  if (f.i(2) != 0) {
    if (value >= 0 && value < 101) v = static_cast<float>(value) / 100.0f;
  } else if (value >= 0 && value < 3) {
    v = value == 0 ? 0.25f : static_cast<float>(value) * 0.5f;
  }
}

void opStoreDamageToSelf(OperationFrame& f) { storeDamageSetting(f, fDamageToSelf); }
void opSetDamageToSelf(OperationFrame& f) { setDamageSetting(f, fDamageToSelf); }
void opStoreDamageToFriends(OperationFrame& f) { storeDamageSetting(f, fDamageToFriends); }
void opSetDamageToFriends(OperationFrame& f) { setDamageSetting(f, fDamageToFriends); }

template <int32_t* kSetting>
void opStoreIntConfigValue(OperationFrame& f) {
  f.store(*kSetting);
}

template <int32_t* kSetting, int32_t kLimit>
void opSetIntConfigValue(OperationFrame& f) {
  const int32_t v = f.i(1);
  if (v >= 0 && v < kLimit) *kSetting = v;
}

void opStoreBattleSize(OperationFrame& f) { f.store(roundToInt64(fBattleSize * 1000.0f)); }

// The range is checked on the low 32 bits; the size is taken from the whole
// operand.
void opSetBattleSize(OperationFrame& f) {
  const int32_t checked = f.i(1);
  if (checked >= 0 && checked < 10001) fBattleSize = static_cast<float>(f.x(1)) / 1000.0f;
}

bool profileListHasCurrent() {
  return gProfileList.currentIndex >= 0 && gProfileList.currentIndex < gProfileList.count();
}

// The profile value is the field profiles.dat stores from version 6 on.
void opStoreProfileValue(OperationFrame& f) {
  if (profileListHasCurrent()) f.store(gProfileList.current().skin);
}

void opSetProfileValue(OperationFrame& f) {
  if (profileListHasCurrent()) gProfileList.current().skin = f.i(1);
}

void opStoreMinusOneValue(OperationFrame& f) { f.store(-1); }

// The answer goes to the script bound to hook 48 (-1 when none); a failed
// request runs no script.
void opRequestUrlForHook(OperationFrame& f) {
  const int32_t id = f.i(1);
  const int32_t tag = f.tag(1);
  if (!checkStringId(id, tag)) return;
  EngineString url;
  if (!expandTextTokens(url, getTextById(id, tag), f.x(2) != 0)) return;
  startUrlRequest(url, gHookScripts[kHookReceiveUrlResponse], -1, false, -1, EngineString(), false,
                  EngineString());
}

void opWriteServerLogLine(OperationFrame& f) {
  EngineString text;
  if (!readTextOperand(f, 1, text)) return;
  EngineString line;
  if (bAdvancedLogFormat) line.appendCString("msg,");
  line.append(text);
  gServerLog.write(line);
}

void opSetMusicTrack(OperationFrame& f) {
  if (!checkTrackId(f.i(1))) return;
  const int32_t mode = f.i(2);
  if (mode < 0 || mode >= 3) return;
  gExtensionContext.musicTrack = f.i(1);
  gExtensionContext.musicPlayMode = mode;
}

void opSetNextMusicTrack(OperationFrame& f) {
  if (checkTrackId(f.i(1))) gExtensionContext.musicSecondTrack = f.i(1);
}

// The list holds kScriptNoteLimit entries; a later append is refused with a
// message rather than written past the list.
void opAddGameNote(OperationFrame& f) {
  EngineString text;
  if (!readTextOperand(f, 1, text) || gGame == nullptr) return;
  if (static_cast<int32_t>(gGame->scriptNoteLog.size()) >= Game::kScriptNoteLimit) {
    reportScriptError("Note list full (%d entries); note not added", Game::kScriptNoteLimit);
    return;
  }
  gGame->scriptNoteLog.push_back(ScriptNote{text, f.i(2)});
}

void opStoreAverageDifficulty(OperationFrame& f) {
  if (gGame == nullptr) return;
  gGame->updateAverageDifficulty();
  f.store(truncToInt32(gGame->averageDifficulty));
}

// The threshold is taken to single precision before the multiply. A result
// beyond the 32-bit range is clamped to it; a multiplier that is not a
// number gives 0.
int32_t levelExperience(int32_t level) {
  const float p = static_cast<float>(gTroopLevelXp[static_cast<size_t>(level)]) * fLevelBoundaryMultiplier;
  if (std::isnan(p)) return 0;
  if (p >= 2147483648.0f) return INT32_MAX;
  if (p < -2147483648.0f) return INT32_MIN;
  const int64_t r = roundToInt64(p);
  return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

void opStoreLevelExperience(OperationFrame& f) {
  const int32_t level = f.i(2);
  if (level >= 0 && level < static_cast<int32_t>(gTroopLevelXp.size())) f.store(levelExperience(level));
}

constexpr OperationRow kSettingsWebLogRows[] = {
    {op::store_damage_to_self_setting, opStoreDamageToSelf},
    {op::set_damage_to_self_setting, opSetDamageToSelf},
    {op::store_damage_to_friends_setting, opStoreDamageToFriends},
    {op::set_damage_to_friends_setting, opSetDamageToFriends},
    {op::store_battle_ai_setting, opStoreIntConfigValue<&iReduceBattleAi>},
    {op::set_battle_ai_setting, opSetIntConfigValue<&iReduceBattleAi, 3>},
    {op::store_campaign_ai_setting, opStoreIntConfigValue<&iReduceCampaignAi>},
    {op::set_campaign_ai_setting, opSetIntConfigValue<&iReduceCampaignAi, 3>},
    {op::store_combat_speed_setting, opStoreIntConfigValue<&iCombatSpeed>},
    {op::set_combat_speed_setting, opSetIntConfigValue<&iCombatSpeed, 5>},
    {op::store_battle_size_setting, opStoreBattleSize},
    {op::set_battle_size_setting, opSetBattleSize},
    {op::store_profile_value, opStoreProfileValue},
    {op::set_profile_value, opSetProfileValue},
    {op::store_minus_one, opStoreMinusOneValue},
    {op::no_effect_371, operationDoesNothing},
    {op::no_effect_372, operationDoesNothing},
    {op::request_url_for_hook, opRequestUrlForHook},
    {op::write_server_log_line, opWriteServerLogLine},
    {op::no_effect_599, operationDoesNothing},
    {op::no_effect_600, operationDoesNothing},
    {op::set_music_track, opSetMusicTrack},
    {op::set_next_music_track, opSetNextMusicTrack},
    {op::no_effect_603, operationDoesNothing},
    {op::no_effect_604, operationDoesNothing},
    {op::no_effect_609, operationDoesNothing},
    {op::no_effect_615, operationDoesNothing},
    {op::no_effect_616, operationDoesNothing},
    {op::no_effect_900, operationDoesNothing},
    {op::no_effect_901, operationDoesNothing},
    {op::no_effect_902, operationDoesNothing},
    {op::no_effect_903, operationDoesNothing},
    {op::no_effect_910, operationDoesNothing},
    {op::no_effect_911, operationDoesNothing},
    {op::no_effect_912, operationDoesNothing},
    {op::no_effect_913, operationDoesNothing},
    {op::no_effect_914, operationDoesNothing},
    {op::no_effect_915, operationDoesNothing},
    {op::no_effect_916, operationDoesNothing},
    {op::no_effect_917, operationDoesNothing},
    {op::no_effect_918, operationDoesNothing},
    {op::no_effect_919, operationDoesNothing},
    {op::no_effect_920, operationDoesNothing},
    {op::no_effect_921, operationDoesNothing},
    {op::no_effect_922, operationDoesNothing},
    {op::no_effect_923, operationDoesNothing},
    {op::no_effect_924, operationDoesNothing},
    {op::no_effect_925, operationDoesNothing},
    {op::no_effect_926, operationDoesNothing},
    {op::no_effect_927, operationDoesNothing},
    {op::no_effect_928, operationDoesNothing},
    {op::no_effect_929, operationDoesNothing},
    {op::no_effect_930, operationDoesNothing},
    {op::no_effect_931, operationDoesNothing},
    {op::no_effect_932, operationDoesNothing},
    {op::no_effect_933, operationDoesNothing},
    {op::no_effect_934, operationDoesNothing},
    {op::no_effect_935, operationDoesNothing},
    {op::no_effect_936, operationDoesNothing},
    {op::no_effect_937, operationDoesNothing},
    {op::no_effect_938, operationDoesNothing},
    {op::no_effect_939, operationDoesNothing},
    {op::no_effect_940, operationDoesNothing},
    {op::no_effect_941, operationDoesNothing},
    {op::no_effect_942, operationDoesNothing},
    {op::no_effect_943, operationDoesNothing},
    {op::no_effect_944, operationDoesNothing},
    {op::no_effect_945, operationDoesNothing},
    {op::no_effect_946, operationDoesNothing},
    {op::no_effect_947, operationDoesNothing},
    {op::no_effect_948, operationDoesNothing},
    {op::no_effect_949, operationDoesNothing},
    {op::no_effect_950, operationDoesNothing},
    {op::no_effect_951, operationDoesNothing},
    {op::no_effect_952, operationDoesNothing},
    {op::no_effect_956, operationDoesNothing},
    {op::no_effect_960, operationDoesNothing},
    {op::no_effect_970, operationDoesNothing},
    {op::no_effect_971, operationDoesNothing},
    {op::no_effect_972, operationDoesNothing},
    {op::add_game_note, opAddGameNote},
    {op::no_effect_988, operationDoesNothing},
    {op::store_average_difficulty, opStoreAverageDifficulty},
    {op::store_level_experience, opStoreLevelExperience},
};

}  // namespace

void installSettingsWebLogOperations() { installOperationFamily("settings_web_log", kSettingsWebLogRows); }
