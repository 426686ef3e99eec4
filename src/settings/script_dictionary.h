// ScriptDictionary: a flat key-value document, an ordered map from key text
// to value text. Module scripts keep their dictionaries in it (through the
// script engine's dictionary operations), and the program-wide game
// variables live in one (settings/game_variables.h).
//
// Keys are ordered and compared byte-wise as C strings (unsigned bytes, up
// to the first NUL), so letter case matters. Numbers and positions are kept
// in text form. Files come in three forms: "key=value" text lines, the
// binary "DTOY" form and JSON; the JSON form also exists as URL-escaped text.
//
// Every load adds to what the document holds (an entry read replaces the
// entry of the same key); a load that fails changes nothing. A dictionary
// must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "base/engine_string.h"

struct Position;

class ScriptDictionary {
 public:
  struct KeyLess {
    bool operator()(const EngineString& a, const EngineString& b) const {
      return std::strcmp(a.c_str(), b.c_str()) < 0;
    }
  };
  using Entries = std::map<EngineString, EngineString, KeyLess>;

  ScriptDictionary() = default;
  // An empty dictionary that then reads the text form at path (the result
  // of that read is dropped).
  explicit ScriptDictionary(const EngineString& path);

  void clear() { entries_.clear(); }
  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  bool contains(const EngineString& key) const { return entries_.count(key) != 0; }
  void erase(const EngineString& key) { entries_.erase(key); }

  // The value, or the default when the key is missing.
  EngineString getString(const EngineString& key, const EngineString& defaultText) const;
  // strtol base 10 of the value (saturating at the 32-bit limits; text
  // without a number gives 0), or the default when the key is missing.
  int32_t getInt(const EngineString& key, int32_t defaultValue) const;
  // The value read as nine comma-separated numbers (origin, forward axis,
  // up axis) with the rotation rebuilt orthonormal; the default when the
  // key is missing or the value has not exactly nine non-empty pieces.
  Position getPosition(const EngineString& key, const Position& defaultValue) const;

  void setString(const EngineString& key, const EngineString& text);
  // Decimal, '-' for negative values.
  void setInt(const EngineString& key, int32_t value);
  // Nine numbers printed with "%f" and joined by ",": origin x, y, z,
  // forward x, y, z, up x, y, z.
  void setPosition(const EngineString& key, const Position& value);

  // The value of the key, inserted with an empty value when missing.
  EngineString& valueRef(const EngineString& key) { return entries_[key]; }

  // The key index entries after the first in key order; the default when
  // that runs past the end. A negative index gives the first key.
  EngineString keyAt(int32_t index, const EngineString& defaultText) const;

  const Entries& entries() const { return entries_; }

  // File forms. Paths are logical ('\\' separators allowed). The loaders
  // return false when the file cannot be opened or is not of their form,
  // and then leave the dictionary unchanged.
  bool loadText(const EngineString& path);
  bool loadBinary(const EngineString& path);
  bool loadJsonFile(const EngineString& path);
  // URL-encoded JSON text: '+' reads as a space, "%2B" as '+'.
  bool loadJsonText(const EngineString& text);

  // The savers replace the file; a file that cannot be created is silently
  // not written.
  void saveText(const EngineString& path) const;
  void saveBinary(const EngineString& path) const;
  void saveJsonFile(const EngineString& path) const;
  // Compact JSON followed by a line feed, URL-escaped ('+' included, so the
  // text reads back unchanged through loadJsonText).
  EngineString toJsonText() const;

 private:
  Entries entries_;
};
