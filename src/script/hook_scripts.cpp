/*
 * Connects numbered engine hooks to module scripts by name and runs scripts with small integer
 * argument lists. Mapping searches the loaded scripts once and stores their indexes, so running a
 * hook costs only a table lookup. Hook runners turn the hook number into a script number first,
 * while the plain runners take a script number directly; both then meet in one helper that checks
 * the number and builds the parameters. Mapping has to come after the scripts are loaded, and
 * again if their order changes, because the bindings are positions in gScripts.
 */
#include "script/hook_scripts.h"

#include <cstring>

#include "base/log.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"

// The position of a name is its hook number: "game_get_date_text" stands at index 19, which is
// kHookGetDateText. Inserting or moving a name shifts the hooks after it, so the constants in the
// header must change with it. A missing entry would leave a null pointer at the end, which the
// mapping passes to strlen.
const char* const gHookScriptNames[kNumHookScripts] = {
    "game_start",
    "game_quick_start",
    "game_set_multiplayer_mission_end",
    "game_get_console_command",
    "game_enable_cheat_menu",
    "game_event_party_encounter",
    "game_event_simulate_battle",
    "game_get_item_buy_price_factor",
    "game_get_item_sell_price_factor",
    "game_event_buy_item",
    "game_event_sell_item",
    "game_get_troop_wage",
    "game_get_total_wage",
    "game_get_join_cost",
    "game_get_prisoner_price",
    "game_check_prisoner_can_be_sold",
    "game_event_detect_party",
    "game_event_undetect_party",
    "game_get_statistics_line",
    "game_get_date_text",
    "game_get_money_text",
    "game_get_party_companion_limit",
    "game_get_party_prisoner_limit",
    "game_get_item_extra_text",
    "game_on_disembark",
    "game_context_menu_get_buttons",
    "game_event_context_menu_button_clicked",
    "game_get_skill_modifier_for_troop",
    "game_reset_player_party_name",
    "game_check_party_sees_party",
    "game_get_party_speed_multiplier",
    "game_event_battle_end",
    "game_get_troop_note",
    "game_get_center_note",
    "game_get_faction_note",
    "game_get_quest_note",
    "game_get_info_page_note",
    "game_get_scene_name",
    "game_get_mission_template_name",
    "game_receive_network_message",
    "game_get_multiplayer_server_option_for_mission_template",
    "game_multiplayer_server_option_for_mission_template_to_string",
    "game_get_use_string",
    "game_get_upgrade_xp",
    "game_get_upgrade_cost",
    "game_get_morale_of_troops_from_faction",
    "game_multiplayer_get_game_type_mission_template",
    "game_get_multiplayer_game_type_enum",
    "game_receive_url_response",
    "game_get_cheat_mode",
    "game_multiplayer_event_duel_offered",
    "game_missile_launch",
    "game_missile_dives_into_water",
    "game_troop_upgrades_button_clicked",
    "game_character_screen_requested",
    "yot_chat_message_received",
    "yot_console_command_received",
    "yot_game_saved",
    "yot_multiplayer_message_received",
    "yot_get_agent_scale",
    "yot_window_opened",
    "yot_savegame_loaded",
    "yot_get_server_info",
    "yot_initial_window_start",
};

// Written out as -1 because a zero would mean script 0: a hook run before mapping must find
// nothing.
int32_t gHookScripts[kNumHookScripts] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// A script run with up to six integer arguments; the parameter array the
// block receives always has room for 32 values, the rest 0.
bool runScriptWith(int32_t scriptId, int32_t count, const int32_t* args) {
  // Stops the -1 of an unbound hook as well as a number past the end of the script list.
  if (scriptId < 0 || scriptId >= static_cast<int32_t>(gScripts.size())) return false;
  int64_t params[kMaxOperands] = {};
  // The count must exceed neither the length of args nor kMaxOperands; the callers here pass 2, 3
  // or 6.
  for (int32_t i = 0; i < count; ++i) params[i] = args[i];
  return gScripts[static_cast<size_t>(scriptId)].body.run(kEventIdNoTrigger, 0, count, params,
                                                          nullptr);
}

int32_t boundScript(int32_t hook) {
  return hook >= 0 && hook < kNumHookScripts ? gHookScripts[hook] : -1;
}

}  // namespace

bool runHookScript(int32_t hook, int32_t a, int32_t b) {
  const int32_t args[] = {a, b};
  return runScriptWith(boundScript(hook), 2, args);
}

bool runHookScript6(int32_t hook, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                    int32_t f) {
  const int32_t args[] = {a, b, c, d, e, f};
  return runScriptWith(boundScript(hook), 6, args);
}

// The script number comes last here, whereas the hook runners take their number first. All are
// int32_t, so the compiler does not notice a swap.
bool runScript2(int32_t a, int32_t b, int32_t scriptId) {
  const int32_t args[] = {a, b};
  return runScriptWith(scriptId, 2, args);
}

bool runScript3(int32_t a, int32_t b, int32_t c, int32_t scriptId) {
  const int32_t args[] = {a, b, c};
  return runScriptWith(scriptId, 3, args);
}

void mapHookScripts() {
  const int32_t count = static_cast<int32_t>(gScripts.size());
  for (int32_t hook = 0; hook < kNumHookScripts; ++hook) {
    const char* name = gHookScriptNames[hook];
    const size_t length = std::strlen(name);
    int32_t found = -1;
    for (int32_t i = 0; i < count; ++i) {
      const EngineString& scriptName = gScripts[static_cast<size_t>(i)].name;
      // Comparing lengths first keeps a longer name that merely starts with the hook's name from
      // matching, and keeps memcmp within both strings.
      if (static_cast<size_t>(scriptName.length()) == length &&
          std::memcmp(scriptName.data(), name, length) == 0) {
        found = i;
        break;
      }
    }
    if (found < 0) logInfo("Unable to map script %s", name);
    // Stored even when nothing was found, so mapping again clears a binding left from an earlier
    // script list.
    gHookScripts[hook] = found;
  }
}
