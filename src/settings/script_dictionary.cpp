#include "settings/script_dictionary.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>

namespace {

// Keys compare as C strings, so they hash as C strings too: the bytes up to
// the first NUL.
uint32_t hashOf(const EngineString& key) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(key.c_str()));
}

bool sameKey(const EngineString& a, const EngineString& b) {
  return std::strcmp(a.c_str(), b.c_str()) == 0;
}

bool keyLess(const EngineString& a, const EngineString& b) {
  return std::strcmp(a.c_str(), b.c_str()) < 0;
}

// Changes between two walks that a built key order follows in place; past
// this many it is dropped and rebuilt once by the next walk, so filling a
// large dictionary after a walk costs one sort, not a move per key.
constexpr uint32_t kOrderChangesKept = 64;

}  // namespace

ScriptDictionary::ScriptDictionary(const EngineString& path) { loadText(path); }

int32_t ScriptDictionary::find(const EngineString& key) const {
  if (entries_.empty()) return -1;
  const uint32_t hash = hashOf(key);
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexSlot& s = index_[i];
    if (s.entry == 0) return -1;
    if (s.hash == hash && sameKey(entries_[s.entry - 1].first, key)) return static_cast<int32_t>(s.entry - 1);
  }
}

size_t ScriptDictionary::indexPlaceOf(uint32_t hash, uint32_t position) const {
  const size_t mask = index_.size() - 1;
  size_t i = hash & mask;
  while (index_[i].entry != position + 1) i = (i + 1) & mask;
  return i;
}

void ScriptDictionary::growIndex() {
  size_t capacity = 16;
  while (capacity < (entries_.size() + 1) * 2) capacity *= 2;
  std::vector<IndexSlot> old(capacity, IndexSlot{0, 0});
  old.swap(index_);
  const size_t mask = capacity - 1;
  for (const IndexSlot& s : old) {
    if (s.entry == 0) continue;
    size_t i = s.hash & mask;
    while (index_[i].entry != 0) i = (i + 1) & mask;
    index_[i] = s;
  }
}

bool ScriptDictionary::keepOrder() const {
  if (!orderBuilt_) return false;
  if (++changesSinceWalk_ > kOrderChangesKept) {
    orderBuilt_ = false;
    return false;
  }
  return true;
}

size_t ScriptDictionary::orderBound(const EngineString& key, bool upper) const {
  const auto less = [this](uint32_t position, const EngineString& k) {
    return keyLess(entries_[position].first, k);
  };
  const auto greater = [this](const EngineString& k, uint32_t position) {
    return keyLess(k, entries_[position].first);
  };
  const auto it = upper ? std::upper_bound(order_.begin(), order_.end(), key, greater)
                        : std::lower_bound(order_.begin(), order_.end(), key, less);
  return static_cast<size_t>(it - order_.begin());
}

EngineString& ScriptDictionary::slot(const EngineString& key) {
  const int32_t found = find(key);
  if (found >= 0) return entries_[static_cast<size_t>(found)].second;
  return insertNew(key);
}

EngineString& ScriptDictionary::insertNew(const EngineString& key) {
  if ((entries_.size() + 1) * 2 > index_.size()) growIndex();
  const uint32_t hash = hashOf(key);
  const auto position = static_cast<uint32_t>(entries_.size());
  const size_t mask = index_.size() - 1;
  size_t i = hash & mask;
  while (index_[i].entry != 0) i = (i + 1) & mask;
  // The entry first, so that a refused allocation leaves the index as it
  // was (a grown index holds the same places).
  entries_.emplace_back(key, EngineString());
  index_[i] = IndexSlot{hash, position + 1};
  if (keepOrder()) {
    try {
      order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(orderBound(key, false)), position);
    } catch (const std::bad_alloc&) {
      // The key order is only kept ahead of a walk: the next one builds it.
      orderBuilt_ = false;
    }
  }
  return entries_.back().second;
}

void ScriptDictionary::erase(const EngineString& key) {
  const int32_t found = find(key);
  refused_ = false;
  if (found < 0) return;
  const auto position = static_cast<uint32_t>(found);
  const auto last = static_cast<uint32_t>(entries_.size() - 1);
  const bool ordered = keepOrder();
  // Linear probing without tombstones: the places after the freed one move
  // back when the freed place lies on their probe path.
  const size_t mask = index_.size() - 1;
  size_t hole = indexPlaceOf(hashOf(key), position);
  for (size_t j = (hole + 1) & mask; index_[j].entry != 0; j = (j + 1) & mask) {
    const size_t home = index_[j].hash & mask;
    const bool homeAfterHole = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (homeAfterHole) continue;
    index_[hole] = index_[j];
    hole = j;
  }
  index_[hole].entry = 0;
  if (ordered) order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(orderBound(entries_[position].first, false)));
  // The last entry moves into the freed position; swapped, so that the
  // erased entry's blocks go with it (a short text moved into a long one
  // would keep the long block).
  if (position != last) {
    const EngineString& moved = entries_[last].first;
    index_[indexPlaceOf(hashOf(moved), last)].entry = position + 1;
    if (ordered) order_[orderBound(moved, false)] = position;
    std::swap(entries_[position], entries_[last]);
  }
  entries_.pop_back();
}

const std::vector<uint32_t>& ScriptDictionary::order() const {
  changesSinceWalk_ = 0;
  if (!orderBuilt_) {
    order_.resize(entries_.size());
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      return keyLess(entries_[a].first, entries_[b].first);
    });
    orderBuilt_ = true;
    cursor_ = 0;
  }
  return order_;
}

const EngineString* ScriptDictionary::findValue(const EngineString& key) const {
  const int32_t found = find(key);
  return found < 0 ? nullptr : &entries_[static_cast<size_t>(found)].second;
}

EngineString ScriptDictionary::getString(const EngineString& key,
                                         const EngineString& defaultText) const {
  const EngineString* value = findValue(key);
  return value == nullptr ? defaultText : *value;
}

int32_t ScriptDictionary::getInt(const EngineString& key, int32_t defaultValue) const {
  const EngineString* value = findValue(key);
  return value == nullptr ? defaultValue : value->toInt();
}

bool ScriptDictionary::setString(const EngineString& key, const EngineString& text) {
  refused_ = false;
  try {
    const int32_t found = find(key);
    if (found >= 0) {
      // The new block is taken before the old one goes.
      entries_[static_cast<size_t>(found)].second = text;
    } else {
      // The text first, then the entry: a refusal of either adds nothing.
      EngineString value(text);
      insertNew(key) = std::move(value);
    }
  } catch (const std::bad_alloc&) {
    refused_ = true;
    return false;
  }
  return true;
}

bool ScriptDictionary::setInt(const EngineString& key, int32_t value) {
  return setString(key, EngineString::fromInt(value));
}

const EngineString* ScriptDictionary::findKeyAt(int32_t index) const {
  if (index < 0) index = 0;
  if (index >= size()) return nullptr;
  return &entries_[order()[static_cast<size_t>(index)]].first;
}

EngineString ScriptDictionary::keyAt(int32_t index, const EngineString& defaultText) const {
  const EngineString* key = findKeyAt(index);
  return key == nullptr ? defaultText : *key;
}

const EngineString* ScriptDictionary::firstKey() const {
  if (entries_.empty()) return nullptr;
  const std::vector<uint32_t>& keys = order();
  cursor_ = 0;
  return &entries_[keys[0]].first;
}

const EngineString* ScriptDictionary::keyAfter(const EngineString& key) const {
  const std::vector<uint32_t>& keys = order();
  // A walk asks for the key after the one it was given last: one comparison
  // finds it again. Keys are unique, so the next place is the answer.
  size_t next;
  if (cursor_ < keys.size() && sameKey(entries_[keys[cursor_]].first, key)) {
    next = cursor_ + 1;
  } else {
    next = orderBound(key, true);
  }
  cursor_ = next;
  return next < keys.size() ? &entries_[keys[next]].first : nullptr;
}

void ScriptDictionary::copyFrom(const ScriptDictionary& source, int32_t mode) {
  refused_ = false;
  if (&source == this || mode == 0) return;
  for (const auto& [key, value] : source.entries_) {
    if (mode == 1) {
      if (!setString(key, value)) return;
    } else if (mode == 2) {
      if (find(key) < 0 && !setString(key, value)) return;
    }
  }
}
