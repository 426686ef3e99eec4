// Operation and script hooks: the game table's hookOperation,
// unhookOperation, hookScript and fail, and the two calls the script engine
// makes (script/script_hooks.h).
//
// The engine reads gOperationHooks for every statement and calls
// callOperationHook only for an opcode with a hook. The script hook call is
// installed only while some script has a hook, so that without one no block
// run looks at its name.
#include "lua/script_hooks.h"

#include <lua.hpp>

#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/log.h"
#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "module/strings.h"
#include "script/operation.h"
#include "script/script_hooks.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "script/text_tokens.h"

namespace {

struct HookNameHash {
  using is_transparent = void;
  // Together with is_transparent and equal_to<>, this lets find take a string_view, so looking up
  // a block's name builds no std::string. It relies on equal text hashing alike as string and as
  // string_view.
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// Block name -> registry reference. Never destroyed: the host's own
// destructor, which runs late at exit, still clears it.
using ScriptHookMap = std::unordered_map<std::string, int32_t, HookNameHash, std::equal_to<>>;
ScriptHookMap& scriptHookMap() {
  static ScriptHookMap* const map = new ScriptHookMap();
  return *map;
}

// The lengths (mod 64) of the hooked names: a block whose name length is
// not among them has no hook, and its name is not hashed.
std::bitset<64> sHookedNameLengths;

// Must run after every change of the map, or callScriptHook could pass over a hooked name. The set
// is rebuilt from nothing because several names can share a bit: lengths 6 and 70 both set bit 6,
// so removing one name may not clear it.
void noteHookedNameLengths() {
  sHookedNameLengths.reset();
  for (const auto& entry : scriptHookMap()) sHookedNameLengths.set(entry.first.size() % 64);
}

// Without a state there is nothing to release, since the registry went with it.
void releaseReference(int32_t reference) {
  lua_State* L = gLuaHost.state();
  if (L != nullptr && reference != kNoOperationHook) luaL_unref(L, LUA_REGISTRYINDEX, reference);
}

// The opcode an operation argument names: a number, or a name of the
// operation table whose value must be an opcode.
int32_t hookedOpcode(lua_State* L, int idx) {
  int32_t opcode = 0;
  // The type itself is tested, so a string such as "12" is looked up as an operation name and not
  // taken as a number.
  if (lua_type(L, idx) == LUA_TNUMBER) {
    opcode = luaToInt32(L, idx);
  } else {
    size_t length = 0;
    const char* name = lua_tolstring(L, idx, &length);
    const auto& operations = gLuaHost.names().operations;
    const auto found = operations.find(std::string(name, length));
    if (found == operations.end()) luaL_error(L, "undefined module system operation: [%s]", name);
    opcode = static_cast<int32_t>(found->second->value);
  }
  // setOperationHook uses the opcode as an index without a check of its own, so both ways of
  // naming an opcode must pass here. luaL_error does not return.
  if (opcode < 0 || opcode >= kOperationHookCount) luaL_error(L, "opcode %d out of range", opcode);
  return opcode;
}

// Takes over the new reference and gives up the old one. The caller makes the new reference while
// the old is still held, so the two can never be the same registry slot and the release cannot
// free the new function.
void setOperationHook(int32_t opcode, int32_t reference) {
  int32_t& slot = gOperationHooks[static_cast<size_t>(opcode)];
  releaseReference(slot);
  slot = reference;
}

// The message of a failed hook call, logged; the message popped.
void reportHookError(lua_State* L) { LuaHost::reportError(L, nullptr); }

}  // namespace

int luaHookOperation(lua_State* L) {
  luaRequireMainThread(L, "hookOperation");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNil | lua_arg::kFunction});
  const int32_t opcode = hookedOpcode(L, 1);
  if (lua_type(L, 2) == LUA_TFUNCTION) {
    lua_pushvalue(L, 2);
    setOperationHook(opcode, luaL_ref(L, LUA_REGISTRYINDEX));
  } else {
    setOperationHook(opcode, kNoOperationHook);
  }
  return 0;
}

int luaUnhookOperation(lua_State* L) {
  luaRequireMainThread(L, "unhookOperation");
  luaCheckArgs(L, 1, 1, {lua_arg::kNumber | lua_arg::kString});
  setOperationHook(hookedOpcode(L, 1), kNoOperationHook);
  return 0;
}

int luaHookScript(lua_State* L) {
  luaRequireMainThread(L, "hookScript");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber, lua_arg::kNil | lua_arg::kFunction});
  const int32_t script = luaToInt32(L, 1);
  // setScriptHook indexes gScripts unchecked, so the range is settled here, before a reference is
  // made that an error would leave behind.
  if (script < 0 || script >= static_cast<int32_t>(gScripts.size())) {
    return luaL_error(L, "invalid script no: %d", script);
  }
  int32_t reference = kNoOperationHook;
  if (lua_type(L, 2) == LUA_TFUNCTION) {
    lua_pushvalue(L, 2);
    reference = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  gLuaHost.setScriptHook(script, reference);
  return 0;
}

int luaFail(lua_State* L) {
  luaRequireMainThread(L, "fail");
  // Only the last flag is cleared, so flags further down keep their value. With no flag present
  // the call has no effect.
  if (!gLuaHost.resultFlags.empty()) gLuaHost.resultFlags.back() = false;
  return 0;
}

void LuaHost::setScriptHook(int32_t script, int32_t reference) {
  // The key must match the block name that callScriptHook looks up, in the form "Script [5] name"
  // for script 5. The number is part of it, so scripts with equal names keep separate hooks.
  const std::string key = "Script [" + std::to_string(script) + "] " +
                          std::string(gScripts[static_cast<size_t>(script)].name.view());
  auto& map = scriptHookMap();
  const auto found = map.find(key);
  if (found != map.end()) {
    releaseReference(found->second);
    map.erase(found);
  }
  // Any old entry was erased above, so emplace always inserts. kNoOperationHook stores nothing,
  // which is how a nil argument removes a hook.
  if (reference != kNoOperationHook) map.emplace(key, reference);
  noteHookedNameLengths();
  gScriptHookCall = map.empty() ? nullptr : &LuaHost::callScriptHook;
}

// Has to run while the Lua state is still open, as shutdown does, for the references to be
// released.
void LuaHost::clearHooks() {
  // Releasing a reference writes the registry: a host entry.
  auto release = [](lua_State*) {
    for (int32_t& reference : gOperationHooks) {
      // The slot is emptied before its reference is released, so an error raised by the release
      // cannot leave a slot pointing at a freed reference. The map loop below keeps the same
      // order.
      const int32_t released = reference;
      reference = kNoOperationHook;
      releaseReference(released);
    }
    auto& map = scriptHookMap();
    while (!map.empty()) {
      const int32_t released = map.begin()->second;
      map.erase(map.begin());
      releaseReference(released);
    }
  };
  if (gLuaHost.state() != nullptr) runHostEntry(gLuaHost.state(), release);
  // Clears again without touching Lua, for the case that there is no state or that an error cut
  // the release short.
  for (int32_t& reference : gOperationHooks) reference = kNoOperationHook;
  scriptHookMap().clear();
  noteHookedNameLengths();
  gScriptHookCall = nullptr;
}

// Returns whether the operation should still run. The hook may answer with a run flag alone, with
// the flag and a boolean or number, or with the flag, a boolean and a number: "return false, 7"
// skips the operation and sets value to 7. A hook that fails or returns nothing lets the operation
// run.
bool LuaHost::callOperationHook(int32_t reference, int32_t operandCount, const int32_t* tags,
                                const int64_t* values, bool& condition, bool& hasValue, int64_t& value) {
  lua_State* L = gLuaHost.state();
  if (L == nullptr || !onLuaMainThread()) return true;
  // Each successful enterEngineCall needs its leaveEngineCall. The early returns come before or on
  // failure of the entry, and runHostEntry catches Lua errors, so the one at the end is reached.
  if (!enterEngineCall()) {
    logLuaError("Lua error: C stack overflow");
    return true;
  }
  bool runs = true;
  auto body = [&](lua_State* state) {
    if (!lua_checkstack(state, operandCount + 2)) {
      logLuaError("Lua error: stack overflow");
      return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    EngineString text;
    for (int32_t k = 0; k < operandCount; ++k) {
      // A string operand holds a text id, so the hook is given the text with its tokens expanded.
      // Other operands are cut to their low 32 bits as a signed number: 4294967295 arrives as -1.
      if (tags[k] == kTagString || tags[k] == kTagQuickString) {
        const std::string_view raw = getTextById(static_cast<int32_t>(values[k]), tags[k]);
        text.clear();
        expandTextTokens(text, raw, false);
        const std::string_view expanded = text.view();
        lua_pushlstring(state, expanded.data(), expanded.size());
      } else {
        lua_pushinteger(state, static_cast<int32_t>(values[k]));
      }
    }
    if (callScriptFunction(state, operandCount, LUA_MULTRET, 0) != 0) {
      reportHookError(state);
      return;
    }
    // runHostEntry starts the body on an empty stack and the call consumed the function and its
    // arguments, so the top is exactly the count of results and the first is at 1.
    const int results = lua_gettop(state);
    const int first = 1;
    // A refused answer leaves the operation to run unchanged.
    bool accepted = true;
    if (results == 2) {
      const int type = lua_type(state, first + 1);
      if (type == LUA_TBOOLEAN) {
        condition = lua_toboolean(state, first + 1) != 0;
      } else if (type == LUA_TNUMBER) {
        hasValue = true;
        value = luaToInt32(state, first + 1);
      } else {
        logInfo("invalid return value #2 type, must be bool or num");
        accepted = false;
      }
    } else if (results == 3) {
      if (lua_type(state, first + 1) == LUA_TBOOLEAN && lua_type(state, first + 2) == LUA_TNUMBER) {
        condition = lua_toboolean(state, first + 1) != 0;
        hasValue = true;
        value = luaToInt32(state, first + 2);
      } else {
        logInfo("invalid return values #2 and #3, must be bool and num");
        accepted = false;
      }
    }
    // Lua truth applies, so an explicit nil as first result skips the operation, while returning
    // nothing does not. With more than three results only the first counts.
    if (accepted && results >= 1) runs = lua_toboolean(state, first) != 0;
  };
  runHostEntry(L, body);
  leaveEngineCall();
  return runs;
}

// Returns whether the block should run, and may replace its parameters through paramCount and
// params. The cheap length test comes first, so most unhooked names cost no hashing.
bool LuaHost::callScriptHook(const StatementBlock& block, int32_t& paramCount, int64_t* params) {
  const std::string_view name = block.name.view();
  if (!sHookedNameLengths.test(name.size() % 64)) return true;
  auto& map = scriptHookMap();
  const auto found = map.find(name);
  if (found == map.end() || found->second == kNoOperationHook) return true;
  lua_State* L = gLuaHost.state();
  if (L == nullptr || !onLuaMainThread()) return true;
  if (!enterEngineCall()) {
    logLuaError("Lua error: C stack overflow");
    return true;
  }
  // Copied before the call because the hook may itself call hookScript for this script, which
  // erases the entry that found points to.
  const int32_t reference = found->second;
  bool runs = true;
  auto body = [&](lua_State* state) {
    if (!lua_checkstack(state, paramCount + 2)) {
      logLuaError("Lua error: stack overflow");
      return;
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    for (int32_t k = 0; k < paramCount; ++k) lua_pushinteger(state, static_cast<int32_t>(params[k]));
    if (callScriptFunction(state, paramCount, LUA_MULTRET, 0) != 0) {
      reportHookError(state);
      return;
    }
    const int results = lua_gettop(state);
    const int first = 1;
    // A boolean first result only decides whether the block runs; later results are ignored and
    // the parameters stay.
    if (results >= 1 && lua_type(state, first) == LUA_TBOOLEAN) {
      runs = lua_toboolean(state, first) != 0;
    } else if (results > kMaxOperands) {
      // More results than kMaxOperands are refused whole, before anything is written, so params is
      // not overrun and the block runs with its old parameters.
      logInfo("too many return values");
    } else if (results >= 1) {
      const int32_t oldCount = paramCount;
      paramCount = results;
      // Parameters beyond the new count are zeroed. If a block had 4 and the hook returns 2
      // numbers, params[2] and params[3] become 0, the first two are replaced and paramCount is 2.
      for (int32_t k = results; k < oldCount && k < kMaxOperands; ++k) params[k] = 0;
      for (int32_t k = 0; k < results; ++k) {
        if (lua_type(state, first + k) != LUA_TNUMBER) {
          logInfo("invalid return value #%i, must be integer", k + 1);
          break;
        }
        params[k] = luaToInt32(state, first + k);
      }
    }
  };
  runHostEntry(L, body);
  leaveEngineCall();
  return runs;
}

// Called by LuaHost::init after shutdown has emptied the map, so the script call starts as null
// there and setScriptHook installs it with the first hook.
void installLuaScriptHooks() {
  gOperationHookCall = &LuaHost::callOperationHook;
  gScriptHookCall = scriptHookMap().empty() ? nullptr : &LuaHost::callScriptHook;
}
