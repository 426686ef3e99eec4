// The engine hook scripts: 64 numbered moments at which the engine asks the
// module's scripts for a decision or tells them about an event. Each hook is
// bound, when the scripts are loaded, to the module script of a fixed name
// (gHookScriptNames), or to -1 when the module has none.
//
// A caller that wants a value back presets gTriggerResult or
// gTriggerResultString, runs the hook and reads it afterwards; the preset
// stays when the module has no such script or the script leaves it alone.
#pragma once

#include <cstdint>

inline constexpr int32_t kNumHookScripts = 64;

// Hook numbers the engine runs by name.
inline constexpr int32_t kHookGameStart = 0;
inline constexpr int32_t kHookConsoleCommand = 3;
inline constexpr int32_t kHookPartyEncounter = 5;
inline constexpr int32_t kHookSimulateBattle = 6;
inline constexpr int32_t kHookGetDateText = 19;
inline constexpr int32_t kHookDisembark = 24;
inline constexpr int32_t kHookPartySeesParty = 29;
inline constexpr int32_t kHookPartySpeedMultiplier = 30;
inline constexpr int32_t kHookBattleEnd = 31;
inline constexpr int32_t kHookGetSceneName = 37;
inline constexpr int32_t kHookGetMissionTemplateName = 38;
inline constexpr int32_t kHookReceiveNetworkMessage = 39;
inline constexpr int32_t kHookGetServerOption = 40;
inline constexpr int32_t kHookServerOptionToString = 41;
inline constexpr int32_t kHookReceiveUrlResponse = 48;
inline constexpr int32_t kHookChatMessageReceived = 55;
inline constexpr int32_t kHookConsoleCommandReceived = 56;
inline constexpr int32_t kHookGameSaved = 57;
inline constexpr int32_t kHookMultiplayerMessageReceived = 58;
inline constexpr int32_t kHookSavegameLoaded = 61;
inline constexpr int32_t kHookGetServerInfo = 62;

// The script names looked up for the hooks, by hook number.
extern const char* const gHookScriptNames[kNumHookScripts];

// For each hook number the number of the script bound to it, -1 when none.
extern int32_t gHookScripts[kNumHookScripts];

// Runs the script bound to the hook with the context 0x200000, call depth 0
// and the arguments (sign-extended to 64 bits) as its parameters 1, 2, ...;
// returns the script's result. False, with nothing run, when no script is
// bound (or the hook number or binding is outside its table).
bool runHookScript(int32_t hook, int32_t a, int32_t b);
bool runHookScript6(int32_t hook, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);

// Runs the script of the given number (not a hook number) with two or
// three parameters; false, with nothing run, when there is no such script.
bool runScript2(int32_t a, int32_t b, int32_t scriptId);
bool runScript3(int32_t a, int32_t b, int32_t c, int32_t scriptId);

// Binds every hook, in hook order, to the lowest-numbered script of gScripts
// whose name is the hook's name byte for byte; a hook without one logs
// "Unable to map script %s" with its name and holds -1.
void mapHookScripts();
