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

// The most bytes of one language file, and of all the files of one
// language folder together (the largest a module ships is a few
// megabytes). A file past its limit, or past what the folder has left, is
// skipped with the warning "<path> is larger than <limit> bytes" (the
// limit being what was left), and in the second case also "<path> skipped:
// the language files of a folder are limited to 67108864 bytes in all".
inline constexpr int64_t kMaxLanguageFileBytes = int64_t{16} << 20;
inline constexpr int64_t kMaxLanguageFolderBytes = int64_t{64} << 20;
// The most ids the table holds. Past it a new id is skipped (a known one is
// still replaced), and the file gives once "<path>: more than 500000
// language strings, the new ones skipped".
inline constexpr size_t kMaxLanguageStrings = 500000;

// Loads every file of "<base>languages\\<code>\\". base is "" (the program's
// folder) or a module folder ending in '\\'. Lines are "id|text"; the text may
// be quoted and "\n" in it stands for a line feed. A line longer than 4998
// bytes is read in pieces of 4999 bytes, each taken as a line.
void loadLanguageFiles(const EngineString& base);

// Parses one line of a string file into the table; no effect without '|'.
// False when the id is new and the table holds kMaxLanguageStrings already
// (the line is then skipped).
bool addLanguageLine(std::string_view line);

// The stored text, or null when the id has none.
const EngineString* findLanguageString(const EngineString& id);
// The stored text, or gLanguageMissText holding "STR NOT FOUND: " + id (which
// the next missing id overwrites).
const EngineString& lookupLanguageString(const EngineString& id);

// Index of the first element equal to text, or -1.
int32_t indexOfString(const std::vector<EngineString>& array, const EngineString& text);
