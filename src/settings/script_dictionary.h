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
// Lookups go through a flat hash index over the ordered entries (open
// addressing, built on first use and kept up to date by the setters), and
// walks by position through a vector of the entries in key order, so that
// neither compares keys along a tree.
//
// Every load adds to what the document holds (an entry read replaces the
// entry of the same key); a load that fails changes nothing. A dictionary
// must not be used by two threads at once.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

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
  // Copies and moves take the entries; the key cursor starts afresh.
  ScriptDictionary(const ScriptDictionary& other) : entries_(other.entries_) {}
  ScriptDictionary(ScriptDictionary&& other) noexcept : entries_(std::move(other.entries_)) {
    other.entriesChanged();
  }
  ScriptDictionary& operator=(const ScriptDictionary& other) {
    entries_ = other.entries_;
    entriesChanged();
    return *this;
  }
  ScriptDictionary& operator=(ScriptDictionary&& other) noexcept {
    entries_ = std::move(other.entries_);
    entriesChanged();
    other.entriesChanged();
    return *this;
  }
  // An empty dictionary that then reads the text form at path (the result
  // of that read is dropped).
  explicit ScriptDictionary(const EngineString& path);

  void clear() {
    entries_.clear();
    entriesChanged();
  }
  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  bool contains(const EngineString& key) const { return find(key) != entries_.end(); }
  void erase(const EngineString& key);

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
  EngineString& valueRef(const EngineString& key);

  // The key index entries after the first in key order; the default when
  // that runs past the end. A negative index gives the first key.
  EngineString keyAt(int32_t index, const EngineString& defaultText) const;

  // The first key after key in key order (key itself need not be present);
  // null after the last key.
  const EngineString* keyAfter(const EngineString& key) const;
  const EngineString* firstKey() const {
    return entries_.empty() ? nullptr : &entries_.begin()->first;
  }

  // Copies the source's entries in: mode 1 replaces the values of keys
  // present in both and adds the others, mode 2 adds only the keys this
  // dictionary lacks, mode 0 copies nothing, and any other mode walks the
  // source copying nothing. Copying a dictionary into itself changes nothing.
  void copyFrom(const ScriptDictionary& source, int32_t mode);

  // Runs a loader (a callable taking a ScriptDictionary& and answering
  // whether it read anything) with a merge mode: 0 replaces the content with
  // what is read (left empty when nothing is), 1 lets the read entries win
  // over existing ones, any other mode keeps the existing entries and adds
  // only the keys they lack. Answers the loader's result.
  template <typename Load>
  bool loadWithMode(int32_t mode, Load&& load) {
    if (mode == 0) clear();
    if (mode == 1) return load(*this);
    ScriptDictionary read;
    const bool ok = load(read);
    copyFrom(read, 2);
    return ok;
  }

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
  // not written. The key=value form cannot hold a line feed in a key or a
  // value, nor "=" in a key (each would read back as other entries): such
  // entries are left out and their keys listed in skippedKeys when given.
  void saveText(const EngineString& path, std::vector<EngineString>* skippedKeys = nullptr) const;
  void saveBinary(const EngineString& path) const;
  void saveJsonFile(const EngineString& path) const;
  // Compact JSON followed by a line feed, URL-escaped ('+' included, so the
  // text reads back unchanged through loadJsonText).
  EngineString toJsonText() const;

 private:
  // One place of the hash index: the entry, or entries_.end() when empty.
  struct IndexSlot {
    size_t hash;
    Entries::const_iterator entry;
  };

  // After a change the index and the key order do not follow by themselves
  // (loads, copies, clearing): both are rebuilt when next needed.
  void entriesChanged() const {
    indexBuilt_ = false;
    orderBuilt_ = false;
  }
  Entries::const_iterator find(const EngineString& key) const;
  // The value of key, inserted empty when missing; the index and the key
  // order follow the insertion.
  EngineString& slot(const EngineString& key);
  void buildIndex() const;
  void indexInsert(size_t hash, Entries::const_iterator entry) const;
  const std::vector<Entries::const_iterator>& order() const;

  Entries entries_;
  mutable std::vector<IndexSlot> index_;
  mutable bool indexBuilt_ = false;
  // Every entry in key order, for walks by position.
  mutable std::vector<Entries::const_iterator> order_;
  mutable bool orderBuilt_ = false;
};
