// What the Lua runtime would hand a script on its own, closed from C.
//
// The FFI: LuaJIT opens it on demand (for an int64 or imaginary literal, the
// string buffer's raw-memory methods, a serialized cdata) and then registers
// it in package.loaded. closeRuntimeRoutes opens its C type state once,
// before any script runs, so that nothing loads it afterwards, and keeps the
// library table (which must stay alive for the C type state) only on the
// stack of a private thread: not in package.loaded or package.preload, a
// named registry entry, a global, an upvalue or a metatable. Cdata numbers (1LL, 12i)
// still work; nothing that makes or reads a pointer is left.
//
// The string buffer keeps every method but those that hand out or take raw
// memory (ref, reserve, commit, putcdata). The JIT compiler is off in every
// state and stays off (the platform's LuaJIT compiles some plain Lua
// wrongly): jit keeps what reads its state (status, version, os, arch, off),
// jit.on, jit.flush and jit.opt.start do nothing, jit.attach (register
// values in its trace events) is removed, and so are the submodules
// jit.util (native addresses, machine code) and jit.profile.
//
// Memory: string.char, sub, reverse, lower and upper run from C, so that a
// refused allocation in them is an ordinary "not enough memory" error (in
// the runtime's fast path it is written over the calling frame and crashes
// the unwinder).
//
// Nesting: every function of the runtime that calls back into Lua from C
// (string.gsub, string.format, table.sort, coroutine.resume and the
// functions coroutine.wrap returns, load, dofile, require, module, print,
// tostring with a __tostring metamethod, collectgarbage with __gc
// finalizers, os.time with an __index on its table, the string buffer's put
// and putf) is bounded: at kLuaCallNestingLimit nested calls, or when less
// than kLuaStackReserve bytes of the thread's stack are left, the call
// raises the Lua error "C stack overflow". Calls made through the virtual
// machine itself (Lua functions, pcall, xpcall, metamethods the VM calls)
// use the Lua stack, whose own limit is LuaJIT's "stack overflow".
#pragma once

#include <cstddef>

#include <initializer_list>

struct lua_State;

// Sets each named field of the table on the top of the stack to nil.
void clearFields(lua_State* L, std::initializer_list<const char*> fields);

// LuaJIT's own bound of nested C calls.
constexpr int kLuaCallNestingLimit = 200;
// Stack kept free below the deepest bounded call: room for the C frames
// between two bounded calls (the parser, the pattern matcher, the
// compiler), the message handler's traceback and the error's unwinding.
constexpr size_t kLuaStackReserve = size_t{256} << 10;

// On a state whose standard libraries are open and sandboxed: the FFI's
// state opened out of reach, the JIT off, the string buffer and jit
// trimmed, the calling functions bounded, the string functions above called
// from C.
void closeRuntimeRoutes(lua_State* L);

// The check after each chunk: true when a table with the FFI's shape (the C
// functions cdef, new and typeof) is found in the registry, its loaded or
// preload table, package.loaded, package.preload or the globals; each such
// entry is removed.
bool removeFfiFromReach(lua_State* L);

// Nested bounded calls on the calling thread now (tests).
int luaCallNesting();

// The same bound for a C function that calls into Lua, directly or through
// the engine: raises "C stack overflow" on L at the bound.
class LuaCallBound {
 public:
  explicit LuaCallBound(lua_State* L);
  ~LuaCallBound();
  LuaCallBound(const LuaCallBound&) = delete;
  LuaCallBound& operator=(const LuaCallBound&) = delete;
};

// The same bound for the engine calling into Lua (hooks, callbacks), where
// no Lua error can be raised: false, with nothing counted, at the bound;
// each true answer is followed by leaveEngineCall.
bool enterEngineCall();
void leaveEngineCall();
