// The module's console command words: a fixed table of 100 words that the
// module's console command script answers, each with its code (1 to 100).
#pragma once

#include <cstdint>

#include "base/engine_string.h"

// True when the (lower-case) word is in the module command table.
bool isModuleCommandWord(const EngineString& word);
// The word's code; 0 for a word that is not in the table.
int32_t moduleCommandCode(const EngineString& word);
