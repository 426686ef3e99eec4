// The Lua stack operations in blocks of random statements on the main Lua
// state of a small module. The input is a list of statements: opcode (u8,
// 5100 plus the byte modulo 15), operand count (u8 modulo 4), then each
// operand as an i32 (little end first). Operand 1 of the operations that
// store is integer register 0; string registers 0 to 3 hold the names
// "two", "one", "a..b" and "fails", and the registry reference of lua_call_reference is
// one of the module's two functions.
// Properties: nothing crashes, and the stack never stands above what the
// block could have pushed (one value per push, the new top of a growing
// lua_set_top, two results per call).
#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/paths.h"
#include "core/operation_families.h"
#include "fuzz_input.h"
#include "lua/lua_host.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/statement_block.h"
#include "script/text_registers.h"

namespace {

int gFuzzReferences[2] = {0, 0};

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path folder = fuzz::tempFolder();
  std::filesystem::create_directories(folder / "Modules" / "S" / "lua");
  std::filesystem::current_path(folder);
  installOperationFamilies();
  gModulePath = "Modules\\S\\";
  gLuaHost.init();
  gLuaHost.runChunk(
      "function two() return 1, 2 end\n"
      "function one(...) return (...) end\n"
      "function fails() game.fail() end\n",
      "=fuzz");
  lua_State* L = gLuaHost.state();
  // The trace compiler holds its instruction buffer through a pointer biased
  // below the allocation, which the leak checker cannot follow: once a loop
  // grows hot it reports that buffer as lost. The operations under test are
  // C API calls and do not depend on it, so the JIT stays off here.
  luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  luaL_loadstring(L, "return false");
  gFuzzReferences[0] = luaL_ref(L, LUA_REGISTRYINDEX);
  luaL_loadstring(L, "error('x')");
  gFuzzReferences[1] = luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  lua_State* L = gLuaHost.state();
  fuzz::require(L != nullptr, "the host has a state");
  lua_settop(L, 0);
  const char* names[] = {"two", "one", "a..b", "fails"};
  for (int k = 0; k < 4; ++k) gStringRegisters[k] = names[k];
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  int64_t bound = 0;
  int64_t locals[kLocalCount] = {};
  int statements = 0;
  while (at < size && statements++ < 256) {
    const int32_t opcode = 5100 + byte() % 15;
    const int count = byte() % 4;
    int64_t operands[3] = {};
    for (int k = 0; k < count; ++k) {
      uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v |= static_cast<uint32_t>(byte()) << (8 * b);
      operands[k] = static_cast<int32_t>(v);
    }
    if (opcode == op::lua_get_top || opcode == op::lua_to_int || opcode == op::lua_get_type)
      operands[0] = makeOperand(kTagRegister, 0);
    if (opcode == op::lua_call_by_name || opcode == op::lua_push_str) operands[0] &= 3;
    if (opcode == op::lua_call_reference) operands[0] = gFuzzReferences[operands[0] & 1];
    if (opcode == op::lua_push_int || opcode == op::lua_push_str || opcode == op::lua_push_pos) bound += 1;
    if (opcode == op::lua_set_top && static_cast<int32_t>(operands[0]) > 0)
      bound = std::max<int64_t>(bound, static_cast<int32_t>(operands[0]));
    if (opcode == op::lua_call_by_name) bound += 2;
    StatementBlock one;
    one.append(static_cast<uint32_t>(opcode), operands, count);
    one.operation(0).execute(locals, kEventIdNoTrigger, false);
    fuzz::require(lua_gettop(L) <= bound, "the stack above what the block pushed");
  }
  lua_settop(L, 0);
  return 0;
}
