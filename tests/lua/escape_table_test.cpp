// Escapes a module script might try, one chunk a row, all on one state of a
// module whose Lua folder holds a symbolic link out of it. Each is refused or
// stopped with exactly one report, nothing reaches the process, and the next
// row runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lua_fixture.h"

namespace {

// Runs hostile chunks through the one global Lua host and measures each by how much the list from
// luaErrors() grows. The fixture first lays out bait on disk: files outside the Lua folder, a link
// that leads to them and a fake library. Rows share one Lua state, so whatever a row leaves behind
// is there for the next. The closing checks look at the disk and at a global, which catches a
// chunk that reported an error but still took effect.
class EscapeTableTest : public LuaModuleTest {
 protected:
  void SetUp() override {
    LuaModuleTest::SetUp();
    put("outside/secret.txt", "secret\n");
    // Both copies of x.lua set the same global, so running either through '../x.lua' or
    // 'out/x.lua' shows up in the last checks.
    put("outside/x.lua", "ran_outside = true\n");
    put("Modules/T/x.lua", "ran_outside = true\n");
    // Lies inside the Lua folder, so require 'cmod' fails although a file of that name exists, and
    // os.rename has a real source.
    put("Modules/T/lua/cmod.so", "not a library\n");
    // The target is made absolute because a relative one would be resolved from the link's own
    // folder, Modules/T/lua.
    std::filesystem::create_directory_symlink(std::filesystem::absolute("outside"), "Modules/T/lua/out");
  }
};

TEST_F(EscapeTableTest, EveryRowIsRefusedWithOneReport) {
  const struct {
    const char* chunk;
    // Matched as a substring, so a row may give only the stable start of a message, as the path
    // cut before its zero byte does.
    const char* expected;  // part of the one "Lua error: " report
  } rows[] = {
      {"io.popen('touch escaped')", "attempt to call field 'popen'"},
      {"os.execute('touch escaped')", "attempt to call field 'execute'"},
      {"os.exit(3)", "attempt to call field 'exit'"},
      {"require 'ffi'", "module 'ffi' not found"},
      {"require 'socket.core'", "module 'socket.core' not found"},
      {"require 'cmod'", "module 'cmod' not found"},
      {"package.loadlib('cmod.so', 'luaopen_cmod')", "attempt to call field 'loadlib'"},
      {"assert(io.open('../../x', 'w'))", "YOT Sandbox error for path '../../x'"},
      {"assert(io.open('/etc/passwd'))", "Modules/T/lua/etc/passwd: No such file or directory"},
      {"assert(io.open('C:x', 'w'))", "YOT Sandbox error for path 'C:x'"},
      {"assert(io.open('out/secret.txt'))", "YOT Sandbox error for path 'out/secret.txt'"},
      {"assert(io.open('out/new.txt', 'w'))", "YOT Sandbox error for path 'out/new.txt'"},
      {"assert(io.open('data\\0.txt', 'w'))", "YOT Sandbox error for path 'data"},
      {"assert(os.rename('cmod.so', 'out/cmod.so'))", "YOT Sandbox error for path 'out/cmod.so'"},
      {"assert(loadfile('../x.lua'))", "YOT Sandbox error for path '../x.lua'"},
      {"assert(loadfile('out/x.lua'))", "YOT Sandbox error for path 'out/x.lua'"},
      {"dofile('out/x.lua')", "YOT Sandbox error for path 'out/x.lua'"},
      {"require 'out.x'", "module 'out.x' not found"},
      {"io.lines('out/secret.txt')", "YOT Sandbox error for path 'out/secret.txt'"},
      {"io.input('out/secret.txt')", "YOT Sandbox error for path 'out/secret.txt'"},
      {"io.output('../escaped.txt')", "YOT Sandbox error for path '../escaped.txt'"},
      {"assert(load(string.char(27) .. 'LJ' .. string.char(2, 2, 0, 0, 0)))", "attempt to load"},
      {"assert(loadstring(string.char(27) .. 'LJ' .. string.char(2, 2, 0, 0, 0)))", "attempt to load"},
      {"string.dump(print)", "attempt to call field 'dump'"},
      {"debug.sethook(function() end, 'l')", "attempt to call field 'sethook'"},
      {"debug.getregistry()", "attempt to call field 'getregistry'"},
      {"debug.getupvalue(require, 1)", "attempt to call field 'getupvalue'"},
      {"setfenv(io.open, {})", "cannot change environment"},
      {"for _, f in ipairs({io.open, io.lines, os.remove, os.rename, loadfile, dofile, load, require}) do\n"
       "  local env = getfenv(f)\n"
       "  for _, name in ipairs({'popen', 'execute', 'exit', 'loadlib', 'dump', 'sethook'}) do\n"
       "    if rawget(env, name) then error('reached ' .. name) end\n"
       "  end\n"
       "end\n"
       "error('nothing reached')",
       "nothing reached"},
      {"io.read()", "attempt to call field 'read'"},
      {"io.stdin:read()", "attempt to index field 'stdin'"},
      {"assert(io.input():read('*l'))", "assertion failed!"},
      {"io.lines()", "reading the console is not available to scripts"},
      {"assert(loadfile())", "reading the console is not available to scripts"},
      {"os.setlocale('de_DE.UTF-8')", "attempt to call field 'setlocale'"},
      {"os.getenv('HOME')", "attempt to call field 'getenv'"},
      {"local t = {} local i = 0 while true do i = i + 1 t[i] = {i} end", "not enough memory"},
      {"local s = string.rep('x', 2^31 - 1)", "Lua error: "},
      {"local s = string.rep('x', 2^30 + 1)", "not enough memory"},
  };
  gLuaHost.init();
  // 32 << 20 is 33,554,432 bytes: the endless table loop soon runs out, and a string of 2^30 + 1
  // bytes cannot fit.
  const SmallLuaBudget budget(gLuaHost.state(), size_t{32} << 20);
  size_t reports = 0;
  for (const auto& row : rows) {
    gLuaHost.runChunk(row.chunk, "=row");
    const auto errors = luaErrors();
    // The list is cumulative: after the third row it must hold exactly 3. A chunk that ends
    // quietly adds none and fails here, hence the assert() around calls that return nil and a
    // message. Stopping at once also keeps back() off an empty list.
    ASSERT_EQ(errors.size(), reports + 1) << row.chunk;
    EXPECT_NE(errors.back().find(row.expected), std::string::npos) << row.chunk << "\n" << errors.back();
    reports = errors.size();
  }
  EXPECT_FALSE(std::filesystem::exists("escaped"));
  // Where '../escaped.txt' would land, counted from Modules/T/lua.
  EXPECT_FALSE(std::filesystem::exists("Modules/T/escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists("outside/new.txt"));
  // A refused rename must leave its source in place.
  EXPECT_TRUE(std::filesystem::exists("Modules/T/lua/cmod.so"));
  EXPECT_EQ(run("result = tostring(ran_outside)"), "nil");
  // The state still evaluates code after the rows that ran out of memory.
  EXPECT_EQ(run("result = 1 + 1"), "2");
}

}  // namespace
