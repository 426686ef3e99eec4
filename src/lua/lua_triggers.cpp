// Lua triggers: engine triggers on a mission template, an item kind or a
// scene prop whose blocks hold one Lua trigger operation each. The
// operation's operands are the registry reference of the function, the
// result mode (0: the function's result decides; 1: ignored) and the
// trigger's interval as an integer context.
#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "base/clocks.h"
#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "script/opcodes.h"
#include "script/trigger.h"

namespace {

constexpr uint32_t kLuaTriggerOpcode = op::lua_call_reference;
constexpr int64_t kResultDecides = 0;
constexpr int64_t kResultIgnored = 1;
// The most triggers one list holds for a script to add another: past it an
// add is the Lua error "too many triggers", so a script adding in a loop
// holds a fixed amount of the host's memory.
constexpr int32_t kMaxListTriggers = 4096;

// Raises the Lua error when the list is full.
void checkTriggerRoom(lua_State* L, int32_t count) {
  if (count >= kMaxListTriggers) luaL_error(L, "too many triggers (at most %d in one list)", kMaxListTriggers);
}

// An interval as the operation's context: truncated; outside 32 bits, NaN
// or infinite give 0.
int64_t intervalContext(float interval) {
  if (!std::isfinite(interval) || std::fabs(interval) >= 2147483648.0f) return 0;
  return static_cast<int32_t>(interval);
}

// A block of one trigger operation for the function reference.
void makeTriggerBlock(StatementBlock& block, int32_t reference, int64_t mode, float interval) {
  block.append(kLuaTriggerOpcode, {reference, mode, intervalContext(interval)});
}

// The function on the top of the stack, referenced (and popped).
int32_t takeFunction(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

SimpleTriggerList& itemKindTriggers(int32_t no) {
  std::unique_ptr<SimpleTriggerList>& list = gItemKinds[static_cast<size_t>(no)].triggers;
  if (!list) list = std::make_unique<SimpleTriggerList>();
  return *list;
}

// A simple trigger of one operation, on the clock, named for its owner.
int32_t addSimpleTrigger(lua_State* L, SimpleTriggerList& list, int32_t clock, const std::string& owner) {
  checkTriggerRoom(L, list.count());
  SimpleTrigger trigger;
  trigger.interval = luaToFloat(L, 2);
  trigger.setClock(clock);
  lua_settop(L, 3);
  makeTriggerBlock(trigger.body, takeFunction(L), kResultIgnored, trigger.interval);
  trigger.body.name = EngineString((owner + " Trigger [" + std::to_string(list.count()) + "] (Lua)").c_str());
  return list.add(trigger);
}

}  // namespace

int luaAddTrigger(lua_State* L) {
  luaRequireMainThread(L, "addTrigger");
  using namespace lua_arg;
  const int n = luaCheckArgs(L, 5, 6, {kNumber | kString, kNumber, kNumber, kNumber, kFunction, kFunction});
  const int32_t no = luaTemplateArg(L, 1);
  checkTriggerRoom(L, gMissionTemplates[static_cast<size_t>(no)].triggers.count());
  Trigger trigger;
  trigger.checkInterval = luaToFloat(L, 2);
  trigger.delay = luaToFloat(L, 3);
  trigger.rearmInterval = luaToFloat(L, 4);
  trigger.state = 0;
  trigger.setClock(kMissionClock);
  if (n == 6) makeTriggerBlock(trigger.consequences, takeFunction(L), kResultIgnored, trigger.checkInterval);
  makeTriggerBlock(trigger.conditions, takeFunction(L), kResultDecides, trigger.checkInterval);
  const int32_t index =
      gMissionTemplates[static_cast<size_t>(no)].addTrigger(no, trigger, EngineString(" (Lua)"));
  lua_pushinteger(L, index);
  return 1;
}

int luaRemoveTrigger(lua_State* L) {
  luaRequireMainThread(L, "removeTrigger");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNumber});
  const int32_t no = luaTemplateArg(L, 1);
  lua_pushboolean(L, gMissionTemplates[static_cast<size_t>(no)].triggers.remove(luaToInt32(L, 2)));
  return 1;
}

int luaGetNumTriggers(lua_State* L) {
  luaRequireMainThread(L, "getNumTriggers");
  luaCheckArgs(L, 1, 1, {lua_arg::kNumber | lua_arg::kString});
  const int32_t no = luaTemplateArg(L, 1);
  lua_pushinteger(L, gMissionTemplates[static_cast<size_t>(no)].triggers.count());
  return 1;
}

int luaAddItemTrigger(lua_State* L) {
  luaRequireMainThread(L, "addItemTrigger");
  luaCheckArgs(L, 3, 3, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNumber, lua_arg::kFunction});
  const int32_t no = luaItemKindArg(L, 1);
  const std::string owner =
      "Item Kind [" + std::to_string(no) + "] " + std::string(gItemKinds[static_cast<size_t>(no)].id.view());
  lua_pushinteger(L, addSimpleTrigger(L, itemKindTriggers(no), kServerClock, owner));
  return 1;
}

int luaRemoveItemTrigger(lua_State* L) {
  luaRequireMainThread(L, "removeItemTrigger");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNumber});
  const int32_t no = luaItemKindArg(L, 1);
  lua_pushboolean(L, itemKindTriggers(no).remove(luaToInt32(L, 2)));
  return 1;
}

int luaGetNumItemTriggers(lua_State* L) {
  luaRequireMainThread(L, "getNumItemTriggers");
  luaCheckArgs(L, 1, 1, {lua_arg::kNumber | lua_arg::kString});
  const int32_t no = luaItemKindArg(L, 1);
  const auto& list = gItemKinds[static_cast<size_t>(no)].triggers;
  lua_pushinteger(L, list ? list->count() : 0);
  return 1;
}

int luaAddScenePropTrigger(lua_State* L) {
  luaRequireMainThread(L, "addScenePropTrigger");
  luaCheckArgs(L, 3, 3, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNumber, lua_arg::kFunction});
  const int32_t no = luaScenePropArg(L, 1);
  ScenePropKind& kind = gScenePropKinds[static_cast<size_t>(no)];
  const std::string owner = "Scene Prop [" + std::to_string(no) + "] " + std::string(kind.id.view());
  lua_pushinteger(L, addSimpleTrigger(L, kind.triggers, kMissionClock, owner));
  return 1;
}

int luaRemoveScenePropTrigger(lua_State* L) {
  luaRequireMainThread(L, "removeScenePropTrigger");
  luaCheckArgs(L, 2, 2, {lua_arg::kNumber | lua_arg::kString, lua_arg::kNumber});
  const int32_t no = luaScenePropArg(L, 1);
  lua_pushboolean(L, gScenePropKinds[static_cast<size_t>(no)].triggers.remove(luaToInt32(L, 2)));
  return 1;
}

int luaGetNumScenePropTriggers(lua_State* L) {
  luaRequireMainThread(L, "getNumScenePropTriggers");
  luaCheckArgs(L, 1, 1, {lua_arg::kNumber | lua_arg::kString});
  const int32_t no = luaScenePropArg(L, 1);
  lua_pushinteger(L, gScenePropKinds[static_cast<size_t>(no)].triggers.count());
  return 1;
}
