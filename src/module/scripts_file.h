// The module's scripts file, scripts.txt: the scripts table gScripts
// (script/scripts_table.h) is read from it, and the engine hooks are bound
// to its scripts as soon as they are read.
#pragma once

#include <cstdint>

class EngineString;
class TextReader;

// The two ignored header tokens, the version (ignored), an int count, then
// per script its name, a float and its statement block, named
// "Script [<number>] <name>". Replaces gScripts, then binds the hooks
// (mapHookScripts). A statement count that does not match the statements
// written after it shows as a number where the next script's name belongs,
// or as tokens left after the last script: the fatal error "Statement count
// does not match the statements of Script [%d] %s in file: %s", naming the
// script read before that point.
void readScriptList(TextReader& reader);

// Opens <module folder>scripts.txt and reads it with readScriptList.
void loadScriptsFile();

// The number of the first script whose name is exactly the text, or -1.
int32_t findScriptByName(const EngineString& name);
