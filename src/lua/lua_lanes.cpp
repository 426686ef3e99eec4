#include "lua/lua_lanes.h"

#include <lua.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lua/lua_host.h"
#include "lua/lua_sandbox.h"
#include "platform/script_memory.h"

namespace {

constexpr char kLaneMeta[] = "tolvark.lane";
constexpr char kLindaMeta[] = "tolvark.linda";
constexpr int kHookInstructions = 1000;
constexpr int kMaxCopyDepth = 200;
constexpr char kNotEnoughMemory[] = "not enough memory";

struct Linda;

// A value copied out of a state: a graph of nodes so that shared tables,
// cycles and functions whose upvalues refer back stay as they were.
struct CrossNode {
  enum class Kind { kNil, kBoolean, kNumber, kString, kTable, kFunction, kLinda } kind = Kind::kNil;
  bool boolean = false;
  lua_Number number = 0;
  std::string bytes;                              // string, or function bytecode
  std::vector<std::pair<int, int>> entries;       // table: key node, value node
  std::vector<int> upvalues;                      // function
  std::shared_ptr<Linda> linda;
};

// A graph is made while a script runs (a lane's thread is a script's
// scope for its whole life): its blocks are on the script memory account
// until it is freed, on whatever thread that happens.
struct CrossGraph {
  std::vector<CrossNode> nodes;
  std::vector<int> roots;
};

struct Capture {
  lua_State* L;
  CrossGraph& graph;
  std::unordered_map<const void*, int> seen;
  std::string error;
};

int dumpWriter(lua_State*, const void* p, size_t size, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), size);
  return 0;
}

int captureValue(Capture& c, int index, int depth);

// A new node.
int newNode(Capture& c, CrossNode::Kind kind) {
  c.graph.nodes.emplace_back();
  c.graph.nodes.back().kind = kind;
  return static_cast<int>(c.graph.nodes.size() - 1);
}

int captureValue(Capture& c, int index, int depth) {
  lua_State* L = c.L;
  if (!c.error.empty()) return 0;
  if (depth > kMaxCopyDepth) {
    c.error = "value nested too deeply to copy";
    return 0;
  }
  if (index < 0) index = lua_gettop(L) + index + 1;
  const int type = lua_type(L, index);
  switch (type) {
    case LUA_TNIL:
    case LUA_TNONE:
      return newNode(c, CrossNode::Kind::kNil);
    case LUA_TBOOLEAN: {
      const int n = newNode(c, CrossNode::Kind::kBoolean);
      c.graph.nodes[n].boolean = lua_toboolean(L, index) != 0;
      return n;
    }
    case LUA_TNUMBER: {
      const int n = newNode(c, CrossNode::Kind::kNumber);
      c.graph.nodes[n].number = lua_tonumber(L, index);
      return n;
    }
    case LUA_TSTRING: {
      const int n = newNode(c, CrossNode::Kind::kString);
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      c.graph.nodes[n].bytes.assign(text, length);
      return n;
    }
    default:
      break;
  }
  const void* identity = lua_topointer(L, index);
  if (const auto found = c.seen.find(identity); found != c.seen.end()) return found->second;
  if (!lua_checkstack(L, 4)) {
    c.error = "value too large to copy";
    return 0;
  }
  if (type == LUA_TTABLE) {
    const int n = newNode(c, CrossNode::Kind::kTable);
    c.seen[identity] = n;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
      const int key = captureValue(c, -2, depth + 1);
      const int value = captureValue(c, -1, depth + 1);
      c.graph.nodes[n].entries.emplace_back(key, value);
      lua_pop(L, 1);
      if (!c.error.empty()) {
        lua_pop(L, 1);
        return 0;
      }
    }
    return n;
  }
  if (type == LUA_TFUNCTION && !lua_iscfunction(L, index)) {
    const int n = newNode(c, CrossNode::Kind::kFunction);
    c.seen[identity] = n;
    lua_pushvalue(L, index);
    std::string bytecode;
    const int dumped = lua_dump(L, dumpWriter, &bytecode);
    lua_pop(L, 1);
    if (dumped != 0) {
      c.error = "can't copy this function";
      return 0;
    }
    c.graph.nodes[n].bytes = std::move(bytecode);
    for (int k = 1; lua_getupvalue(L, index, k) != nullptr; ++k) {
      const int value = captureValue(c, -1, depth + 1);
      lua_pop(L, 1);
      c.graph.nodes[n].upvalues.push_back(value);
      if (!c.error.empty()) return 0;
    }
    return n;
  }
  if (type == LUA_TUSERDATA && lua_getmetatable(L, index)) {
    luaL_getmetatable(L, kLindaMeta);
    const bool isLinda = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    if (isLinda) {
      const int n = newNode(c, CrossNode::Kind::kLinda);
      c.graph.nodes[n].linda = *static_cast<std::shared_ptr<Linda>*>(lua_touserdata(L, index));
      c.seen[identity] = n;
      return n;
    }
  }
  c.error = std::string("can't copy a value of type ") +
            (type == LUA_TFUNCTION ? "C function" : lua_typename(L, type));
  return 0;
}

// Captures the values at first..last into graph's roots; false with the
// error text when one cannot cross (kScriptMemoryRefusal when the script
// memory account refused a block; L's stack as it was).
bool captureValues(lua_State* L, int first, int last, CrossGraph& graph, std::string& error) {
  const int top = lua_gettop(L);
  try {
    Capture c{L, graph, {}, {}};
    for (int k = first; k <= last; ++k) {
      graph.roots.push_back(captureValue(c, k, 0));
      if (!c.error.empty()) break;
    }
    error = c.error;
  } catch (const std::bad_alloc&) {
    lua_settop(L, top);
    graph = CrossGraph();
    error = kScriptMemoryRefusal;
  }
  return error.empty();
}

void pushLinda(lua_State* L, const std::shared_ptr<Linda>& linda);

// Pushes node n; made (a table at madeIndex) holds the tables and functions
// already made, by node number.
bool pushNode(lua_State* L, const CrossGraph& g, int n, int madeIndex, int depth) {
  if (depth > kMaxCopyDepth + 2 || !lua_checkstack(L, 4)) return false;
  const CrossNode& node = g.nodes[static_cast<size_t>(n)];
  switch (node.kind) {
    case CrossNode::Kind::kNil: lua_pushnil(L); return true;
    case CrossNode::Kind::kBoolean: lua_pushboolean(L, node.boolean); return true;
    case CrossNode::Kind::kNumber: lua_pushnumber(L, node.number); return true;
    case CrossNode::Kind::kString: lua_pushlstring(L, node.bytes.data(), node.bytes.size()); return true;
    case CrossNode::Kind::kLinda: pushLinda(L, node.linda); return true;
    default: break;
  }
  lua_rawgeti(L, madeIndex, n + 1);
  if (!lua_isnil(L, -1)) return true;
  lua_pop(L, 1);
  if (node.kind == CrossNode::Kind::kTable) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, madeIndex, n + 1);
    for (const auto& [key, value] : node.entries) {
      if (!pushNode(L, g, key, madeIndex, depth + 1)) return false;
      if (!pushNode(L, g, value, madeIndex, depth + 1)) return false;
      if (lua_isnil(L, -2)) {
        lua_pop(L, 2);
        continue;
      }
      lua_rawset(L, -3);
    }
    return true;
  }
  // The bytes were dumped by the runtime from a live function, never given
  // by a script.
  if (luaL_loadbufferx(L, node.bytes.data(), node.bytes.size(), "=lane", "b") != 0) return false;
  lua_pushvalue(L, -1);
  lua_rawseti(L, madeIndex, n + 1);
  for (size_t k = 0; k < node.upvalues.size(); ++k) {
    if (!pushNode(L, g, node.upvalues[k], madeIndex, depth + 1)) return false;
    if (lua_setupvalue(L, -2, static_cast<int>(k + 1)) == nullptr) lua_pop(L, 1);
  }
  return true;
}

// Pushes the graph's roots (or the given ones of them); false (stack as
// before) when the state could not take them.
bool pushValues(lua_State* L, const CrossGraph& g, std::span<const int> roots) {
  const int base = lua_gettop(L);
  if (!lua_checkstack(L, static_cast<int>(roots.size()) + 8)) return false;
  lua_newtable(L);
  const int made = lua_gettop(L);
  for (int root : roots) {
    if (!pushNode(L, g, root, made, 0)) {
      lua_settop(L, base);
      return false;
    }
  }
  lua_remove(L, made);
  return true;
}

bool pushValues(lua_State* L, const CrossGraph& g) { return pushValues(L, g, g.roots); }

// ---------------------------------------------------------------------------
// Lindas

struct Linda {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::deque<CrossGraph>> queues;
};

void pushLinda(lua_State* L, const std::shared_ptr<Linda>& linda);

// ---------------------------------------------------------------------------
// Lanes

struct Lane {
  std::mutex mutex;
  std::condition_variable ended;
  lua_State* state = nullptr;
  std::atomic<bool> cancel{false};
  std::string status = "pending";
  std::string error;
  CrossGraph results;
  std::thread thread;

  ~Lane() {
    if (thread.joinable()) thread.detach();
    if (state) closeSandboxedState(state);
  }
};

struct LaneRegistry {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::weak_ptr<Lane>> lanes;
  int alive = 0;
};

LaneRegistry& laneRegistry() {
  static LaneRegistry* registry = new LaneRegistry();  // outlives every lane thread
  return *registry;
}

thread_local Lane* tCurrentLane = nullptr;

bool currentLaneStopped() {
  return tCurrentLane != nullptr && tCurrentLane->cancel.load();
}

// The instruction-count hook of a lane state: once the lane is cancelled
// every instruction raises, so no pcall in the lane can hold it.
void laneHook(lua_State* L, lua_Debug*) {
  if (!currentLaneStopped()) return;
  lua_sethook(L, laneHook, LUA_MASKCOUNT, 1);
  luaL_error(L, "lane cancelled");
}

// The registry key under which a lane state keeps its function and
// arguments from its set-up until its thread takes them.
char gLaneCallKey;

// What a lane's run gives back from its state.
struct LaneRun {
  int count = 0;   // the function and its arguments
  int status = 0;  // the call's status; -1: cancelled before it began
  bool copied = false;
  std::string error;
  CrossGraph results;
};

// The lane's call, inside a protected call of its state: the message
// handler, the function and its arguments taken from the registry, the
// call, and its results copied out.
int runLaneCall(lua_State* L) {
  auto* run = static_cast<LaneRun*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_pushcfunction(L, luaErrorHandler);
  lua_pushlightuserdata(L, &gLaneCallKey);
  lua_rawget(L, LUA_REGISTRYINDEX);
  const int count = run->count;
  if (!lua_checkstack(L, count + 8)) luaL_error(L, "stack overflow");
  for (int k = 1; k <= count; ++k) lua_rawgeti(L, 2, k);
  lua_remove(L, 2);
  lua_pushlightuserdata(L, &gLaneCallKey);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  const int base = 1;  // the handler, then the function and its arguments
  run->status = currentLaneStopped() ? -1 : lua_pcall(L, count - 1, LUA_MULTRET, base);
  if (run->status == 0) {
    run->copied = captureValues(L, base + 1, lua_gettop(L), run->results, run->error);
  } else if (run->status > 0) {
    // The error's text copied out of the state is the host's report of the
    // lane's end, never refused: a lane refused its last block may leave
    // less than the copy takes, and a refusal here would give the script
    // "not enough script memory" in place of its own error.
    const HostMemoryScope host;
    run->error = luaErrorObjectText(L);
  }
  return 0;
}

void runLane(std::shared_ptr<Lane> lane, int argumentCount) {
  // The lane's thread runs the script for its whole life.
  const ScriptMemoryScope script;
  tCurrentLane = lane.get();
  lua_State* L = lane->state;
  {
    std::lock_guard<std::mutex> lock(lane->mutex);
    lane->status = "running";
  }
  LaneRun run;
  run.count = argumentCount + 1;
  if (lua_cpcall(L, runLaneCall, &run) != 0) {
    // The texts of the end are the host's: never refused.
    const HostMemoryScope host;
    run.status = LUA_ERRMEM;
    run.copied = false;
    run.error = luaErrorObjectText(L);
  }
  {
    const HostMemoryScope host;
    std::lock_guard<std::mutex> lock(lane->mutex);
    if (lane->cancel.load()) {
      lane->status = "cancelled";
    } else if (run.status == 0 && run.copied) {
      lane->status = "done";
      lane->results = std::move(run.results);
    } else {
      lane->status = "error";
      lane->error = run.error;
    }
    closeSandboxedState(lane->state);
    lane->state = nullptr;
  }
  tCurrentLane = nullptr;
  lane->ended.notify_all();
  LaneRegistry& registry = laneRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    --registry.alive;
  }
  registry.changed.notify_all();
}

std::shared_ptr<Lane>& checkLane(lua_State* L, int index) {
  return *static_cast<std::shared_ptr<Lane>*>(luaL_checkudata(L, index, kLaneMeta));
}

// Waits for the lane's end, at most timeout seconds when timeout >= 0. True
// when it ended. Waits in slices so that a lane waiting on a lane notices
// its own cancel.
bool waitForLane(lua_State* L, Lane& lane, double timeout) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout < 0 ? 0 : timeout));
  std::unique_lock<std::mutex> lock(lane.mutex);
  while (lane.status == "pending" || lane.status == "running") {
    if (currentLaneStopped()) {
      lock.unlock();
      luaL_error(L, "lane cancelled");
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    if (timeout >= 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (deadline < until) until = deadline;
    }
    lane.ended.wait_until(lock, until);
  }
  return true;
}

// Pushes the lane's results as join gives them.
int pushJoined(lua_State* L, Lane& lane) {
  std::lock_guard<std::mutex> lock(lane.mutex);
  if (lane.status == "done") {
    if (!pushValues(L, lane.results)) return luaL_error(L, "lane results too large to copy");
    return static_cast<int>(lane.results.roots.size());
  }
  lua_pushnil(L);
  lua_pushstring(L, lane.status == "cancelled" ? "cancelled" : lane.error.c_str());
  return 2;
}

int laneJoin(lua_State* L) {
  std::shared_ptr<Lane> lane = checkLane(L, 1);
  const double timeout = lua_isnoneornil(L, 2) ? -1 : luaL_checknumber(L, 2);
  if (!waitForLane(L, *lane, timeout)) {
    lua_pushnil(L);
    lua_pushliteral(L, "timeout");
    return 2;
  }
  return pushJoined(L, *lane);
}

int laneCancel(lua_State* L) {
  checkLane(L, 1)->cancel = true;
  lua_pushboolean(L, 1);
  return 1;
}

int laneIndex(lua_State* L) {
  std::shared_ptr<Lane> lane = checkLane(L, 1);
  if (lua_type(L, 2) == LUA_TNUMBER) {
    const int k = static_cast<int>(lua_tointeger(L, 2));
    waitForLane(L, *lane, -1);
    std::lock_guard<std::mutex> lock(lane->mutex);
    if (lane->status == "error" || lane->status == "cancelled") {
      lua_pushstring(L, lane->status == "error" ? lane->error.c_str() : "lane cancelled");
      return lua_error(L);
    }
    if (k < 1 || static_cast<size_t>(k) > lane->results.roots.size()) {
      lua_pushnil(L);
      return 1;
    }
    const int root = lane->results.roots[static_cast<size_t>(k - 1)];
    if (!pushValues(L, lane->results, std::span<const int>(&root, 1)))
      return luaL_error(L, "lane result too large to copy");
    return 1;
  }
  const char* key = lua_tostring(L, 2);
  if (key != nullptr && std::string(key) == "status") {
    std::lock_guard<std::mutex> lock(lane->mutex);
    lua_pushstring(L, lane->status.c_str());
    return 1;
  }
  if (key != nullptr && std::string(key) == "join") {
    lua_pushcfunction(L, laneJoin);
    return 1;
  }
  if (key != nullptr && std::string(key) == "cancel") {
    lua_pushcfunction(L, laneCancel);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

int laneCollect(lua_State* L) {
  auto* lane = static_cast<std::shared_ptr<Lane>*>(luaL_checkudata(L, 1, kLaneMeta));
  if (*lane) {
    // An abandoned lane is cancelled; its thread ends on its own.
    (*lane)->cancel = true;
    std::lock_guard<std::mutex> lock((*lane)->mutex);
    if ((*lane)->thread.joinable()) (*lane)->thread.detach();
  }
  lane->~shared_ptr<Lane>();
  return 0;
}

void pushLaneHandle(lua_State* L, std::shared_ptr<Lane> lane) {
  void* memory = lua_newuserdata(L, sizeof(std::shared_ptr<Lane>));
  new (memory) std::shared_ptr<Lane>(std::move(lane));
  if (luaL_newmetatable(L, kLaneMeta)) {
    lua_pushcfunction(L, laneIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, laneCollect);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_setmetatable(L, -2);
}

// The bytes a lane's state is charged before it is made: what the main
// state held once prepared, and a quarter more.
size_t laneSetUpBytes() {
  const size_t prepared = LuaHost::preparedStateBytes();
  return prepared + prepared / 4;
}

// A new lane state's set-up, inside a protected call of that state: the
// standard libraries, the host's preparation, no JIT, the count hook, and
// the lane's function and arguments kept in the registry for its thread.
int setUpLaneState(lua_State* L) {
  const auto* call = static_cast<const CrossGraph*>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  luaL_openlibs(L);
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  if (gLuaNewStateHook) gLuaNewStateHook(L);
  // The JIT stays off: the hook must see every instruction.
  lua_pushnil(L);
  lua_setglobal(L, "jit");
  lua_getglobal(L, "package");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
      lua_pushnil(L);
      lua_setfield(L, -2, "jit");
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_sethook(L, laneHook, LUA_MASKCOUNT, kHookInstructions);
  lua_settop(L, 0);
  lua_pushlightuserdata(L, &gLaneCallKey);
  lua_createtable(L, static_cast<int>(call->roots.size()), 0);
  if (!pushValues(L, *call)) luaL_error(L, "cannot copy the lane's function");
  for (int k = static_cast<int>(call->roots.size()); k >= 1; --k) lua_rawseti(L, 2, k);
  lua_rawset(L, LUA_REGISTRYINDEX);
  return 0;
}

// A new lane state set up for the call, or a Lua error on L (the caller's
// state) with nothing left behind. The state's set-up is charged to the
// budget before the state is made: a lane that does not fit is refused
// before the runtime starts on it.
lua_State* newLaneState(lua_State* L, const CrossGraph& call) {
  lua_State* laneState = newSandboxedState(laneSetUpBytes());
  if (laneState == nullptr) luaL_error(L, kNotEnoughMemory);
  if (lua_cpcall(laneState, setUpLaneState, const_cast<CrossGraph*>(&call)) != 0) {
    const std::string error = luaErrorObjectText(laneState);
    closeSandboxedState(laneState);
    luaL_error(L, "%s", error.c_str());
  }
  endSandboxedStateSetUp(laneState);
  return laneState;
}

// The generator's call: upvalue 1 is the function.
int laneGenerated(lua_State* L) {
  LaneRegistry& registry = laneRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.alive >= kMaxLanes) return luaL_error(L, "too many lanes");
  }
  const int argumentCount = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  CrossGraph call;
  std::string error;
  if (!captureValues(L, 1, argumentCount + 1, call, error)) return luaL_error(L, "%s", error.c_str());
  auto lane = std::make_shared<Lane>();
  lane->state = newLaneState(L, call);
  // The handle first: once the lane counts as alive nothing may raise, and
  // the host's blocks from there (the registry's place, the thread) are
  // never refused.
  pushLaneHandle(L, lane);
  const HostMemoryScope host;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.alive >= kMaxLanes) return luaL_error(L, "too many lanes");
    ++registry.alive;
    // The lanes that ended go from the list as it grows: each one kept
    // would keep its lane's block (made with its count), lane after lane.
    if (registry.lanes.size() >= 2 * static_cast<size_t>(registry.alive) + 64) {
      std::erase_if(registry.lanes, [](const std::weak_ptr<Lane>& weak) { return weak.expired(); });
    }
    registry.lanes.push_back(lane);
  }
  // The lane's log lines are queued for game.OnZvkLogWrite as the main
  // thread last found it: found now, a callback defined just before the
  // lane starts gets them.
  lookForLogWriteCallback();
  std::lock_guard<std::mutex> lock(lane->mutex);
  lane->thread = std::thread(runLane, lane, argumentCount);
  return 1;
}

int lanesGen(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TTABLE) luaL_typerror(L, 1, "string or table");
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushvalue(L, 2);
  lua_pushcclosure(L, laneGenerated, 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Linda methods

std::shared_ptr<Linda>& checkLinda(lua_State* L, int index) {
  return *static_cast<std::shared_ptr<Linda>*>(luaL_checkudata(L, index, kLindaMeta));
}

std::string lindaKey(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: return "s" + std::string(lua_tostring(L, index), lua_objlen(L, index));
    case LUA_TNUMBER: {
      lua_pushvalue(L, index);
      std::string key = "n" + std::string(lua_tostring(L, -1));
      lua_pop(L, 1);
      return key;
    }
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "b1" : "b0";
    default: luaL_argerror(L, index, "key must be a string, number or boolean");
  }
  return std::string();
}

// The first argument after the linda when it is a timeout number.
int timeoutArgument(lua_State* L, double& timeout) {
  timeout = -1;
  if (lua_type(L, 2) == LUA_TNUMBER) {
    timeout = lua_tonumber(L, 2);
    return 3;
  }
  if (lua_isnil(L, 2) && lua_gettop(L) > 2) return 3;
  return 2;
}

int lindaSend(lua_State* L) {
  std::shared_ptr<Linda> linda = checkLinda(L, 1);
  double timeout = 0;
  const int keyIndex = timeoutArgument(L, timeout);
  const std::string key = lindaKey(L, keyIndex);
  std::vector<CrossGraph> values;
  for (int k = keyIndex + 1; k <= lua_gettop(L); ++k) {
    CrossGraph g;
    std::string error;
    if (!captureValues(L, k, k, g, error)) return luaL_error(L, "%s", error.c_str());
    values.push_back(std::move(g));
  }
  {
    std::lock_guard<std::mutex> lock(linda->mutex);
    auto& queue = linda->queues[key];
    for (CrossGraph& g : values) queue.push_back(std::move(g));
  }
  linda->changed.notify_all();
  lua_pushboolean(L, 1);
  return 1;
}

int lindaReceive(lua_State* L) {
  std::shared_ptr<Linda> linda = checkLinda(L, 1);
  double timeout = 0;
  const int first = timeoutArgument(L, timeout);
  std::vector<std::pair<std::string, int>> keys;
  for (int k = first; k <= lua_gettop(L); ++k) keys.emplace_back(lindaKey(L, k), k);
  if (keys.empty()) return luaL_error(L, "receive needs a key");
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout < 0 ? 0 : timeout));
  CrossGraph taken;
  int keyIndex = 0;
  {
    std::unique_lock<std::mutex> lock(linda->mutex);
    while (keyIndex == 0) {
      for (const auto& [key, index] : keys) {
        auto found = linda->queues.find(key);
        if (found != linda->queues.end() && !found->second.empty()) {
          taken = std::move(found->second.front());
          found->second.pop_front();
          keyIndex = index;
          break;
        }
      }
      if (keyIndex != 0) break;
      if (currentLaneStopped()) {
        lock.unlock();
        return luaL_error(L, "lane cancelled");
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      if (timeout >= 0) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (deadline < until) until = deadline;
      }
      linda->changed.wait_until(lock, until);
    }
  }
  if (keyIndex == 0) {
    lua_pushnil(L);
    lua_pushliteral(L, "timeout");
    return 2;
  }
  lua_pushvalue(L, keyIndex);
  if (!pushValues(L, taken)) return luaL_error(L, "value too large to copy");
  return 2;
}

int lindaSet(lua_State* L) {
  std::shared_ptr<Linda> linda = checkLinda(L, 1);
  const std::string key = lindaKey(L, 2);
  std::deque<CrossGraph> values;
  for (int k = 3; k <= lua_gettop(L); ++k) {
    CrossGraph g;
    std::string error;
    if (!captureValues(L, k, k, g, error)) return luaL_error(L, "%s", error.c_str());
    values.push_back(std::move(g));
  }
  {
    std::lock_guard<std::mutex> lock(linda->mutex);
    if (values.empty())
      linda->queues.erase(key);
    else
      linda->queues[key] = std::move(values);
  }
  linda->changed.notify_all();
  return 0;
}

int lindaGet(lua_State* L) {
  std::shared_ptr<Linda> linda = checkLinda(L, 1);
  const std::string key = lindaKey(L, 2);
  const lua_Integer count = luaL_optinteger(L, 3, 1);
  std::vector<CrossGraph> values;
  {
    std::lock_guard<std::mutex> lock(linda->mutex);
    auto found = linda->queues.find(key);
    if (found != linda->queues.end())
      for (lua_Integer k = 0; k < count && static_cast<size_t>(k) < found->second.size(); ++k) {
        values.push_back(found->second[static_cast<size_t>(k)]);
      }
  }
  if (values.empty()) {
    lua_pushnil(L);
    return 1;
  }
  for (const CrossGraph& g : values)
    if (!pushValues(L, g)) return luaL_error(L, "value too large to copy");
  return static_cast<int>(values.size());
}

int lindaCollect(lua_State* L) {
  auto* linda = static_cast<std::shared_ptr<Linda>*>(luaL_checkudata(L, 1, kLindaMeta));
  linda->~shared_ptr<Linda>();
  return 0;
}

void pushLinda(lua_State* L, const std::shared_ptr<Linda>& linda) {
  void* memory = lua_newuserdata(L, sizeof(std::shared_ptr<Linda>));
  new (memory) std::shared_ptr<Linda>(linda);
  if (luaL_newmetatable(L, kLindaMeta)) {
    lua_newtable(L);
    const luaL_Reg methods[] = {
        {"send", lindaSend}, {"receive", lindaReceive}, {"set", lindaSet}, {"get", lindaGet}, {nullptr, nullptr}};
    for (const luaL_Reg* m = methods; m->name; ++m) {
      lua_pushcfunction(L, m->func);
      lua_setfield(L, -2, m->name);
    }
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, lindaCollect);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_setmetatable(L, -2);
}

int lanesLinda(lua_State* L) {
  pushLinda(L, std::make_shared<Linda>());
  return 1;
}

constexpr char kLanesSource[] = R"(-- The lanes module: the core's functions under their usual names.
local core = require("lanes.core")
local lanes = {}
function lanes.configure() return lanes end
lanes.gen = core.gen
lanes.linda = core.linda
return lanes
)";

}  // namespace

int openLanesCore(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, lanesGen);
  lua_setfield(L, -2, "gen");
  lua_pushcfunction(L, lanesLinda);
  lua_setfield(L, -2, "linda");
  return 1;
}

int openLanes(lua_State* L) {
  const int base = lua_gettop(L);
  if (luaL_loadbufferx(L, kLanesSource, sizeof(kLanesSource) - 1, "=lanes", "t") != 0) {
    LuaHost::reportError(L, "lanes");
  } else if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    LuaHost::reportError(L, "lanes");
  }
  if (lua_gettop(L) > base) return 1;
  lua_pushvalue(L, 1);
  return 1;
}

void stopLanes(std::chrono::milliseconds wait) {
  LaneRegistry& registry = laneRegistry();
  std::vector<std::shared_ptr<Lane>> lanes;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const auto& weak : registry.lanes)
      if (auto lane = weak.lock()) lanes.push_back(lane);
    registry.lanes.clear();
  }
  for (const auto& lane : lanes) lane->cancel = true;
  {
    std::unique_lock<std::mutex> lock(registry.mutex);
    registry.changed.wait_for(lock, wait, [&] { return registry.alive == 0; });
  }
  for (const auto& lane : lanes) {
    std::lock_guard<std::mutex> lock(lane->mutex);
    if (lane->thread.joinable()) lane->thread.detach();
  }
}

int lanesAlive() {
  LaneRegistry& registry = laneRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.alive;
}
