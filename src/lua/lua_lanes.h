// The Lua modules lanes.core and lanes: a small threads library written for
// this server.
//
//   lanes.configure()            returns lanes
//   lanes.gen(libs, fn)          a generator; calling it with arguments
//                                starts fn on a lane of its own
//   lane[i]                      waits, then result i (a lane error is
//                                raised in the caller)
//   lane:join([timeout])         waits (seconds; none: until the end): the
//                                results, or nil and "timeout", "cancelled"
//                                or the lane's error
//   lane.status                  "pending", "running", "done", "error",
//                                "cancelled"
//   lane:cancel()                asks the lane to stop
//   lanes.linda()                a shared message store: send([timeout,] key,
//                                ...), receive([timeout,] key...) (key and
//                                value, or nil and "timeout"), set(key, ...),
//                                get(key [, count])
//
// Each lane runs in a state of its own from newSandboxedState, prepared by
// gLuaNewStateHook (sandbox, preloads, game table, prelude) before its
// function arrives; libs only has to be a string or a table, every lane gets
// the same libraries. Values cross by deep copy inside C: nil, booleans,
// numbers, strings, tables (cycles kept), Lua functions with their upvalues
// (as the runtime itself dumps and loads them, never bytes a script gave),
// and lindas; anything else is a Lua error naming its type.
//
// Bounds: at most kMaxLanes lanes alive ("too many lanes"); a lane state runs
// without the JIT and with an instruction-count hook set in C that stops it
// once it is cancelled or the server stops; stopLanes waits a bounded time.
// A lane's state is charged to the script memory budget before it is made
// (what the main state held once prepared, and a quarter more; what its
// set-up leaves is given back): a lane that does not fit is refused with
// "not enough memory" and nothing is made. Its set-up, its call and the
// copy of its results each run inside a protected call of its state.
#pragma once

#include <chrono>

struct lua_State;

inline constexpr int kMaxLanes = 32;

int openLanesCore(lua_State* L);
int openLanes(lua_State* L);

// Cancels every lane and waits at most `wait` for them to end; lanes still
// running then are left to end on their own.
void stopLanes(std::chrono::milliseconds wait);
// Lanes whose function has not ended yet.
int lanesAlive();
