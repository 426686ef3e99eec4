// The game table's rows that read and write script state: registers, global
// variables, script numbers, mission templates; and the six rows that do
// nothing.
#include <lua.hpp>

#include <string>

#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"
#include "mission/mission.h"
#include "module/mission_template.h"
#include "script/registers.h"
#include "script/scripts_table.h"
#include "script/text_registers.h"

namespace {

// Scripts pass these values as the first argument of getReg and setReg, so renumbering them
// changes what existing scripts address.
enum RegisterKind : int32_t { kIntegerRegister = 0, kStringRegister = 1, kPositionRegister = 2 };

// The register index at idx, or "index out of range".
int32_t registerIndex(lua_State* L, int idx) {
  // The range test sees the converted number: 5.9 addresses register 5, and 4294967301 wraps to 5
  // as well.
  const int32_t index = luaToInt32(L, idx);
  if (index < 0 || index >= kRegisterCount) luaL_error(L, "index out of range");
  return index;
}

// The global variable's index of the name at idx, or "invalid gvar '%s'".
int32_t gvarIndex(lua_State* L, int idx) {
  // Callers check for a string first, since the name is used without a null test.
  size_t length = 0;
  const char* name = lua_tolstring(L, idx, &length);
  const auto& names = gLuaHost.names().globalVariables;
  const auto found = names.find(std::string(name, length));
  if (found == names.end()) luaL_error(L, "invalid gvar '%s'", name);
  return found->second;
}

void pushEngineText(lua_State* L, const EngineString& text) {
  const std::string_view view = text.view();
  lua_pushlstring(L, view.data(), view.size());
}

}  // namespace

int luaGetReg(lua_State* L) {
  luaRequireMainThread(L, "getReg");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber, lua_arg::kNumber});
  // Resolved before the kind is looked at, so a call with both wrong reports the index.
  const int32_t index = registerIndex(L, 2);
  const int32_t typeId = luaToInt32(L, 1);
  switch (typeId) {
    case kIntegerRegister:
      lua_pushinteger(L, static_cast<int32_t>(gRegisters[index]));
      return 1;
    case kStringRegister:
      pushEngineText(L, gStringRegisters[index]);
      return 1;
    case kPositionRegister:
      luaPushPosition(L, gPositionRegisters[index]);
      return 1;
    default:
      return luaL_error(L, "invalid typeId %d", typeId);
  }
}

int luaSetReg(lua_State* L) {
  luaRequireMainThread(L, "setReg");
  // Checked by hand because the type the third argument must have depends on the register kind in
  // the first.
  if (lua_gettop(L) != 3) return luaL_error(L, "invalid arg count");
  if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2)) return luaL_error(L, "arg is not number");
  const int32_t index = registerIndex(L, 2);
  switch (luaToInt32(L, 1)) {
    case kIntegerRegister:
      if (!lua_isnumber(L, 3)) return luaL_error(L, "val is not number");
      gRegisters[index] = luaToInt32(L, 3);
      return 0;
    case kStringRegister: {
      // A number passes too and is stored as its text.
      if (!lua_isstring(L, 3)) return luaL_error(L, "val is not string");
      luaStoreStringRegister(L, 3, index);
      return 0;
    }
    case kPositionRegister:
      // This test has to come before luaReadPosition, which doesn't check the table's shape
      // itself.
      if (!luaIsPosition(L, 3)) return luaL_error(L, "val is not pos");
      luaReadPosition(L, 3, gPositionRegisters[index]);
      return 0;
    // An unknown kind changes nothing and returns no value, whereas getReg raises an error for it.
    default:
      return 0;
  }
}

int luaGetGvar(lua_State* L) {
  luaRequireMainThread(L, "getGvar");
  luaCheckArgs(L, 1, 1, {lua_arg::kString});
  lua_pushinteger(L, static_cast<int32_t>(globalVariable(gvarIndex(L, 1))));
  return 1;
}

int luaSetGvar(lua_State* L) {
  luaRequireMainThread(L, "setGvar");
  luaCheckArgs(L, 2, 2, {lua_arg::kString, lua_arg::kNumber});
  // The name is resolved before anything is written, so an unknown one raises with all variables
  // unchanged. The value is truncated: 2.7 is stored as 2.
  const int32_t index = gvarIndex(L, 1);
  gGlobalVariables.set(index, luaToInt32(L, 2));
  return 0;
}

// Scans the scripts in order and gives the zero-based number of the first exact match. An unknown
// name gives nil, not an error as for global variables, so a script can test whether another
// exists.
int luaGetScriptNo(lua_State* L) {
  luaRequireMainThread(L, "getScriptNo");
  luaCheckArgs(L, 1, 1, {lua_arg::kString});
  size_t length = 0;
  const char* name = lua_tolstring(L, 1, &length);
  const std::string_view wanted(name, length);
  for (size_t k = 0; k < gScripts.size(); ++k) {
    if (gScripts[k].name.view() == wanted) {
      lua_pushinteger(L, static_cast<int32_t>(k));
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int luaGetCurTemplateNo(lua_State* L) {
  luaRequireMainThread(L, "getCurTemplateNo");
  // Without a mission this gives 0, which can also be a real template number; getCurTemplateId
  // gives nil in that case and tells the two apart.
  lua_pushinteger(L, gMission != nullptr ? gMission->missionTemplate : 0);
  return 1;
}

int luaGetCurTemplateId(lua_State* L) {
  luaRequireMainThread(L, "getCurTemplateId");
  const MissionTemplate* current = gMission != nullptr ? gMission->currentMissionTemplate() : nullptr;
  if (current == nullptr) {
    lua_pushnil(L);
  } else {
    pushEngineText(L, current->id);
  }
  return 1;
}

// Valid template numbers run from 0 to this count minus one.
int luaGetNumTemplates(lua_State* L) {
  luaRequireMainThread(L, "getNumTemplates");
  lua_pushinteger(L, static_cast<int32_t>(gMissionTemplates.size()));
  return 1;
}

int luaGetTemplateId(lua_State* L) {
  luaRequireMainThread(L, "getTemplateId");
  // The numeric string "3" passes and means template number 3 here, while luaTemplateArg would
  // look it up as an id.
  luaCheckArgs(L, 1, 1, {lua_arg::kNumber});
  const int32_t no = luaToInt32(L, 1);
  if (no < 0 || no >= static_cast<int32_t>(gMissionTemplates.size())) {
    return luaL_error(L, "invalid template no: %d", no);
  }
  pushEngineText(L, gMissionTemplates[static_cast<size_t>(no)].id);
  return 1;
}

// Takes any arguments, returns no values and, unlike the other functions here, has no main-thread
// check.
int luaDoesNothing(lua_State*) { return 0; }
