// Id check of operands that index the main Lua stack; reports its own
// script error when it refuses.
#pragma once

#include <cstdint>

// A non-zero index whose magnitude is at most the stack's size.
bool checkLuaStackIndex(int32_t index);
