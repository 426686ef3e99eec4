// The one limit on the length of a text that a script operation builds
// (token expansion, text operations, regular-expression results, array
// texts). A text that would grow past it is cut there and the operation
// reports a script error.
#pragma once

#include <cstdint>

inline constexpr int32_t kMaxScriptTextBytes = 16 * 1024 * 1024;
