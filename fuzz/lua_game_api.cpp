// The game API's functions called with arbitrary arguments, in the main
// state of a small module (a few operation names, scripts, templates, item
// kinds and scene props). The input is a list of calls:
//   function index (u8, modulo the number of names), argument count (u8,
//   modulo 36), then per argument a kind byte and its bytes:
//     0 nil, 1 false, 2 true, 3 a double (8 bytes), 4 an int (4 bytes),
//     5 a string (u8 length, then the bytes), 6 a position, 7 a near-position
//     (one byte: which part is missing or in array form), 8 a function
//     (returns its arguments), 9 a table of numbers in array form.
// An iterator a call returns is stepped up to 8 times.
// Property: nothing crashes, and the stack top after each call is what it
// was before.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "core/operation_families.h"
#include "fuzz_input.h"
#include "lua/lua_game_api.h"
#include "lua/lua_host.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/scene_prop_kind.h"
#include "script/scripts_table.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  void bytes(void* out, size_t n) {
    std::memset(out, 0, n);
    const size_t take = n < size - at ? n : size - at;
    std::memcpy(out, data + at, take);
    at += take;
  }
};

// Names of the game table's rows and the globals that stay in the process
// (the folder functions and _print are left out: they reach files and
// standard output).
std::vector<std::string> callableNames() {
  std::vector<std::string> names;
  for (const LuaApiRow& row : gLuaGameApi) {
    std::string all(row.names);
    size_t start = 0;
    while (true) {
      const size_t bar = all.find('|', start);
      names.push_back("game." + all.substr(start, bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  for (const char* global : {"printStack", "_log", "getTime"}) names.emplace_back(global);
  return names;
}

void setUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path folder = fuzz::tempFolder();
  std::filesystem::create_directories(folder / "Modules" / "F" / "lua" / "msfiles");
  std::filesystem::current_path(folder);
  std::ofstream("Modules/F/lua/msfiles/header_operations.py")
      << "call_script = 1\neq = 31\nval_add = 2105\nassign = 2133\nmodbit = 0x40000000\n"
         "lhs_operations = [val_add, assign]\ncan_fail_operations = [eq]\n";
  std::ofstream("Modules/F/variables.txt") << "gold\nday\n";
  installOperationFamilies();
  gScripts.resize(2);
  gScripts[0].name = "a";
  gScripts[0].body.name = "Script [0] a";
  gScripts[1].name = "b";
  gScripts[1].body.name = "Script [1] b";
  gMissionTemplates = std::vector<MissionTemplate>(2);
  gMissionTemplates[0].id = "mt_a";
  gMissionTemplates[1].id = "5";
  gItemKinds = std::vector<ItemKind>(1);
  gItemKinds[0].id = "itm_a";
  gScenePropKinds = std::vector<ScenePropKind>(1);
  gScenePropKinds[0].id = "spr_a";
  gModulePath = "Modules\\F\\";
  gLuaHost.init();
  gLuaHost.runChunk(
      "vector3 = {mt = {}} game.rotation = {mt = {}} game.pos = {mt = {}}\n"
      "function fuzzFunction(...) return ... end\n",
      "=fuzz");
}

void pushVector(lua_State* L, bool arrayForm) {
  lua_createtable(L, 3, 3);
  for (int k = 0; k < 3; ++k) {
    lua_pushnumber(L, k);
    if (arrayForm) {
      lua_rawseti(L, -2, k + 1);
    } else {
      lua_setfield(L, -2, k == 0 ? "x" : k == 1 ? "y" : "z");
    }
  }
}

// A position, or with one part missing or in array form (broken 1 to 8).
void pushPosition(lua_State* L, int broken) {
  lua_newtable(L);
  if (broken != 1) {
    pushVector(L, broken == 2);
    lua_setfield(L, -2, "o");
  }
  if (broken != 3) {
    lua_newtable(L);
    const char* axes[] = {"s", "f", "u"};
    for (int k = 0; k < 3; ++k) {
      if (broken == 4 + k) continue;
      pushVector(L, broken == 7);
      lua_setfield(L, -2, axes[k]);
    }
    if (broken == 8) {
      lua_pop(L, 1);
      lua_pushstring(L, "rot");
    }
    lua_setfield(L, -2, "rot");
  }
}

void pushArgument(lua_State* L, Reader& in) {
  switch (in.byte() % 10) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 0); break;
    case 2: lua_pushboolean(L, 1); break;
    case 3: {
      double d;
      in.bytes(&d, sizeof(d));
      lua_pushnumber(L, d);
      break;
    }
    case 4: {
      int32_t i;
      in.bytes(&i, sizeof(i));
      lua_pushnumber(L, i);
      break;
    }
    case 5: {
      const size_t length = in.byte();
      std::string text(length, '\0');
      in.bytes(text.data(), length);
      lua_pushlstring(L, text.data(), text.size());
      break;
    }
    case 6: pushPosition(L, 0); break;
    case 7: pushPosition(L, 1 + in.byte() % 8); break;
    case 8: lua_getglobal(L, "fuzzFunction"); break;
    default: pushVector(L, true); break;
  }
}

// Pushes the function a name gives ("game.x" or a global).
void pushFunction(lua_State* L, const std::string& name) {
  if (name.compare(0, 5, "game.") == 0) {
    lua_getglobal(L, "game");
    lua_getfield(L, -1, name.c_str() + 5);
    lua_remove(L, -2);
  } else {
    lua_getglobal(L, name.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  static const std::vector<std::string> names = callableNames();
  lua_State* L = gLuaHost.state();
  fuzz::require(L != nullptr, "the host has a state");
  Reader in{data, size};
  int calls = 0;
  while (in.more() && calls++ < 64) {
    const int before = lua_gettop(L);
    const std::string& name = names[in.byte() % names.size()];
    const int count = in.byte() % 36;
    pushFunction(L, name);
    for (int k = 0; k < count; ++k) pushArgument(L, in);
    if (lua_pcall(L, count, 1, 0) == 0 && lua_type(L, -1) == LUA_TFUNCTION) {
      for (int step = 0; step < 8; ++step) {
        lua_pushvalue(L, -1);
        const bool failed = lua_pcall(L, 0, 1, 0) != 0;
        const bool done = failed || lua_isnil(L, -1);
        lua_pop(L, 1);
        if (done) break;
      }
    }
    fuzz::require(lua_gettop(L) == before + 1, "one result or message above the stack as it was");
    lua_pop(L, 1);
  }
  return 0;
}
