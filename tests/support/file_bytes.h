// Whole files as byte strings, for tests that write inputs and read outputs.
#pragma once

#include <string>

// The file's bytes; empty when it cannot be opened.
std::string readFile(const std::string& path);

// Replaces the file (or makes it) with exactly these bytes.
void writeFile(const std::string& path, const std::string& bytes);
