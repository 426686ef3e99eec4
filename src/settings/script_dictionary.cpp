#include "settings/script_dictionary.h"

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
  entries_[key] = text;
}

void ScriptDictionary::setInt(const EngineString& key, int32_t value) {
  entries_[key] = EngineString::fromInt(value);
}

EngineString ScriptDictionary::keyAt(int32_t index, const EngineString& defaultText) const {
  auto it = entries_.begin();
  for (int32_t i = 0; i < index && it != entries_.end(); ++i) ++it;
  return it == entries_.end() ? defaultText : it->first;
}
