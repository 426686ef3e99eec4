// The Lua hooks the script engine calls: one operation hook reference per
// opcode 0-5299 and a script hook by block name. The engine owns the table
// and the two call points; the Lua layer fills them at start-up. A null call
// point means no hook: the operation or block runs unchanged.
#pragma once

#include <array>
#include <cstdint>

class StatementBlock;

inline constexpr int32_t kNoOperationHook = -2;
inline constexpr int32_t kOperationHookCount = 5300;

// The operation hook reference of each opcode 0-5299; kNoOperationHook when
// none. The dispatcher reads it for every statement.
extern std::array<int32_t, kOperationHookCount> gOperationHooks;

// Calls the operation hook `reference` with the operands. Returns whether the
// engine's own operation runs. The hook may set condition, and may ask for a
// store into operand 1 (hasValue, value).
using OperationHookCall = bool (*)(int32_t reference, int32_t operandCount,
                                   const int32_t* kindTags, const int64_t* values,
                                   bool& condition, bool& hasValue, int64_t& value);
// Calls the script hook of the block's name, when it has one. Returns whether
// the block runs; the hook may replace the parameters and their count.
using ScriptHookCall = bool (*)(const StatementBlock& block, int32_t& paramCount,
                                int64_t* params);

extern OperationHookCall gOperationHookCall;
extern ScriptHookCall gScriptHookCall;
