// Token expansion of game texts: what the text operations apply to a text
// taken from a string register, module string or quick string.
//
// "{...}" is a token (braces nest; one left open runs to the end of the
// text), "^" is a line feed, everything else is copied. A token expands by
// the first rule that applies:
//   "***" or "!"      nothing
//   inner "{...}"     each inner pair is replaced by its own expansion,
//                     innermost first, before the token is read further
//   regN              register N (0-127) in decimal
//   regN?a:b          a when register N is not 0, else b
//   sN                string register N (0-127)
//   playername        the display name of the player's troop
//   a/b               b when the player's troop has skin 1, else a
//   anything else     "INVALID TOKEN: <token>"
// In what the first six rules give, "^" becomes a line feed.
//
// Nesting is handled with an explicit stack, so any depth is safe, and the
// output of one expansion is capped at kMaxScriptTextBytes: the rest is
// dropped with a script error.
#pragma once

#include <cstdint>
#include <string_view>

class EngineString;

// The player's troop as the name and gender tokens see it. Returns false
// when there is no player troop (the empty world); otherwise fills the
// display name and skin. The campaign world installs it; null means no
// player troop.
using PlayerTroopQuery = bool (*)(EngineString& displayName, int32_t& skin);
extern PlayerTroopQuery gPlayerTroopQuery;

// Expands input into output (replacing it); input may be output's own text.
// With escapeForAddress each
// token's expansion is URL-escaped before it is appended. Returns false when
// the output reached the cap (a script error has been reported).
bool expandTextTokens(EngineString& output, std::string_view input, bool escapeForAddress);

// Expands one token's text (without its outer braces) into output
// (replacing it). whole is the text the token came from (kept for the
// operations that report it).
void expandTextToken(EngineString& output, std::string_view whole, std::string_view token);
