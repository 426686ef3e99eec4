/*
 * Finds resource files by name, has them parsed, and owns the resources they yield. Loading goes
 * from the name check to the path, then to the file reader, which calls registerResource for each
 * resource it has built. There the resource gets its file index, is dropped if blacklisted or a
 * duplicate, and is otherwise stored in the registry of its type. Beside each registry stands a
 * name index that points into it and serves the find functions, so the two must change together.
 */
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

// The index stores plain Resource pointers. The cast holds because fileInto files each type id in
// an index of its own, so T must be the type that belongs to the index passed in.
template <typename T>
T* findIn(const std::unordered_map<std::string_view, Resource*>& index, const EngineString& name) {
  auto found = index.find(name.view());
  return found == index.end() ? nullptr : static_cast<T*>(found->second);
}

EngineString resourcePath(const EngineString& name, bool common, bool retry) {
  EngineString path;
  // Only a common resource on its last attempt comes from the common folder; every other
  // combination gives the module's "Resource" folder. gModulePath is joined with no separator
  // added, unlike the common folder.
  if (common && !retry) {
    path.assignCString(kCommonResFolder);
    path.appendChar('\\');
  } else {
    path.assign(gModulePath);
    path.appendCString("Resource\\");
  }
  path.append(name);
  path.appendCString(".brf");
  return path;
}

// Why a resource name is not one file name in its folder; nullptr when it
// is. The name comes from module.ini or the configuration and is put
// between the folder and ".brf", so a separator or ".." would lead out.
const char* resourceNameFault(const EngineString& name) {
  const std::string_view text = name.view();
  if (text.find_first_of("/\\") != std::string_view::npos) return "it holds a folder separator";
  if (!isSingleFolderName(name)) return "it is not a file name";
  return nullptr;
}

}  // namespace

ResourceManager::ResourceManager() = default;

ResourceManager::NameIndex& ResourceManager::indexOf(uint32_t kind) {
  switch (kind) {
    case 5: return physicsMaterialNames_;
    case 6: return bodyNames_;
    case 7: return skeletonModelNames_;
    // Stands for kind 8. registerResource lets only 5 to 8 through to here.
    default: return skeletonAnimationNames_;
  }
}

// Appends the resource to its registry unless the name is there already (the
// first registration of a name wins).
template <typename T>
void ResourceManager::fileInto(std::vector<std::unique_ptr<T>>& registry, std::unique_ptr<Resource> resource,
                               const char* what, const EngineString& filePath) {
  NameIndex& index = indexOf(resource->typeId());
  // A duplicate is destroyed on return, since this function owns it by then.
  if (index.count(resource->name.view()) != 0) {
    logWarningOnce("Duplicate %s %s in file %s", what, resource->name.c_str(), filePath.c_str());
    return;
  }
  T* kept = static_cast<T*>(resource.release());
  registry.emplace_back(kept);
  // The key is a view of the stored resource's own name, not a copy. The resource stays where it
  // is when the registry grows, but its name must not change while the entry exists.
  index.emplace(kept->name.view(), kept);
}
ResourceManager::~ResourceManager() { destroyAll(); }

const std::vector<EngineString>& ResourceManager::blacklisted(uint32_t kind) { return blacklist[kind]; }

void ResourceManager::loadBlacklist() {
  TextReader reader;
  if (!reader.open("resource_blacklist.txt")) return;
  // The file holds four lists in exactly this order, each a count and its names. The lists ahead
  // of the one for bodies (6) must be read to reach it.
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
    // With both flags true the module's folder is tried first and the common folder second, so a
    // module can replace a core resource. Failing in both is fatal.
    if (!loadResourceFile(piece, true, true)) fatalError("Failed to load core resource %s", piece.c_str());
  }
}

// Returns false when the name is refused or no file is found; damage in a file that is found is
// fatal instead. retry allows one more attempt, made by the recursive call with retry off.
bool ResourceManager::loadResourceFile(const EngineString& name, bool common, bool retry) {
  if (const char* fault = resourceNameFault(name)) {
    // The operator's module.ini named it: the console says so too.
    logWarningOnceOnConsole("Resource name %s is refused: %s", name.c_str(), fault);
    return false;
  }
  EngineString path = resourcePath(name, common, retry);
  // Only a missing file leads to the second attempt. One that exists but cannot be opened is fatal
  // and does not fall back to the other folder.
  if (platform::fileExists(path.view())) {
    BinaryReader reader;
    const NeededFileOpen needed;
    if (!reader.open(path)) fatalErrorOpening(path);
    parseResourceFile(reader, path, *this);
    return true;
  }
  if (retry) return loadResourceFile(name, common, false);
  logWarningOnce("Unable to load resource file %s", name.c_str());
  return false;
}

void ResourceManager::registerResource(std::unique_ptr<Resource> resource, const EngineString& filePath) {
  int32_t fileIndex = -1;
  // Resources of one file share an entry. The first file gets index 0, the next new path 1, and a
  // path already listed gives its old index. The file is listed even if all its resources are then
  // dropped.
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
    // Returning destroys the blacklisted resource, which this function still owns, before it
    // reaches a registry.
    if (name == resource->name) return;
  }
  // Each case pairs a type id with the registry of that class, which the static_cast in fileInto
  // relies on.
  switch (resource->typeId()) {
    case 5: fileInto(physicsMaterials, std::move(resource), "physics material", filePath); break;
    case 6: fileInto(bodies, std::move(resource), "body", filePath); break;
    case 7: fileInto(skeletonModels, std::move(resource), "skeleton model", filePath); break;
    case 8: fileInto(skeletonAnimations, std::move(resource), "skeleton animation", filePath); break;
    default: break;
  }
}

Body* ResourceManager::findBody(const EngineString& name) const { return findIn<Body>(bodyNames_, name); }

SkeletonModel* ResourceManager::findSkeletonModel(const EngineString& name) const {
  return findIn<SkeletonModel>(skeletonModelNames_, name);
}

SkeletonAnimation* ResourceManager::findSkeletonAnimation(const EngineString& name) const {
  return findIn<SkeletonAnimation>(skeletonAnimationNames_, name);
}

void ResourceManager::destroyAll() {
  // The indexes go first, because their keys are views of names inside the resources freed below.
  bodyNames_.clear();
  skeletonModelNames_.clear();
  skeletonAnimationNames_.clear();
  physicsMaterialNames_.clear();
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

// Belongs before any resource is loaded: names are compared as resources are registered, and
// loading the list later removes nothing already stored.
void loadResourceBlacklist() { gResourceManager.loadBlacklist(); }
void loadCoreResources() { gResourceManager.loadCoreResources(); }
