// Empty-world forms of the resource services: files are located exactly as
// the resource manager will locate them, but nothing is parsed or registered.
#include "scene/resource_services.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/paths.h"
#include "platform/init_order.h"
#include "platform/paths.h"

ResourceManager gResourceManager TOLVARK_INIT_ORDER(kInitResourceManager);

namespace {

EngineString resourcePath(const EngineString& name, bool common, bool retry) {
  EngineString path;
  if (common && !retry) {
    path.assignCString("CommonRes\\");
  } else {
    path.assign(gModulePath);
    path.appendCString("Resource\\");
  }
  path.append(name);
  path.appendCString(".brf");
  return path;
}

}  // namespace

bool ResourceManager::loadResourceFile(const EngineString& name, bool common, bool retry) {
  EngineString path = resourcePath(name, common, retry);
  if (platform::fileExists(path.view())) {
    std::FILE* file = std::fopen(platform::resolvePath(path.view()).c_str(), "rb");
    if (file == nullptr) fatalError("Unable to open file %s", path.c_str());
    std::fclose(file);
    return true;
  }
  if (retry) return loadResourceFile(name, common, false);
  logWarningOnce("Unable to load resource file %s", name.c_str());
  return false;
}

void ResourceManager::destroyAll() {}

bool loadResourceFile(const EngineString& name, bool common, bool retry) {
  return gResourceManager.loadResourceFile(name, common, retry);
}

void loadResourceBlacklist() {}
void loadCoreResources() {}

void initPhysicsKit() {}
void shutdownPhysicsKit() {}
bool physicsWorldExists() { return false; }
void clearPhysics() {}

void havokErrorReport(const char* message) {
  static const char* const kDropped[] = {"Warning: Building MOPP code", "Welding", "Server",
                                         "Listening"};
  for (const char* text : kDropped) {
    if (std::strstr(message, text) != nullptr) return;
  }
  logInfo("Havok: %s", message);
}
