// File helpers shared by the ScriptDictionary file forms.
#pragma once

#include <string>
#include <string_view>

class EngineString;

namespace script_dictionary_io {

// Reads the whole file at a logical path. False when it cannot be opened.
bool readWholeFile(const EngineString& path, std::string& out);
// The text with every LF preceded by CR, as files written in text mode are.
std::string withCrLf(std::string_view text);

}  // namespace script_dictionary_io
