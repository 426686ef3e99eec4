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
// The entries live in one vector in the order they were added (an erase
// moves the last entry into the freed place), found through a flat hash
// index (open addressing, linear probing). The key order is a vector of
// entry positions sorted by key, built when a walk first needs it; while it
// exists, single insertions and erasures keep it sorted in place, and a
// run of many changes between walks drops it to be rebuilt once, by the
// next walk. A walk by keyAfter remembers where the last key it gave stands
// in that order, so stepping on from it costs one key comparison.
//
// Every load adds to what the document holds (an entry read replaces the
// entry of the same key); a load that fails on the file's form changes
// nothing. A dictionary must not be used by two threads at once.
//
// What a dictionary holds (its entries, the index, the key order, the keys'
// and values' text blocks) is memory of the process's allocator, on the
// script memory account (platform/script_memory.h) when a script makes it:
// a change the account refuses is refused, the dictionary unchanged by it,
// memoryRefused() then true until the next change.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_string.h"

struct Position;

class ScriptDictionary {
 public:
  using Entry = std::pair<EngineString, EngineString>;

  // The entries in key order, for range-for; valid until the next change.
  class OrderedEntries {
   public:
    class Iterator {
     public:
      Iterator(const Entry* entries, const uint32_t* at) : entries_(entries), at_(at) {}
      const Entry& operator*() const { return entries_[*at_]; }
      const Entry* operator->() const { return &entries_[*at_]; }
      Iterator& operator++() {
        ++at_;
        return *this;
      }
      bool operator==(const Iterator& other) const { return at_ == other.at_; }
      bool operator!=(const Iterator& other) const { return at_ != other.at_; }

     private:
      const Entry* entries_;
      const uint32_t* at_;
    };
    OrderedEntries(const Entry* entries, const std::vector<uint32_t>& order)
        : entries_(entries), order_(order) {}
    Iterator begin() const { return Iterator(entries_, order_.data()); }
    Iterator end() const { return Iterator(entries_, order_.data() + order_.size()); }

   private:
    const Entry* entries_;
    const std::vector<uint32_t>& order_;
  };

  ScriptDictionary() = default;
  // Copies take the entries through the changes (a copy the account refuses
  // part of holds what fitted, memoryRefused() true); moves take the
  // entries. The key order is rebuilt when needed.
  ScriptDictionary(const ScriptDictionary& other) { copyFrom(other, 1); }
  ScriptDictionary(ScriptDictionary&& other) noexcept
      : entries_(std::move(other.entries_)), index_(std::move(other.index_)) {
    other.clear();
  }
  ScriptDictionary& operator=(const ScriptDictionary& other) {
    if (&other == this) return *this;
    clear();
    copyFrom(other, 1);
    return *this;
  }
  ScriptDictionary& operator=(ScriptDictionary&& other) noexcept {
    if (&other == this) return *this;
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    orderBuilt_ = false;
    other.clear();
    return *this;
  }
  // An empty dictionary that then reads the text form at path (the result
  // of that read is dropped).
  explicit ScriptDictionary(const EngineString& path);

  void clear() {
    entries_.clear();
    index_.clear();
    orderBuilt_ = false;
    refused_ = false;
  }
  int32_t size() const { return static_cast<int32_t>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  bool contains(const EngineString& key) const { return find(key) >= 0; }
  void erase(const EngineString& key);

  // The value, or the default when the key is missing.
  EngineString getString(const EngineString& key, const EngineString& defaultText) const;
  // The value of the key, or null when it is missing; valid until the next
  // change.
  const EngineString* findValue(const EngineString& key) const;
  // strtol base 10 of the value (saturating at the 32-bit limits; text
  // without a number gives 0), or the default when the key is missing.
  int32_t getInt(const EngineString& key, int32_t defaultValue) const;
  // The value read as nine comma-separated numbers (origin, forward axis,
  // up axis) with the rotation rebuilt orthonormal; the default when the
  // key is missing or the value has not exactly nine non-empty pieces.
  Position getPosition(const EngineString& key, const Position& defaultValue) const;

  // The setters answer false, unchanged, when the script memory account
  // refuses what the change adds.
  bool setString(const EngineString& key, const EngineString& text);
  // Decimal, '-' for negative values.
  bool setInt(const EngineString& key, int32_t value);
  // Nine numbers printed with "%f" and joined by ",": origin x, y, z,
  // forward x, y, z, up x, y, z.
  bool setPosition(const EngineString& key, const Position& value);

  // Whether the last change was refused by the script memory account.
  bool memoryRefused() const { return refused_; }

  // The key index entries after the first in key order; the default when
  // that runs past the end. A negative index gives the first key.
  EngineString keyAt(int32_t index, const EngineString& defaultText) const;
  // The same key in place, or null past the end; valid until the next change.
  const EngineString* findKeyAt(int32_t index) const;

  // The first key after key in key order (key itself need not be present);
  // null after the last key.
  const EngineString* keyAfter(const EngineString& key) const;
  const EngineString* firstKey() const;

  // Copies the source's entries in: mode 1 replaces the values of keys
  // present in both and adds the others, mode 2 adds only the keys this
  // dictionary lacks, mode 0 copies nothing, and any other mode walks the
  // source copying nothing. Copying a dictionary into itself changes nothing.
  // Stops at the first entry the account refuses (memoryRefused()).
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

  OrderedEntries entries() const { return OrderedEntries(entries_.data(), order()); }

  // File forms, on a file's bytes: the readers return false when the bytes
  // are not of their form, and then leave the dictionary unchanged, or when
  // the script memory account refuses an entry (memoryRefused()), and then
  // keep the entries read before it; the
  // writers give the whole file. The key=value form cannot hold a line feed
  // in a key or a value, nor "=" in a key (each would read back as other
  // entries): such entries are left out and their keys listed in
  // skippedKeys when given. A file that a script names is opened by the
  // caller through a checked walk (base/storage_files.h).
  bool readText(std::string_view bytes);
  bool readBinary(std::string_view bytes);
  bool readJsonFile(std::string_view bytes);
  std::string textFileBytes(std::vector<EngineString>* skippedKeys = nullptr) const;
  std::string binaryFileBytes() const;
  std::string jsonFileBytes() const;

  // The key=value form of the module's own file named by a logical path
  // ('\\' separators allowed), opened as it is named (game_variables.txt):
  // false when the file cannot be opened.
  bool loadText(const EngineString& path);

  // URL-encoded JSON text: '+' reads as a space, "%2B" as '+'.
  bool loadJsonText(const EngineString& text);
  // Compact JSON followed by a line feed, URL-escaped ('+' included, so the
  // text reads back unchanged through loadJsonText).
  EngineString toJsonText() const;

 private:
  // One place of the hash index: the low bits of the key's hash and the
  // entry's position plus one (0 for an empty place).
  struct IndexSlot {
    uint32_t hash;
    uint32_t entry;
  };

  // The position of key's entry, or -1.
  int32_t find(const EngineString& key) const;
  // The value of key, inserted empty when missing; the index and the key
  // order follow the insertion.
  EngineString& slot(const EngineString& key);
  // The value of a new entry for key (not present), inserted empty; throws
  // std::bad_alloc, the dictionary unchanged, when refused.
  EngineString& insertNew(const EngineString& key);
  void growIndex();
  // The index place holding the entry at position.
  size_t indexPlaceOf(uint32_t hash, uint32_t position) const;
  const std::vector<uint32_t>& order() const;
  // The first place in the key order whose key sorts after key (upper) or
  // not before it (lower).
  size_t orderBound(const EngineString& key, bool upper) const;
  // Keeps a built key order after an insertion or erasure, or drops it when
  // many changes came since the last walk.
  bool keepOrder() const;

  std::vector<Entry> entries_;
  std::vector<IndexSlot> index_;
  // Entry positions in key order, valid while orderBuilt_.
  mutable std::vector<uint32_t> order_;
  mutable bool orderBuilt_ = false;
  mutable uint32_t changesSinceWalk_ = 0;
  // The place in order_ of the key keyAfter or firstKey gave last.
  mutable size_t cursor_ = 0;
  bool refused_ = false;
};
