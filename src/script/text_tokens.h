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
#include <cstring>
#include <string_view>

class EngineString;

// The player's troop as the name and gender tokens see it. Returns false
// when there is no player troop (the empty world); otherwise fills the
// display name and skin. The campaign world installs it; null means no
// player troop.
using PlayerTroopQuery = bool (*)(EngineString& displayName, int32_t& skin);
extern PlayerTroopQuery gPlayerTroopQuery;

// True when text holds a "{" or a "^": a text without either expands to
// itself. Short texts are read 16 bytes at a time for both characters at
// once; long ones with the C library's search, which is faster there.
inline bool hasTokensOrLineBreaks(std::string_view text) {
  const char* const p = text.data();
  const size_t n = text.size();
  if (n >= 256) {
    return std::memchr(p, '{', n) != nullptr || std::memchr(p, '^', n) != nullptr;
  }
  if (n < 16) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] == '{' || p[i] == '^') return true;
    }
    return false;
  }
  // The hits of every block are gathered and tested once at the end: the
  // texts stored and compared in loops rarely hold either character.
  typedef signed char Bytes16 __attribute__((vector_size(16)));
  const auto hits = [p](size_t at) {
    Bytes16 bytes;
    std::memcpy(&bytes, p + at, sizeof bytes);
    return (bytes == '{') | (bytes == '^');
  };
  Bytes16 any = hits(n - 16);  // the last block, overlapping the one before it
  for (size_t i = 0; i + 16 <= n; i += 16) any |= hits(i);
  uint64_t words[2];
  std::memcpy(words, &any, sizeof words);
  return (words[0] | words[1]) != 0;
}

// Expands input into output (replacing it); input may be output's own text.
// With escapeForAddress each
// token's expansion is URL-escaped before it is appended. Returns false when
// the output reached the cap (a script error has been reported).
bool expandTextTokens(EngineString& output, std::string_view input, bool escapeForAddress);

// Expands one token's text (without its outer braces) into output
// (replacing it). whole is the text the token came from (kept for the
// operations that report it).
void expandTextToken(EngineString& output, std::string_view whole, std::string_view token);
