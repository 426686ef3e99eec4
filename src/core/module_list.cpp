// The module folders under "Modules\\" and the test of a module name.
#include <algorithm>
#include <string>

#include "base/paths.h"
#include "core/server_app.h"
#include "platform/paths.h"

bool isValidModuleName(const EngineString& name) {
  // The name becomes one folder directly under "Modules\\": nothing in it
  // may lead elsewhere (a separator, "..", a drive letter, a control byte).
  if (!isSingleFolderName(name)) return false;
  EngineString path("Modules\\");
  path.append(name);
  path.appendCString("\\module.ini");
  return platform::fileExists(path.view());
}

void ServerApp::listModules() {
  moduleCount = 0;
  // The folder listing is sorted by name; the last one listed comes first.
  for (const std::string& entry : platform::listDirectory("Modules", true)) {
    if (moduleCount >= kMaxModules) break;
    EngineString name(entry.c_str());
    if (!isValidModuleName(name)) continue;
    modules[moduleCount].assign(name);
    ++moduleCount;
  }
  std::reverse(modules, modules + moduleCount);
}
