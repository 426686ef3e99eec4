#include "lua/script_hooks.h"

namespace {
constexpr std::array<int32_t, kLuaOperationHookCount> noHooks() {
  std::array<int32_t, kLuaOperationHookCount> hooks{};
  for (int32_t& h : hooks) h = kLuaNoHook;
  return hooks;
}
}  // namespace

constinit std::array<int32_t, kLuaOperationHookCount> gLuaOperationHooks = noHooks();

bool luaCallOperationHook(int32_t, int32_t, const int32_t*, const int64_t*, bool&, bool&,
                          int64_t&) {
  return true;
}

bool luaCallScriptHook(const StatementBlock&, int32_t&, int64_t*) { return true; }
