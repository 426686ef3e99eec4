/*
 * Hook table and call points, constant-initialised so they mean "no hook" before any dynamic
 * initialiser runs.
 */
#include "script/script_hooks.h"

namespace {
constexpr std::array<int32_t, kOperationHookCount> noHooks() {
  std::array<int32_t, kOperationHookCount> hooks{};
  // Zeroed entries would not equal kNoOperationHook (-2).
  for (int32_t& h : hooks) h = kNoOperationHook;
  return hooks;
}
}  // namespace

constinit std::array<int32_t, kOperationHookCount> gOperationHooks = noHooks();
constinit OperationHookCall gOperationHookCall = nullptr;
constinit ScriptHookCall gScriptHookCall = nullptr;
