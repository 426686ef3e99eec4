/*
 * Gives Lua scripts folder listing, creation and removal on paths that must first pass
 * checkScriptPath. A listing is read in full when lsdir is called and held by a userdata, which is
 * the one upvalue of the closure handed back; each call of that closure gives the next entry, and
 * the collector frees the listing. Creation and removal share one template that differs only in
 * the platform call it makes. Failures come back as nil plus text instead of being raised, apart
 * from a bad argument, which raises a Lua error.
 */
#include "lua/lua_file_functions.h"

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "lua/lua_sandbox.h"
#include "platform/folders.h"

namespace {

const char kIteratorMeta[] = "file_iterator_mt";

// The iterator's userdata: the listing taken when lsdir was called and the
// next entry to give.
struct FolderIterator {
  std::vector<platform::FolderEntry>* entries;
  size_t next;
};

int iteratorGc(lua_State* L) {
  auto* it = static_cast<FolderIterator*>(luaL_checkudata(L, 1, kIteratorMeta));
  // The userdata owns the vector, so this is where it ends. Deleting null does nothing, and
  // clearing the pointer makes a later step give nil instead of reading freed memory.
  delete it->entries;
  it->entries = nullptr;
  return 0;
}

int iteratorStep(lua_State* L) {
  auto* it = static_cast<FolderIterator*>(lua_touserdata(L, lua_upvalueindex(1)));
  // Once the entries run out the index stays at the end, so further calls keep giving nil.
  if (!it || !it->entries || it->next >= it->entries->size()) {
    lua_pushnil(L);
    return 1;
  }
  const platform::FolderEntry& entry = (*it->entries)[it->next++];
  lua_pushlstring(L, entry.name.data(), entry.name.size());
  lua_pushinteger(L, static_cast<lua_Integer>(entry.attributes));
  return 2;
}

int luaLsdir(lua_State* L) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  const CheckedScriptPath checked = checkScriptPath(std::string_view(path, length), true);
  if (checked.outcome == CheckedScriptPath::Outcome::kRefused) {
    lua_pushnil(L);
    lua_pushfstring(L, "lsdir: Could not create file iterator for path '%s' (sandbox error)", path);
    return 2;
  }
  auto listing = std::make_unique<std::vector<platform::FolderEntry>>();
  // The entry is used only when the outcome is kReady, as the test stops at its first true half. A
  // path that could not be resolved and a folder that could not be listed give the same text.
  if (checked.outcome != CheckedScriptPath::Outcome::kReady || platform::listFolderAt(checked.entry, *listing) != 0) {
    lua_pushnil(L);
    lua_pushfstring(L, "lsdir: Could not create file iterator for path '%s' (file error)", path);
    return 2;
  }
  auto* it = static_cast<FolderIterator*>(lua_newuserdata(L, sizeof(FolderIterator)));
  it->entries = nullptr;
  it->next = 0;
  // True only the first time in a Lua state, when __gc has to be set. Later calls find the table
  // in the registry, and both ways leave it on top of the stack for lua_setmetatable.
  if (luaL_newmetatable(L, kIteratorMeta)) {
    lua_pushcfunction(L, iteratorGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // Ownership moves only now that the metatable is attached: if creating the closure raises an
  // error, the collector still frees the listing through __gc.
  it->entries = listing.release();
  lua_pushcclosure(L, iteratorStep, 1);
  return 1;
}

// mkdir and rmdir: the folder is created or removed by its name in the
// folder the sandbox walked to (a link at the end is not followed).
template <int (*Operation)(const platform::TreeEntry&)>
int folderFunction(lua_State* L) {
  size_t length = 0;
  const char* path = luaL_checklstring(L, 1, &length);
  const CheckedScriptPath checked = checkScriptPath(std::string_view(path, length), false);
  if (checked.outcome == CheckedScriptPath::Outcome::kRefused) {
    const std::string refusal = sandboxRefusalText(checked, path);
    lua_pushnil(L);
    lua_pushlstring(L, refusal.data(), refusal.size());
    // A code of 0 marks a sandbox refusal. A failed operation cannot give it, because code 0
    // returns true below.
    lua_pushinteger(L, 0);
    return 3;
  }
  const int code = checked.outcome == CheckedScriptPath::Outcome::kReady ? Operation(checked.entry) : checked.error;
  if (code == 0) {
    lua_pushboolean(L, 1);
    return 1;
  }
  const std::string text = platform::systemErrorText(code);
  lua_pushnil(L);
  lua_pushlstring(L, text.data(), text.size());
  lua_pushinteger(L, code);
  return 3;
}

}  // namespace

// The three wrappers give the game table's global rows something to link to, since luaLsdir and
// the template are local to this file.
int luaLsdirFunction(lua_State* L) { return luaLsdir(L); }
int luaMkdirFunction(lua_State* L) { return folderFunction<platform::createFolderAt>(L); }
int luaRmdirFunction(lua_State* L) { return folderFunction<platform::removeFolderAt>(L); }

void registerFileFunctions(lua_State* L) {
  lua_register(L, "lsdir", luaLsdir);
  lua_register(L, "mkdir", folderFunction<platform::createFolderAt>);
  lua_register(L, "rmdir", folderFunction<platform::removeFolderAt>);
}
