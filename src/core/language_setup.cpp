#include "core/language_setup.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/engine_string.h"
#include "base/language_strings.h"
#include "base/paths.h"
#include "core/registry.h"
#include "platform/files.h"
#include "platform/paths.h"

void initLanguage() {
  const EngineString path = makeAppDataPath(EngineString("language.txt"));
  const std::string native = platform::resolvePath(path.view());
  gLanguageCode.clear();
  std::FILE* file = path.empty() ? nullptr : std::fopen(native.c_str(), "rbe");
  const bool opened = file != nullptr;
  if (file != nullptr) {
    char line[256];
    if (std::fgets(line, sizeof(line), file) != nullptr) {
      gLanguageCode.assignCString(line);
      gLanguageCode.trim();
    }
    std::fclose(file);
  }
  if (gLanguageCode.length() < 2) {
    readRegistryString("Language", gLanguageCode);
    if (gLanguageCode.length() < 2) gLanguageCode.assignCString("en");
  }
  // The choice is remembered only when the file was missing; an existing
  // file is never rewritten. The per-user configuration files are the
  // owner's only.
  if (!opened && !path.empty() && (gLanguageCode.length() == 2 || gLanguageCode.length() == 3)) {
    platform::createFileIfMissing(path.view(), platform::NewFileMode::kOwnerOnly, gLanguageCode.view());
  }
}
