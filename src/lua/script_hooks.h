// What the script engine asks of the Lua host: the operation hooks (one Lua
// function reference per opcode 0-5299) and the script hooks (by block name).
//
// Until the Lua subsystem is built these are their empty-world forms: no
// opcode has a hook and every block runs unchanged.
#pragma once

#include <array>
#include <cstdint>

class StatementBlock;

inline constexpr int32_t kLuaNoHook = -2;
inline constexpr int32_t kLuaOperationHookCount = 5300;

// The operation hook of each opcode 0-5299; kLuaNoHook when none.
extern std::array<int32_t, kLuaOperationHookCount> gLuaOperationHooks;

// Calls the operation hook `reference` with the operands. Returns whether the
// engine's own operation runs. The hook may set condition, and may ask for a
// store into operand 1 (hasValue, value).
bool luaCallOperationHook(int32_t reference, int32_t operandCount, const int32_t* kindTags,
                          const int64_t* values, bool& condition, bool& hasValue,
                          int64_t& value);

// Calls the script hook of the block's name, when it has one. Returns whether
// the block runs; the hook may replace the parameters and their count.
bool luaCallScriptHook(const StatementBlock& block, int32_t& paramCount, int64_t* params);
