// Regular expressions for texts that come from outside (script operations,
// the Lua regex module): ECMAScript syntax and match rules on bytes, run by
// PCRE2 with guards, so that no pattern or text can crash the server or hold
// it for long.
//
// Syntax: patterns compile with PCRE2_ALT_BSUX, PCRE2_ALLOW_EMPTY_CLASS,
// PCRE2_MATCH_UNSET_BACKREF and PCRE2_DOLLAR_ENDONLY, newline ANYCRLF and no
// UTF mode: '^' and '$' anchor at the ends of the text, '.' matches any byte
// but CR and LF, "[^]" matches any byte, "\uhhhh" and "\xhh" are code points,
// and a back-reference to an unset group matches the empty text. PCRE2's
// extensions beyond ECMAScript (lookbehind, named groups, possessive
// quantifiers, ...) are accepted as PCRE2 reads them.
//
// Guards, each a RegexError rather than a crash or a hang: a pattern of more
// than kMaxPatternBytes, a text of more than kMaxTextBytes, PCRE2's match
// limit (1,000,000), depth limit (10,000) and heap limit (64 MiB), a result
// text beyond kMaxScriptTextBytes, and a time budget per call (one second)
// checked between successive matches.
//
// Compiled patterns are kept in a small cache of the calling thread keyed by
// the pattern's bytes; a call behaves exactly as if the pattern were compiled
// anew.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace regex {

inline constexpr size_t kMaxPatternBytes = 4 * 1024;
inline constexpr size_t kMaxTextBytes = 1024 * 1024;
inline constexpr uint32_t kMatchLimit = 1000000;
inline constexpr uint32_t kDepthLimit = 10000;
// In KiB, as PCRE2 counts it.
inline constexpr uint32_t kHeapLimitKiB = 64 * 1024;
inline constexpr int64_t kDefaultBudgetNanos = 1000000000;

// The outcome of a call. On an error, error holds PCRE2's description or
// ours ("pattern longer than 4096 bytes", ...), without any prefix.
struct RegexResult {
  bool ok = true;
  bool matched = false;
  std::string error;
};

// One match: the byte offsets of the whole match in the text.
struct MatchSpan {
  size_t start = 0;
  size_t end = 0;
};

// Options of one call; tests shorten the budget or the result cap.
struct RegexLimits {
  int64_t budgetNanos = kDefaultBudgetNanos;
  size_t maxResultBytes = 0;  // 0: kMaxScriptTextBytes
};

// The pattern matches the whole text.
RegexResult matchWhole(std::string_view pattern, std::string_view text,
                       const RegexLimits& limits = {});
// The pattern matches some part of the text.
RegexResult search(std::string_view pattern, std::string_view text,
                   const RegexLimits& limits = {});
// Calls visit with every successive match in order, as the ECMAScript
// iterator finds them: each search starts where the previous match ended;
// after an empty match the search is retried there for a non-empty match
// anchored at that place, else it starts one byte on. visit returns false to
// stop; it must not call back into this file (the match data is shared).
// matched is true when at least one match was found.
RegexResult forEachMatch(std::string_view pattern, std::string_view text,
                         const std::function<bool(const MatchSpan&)>& visit,
                         const RegexLimits& limits = {});
// out = the text with every match (as forEachMatch finds them) replaced by
// the format expanded for it: "$&" the match, "$1".."$99" its groups (empty
// when unset or absent), "$`" the text before it, "$'" the text after it,
// "$$" a dollar sign; anything else is copied. out is written only when the
// call succeeds.
RegexResult replaceAll(std::string_view pattern, std::string_view text,
                       std::string_view format, std::string& out,
                       const RegexLimits& limits = {});

// The matches with their groups: each match takes `stride` spans, the whole
// match first, then groups 1..stride-1; a group that did not take part has
// start == end == kUnsetGroup.
inline constexpr size_t kUnsetGroup = static_cast<size_t>(-1);
struct MatchList {
  size_t stride = 1;
  std::vector<MatchSpan> spans;
  size_t count() const { return spans.size() / stride; }
  const MatchSpan* match(size_t k) const { return spans.data() + k * stride; }
};

// Compiles the pattern only: ok, or the library's message.
RegexResult checkPattern(std::string_view pattern);
// The first match in text, its groups in out (cleared when none).
RegexResult firstMatch(std::string_view pattern, std::string_view text, MatchList& out);
// The successive matches as forEachMatch finds them, at most maxMatches
// (0: all), with their groups.
RegexResult collectMatches(std::string_view pattern, std::string_view text, size_t maxMatches,
                           MatchList& out, const RegexLimits& limits = {});
// One step of that walk, for callers that take the matches one at a time:
// the search starts at pos (after an empty match when previousEmpty). A
// match fills out and moves pos and previousEmpty on; none clears out and
// sets done.
struct MatchCursor {
  size_t pos = 0;
  bool previousEmpty = false;
  bool done = false;
};
RegexResult nextMatch(std::string_view pattern, std::string_view text, MatchCursor& cursor,
                      MatchList& out);
// Appends format expanded for one match of text (groups as in MatchList),
// with the tokens replaceAll knows.
void appendExpandedFormat(std::string& out, std::string_view format, std::string_view text,
                          const MatchSpan* groups, size_t stride);

// Empties the calling thread's cache of compiled patterns.
void clearPatternCache();

}  // namespace regex
