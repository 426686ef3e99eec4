// The language strings: one table of id -> text, filled at start-up from the
// string files of the chosen language, first the program's own, then the
// module's (later files win).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/engine_string.h"

// id -> text; ids compare byte for byte.
extern std::unordered_map<std::string, EngineString> gLanguageStrings;
// The chosen language code ("en", ...).
extern EngineString gLanguageCode;
// The placeholder of the last missing id looked up.
extern EngineString gLanguageMissText;

// Loads every file of "<base>languages\\<code>\\". base is "" (the program's
// folder) or a module folder ending in '\\'. Lines are "id|text"; the text may
// be quoted and "\n" in it stands for a line feed.
void loadLanguageFiles(const EngineString& base);

// Parses one line of a string file into the table; no effect without '|'.
void addLanguageLine(std::string_view line);

// The stored text, or null when the id has none.
const EngineString* findLanguageString(const EngineString& id);
// The stored text, or gLanguageMissText holding "STR NOT FOUND: " + id (which
// the next missing id overwrites).
const EngineString& lookupLanguageString(const EngineString& id);

// Index of the first element equal to text, or -1.
int32_t indexOfString(const std::vector<EngineString>& array, const EngineString& text);
