// A module folder "Modules/T/" in a temporary working folder, with its Lua
// folder, the engine log written to "log.txt" there, and the Lua host shut
// down again after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "base/paths.h"
#include "lua/lua_host.h"
#include "lua/script_memory.h"
#include "support/file_bytes.h"
#include "support/settings_snapshot.h"
#include "support/temp_home.h"

class LuaModuleTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    gModuleName = "T";
    gModulePath = "Modules\\T\\";
    std::filesystem::create_directories("Modules/T/lua/msfiles");
    gLog.open("log.txt", false, true, false);
  }
  void TearDown() override {
    gLuaHost.shutdown();
    gLuaReady = false;
    gLog.close();
    settings_.restore();
    TempHomeTest::TearDown();
  }

  // Writes a file under the working folder, making its folders.
  static void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    writeFile(path, text);
  }

  // The log's lines without their time prefix ("hh:mm:ss - ").
  static std::vector<std::string> logLines() {
    std::ifstream in("log.txt", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t dash = line.find(" - ");
      lines.push_back(dash == std::string::npos ? line : line.substr(dash + 3));
    }
    return lines;
  }

  // The log lines that begin with prefix.
  static std::vector<std::string> linesStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : logLines())
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }

  static std::vector<std::string> luaErrors() { return linesStartingWith("Lua error"); }

  // Runs text on the main state; the value the chunk leaves in the global
  // result, as a string ("nil" when it set none).
  static std::string run(const std::string& text) {
    gLuaHost.runChunk("result = nil\n" + text, "=test");
    gLuaHost.runChunk("result = tostring(result)", "=test");
    lua_State* L = gLuaHost.state();
    return L ? globalString("result") : std::string();
  }

  static std::string globalString(const char* name);

  SettingsSnapshot settings_;
};

#include <lua.hpp>

// A small memory budget of its own for a Lua state while the object lives,
// on top of the state's limit: a runaway script in a test then fills a few
// megabytes, not the whole limit, which costs minutes under the sanitizers.
// The state's own allocator is put back at the end (before the host closes
// the state).
class SmallLuaBudget {
 public:
  SmallLuaBudget(lua_State* L, size_t bytes) : L_(L), limit_(static_cast<int64_t>(bytes)) {
    inner_ = lua_getallocf(L, &innerData_);
    lua_setallocf(L, &SmallLuaBudget::alloc, this);
  }
  ~SmallLuaBudget() { lua_setallocf(L_, inner_, innerData_); }
  SmallLuaBudget(const SmallLuaBudget&) = delete;
  SmallLuaBudget& operator=(const SmallLuaBudget&) = delete;

 private:
  static void* alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* self = static_cast<SmallLuaBudget*>(ud);
    if (ptr == nullptr) osize = 0;
    const int64_t growth = static_cast<int64_t>(nsize) - static_cast<int64_t>(osize);
    if (growth > 0 && self->grown_ + growth > self->limit_) return nullptr;
    void* out = self->inner_(self->innerData_, ptr, osize, nsize);
    if (out != nullptr || nsize == 0) self->grown_ += growth;
    return out;
  }

  lua_State* L_;
  int64_t limit_;
  // Bytes allocated since the budget began, less those freed.
  int64_t grown_ = 0;
  lua_Alloc inner_ = nullptr;
  void* innerData_ = nullptr;
};

inline std::string LuaModuleTest::globalString(const char* name) {
  lua_State* L = gLuaHost.state();
  lua_getglobal(L, name);
  const char* text = lua_tostring(L, -1);
  std::string out = text ? text : "nil";
  lua_pop(L, 1);
  return out;
}

// A script that takes all the script memory budget it may: the budget is
// set to what is in use now and `room` bytes more, and a chunk on the main
// state fills it (strings held in the global table "fill", halving sizes
// down to short strings, then strings of every length, the collector
// stopped) until an allocation of a few bytes fails. The fixture's TearDown closes the state; the caller puts
// the budget back (setScriptMemoryBudget(kScriptMemoryBudget)).
inline void fillScriptMemoryFromLua(size_t room) {
  // No credit of this thread's left over: the fill is the state's alone.
  settleScriptMemoryCredit();
  setScriptMemoryBudget(scriptMemoryInUse() + room);
  gLuaHost.runChunk(
      "collectgarbage('stop')\n"
      "fill = {}\n"
      "for i = 1, 1000 do fill[i] = false end\n"
      "local n, size, floor = 0, 2 ^ 26, math.floor\n"
      "while size >= 1 do\n"
      "  local ok, s = pcall(string.rep, 'y', size)\n"
      "  if ok then n = n + 1; fill[n] = s; size = size - 1 else size = floor(size / 2) end\n"
      "end\n"
      "for c = 1, 200000 do\n"
      "  local ok, s = pcall(string.char, c % 256, floor(c / 256) % 256, floor(c / 65536) % 256, 7)\n"
      "  if not ok or not pcall(rawset, fill, n + 1, s) then break end\n"
      "  n = n + 1\n"
      "end\n"
      // The free room left in the scripts' heap's slabs is the script's
      // too: strings of each length up to 33,000 bytes take it, class by
      // class, until each is refused.
      "local len, c, rep, format = 1, 0, string.rep, string.format\n"
      "while len <= 33000 do\n"
      "  local fits, head = pcall(rep, 'q', len)\n"
      "  repeat\n"
      "    c = c + 1\n"
      "    local ok, s = fits and pcall(format, '%s%d', head, c)\n"
      "    ok = ok and pcall(rawset, fill, n + 1, s)\n"
      "    if ok then n = n + 1 end\n"
      "  until not ok\n"
      "  len = len < 256 and len + 8 or floor(len * 1.05)\n"
      "end\n",
      "=fill");
}
