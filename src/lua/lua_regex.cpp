/*
 * Connects Lua scripts to the regex matcher, translating between values on the Lua stack and spans
 * of the subject. The entry functions read a subject and a pattern that is checked before use.
 * find and match ask the matcher for one match, while gmatch and gsub walk the subject with a
 * cursor that carries the progress from one match to the next. All four turn spans into Lua values
 * through the same capture code. A matcher failure is raised as a Lua error, and local strings and
 * match lists rely on the unwinding to be destroyed.
 */
#include "lua/lua_regex.h"

#include <lua.hpp>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "lua/lua_reach.h"
#include "script/regex.h"
#include "script/text_limits.h"

namespace {

constexpr char kRegexGmatchMeta[] = "regex_gmatch";

// A string or number argument, up to its first zero byte.
std::string_view textArgument(lua_State* L, int index) {
  // The view points into Lua's own string, so the argument must stay on the stack for as long as
  // the view is used. A number is converted to a string in its stack slot.
  const char* text = luaL_checkstring(L, index);
  return std::string_view(text, std::strlen(text));
}

// The pattern of argument 2, refused with an argument error when it does not
// compile.
std::string_view patternArgument(lua_State* L) {
  const std::string_view pattern = textArgument(L, 2);
  const regex::RegexResult checked = regex::checkPattern(pattern);
  if (!checked.ok) {
    lua_pushfstring(L, "invalid regex: %s", checked.error.c_str());
    luaL_argerror(L, 2, lua_tostring(L, -1));
  }
  return pattern;
}

// The start offset for init (argument 3, default 1) in a subject of length.
size_t startOffset(lua_State* L, int index, size_t length) {
  const lua_Integer init = luaL_optinteger(L, index, 1);
  const auto len = static_cast<lua_Integer>(length);
  // With a length of 5, init 1 gives offset 0, init 5 gives 4, and init 6 or more gives 5, which
  // leaves an empty rest to search.
  if (init >= 1) return static_cast<size_t>(init <= len ? init - 1 : len);
  // A negative init counts from the end: with a length of 5, -2 gives offset 3, the last two
  // characters. Zero and values reaching before the start, such as -9, fall back to offset 0.
  const lua_Integer value = init < 0 ? init + len : init;
  return static_cast<size_t>(value >= 1 && value < len ? value : 0);
}

[[noreturn]] void raiseRegexError(lua_State* L, const regex::RegexResult& r) {
  lua_pushfstring(L, "regex: %s", r.error.c_str());
  lua_error(L);
  __builtin_unreachable();
}

// Pushes one match's captures: the groups, or the whole match when there are
// none and whole is set. Returns the number of values.
int pushCaptures(lua_State* L, std::string_view text, const regex::MatchSpan* groups, size_t stride,
                 bool whole) {
  // Span 0 is the whole match and the groups follow, so a stride of 1 means the pattern has no
  // groups. The spans are relative to text, which must be the same view that was searched.
  if (stride == 1) {
    if (!whole) return 0;
    lua_pushlstring(L, text.data() + groups[0].start, groups[0].end - groups[0].start);
    return 1;
  }
  const int count = static_cast<int>(stride - 1);
  if (stride - 1 > 100000 || !lua_checkstack(L, count)) luaL_error(L, "too many captures");
  for (size_t n = 1; n < stride; ++n) {
    // An unset group must not become nil: as the first value it would end a generic for loop over
    // gmatch.
    if (groups[n].start == regex::kUnsetGroup)
      lua_pushliteral(L, "");
    else
      lua_pushlstring(L, text.data() + groups[n].start, groups[n].end - groups[n].start);
  }
  return count;
}

// find and match: the first match from the start offset.
int searchFrom(lua_State* L, bool positions) {
  const std::string_view subject = textArgument(L, 1);
  const std::string_view pattern = patternArgument(L);
  const size_t offset = startOffset(L, 3, subject.size());
  const std::string_view rest = subject.substr(offset);
  regex::MatchList found;
  const regex::RegexResult r = regex::firstMatch(pattern, rest, found);
  if (!r.ok) raiseRegexError(L, r);
  if (!r.matched) {
    lua_pushnil(L);
    return 1;
  }
  const regex::MatchSpan* groups = found.match(0);
  int pushed = 0;
  if (positions) {
    // Spans count from the start of rest, so the offset is added back. Finding "b" in "xxab" with
    // init 3 has offset 2 and span 1 to 2, which gives positions 4 and 4. The exclusive end is
    // already the 1-based last position.
    lua_pushinteger(L, static_cast<lua_Integer>(offset + groups[0].start + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(offset + groups[0].end));
    pushed = 2;
  }
  return pushed + pushCaptures(L, rest, groups, found.stride, !positions);
}

int regexFind(lua_State* L) { return searchFrom(L, true); }
int regexMatch(lua_State* L) { return searchFrom(L, false); }

// The state of one gmatch loop, owned by its userdata.
struct GmatchState {
  // Copies, because the loop may outlive the argument strings the views point into.
  std::string subject;
  std::string pattern;
  regex::MatchCursor cursor;
};

int gmatchCollect(lua_State* L) {
  auto* state = static_cast<GmatchState*>(luaL_checkudata(L, 1, kRegexGmatchMeta));
  // Only the destructor runs here, releasing what the members own; the block itself belongs to
  // Lua.
  state->~GmatchState();
  return 0;
}

int regexGmatchStep(lua_State* L) {
  auto* state = static_cast<GmatchState*>(luaL_checkudata(L, 1, kRegexGmatchMeta));
  regex::MatchList found;
  const regex::RegexResult r = regex::nextMatch(state->pattern, state->subject, state->cursor, found);
  if (!r.ok) {
    // The userdata outlives the error, and a script that catches it can call the step again, so
    // the walk is marked finished first.
    state->cursor.done = true;
    raiseRegexError(L, r);
  }
  if (!r.matched) {
    lua_pushnil(L);
    return 1;
  }
  return pushCaptures(L, state->subject, found.match(0), found.stride, true);
}

int regexGmatch(lua_State* L) {
  const std::string_view subject = textArgument(L, 1);
  const std::string_view pattern = patternArgument(L);
  const size_t offset = startOffset(L, 3, subject.size());
  lua_pushcfunction(L, regexGmatchStep);
  void* memory = lua_newuserdata(L, sizeof(GmatchState));
  auto* state = new (memory) GmatchState{std::string(subject.substr(offset)), std::string(pattern), {}};
  (void)state;
  // True only the first time in each state. The metatable is attached after the object is
  // constructed, so the collector never destroys raw memory.
  if (luaL_newmetatable(L, kRegexGmatchMeta)) {
    lua_pushcfunction(L, gmatchCollect);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
  // The generic for loop takes the step function, the userdata as its state and nil as the first
  // control value.
  lua_pushnil(L);
  return 3;
}

// Appends the replacement value on the top of the stack (a table's or a
// function's answer) and pops it; false or nil keeps the match.
void appendAnswer(lua_State* L, std::string& out, std::string_view match) {
  // Only false and nil count as false in Lua: an empty string deletes the match, and 0 is written
  // as "0".
  if (!lua_toboolean(L, -1)) {
    out.append(match);
  } else if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    out.append(text, length);
  } else {
    luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
  }
  lua_pop(L, 1);
}

// gsub walks the matches one at a time (a replacement function may use the
// module again), under the same one-second budget as the matcher's own
// walks.
constexpr auto kGsubBudget = std::chrono::seconds(1);

int regexGsub(lua_State* L) {
  const std::string_view subject = textArgument(L, 1);
  const std::string_view pattern = patternArgument(L);
  const int kind = lua_type(L, 3);
  if (kind != LUA_TSTRING && kind != LUA_TNUMBER && kind != LUA_TFUNCTION && kind != LUA_TTABLE)
    luaL_typerror(L, 3, "string/function/table");
  // Zero, the default, means no limit on the count.
  const lua_Integer n = luaL_optinteger(L, 4, 0);
  std::string_view format;
  if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    format = std::string_view(text, length);
  }
  const bool plainFormat = format.find('$') == std::string_view::npos;
  const size_t cap = static_cast<size_t>(kMaxScriptTextBytes);
  // A replacement function may call gsub again: the nesting is bounded.
  LuaCallBound bound(L);
  const auto deadline = std::chrono::steady_clock::now() + kGsubBudget;
  std::string out;
  regex::MatchList found;
  regex::MatchCursor cursor;
  lua_Integer count = 0;
  size_t copied = 0;
  while (n == 0 || count < n) {
    const regex::RegexResult r = regex::nextMatch(pattern, subject, cursor, found);
    if (!r.ok) raiseRegexError(L, r);
    if (!r.matched) break;
    // The clock is read on every 64th match, first when count is 63. Time spent in replacement
    // functions counts as well.
    if ((count & 63) == 63 && std::chrono::steady_clock::now() > deadline)
      luaL_error(L, "regex: time budget of 1 second exceeded");
    if (count == 0) out.reserve(subject.size() + format.size());
    const regex::MatchSpan* groups = found.match(0);
    // copied is the end of the previous match, so matches must arrive in order and without
    // overlap, or the length would wrap. Replacing digits in "a1b2" with "-" appends "a" and "-",
    // moves copied to 2, then appends "b" and "-".
    out.append(subject.substr(copied, groups[0].start - copied));
    const std::string_view match = subject.substr(groups[0].start, groups[0].end - groups[0].start);
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
      if (plainFormat)
        out.append(format);
      else
        regex::appendExpandedFormat(out, format, subject, groups, found.stride);
    } else if (kind == LUA_TTABLE) {
      pushCaptures(L, subject, groups, found.stride, true);
      // The lookup key is the first capture alone. With three groups the stride is 4, so two of
      // the three pushed values are popped.
      if (found.stride > 2) lua_pop(L, static_cast<int>(found.stride - 2));
      lua_gettable(L, 3);
      appendAnswer(L, out, match);
    } else {
      lua_pushvalue(L, 3);
      // The callback may run gsub again; found and cursor are locals of each call, so this walk
      // keeps its place.
      const int values = pushCaptures(L, subject, groups, found.stride, true);
      lua_call(L, values, 1);
      appendAnswer(L, out, match);
    }
    copied = groups[0].end;
    ++count;
    if (out.size() > cap) luaL_error(L, "regex: result longer than %d bytes", static_cast<int>(cap));
  }
  if (count == 0) {
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushinteger(L, 0);
    return 2;
  }
  out.append(subject.substr(copied));
  // The tail was added after the loop's last size check, so the limit is tested again.
  if (out.size() > cap) luaL_error(L, "regex: result longer than %d bytes", static_cast<int>(cap));
  lua_pushlstring(L, out.data(), out.size());
  lua_pushinteger(L, count);
  return 2;
}

}  // namespace

// Leaves the module table on the stack as its one result and sets no global itself.
int openRegexModule(lua_State* L) {
  lua_createtable(L, 0, 4);
  lua_pushcfunction(L, regexFind);
  lua_setfield(L, -2, "find");
  lua_pushcfunction(L, regexGmatch);
  lua_setfield(L, -2, "gmatch");
  lua_pushcfunction(L, regexGsub);
  lua_setfield(L, -2, "gsub");
  lua_pushcfunction(L, regexMatch);
  lua_setfield(L, -2, "match");
  return 1;
}
