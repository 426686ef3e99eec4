/*
 * Looks up one value per call in a key=value text file in the per-user configuration folder. Each
 * lookup opens the file, scans it from the top and closes it again; nothing is cached, so an edit
 * shows at the next call. When the file can't be opened, the lookup tries to create it and yields
 * an empty value.
 */
#include "core/registry.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/version.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr size_t kMaxValueBytes = 256;

// The program's folder in the per-user configuration folder, one of the
// operator's places (core/operator_files.h).
std::string registryFolder() {
  std::string folder = platform::toNativePath(userConfigFolder().view());
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Reads name's value from the open file into out (empty when missing or too
// long). The value's text ends at its first zero byte.
void queryRegistryString(std::FILE* file, const char* name, EngineString& out) {
  out.clear();
  const size_t nameLength = std::strlen(name);
  std::string line;
  int c;
  bool done = false;
  while (!done) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // The text read before the end of the file is still checked below, so a last line without a
    // newline counts.
    if (c == EOF) done = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The size test comes first and keeps line[nameLength] in range. "Language=" (9 bytes, name 8)
    // passes and gives an empty value.
    if (line.size() <= nameLength || line[nameLength] != '=' ||
        line.compare(0, nameLength, name) != 0) {
      continue;
    }
    std::string value = line.substr(nameLength + 1);
    // Measured before the cut at a zero byte; a too long first match ends the search with out
    // empty.
    if (value.size() > kMaxValueBytes) return;
    const size_t zero = value.find('\0');
    if (zero != std::string::npos) value.resize(zero);
    out.assignCString(value.c_str());
    return;
  }
}

}  // namespace

std::string registryFilePath() { return registryFolder() + "/registry.ini"; }

void readRegistryString(const char* name, EngineString& out) {
  out.clear();
  const std::string folder = registryFolder();
  const std::string path = registryFilePath();
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    platform::makeDirectories(folder);
    if (platform::createFileIfMissing(path, platform::NewFileMode::kOwnerOnly)) logInfo("Creating new registry key...");
    return;
  }
  queryRegistryString(file, name, out);
  std::fclose(file);
}

EngineString getRegistryString(const char* name) {
  EngineString value;
  readRegistryString(name, value);
  return value;
}
