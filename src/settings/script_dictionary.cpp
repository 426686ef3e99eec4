#include "settings/script_dictionary.h"

#include <functional>
#include <string_view>

namespace {

// Keys compare as C strings, so they hash as C strings too: the bytes up to
// the first NUL.
size_t hashOf(const EngineString& key) { return std::hash<std::string_view>{}(key.c_str()); }

bool sameKey(const EngineString& a, const EngineString& b) {
  return std::strcmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

ScriptDictionary::ScriptDictionary(const EngineString& path) { loadText(path); }

void ScriptDictionary::buildIndex() const {
  size_t capacity = 16;
  while (capacity < entries_.size() * 2) capacity *= 2;
  index_.assign(capacity, IndexSlot{0, entries_.end()});
  indexBuilt_ = true;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) indexInsert(hashOf(it->first), it);
}

void ScriptDictionary::indexInsert(size_t hash, Entries::const_iterator entry) const {
  const size_t mask = index_.size() - 1;
  size_t i = hash & mask;
  while (index_[i].entry != entries_.end()) i = (i + 1) & mask;
  index_[i] = IndexSlot{hash, entry};
}

ScriptDictionary::Entries::const_iterator ScriptDictionary::find(const EngineString& key) const {
  if (entries_.empty()) return entries_.end();
  if (!indexBuilt_) buildIndex();
  const size_t hash = hashOf(key);
  const size_t mask = index_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const IndexSlot& s = index_[i];
    if (s.entry == entries_.end()) return entries_.end();
    if (s.hash == hash && sameKey(s.entry->first, key)) return s.entry;
  }
}

EngineString& ScriptDictionary::slot(const EngineString& key) {
  const auto found = find(key);
  // The value of a map node is not const: only its key is.
  if (found != entries_.end()) return const_cast<EngineString&>(found->second);
  const auto it = entries_.emplace(key, EngineString()).first;
  orderBuilt_ = false;
  if (indexBuilt_) {
    if (entries_.size() * 2 > index_.size()) {
      buildIndex();
    } else {
      indexInsert(hashOf(it->first), it);
    }
  }
  return it->second;
}

void ScriptDictionary::erase(const EngineString& key) {
  const auto found = find(key);
  if (found == entries_.end()) return;
  // Linear probing without tombstones: the places after the freed one move
  // back when the freed place lies on their probe path.
  const size_t mask = index_.size() - 1;
  size_t hole = hashOf(found->first) & mask;
  while (index_[hole].entry != found) hole = (hole + 1) & mask;
  for (size_t j = (hole + 1) & mask; index_[j].entry != entries_.end(); j = (j + 1) & mask) {
    const size_t home = index_[j].hash & mask;
    const bool homeAfterHole = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
    if (homeAfterHole) continue;
    index_[hole] = index_[j];
    hole = j;
  }
  index_[hole].entry = entries_.end();
  entries_.erase(found);
  orderBuilt_ = false;
}

EngineString& ScriptDictionary::valueRef(const EngineString& key) { return slot(key); }

const std::vector<ScriptDictionary::Entries::const_iterator>& ScriptDictionary::order() const {
  if (!orderBuilt_) {
    order_.clear();
    order_.reserve(entries_.size());
    for (auto it = entries_.begin(); it != entries_.end(); ++it) order_.push_back(it);
    orderBuilt_ = true;
  }
  return order_;
}

EngineString ScriptDictionary::getString(const EngineString& key,
                                         const EngineString& defaultText) const {
  auto it = find(key);
  return it == entries_.end() ? defaultText : it->second;
}

int32_t ScriptDictionary::getInt(const EngineString& key, int32_t defaultValue) const {
  auto it = find(key);
  return it == entries_.end() ? defaultValue : it->second.toInt();
}

void ScriptDictionary::setString(const EngineString& key, const EngineString& text) {
  slot(key) = text;
}

void ScriptDictionary::setInt(const EngineString& key, int32_t value) {
  slot(key) = EngineString::fromInt(value);
}

EngineString ScriptDictionary::keyAt(int32_t index, const EngineString& defaultText) const {
  if (index < 0) index = 0;
  if (index >= size()) return defaultText;
  return order()[static_cast<size_t>(index)]->first;
}

const EngineString* ScriptDictionary::keyAfter(const EngineString& key) const {
  auto it = find(key);
  if (it != entries_.end()) {
    ++it;
  } else {
    it = entries_.upper_bound(key);
  }
  return it == entries_.end() ? nullptr : &it->first;
}

void ScriptDictionary::copyFrom(const ScriptDictionary& source, int32_t mode) {
  if (&source == this || mode == 0) return;
  for (const auto& [key, value] : source.entries_) {
    if (mode == 1) {
      setString(key, value);
    } else if (mode == 2) {
      if (find(key) == entries_.end()) setString(key, value);
    }
  }
}
