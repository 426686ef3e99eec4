// IniDocument: the in-memory form of a sectioned ini file, an ordered map
// from section name to an ordered map from key to the value's text.
//
// One document can hold several files at once: every value remembers the
// index of the file that supplied it, and writeFile writes only that file's
// values. The engine and module configuration files are layered this way in
// gEngineConfig and still written back each to its own file.
//
// File rules: lines are trimmed; a UTF-8 byte order mark on the first line is
// dropped; "[name]" opens a section; "key=value" splits at the first '=';
// a line is cut at a comment marker only when it holds all three of ';', '#'
// and "//". Files are written with CR LF, sections and keys in byte order,
// "key=value" without spaces, and nothing else. A key that begins with '['
// (only a first line of a byte order mark, blanks and "[key=value" gives one,
// the mark being dropped after the trim) would be written back as a section
// line and lost: parseFile skips it with the console warning "<path>, line
// <n>: a key that begins with '[' would be written back as a section,
// skipped".
//
// A document must not be used by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "base/engine_string.h"
#include "settings/config_store_types.h"

// Orders names by unsigned byte comparison up to the terminating NUL (the
// order of strcmp). Case-sensitive.
struct IniNameLess {
  using is_transparent = void;
  bool operator()(const EngineString& a, const EngineString& b) const;
  bool operator()(const EngineString& a, const char* b) const;
  bool operator()(const char* a, const EngineString& b) const;
};

struct IniValue {
  EngineString text;
  // The file that last supplied the value (see IniDocument::files). Only
  // parsing sets it; values created otherwise start at 0. -1 matches no
  // file, so the value is never written to any file.
  int32_t fileIndex = 0;
};

using IniKeyMap = std::map<EngineString, IniValue, IniNameLess>;
using IniSectionMap = std::map<EngineString, IniKeyMap, IniNameLess>;

// The longest line an ini file may have: far more than any key and value
// (the readers take megabyte-long texts and clamp them), but a damaged file
// of gigabytes with no line feed is not held in memory.
inline constexpr size_t kMaxIniLineBytes = size_t{4} << 20;

class IniDocument {
 public:
  IniDocument() = default;
  // An empty document, then parseFile(path); the result is dropped.
  explicit IniDocument(const EngineString& path);

  // Registers the path (it takes nextFileIndex the first time it is seen,
  // even when the file cannot be opened) and adds the file's values, each
  // with the path's index, replacing values already there. False when the
  // file cannot be opened or a read error cuts it short. A line longer than
  // kMaxIniLineBytes (a damaged file) is skipped whole with the console
  // warning "<path>, line <n>: longer than 4194304 bytes, skipped"; the lines
  // around it are read, and no more than the limit of it is held.
  bool parseFile(const EngineString& path);

  // Rewrites the file with the values that belong to it. Nothing happens when
  // the path was never registered. The new text goes to a temporary file that
  // then replaces the old one, so a failed write leaves the old file whole.
  // The files written are configuration files, where the operator keeps
  // passwords: one made here is its owner's only (0600); one that is there
  // keeps its permission bits. True when the file was written.
  bool writeFile(const EngineString& path) const;

  // Sets this document's text of every value of `other`, creating section
  // and key when missing (new values take index 0).
  void merge(const IniDocument& other);

  // A new document with the text of every value whose file is `path`; all its
  // values have index 0 and it has no files. Empty when the path is unknown.
  IniDocument extractFile(const EngineString& path) const;

  void clear();

  // The value of a key, or nullptr. Never creates entries.
  const IniValue* find(const char* section, const char* key) const;
  IniValue* find(const char* section, const char* key);
  // The value of a key, created with an empty text and index 0 when missing.
  IniValue& value(const char* section, const char* key);

  IniSectionMap sections;
  // File path (byte for byte as passed) -> file index.
  std::map<EngineString, int32_t, IniNameLess> files;
  int32_t nextFileIndex = 0;
};

// The document behind the engine configuration store.
extern IniDocument gEngineConfig;

// A line cut at its comment: only a line that holds all three of ';', '#'
// and "//" is cut, at the first of them, so that values such as URLs keep
// their "//".
std::string_view cutIniComment(std::string_view line);

// Typed getters: read gEngineConfig, returning the default when the section
// or the key is missing. Conversions follow the C library (leading blanks
// skipped, conversion stops at the first character that does not fit, no
// number gives 0); integers saturate at the 32-bit limits; unsigned values
// are hexadecimal with or without "0x"; booleans accept "true"/"false",
// "yes"/"no" and "on"/"off" in any case, or a number. Two-component values split at the first ','; three at
// the first two; a text that does not split gives every component from the
// whole text.
// 1 for "true", "yes" or "on", 0 for "false", "no" or "off" (any case),
// -1 for any other text.
int boolWord(const EngineString& word);

EngineString getConfigString(const char* section, const char* key, const EngineString& def);
int32_t getConfigInt(const char* section, const char* key, int32_t def);
uint32_t getConfigUInt(const char* section, const char* key, uint32_t def);
float getConfigFloat(const char* section, const char* key, float def);
ConfigVec2 getConfigVec2(const char* section, const char* key, ConfigVec2 def);
ConfigVec3 getConfigVec3(const char* section, const char* key, ConfigVec3 def);
ConfigIntVec2 getConfigIntVec2(const char* section, const char* key, ConfigIntVec2 def);
bool getConfigBool(const char* section, const char* key, bool def);
char getConfigChar(const char* section, const char* key, char def);

// Typed setters: store the value's text form into the document, creating
// section and key when missing and keeping an existing value's file index.
// Forms: decimal integers; "0x" + lower-case hex for unsigned; "%f" for
// floats; components joined by ","; "true"/"false"; the one character.
void setConfigString(IniDocument& doc, const char* section, const char* key, const EngineString& value);
void setConfigInt(IniDocument& doc, const char* section, const char* key, int32_t value);
void setConfigUInt(IniDocument& doc, const char* section, const char* key, uint32_t value);
void setConfigFloat(IniDocument& doc, const char* section, const char* key, float value);
void setConfigVec2(IniDocument& doc, const char* section, const char* key, ConfigVec2 value);
void setConfigVec3(IniDocument& doc, const char* section, const char* key, ConfigVec3 value);
void setConfigIntVec2(IniDocument& doc, const char* section, const char* key, ConfigIntVec2 value);
void setConfigBool(IniDocument& doc, const char* section, const char* key, bool value);
void setConfigChar(IniDocument& doc, const char* section, const char* key, char value);

