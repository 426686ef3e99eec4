// The two registry values of the program, "last_module_tolvark" and
// "Language". They live as key=value lines in "registry.ini" in the
// program's application-data folder. The program only reads them; it
// creates the (empty) file when it is missing.
#pragma once

#include <string>

class EngineString;

// The registry file's full path (native).
std::string registryFilePath();

// The value's text, empty when it is missing or longer than 256 bytes.
EngineString getRegistryString(const char* name);
void readRegistryString(const char* name, EngineString& out);
