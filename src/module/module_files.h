// The frame every module file loader shares: where a file is looked up, how
// it is opened, its header and its record count.
//
// A module file is read whole by a TextReader. Most files begin with two
// tokens that are ignored and an int version; a table file then has an int
// record count. A file that is missing is the fatal error "Unable to open
// file %s"; one that ends before a reader has its token is the reader's
// fatal "Unexpected End of File while reading file: %s".
#pragma once

#include <cstdint>
#include <string_view>

#include "base/engine_string.h"
#include "base/record_count.h"

class Stream;
class TextReader;

// The module folder (gModulePath, "Modules\\<name>\\") joined with a file
// name.
EngineString moduleFilePath(const char* fileName);

// Opens <module folder><fileName>, a file the module ships: the name is
// walked from the module folder one name at a time through folder handles
// (platform::walkTree), a symbolic link followed only while it stays inside
// the folder and never into a folder scripts write (the rules on where a
// module's files lie, base/paths.h), and the file is opened through the
// file gate (platform/file_gate.h: no link, no wait, regular files only).
// False when it cannot be read.
bool tryOpenModuleFile(TextReader& reader, const char* fileName);

// tryOpenModuleFile for a file the start needs; fatal "Unable to open file
// %s" with that path when it cannot be read, or the refusal of the rule that
// refused it (a link that leads out, a place scripts write, its size),
// which ends the start with that one error line (fatalErrorOpening).
void openModuleFile(TextReader& reader, const char* fileName);

// Opens <module folder><fileName> for a script that named the file (the
// reloads of module tables), as openModuleFile does. A name that leads out
// is the same fatal "Unable to open file %s" as a file that cannot be read.
// A file larger than kMaxScriptNamedModuleFileBytes (a script can make a
// sparse file of gigabytes in its Lua folder at no cost) is fatal "File is
// too large to read (more than %d bytes): %s" before it is read.
void openScriptNamedModuleFile(TextReader& reader, const EngineString& fileName);
inline constexpr int64_t kMaxScriptNamedModuleFileBytes = int64_t{64} << 20;

// Opens a "Data\\" file: first <module folder><relativeName>, silently, then
// relativeName itself (relative to the game folder); fatal "Unable to open
// file %s" with relativeName when neither can be read. A module copy that
// a rule refuses is that rule's fatal refusal.
void openDataFile(TextReader& reader, const char* relativeName);

// Reads the two ignored header tokens and returns the version that follows.
int32_t readFileHeader(TextReader& reader);

// The loader of a file whose records this server does not read yet: a count
// of 0 is accepted, any other count is a fatal error naming the file, so
// that no record is ever skipped silently.
void refuseUnreadRecords(const Stream& reader, int32_t count);

// Turns every '_' of a display text into ' '.
void underscoresToSpaces(EngineString& text);

// Sets name to prefix + "[" + index + "] " + id + suffix: the text
// "<prefix>[%d] %s<suffix>" formats to (the id up to a zero byte, at most
// 2047 bytes in all), built without a format pass, since a reader names
// every statement block of its records.
void setIndexedName(EngineString& name, std::string_view prefix, int32_t index, const EngineString& id,
                    std::string_view suffix);
