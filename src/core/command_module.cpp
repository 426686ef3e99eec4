// The module's stage of the console: the 100 command words that the module's
// console command script answers, and the console-command hook script that
// may claim any other word.
#include "core/command_module.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "script/hook_scripts.h"
#include "core/command_handlers.h"
#include "script/registers.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

// The command words in code order: code = index + 1.
constexpr const char* kModuleCommandWords[] = {
    "get_bot_count",
    "set_bot_count",
    "get_round_max_seconds",
    "set_round_max_seconds",
    "get_respawn_period",
    "set_respawn_period",
    "get_num_bots_voteable",
    "set_num_bots_voteable",
    "get_maps_voteable",
    "set_maps_voteable",
    "get_factions_voteable",
    "set_factions_voteable",
    "get_player_respawn_as_bot",
    "set_player_respawn_as_bot",
    "get_kick_voteable",
    "set_kick_voteable",
    "get_ban_voteable",
    "set_ban_voteable",
    "get_valid_vote_ratio",
    "set_valid_vote_ratio",
    "get_auto_team_balance_limit",
    "set_auto_team_balance_limit",
    "get_starting_gold",
    "set_starting_gold",
    "get_combat_gold_bonus",
    "set_combat_gold_bonus",
    "get_round_gold_bonus",
    "set_round_gold_bonus",
    "get_player_banners_allowed",
    "set_player_banners_allowed",
    "get_force_default_armor",
    "set_force_default_armor",
    "get_team_points_gained_for_flags",
    "set_team_points_gained_for_flags",
    "get_points_gained_for_capturing_flags",
    "set_points_gained_for_capturing_flags",
    "get_map_time_limit",
    "set_map_time_limit",
    "get_team_point_limit",
    "set_team_point_limit",
    "get_defender_spawn_count",
    "set_defender_spawn_count",
    "get_disallow_ranged_weapons",
    "set_disallow_ranged_weapons",
    "set_squad_size",
    "allow_grenades",
    "set_team_ratio",
    "get_team_ratio",
    "get_squad_size",
    "use_class_limits",
    "class_limit_player_count",
    "squad_size",
    "scale_squad",
    "build_points_team1",
    "build_points_team2",
    "allow_multiple_firearms",
    "enable_bonuses",
    "bonus_strength",
    "bonus_range",
    "fall_off_horse",
    "horse_dying",
    "auto_kick",
    "max_teamkills_before_kick",
    "auto_horse",
    "auto_swap",
    "limit_grenadier",
    "limit_skirmisher",
    "limit_rifle",
    "limit_cavalry",
    "limit_lancer",
    "limit_hussar",
    "limit_dragoon",
    "limit_cuirassier",
    "limit_heavycav",
    "limit_artillery",
    "limit_rocket",
    "limit_sapper",
    "limit_musician",
    "limit_sergeant",
    "limit_officer",
    "limit_general",
    "max_num_bots",
    "get_invasion_difficulty",
    "set_invasion_difficulty",
    "commander_battle_rambo",
    "commander_battle_no_spread",
    "limit_medic",
    "custom_maps_enabled",
    "admin_white_list_enabled",
    "admin_white_list_key",
    "custom_command1",
    "custom_command2",
    "custom_command3",
    "custom_command4",
    "custom_command5",
    "custom_command6",
    "custom_command7",
    "custom_command8",
    "custom_command9",
    "custom_command10",
};
// A word's place in the table is its code, and the script receives that code, so a word put in the
// middle shifts the code of every word after it. The check catches a changed count, not a changed
// order. As it stands, get_bot_count is 1, set_bot_count is 2 and custom_command10 is 100.
static_assert(sizeof(kModuleCommandWords) / sizeof(kModuleCommandWords[0]) == 100);

// Built on first use, then never changed.
const std::unordered_map<std::string, int32_t>& moduleCommandTable() {
  // The language lets one thread at a time initialize a function-local static, so callers that
  // arrive together still build the table once.
  static const std::unordered_map<std::string, int32_t> table = [] {
    std::unordered_map<std::string, int32_t> words;
    // Codes start at 1, which leaves 0 free to mean "not in the table". emplace keeps the first
    // entry of a repeated word, so a duplicate would silently lose its later code.
    for (int32_t i = 0; i < 100; ++i) words.emplace(kModuleCommandWords[i], i + 1);
    return words;
  }();
  return table;
}

// The run context of engine-started scripts.
constexpr int32_t kEngineRunContext = 0x200000;

// The module script bound to the console command hook, or null.
Script* consoleCommandScript() {
  // The binding is read anew for each command. A negative index and one past the script table both
  // count as no script.
  const int32_t index = gHookScripts[kHookConsoleCommand];
  if (index < 0 || index >= static_cast<int32_t>(gScripts.size())) return nullptr;
  return &gScripts[static_cast<size_t>(index)];
}

// The script takes its input as the operands of a statement, not from registers. "set_bot_count
// 20" has code 2 and two words, so it passes the three values 2, 20 and 0.
void runCommandWord(CommandCall& call, int32_t code) {
  Script* script = consoleCommandScript();
  if (script == nullptr) return call.inputError();
  // Value 0 is the code, value k word k + 1; at least three values, at most
  // kMaxOperands.
  int64_t values[kMaxOperands] = {};
  values[0] = code;
  const int32_t count = std::clamp(call.n(), 3, kMaxOperands);
  // The second condition stops at the last word given, since intArg does not check its index.
  // Values without a word stay 0, so the script cannot tell a missing argument from a typed 0.
  for (int32_t k = 1; k < count && k < call.n(); ++k) values[k] = call.intArg(k);
  script->body.run(kEngineRunContext, 0, count, values, nullptr);
  // The script leaves its answer in string register 0. It is copied out right after the run,
  // before another script can write over the register.
  call.reply = EngineString::copy(gStringRegisters[0]);
}

void replyUnrecognized(CommandCall& call) {
  call.replyFormat("Unrecognized command: %s", call.words[0].c_str());
}

// Offers the line to the hook script and reads its verdict from the trigger result: zero means
// unclaimed, anything else means handled.
void runHook(CommandCall& call, const EngineString& trimmedLine) {
  int32_t count = 0;
  if (bAutoSplitModuleConsoleCommands) {
    // Words beyond the registers are not passed.
    count = std::min(call.n(), kRegisterCount);
    // Each word goes into the string and the integer register of the same number, the command word
    // included. "foo 12 bar" gives the strings foo, 12 and bar, the integers 0, 12 and 0, and a
    // count of 3.
    for (int32_t i = 0; i < count; ++i) {
      const EngineString& word = call.words[static_cast<size_t>(i)];
      gStringRegisters[i].assign(word);
      gRegisters[i] = word.toInt();
    }
  } else {
    // Unsplit, the script gets the whole line in one register and a count of 0; the integer
    // registers are not written here.
    gStringRegisters[0].assign(trimmedLine);
  }
  // Both results are reset before the run. Otherwise a value left by an earlier script would pass
  // for a claim, and its text for the reply.
  gTriggerResult = 0;
  gTriggerResultString.clear();
  runHookScript(kHookConsoleCommandReceived, call.rcon ? 1 : 0, count);
  // Result text alone does not claim a line: with a zero trigger result the text is dropped and
  // the word is reported as unrecognized.
  if (gTriggerResult == 0) return replyUnrecognized(call);
  if (!gTriggerResultString.empty()) {
    call.reply = EngineString::copy(gTriggerResultString);
  } else {
    call.replyFormat("Module command executed: %s", call.words[0].c_str());
  }
}

}  // namespace

bool isModuleCommandWord(const EngineString& word) {
  return moduleCommandTable().count(word.str()) != 0;
}

// The lookup is exact, so the word must already be in lower case, as word 0 of a CommandCall is.
int32_t moduleCommandCode(const EngineString& word) {
  const auto& table = moduleCommandTable();
  const auto it = table.find(word.str());
  return it == table.end() ? 0 : it->second;
}

// The fixed table comes first, so a hook script never sees one of its words. Even when no console
// command script is bound, such a word gets the input-error reply and does not go on to the hook.
void runModuleCommand(CommandCall& call, const EngineString& trimmedLine) {
  const int32_t code = moduleCommandCode(call.words[0]);
  if (code != 0) return runCommandWord(call, code);
  // A line of a command file that a script named is the file's text: the
  // hook would put it in the registers, where the scripts read it.
  if (call.source == CommandSource::kScriptCommandFile) return replyUnrecognized(call);
  runHook(call, trimmedLine);
}
