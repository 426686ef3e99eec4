// The four iterator rows: partiesIt, agentsIt, propInstIt and playersIt.
// Each returns a function that gives one id per call and then nil; its
// state is a full userdata (no metatable) held as the function's upvalue.
// The first id is found when the iterator is made; a call gives the current
// id and moves on. Without a game, a mission or a network server the
// iterator gives nothing; each step looks the world up again, so an
// iterator kept past the end of its world ends instead of reading it.
#include <lua.hpp>

#include <cmath>
#include <new>

#include "campaign/game.h"
#include "lua/lua_api_support.h"
#include "lua/lua_game_api.h"
#include "mission/mission.h"
#include "net/network_services.h"
#include "script/text_registers.h"

namespace {

enum class IteratorKind : int32_t { kParties, kAgents, kAgentsNear, kAgentsInGrid, kProps, kPlayers };

struct LuaIterator {
  IteratorKind kind;
  bool hasCurrent;
  int32_t current;
  // Agents near a point.
  Vector3 centre;
  float radius;
  AgentGridCursor cursor;
  // The mission whose grid the cursor walks.
  const Mission* gridMission;
  // Mission objects: kind id (when above 0), object kind + 1 (when 1 or
  // more).
  int32_t kindId;
  int32_t objectKindPlusOne;
};

bool agentMatches(const LuaIterator& it, int32_t id) {
  if (it.kind != IteratorKind::kAgentsNear) return true;
  const Vector3& p = gMission->agents.recordAt(id).position;
  const float dx = p.x - it.centre.x;
  const float dy = p.y - it.centre.y;
  const float dz = p.z - it.centre.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz) <= it.radius;
}

bool propMatches(const LuaIterator& it, int32_t id) {
  const MissionObject& object = gMission->missionObjects.recordAt(id);
  if (it.kindId > 0 && object.kindId != it.kindId) return false;
  if (it.objectKindPlusOne >= 1 && object.kind != it.objectKindPlusOne - 1) return false;
  return true;
}

bool playerConnected(int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(gNetServer.players.size()) &&
         gNetServer.players[static_cast<size_t>(slot)].isConnected();
}

// Finds the first id from `from` on (inclusive) that the iterator gives;
// for parties, from is 0 for the first or the current id + 1.
void settleIterator(LuaIterator& it, int32_t from) {
  it.hasCurrent = false;
  switch (it.kind) {
    case IteratorKind::kParties: {
      if (gGame == nullptr) return;
      // Ids follow slot order, not their own: the first from the pool, the
      // next from the current one's slot.
      const IdPool<Party>& parties = gGame->parties;
      int32_t id = parties.firstUsedId();
      if (from > 0) {
        id = from - 1;
        parties.nextUsedId(id);
      }
      if (id >= 0 && id < parties.nextNewId()) {
        it.current = id;
        it.hasCurrent = true;
      }
      return;
    }
    case IteratorKind::kAgents:
    case IteratorKind::kAgentsNear: {
      if (gMission == nullptr) return;
      const SlotPool<Agent>& agents = gMission->agents;
      int32_t id = from;
      if (id < agents.usedEnd() && !gMission->isValidAgentId(id)) agents.nextUsed(id);
      while (id < agents.usedEnd() && !agentMatches(it, id)) agents.nextUsed(id);
      if (id < agents.usedEnd()) {
        it.current = id;
        it.hasCurrent = true;
      }
      return;
    }
    case IteratorKind::kAgentsInGrid:
      return;  // the grid walk keeps its own position
    case IteratorKind::kProps: {
      if (gMission == nullptr) return;
      const SlotPool<MissionObject>& objects = gMission->missionObjects;
      int32_t id = from;
      if (id < objects.usedEnd() && !gMission->isValidMissionObjectId(id)) objects.nextUsed(id);
      while (id < objects.usedEnd() && !propMatches(it, id)) objects.nextUsed(id);
      if (id < objects.usedEnd()) {
        it.current = id;
        it.hasCurrent = true;
      }
      return;
    }
    case IteratorKind::kPlayers: {
      const int32_t count = static_cast<int32_t>(gNetServer.players.size());
      int32_t slot = from;
      while (slot < count && !playerConnected(slot)) ++slot;
      if (slot < count) {
        it.current = slot;
        it.hasCurrent = true;
      }
      return;
    }
  }
}

void advanceIterator(LuaIterator& it) {
  if (it.kind == IteratorKind::kAgentsInGrid) {
    const int32_t next = gMission != nullptr ? gMission->agentGrid.nextInQuery(it.cursor) : -1;
    it.hasCurrent = next >= 0;
    it.current = next;
    return;
  }
  settleIterator(it, it.current + 1);
}

int gameIteratorStep(lua_State* L) {
  auto* it = static_cast<LuaIterator*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (it == nullptr || !onLuaMainThread() || !it->hasCurrent) {
    lua_pushnil(L);
    return 1;
  }
  // The world may have changed between two steps: a grid walk ends when
  // its mission is gone or replaced.
  if (it->kind == IteratorKind::kAgentsInGrid && (gMission == nullptr || gMission != it->gridMission)) {
    it->hasCurrent = false;
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, it->current);
  advanceIterator(*it);
  return 1;
}

LuaIterator& newIterator(lua_State* L, IteratorKind kind) {
  void* memory = lua_newuserdata(L, sizeof(LuaIterator));
  auto* it = new (memory) LuaIterator{};
  it->kind = kind;
  return *it;
}

// The iterator on the top of the stack, found its first id, as a closure.
int finishIterator(lua_State* L, LuaIterator& it) {
  if (it.kind != IteratorKind::kAgentsInGrid) settleIterator(it, 0);
  lua_pushcclosure(L, gameIteratorStep, 1);
  return 1;
}

// A number or, not being a number, a true value.
bool iteratorFlag(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) return luaToInt32(L, idx) != 0;
  return lua_toboolean(L, idx) != 0;
}

}  // namespace

int luaPartiesIt(lua_State* L) {
  luaRequireMainThread(L, "partiesIt");
  return finishIterator(L, newIterator(L, IteratorKind::kParties));
}

int luaAgentsIt(lua_State* L) {
  luaRequireMainThread(L, "agentsIt");
  const int n = luaCheckArgs(L, 0, 3, {lua_arg::kNumber | lua_arg::kPosition, lua_arg::kNumber, lua_arg::kAny});
  if (n == 0) return finishIterator(L, newIterator(L, IteratorKind::kAgents));
  if (n < 2) return luaL_error(L, "not enough arguments");
  Vector3 centre{0.0f, 0.0f, 0.0f};
  if (lua_type(L, 1) == LUA_TTABLE) {
    Position position = gIdentityFrame;
    luaReadPosition(L, 1, position);
    centre = position.o;
  } else {
    const int32_t index = luaToInt32(L, 1);
    if (index < 0 || index >= kRegisterCount) return luaL_error(L, "pos index out of range");
    centre = gPositionRegisters[index].o;
  }
  const float radius = luaToFloat(L, 2);
  const bool grid = n >= 3 && iteratorFlag(L, 3);
  LuaIterator& it = newIterator(L, grid ? IteratorKind::kAgentsInGrid : IteratorKind::kAgentsNear);
  it.centre = centre;
  it.radius = radius;
  if (grid && gMission != nullptr && std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(radius)) {
    it.gridMission = gMission;
    const int32_t first = gMission->agentGrid.beginQuery(centre, radius, it.cursor);
    it.hasCurrent = first >= 0;
    it.current = first;
  }
  return finishIterator(L, it);
}

int luaPropInstIt(lua_State* L) {
  luaRequireMainThread(L, "propInstIt");
  const int n = luaCheckArgs(L, 0, 2, {lua_arg::kNumber, lua_arg::kNumber});
  LuaIterator& it = newIterator(L, IteratorKind::kProps);
  it.kindId = n >= 1 ? luaToInt32(L, 1) : 0;
  it.objectKindPlusOne = n >= 2 ? luaToInt32(L, 2) : 0;
  return finishIterator(L, it);
}

int luaPlayersIt(lua_State* L) {
  luaRequireMainThread(L, "playersIt");
  const bool skipServer = lua_gettop(L) >= 1 && iteratorFlag(L, 1);
  LuaIterator& it = newIterator(L, IteratorKind::kPlayers);
  settleIterator(it, skipServer ? 1 : 0);
  lua_pushcclosure(L, gameIteratorStep, 1);
  return 1;
}
