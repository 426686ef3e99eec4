// The Lua module regex: find, gmatch, gsub and match as Lua's string
// functions have them, on ECMAScript regular expressions run by
// script/regex.h (so a pattern or subject from a script never hangs or
// crashes the server; a limit reached is a Lua error).
//
// Positions are 1-based; init follows string.find's rule for the start
// offset and the search sees the subject from there on. Captures: the groups
// (an unset group is ""), or the whole match when the pattern has none
// (find leaves it out). gsub replaces through a string or number with the
// ECMAScript dollar tokens, a table or a function; n > 0 caps the count and
// a negative n replaces nothing.
#pragma once

struct lua_State;

int openRegexModule(lua_State* L);
