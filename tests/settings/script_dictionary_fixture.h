// A dictionary's entries as a plain map, for comparing a whole dictionary
// in one assertion.
#pragma once

#include <map>
#include <string>

#include "settings/script_dictionary.h"

using DictionaryMap = std::map<std::string, std::string>;

inline DictionaryMap contents(const ScriptDictionary& d) {
  DictionaryMap m;
  for (const auto& [k, v] : d.entries()) m[k.str()] = v.str();
  return m;
}
