#include "settings/script_dictionary.h"

#include <iterator>

ScriptDictionary::ScriptDictionary(const EngineString& path) { loadText(path); }

EngineString ScriptDictionary::getString(const EngineString& key,
                                         const EngineString& defaultText) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? defaultText : it->second;
}

int32_t ScriptDictionary::getInt(const EngineString& key, int32_t defaultValue) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? defaultValue : it->second.toInt();
}

void ScriptDictionary::setString(const EngineString& key, const EngineString& text) {
  forgetCursor();
  entries_[key] = text;
}

void ScriptDictionary::setInt(const EngineString& key, int32_t value) {
  forgetCursor();
  entries_[key] = EngineString::fromInt(value);
}

EngineString ScriptDictionary::keyAt(int32_t index, const EngineString& defaultText) const {
  if (index < 0) index = 0;
  if (index >= size()) return defaultText;
  // Start from the kept position when it lies before the index, else from
  // whichever end is nearer.
  auto it = entries_.begin();
  int32_t at = 0;
  if (cursorIndex_ >= 0 && cursorIndex_ <= index) {
    it = cursor_;
    at = cursorIndex_;
  }
  if (index - at > size() - 1 - index) {
    it = std::prev(entries_.end());
    at = size() - 1;
    for (; at > index; --at) --it;
  }
  for (; at < index; ++at) ++it;
  cursor_ = it;
  cursorIndex_ = index;
  return it->first;
}

const EngineString* ScriptDictionary::keyAfter(const EngineString& key) const {
  auto it = entries_.upper_bound(key);
  return it == entries_.end() ? nullptr : &it->first;
}

void ScriptDictionary::copyFrom(const ScriptDictionary& source, int32_t mode) {
  if (&source == this || mode == 0) return;
  for (const auto& [key, value] : source.entries_) {
    if (mode == 1) {
      setString(key, value);
    } else if (mode == 2) {
      if (entries_.find(key) == entries_.end()) setString(key, value);
    }
  }
}
