// The module folders under "Modules\\" and the test of a module name.
#include <algorithm>
#include <string>

#include "base/paths.h"
#include "core/server_app.h"
#include "platform/paths.h"

namespace {

// A folder under "Modules\\" that holds a module.ini.
bool holdsModuleIni(const std::string& folder) {
  return platform::fileExists("Modules\\" + folder + "\\module.ini");
}

}  // namespace

EngineString moduleFolderName(const EngineString& name) {
  // The name becomes one folder directly under "Modules\\": nothing in it
  // may lead elsewhere (a separator, "..", a drive letter, a control byte).
  if (!isSingleFolderName(name)) return EngineString();
  // Module names ignore case, as the files inside a module folder do; the
  // module then runs under its folder's own name, the one every open of a
  // module file walks. A folder spelled exactly as the name comes first,
  // else the first in byte order.
  std::string folded;
  for (const std::string& entry : platform::listDirectory("Modules", true)) {
    if (!platform::asciiEqualsIgnoreCase(entry, name.view()) || !holdsModuleIni(entry)) continue;
    if (entry == name.view()) return name;
    if (folded.empty()) folded = entry;
  }
  return EngineString(folded.c_str());
}

bool isValidModuleName(const EngineString& name) { return !moduleFolderName(name).empty(); }

void ServerApp::listModules() {
  moduleCount = 0;
  // The folder listing is sorted by name; the last one listed comes first.
  for (const std::string& entry : platform::listDirectory("Modules", true)) {
    if (moduleCount >= kMaxModules) break;
    EngineString name(entry.c_str());
    if (!isSingleFolderName(name) || !holdsModuleIni(entry)) continue;
    modules[moduleCount].assign(name);
    ++moduleCount;
  }
  std::reverse(modules, modules + moduleCount);
}
