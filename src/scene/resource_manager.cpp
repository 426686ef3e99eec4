#include "scene/resource_manager.h"

#include "base/log.h"
#include "base/paths.h"
#include "base/stream.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "scene/resource.h"
#include "scene/resource_file.h"
#include "scene/skeleton.h"
#include "settings/config.h"

ResourceManager gResourceManager TOLVARK_INIT_ORDER(kInitResourceManager);

namespace {

template <typename T>
T* findByName(const std::vector<std::unique_ptr<T>>& registry, const EngineString& name) {
  for (const auto& resource : registry) {
    if (resource->name == name) return resource.get();
  }
  return nullptr;
}

// Appends the resource to its registry unless the name is there already.
template <typename T>
void fileInto(std::vector<std::unique_ptr<T>>& registry, std::unique_ptr<Resource> resource,
              const char* what, const EngineString& filePath) {
  if (findByName(registry, resource->name) != nullptr) {
    logWarningOnce("Duplicate %s %s in file %s", what, resource->name.c_str(), filePath.c_str());
    return;
  }
  registry.emplace_back(static_cast<T*>(resource.release()));
}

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

ResourceManager::ResourceManager() = default;
ResourceManager::~ResourceManager() { destroyAll(); }

const std::vector<EngineString>& ResourceManager::blacklisted(uint32_t kind) { return blacklist[kind]; }

void ResourceManager::loadBlacklist() {
  TextReader reader;
  if (!reader.open("resource_blacklist.txt")) return;
  for (uint32_t kind : {1u, 3u, 2u, 6u}) {
    int32_t count = 0;
    reader.readInt32(count);
    std::vector<EngineString>& names = blacklist[kind];
    // Each name is a token: the count reads until the text reader runs out,
    // which is its own fatal error, so no count can allocate ahead of the
    // file.
    for (int32_t i = 0; i < count; ++i) {
      EngineString name;
      reader.readString(name);
      names.push_back(std::move(name));
    }
  }
  reader.close();
}

void ResourceManager::loadCoreResources() {
  for (const EngineString& piece : sCoreResources.split(',', true)) {
    if (!loadResourceFile(piece, true, true)) fatalError("Failed to load core resource %s", piece.c_str());
  }
}

bool ResourceManager::loadResourceFile(const EngineString& name, bool common, bool retry) {
  EngineString path = resourcePath(name, common, retry);
  if (platform::fileExists(path.view())) {
    BinaryReader reader;
    if (!reader.open(path)) fatalError("Unable to open file %s", path.c_str());
    parseResourceFile(reader, path, *this);
    return true;
  }
  if (retry) return loadResourceFile(name, common, false);
  logWarningOnce("Unable to load resource file %s", name.c_str());
  return false;
}

void ResourceManager::registerResource(std::unique_ptr<Resource> resource, const EngineString& filePath) {
  int32_t fileIndex = -1;
  for (size_t i = 0; i < resourceFiles.size(); ++i) {
    if (resourceFiles[i] == filePath) {
      fileIndex = static_cast<int32_t>(i);
      break;
    }
  }
  if (fileIndex < 0) {
    resourceFiles.push_back(EngineString::copy(filePath));
    fileIndex = static_cast<int32_t>(resourceFiles.size() - 1);
  }
  resource->fileIndex = fileIndex;

  for (const EngineString& name : blacklist[resource->typeId()]) {
    if (name == resource->name) return;
  }
  switch (resource->typeId()) {
    case 5: fileInto(physicsMaterials, std::move(resource), "physics material", filePath); break;
    case 6: fileInto(bodies, std::move(resource), "body", filePath); break;
    case 7: fileInto(skeletonModels, std::move(resource), "skeleton model", filePath); break;
    case 8: fileInto(skeletonAnimations, std::move(resource), "skeleton animation", filePath); break;
    default: break;
  }
}

Body* ResourceManager::findBody(const EngineString& name) const { return findByName(bodies, name); }

SkeletonModel* ResourceManager::findSkeletonModel(const EngineString& name) const {
  return findByName(skeletonModels, name);
}

SkeletonAnimation* ResourceManager::findSkeletonAnimation(const EngineString& name) const {
  return findByName(skeletonAnimations, name);
}

void ResourceManager::destroyAll() {
  bodies.clear();
  skeletonModels.clear();
  skeletonAnimations.clear();
  physicsMaterials.clear();
  blacklist.clear();
  resourceFiles.clear();
}

bool loadResourceFile(const EngineString& name, bool common, bool retry) {
  return gResourceManager.loadResourceFile(name, common, retry);
}

void loadResourceBlacklist() { gResourceManager.loadBlacklist(); }
void loadCoreResources() { gResourceManager.loadCoreResources(); }
