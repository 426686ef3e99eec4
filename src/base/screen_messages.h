// Messages for the player's screen. The server has no screen:
// displayScreenMessage hands each message to the observer a tool or test
// installs (none by default), so that the texts built stay visible from
// outside.
//
// formatLanguageMessage fills the language string of a key with the
// message's arguments. A language line comes from outside, so the text is
// never used as a printf format: it is accepted only when its conversions
// are exactly the arguments', in order (%d a number, %s a name; %% gives
// %). Any other conversion, one too many or too few gives the key itself,
// and no argument is read that the message does not hold.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <variant>

#include "base/engine_string.h"

// The colour of plain messages (opaque white).
inline constexpr uint32_t kScreenMessageWhite = 0xFFFFFFFFu;

using ScreenMessageObserver = void (*)(const EngineString& text, uint32_t colour);
// Returns the observer it replaces.
ScreenMessageObserver setScreenMessageObserver(ScreenMessageObserver observer);

void displayScreenMessage(const EngineString& text, uint32_t colour);

using MessageArgument = std::variant<int64_t, std::string_view>;

EngineString formatLanguageMessage(std::string_view key, std::initializer_list<MessageArgument> arguments);

// Fills format with the arguments as above; false (out unchanged) when the
// conversions do not match them.
bool fillMessageFormat(std::string_view format, std::initializer_list<MessageArgument> arguments, std::string& out);
