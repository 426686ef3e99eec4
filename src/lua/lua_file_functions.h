// The global file functions of the Lua scripts, each on sandboxed paths:
//   lsdir(path)  an iterator over the folder's entries ("." and ".." first,
//                then name order), each call giving a name and its attribute
//                word (0x10 folder, 0x80 file), then nil; or nil and
//                "lsdir: Could not create file iterator for path '%s' (sandbox error)"
//                / "... (file error)".
//   mkdir(path)  true, or nil, the system's text and its error code; a
//   rmdir(path)  refused path gives nil, "YOT Sandbox error for path '%s': <rule>", 0.
#pragma once

struct lua_State;

// Sets the three functions as globals of L.
void registerFileFunctions(lua_State* L);

// The three functions, for the global function table.
int luaLsdirFunction(lua_State* L);
int luaMkdirFunction(lua_State* L);
int luaRmdirFunction(lua_State* L);
