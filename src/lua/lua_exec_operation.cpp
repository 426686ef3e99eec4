// game.execOperation and game.getOperationFlags: any module-system operation
// run by its name with Lua values as operands.
#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"
#include "lua/lua_reach.h"
#include "script/call_stack.h"
#include "script/operation.h"
#include "script/script_error.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"

namespace {

// Scripts run from Lua carry this context.
constexpr int32_t kLuaScriptContext = 0x200000;
constexpr int kMaxExecOperands = kMaxOperands;
constexpr uint32_t kModifierMask = 0xF0000000u;

// The operation table's record of a name, or a Lua error.
const OperationRecord& operationByName(lua_State* L, const char* name, size_t length) {
  const auto& operations = gLuaHost.names().operations;
  const auto found = operations.find(std::string(name, length));
  if (found == operations.end()) luaL_error(L, "undefined module system operation: '%s'", name);
  return *found->second;
}

// The records of the names execOperation was called with, by where Lua
// keeps the name's bytes: it interns its strings, so a name written in a
// script arrives as one pointer call after call. The bytes are compared as
// well, since a collected name's memory may hold another name by now. Only
// the main thread reads or fills this.
struct CachedName {
  uint32_t generation = 0;
  std::string name;
  const OperationRecord* record = nullptr;
};
constexpr size_t kCachedNames = 64;
CachedName sCachedNames[kCachedNames];

const OperationRecord& cachedOperationByName(lua_State* L, const char* name, size_t length) {
  CachedName& entry = sCachedNames[(reinterpret_cast<uintptr_t>(name) >> 4) % kCachedNames];
  const uint32_t generation = gLuaHost.names().generation;
  if (entry.record != nullptr && entry.generation == generation && entry.name.size() == length &&
      std::memcmp(entry.name.data(), name, length) == 0) {
    return *entry.record;
  }
  const OperationRecord& record = operationByName(L, name, length);
  entry.generation = generation;
  entry.name.assign(name, length);
  entry.record = &record;
  return record;
}

// Argument idx as luaToInt32 converts it (0 for what is not a number); a
// whole number in the 32-bit range, the usual one, without its wrapping
// arithmetic.
int32_t operandInt32(lua_State* L, int idx) {
  const lua_Number d = lua_tonumber(L, idx);
  if (d >= -2147483648.0 && d < 2147483648.0) return static_cast<int32_t>(d);
  return luaToInt32(L, idx);
}

// The interpreter's error during the call: one line, the call stack, and
// the flag cleared; the Lua call goes on.
void reportOperationError(uint32_t word) {
  if (!gScriptErrorFlag) return;
  logInfo("- Lua (line 0, opcode %d, modifier 0x%X)", static_cast<int32_t>(word & Operation::kOpcodeMask),
          word & kModifierMask);
  if (gScriptCallStack != nullptr) gScriptCallStack->dump();
  gScriptErrorFlag = false;
}

}  // namespace

int luaExecOperation(lua_State* L) {
  luaRequireMainThread(L, "execOperation");
  const int n = lua_gettop(L);
  if (n == 0) return luaL_error(L, "need operation identifier");
  if (n > kMaxExecOperands + 1) return luaL_error(L, "operand count can't be > %d", kMaxExecOperands);
  // A string or a number (as its text), as lua_isstring takes them.
  size_t nameLength = 0;
  const char* name = lua_tolstring(L, 1, &nameLength);
  if (name == nullptr) return luaL_error(L, "invalid operation identifier");
  const OperationRecord& record = cachedOperationByName(L, name, nameLength);

  // Only the operands the call has are set (the statement reads no others);
  // the first is a call's script number even when the call gives none.
  int64_t operands[kMaxOperands];
  operands[0] = 0;
  int64_t locals[kLocalCount];
  locals[0] = 0;
  const int32_t count = n - 1;
  int32_t next = 0;
  int arg = 2;
  const bool destination = (record.flags & OperationRecord::kDestination) != 0;
  if (destination) {
    locals[0] = operandInt32(L, 2);
    operands[0] = makeOperand(kTagLocal, 0);
    next = 1;
    arg = 3;
  }
  int32_t stringRegister = kRegisterCount - 1;
  int32_t positionRegister = kRegisterCount - 1;
  for (; arg <= n; ++arg, ++next) {
    const int type = lua_type(L, arg);
    if (type == LUA_TNUMBER) {
      operands[next] = operandInt32(L, arg);
    } else if (type == LUA_TSTRING) {
      luaStoreStringRegister(L, arg, stringRegister);
      operands[next] = stringRegister--;
    } else if (luaIsPosition(L, arg)) {
      luaReadPosition(L, arg, gPositionRegisters[positionRegister]);
      operands[next] = positionRegister--;
    } else {
      return luaL_error(L, "invalid operand #%d (%s) to module operation '%s'", next + 1,
                        lua_typename(L, type), name);
    }
  }

  // Engine code below may call into Lua again (hooks, triggers, scripts).
  LuaCallBound bound(L);
  const Operation operation{record.value, count, -1, operands};
  bool result = false;
  if (operation.opcode() == 1) {
    const int64_t script = operands[0];
    if (script < 0 || script >= static_cast<int64_t>(gScripts.size())) {
      char message[64];
      std::snprintf(message, sizeof(message), "invalid script no %lld", static_cast<long long>(script));
      return luaL_error(L, "%s", message);
    }
    result = gScripts[static_cast<size_t>(script)].body.run(kLuaScriptContext, 0, count > 0 ? count - 1 : 0,
                                                             operands + 1, nullptr);
    reportOperationError(record.value);
    lua_pushboolean(L, result);
    return 1;
  }
  result = operation.execute(locals, gLuaHost.triggerContext, true);
  reportOperationError(record.value);

  int results = 0;
  if (record.flags & OperationRecord::kCanFail) {
    lua_pushboolean(L, result);
    ++results;
  }
  if (destination) {
    lua_pushinteger(L, static_cast<int32_t>(locals[0]));
    ++results;
  }
  lua_pushinteger(L, 0);
  return results + 1;
}

int luaGetOperationFlags(lua_State* L) {
  luaCheckArgs(L, 1, 1, {lua_arg::kString});
  size_t length = 0;
  const char* name = lua_tolstring(L, 1, &length);
  lua_pushinteger(L, operationByName(L, name, length).flags);
  return 1;
}
