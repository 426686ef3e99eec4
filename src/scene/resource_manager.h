// The resource manager: owns every named resource taken from resource files
// (bodies, skeleton models, skeleton animations, physics materials), finds
// resource files on disk, refuses blacklisted and duplicate names, and
// answers lookups by exact name. One global object, gResourceManager, filled
// during start-up (the blacklist, the core resources, then the module.ini
// resource lines) and emptied at process exit. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/engine_string.h"

class Resource;
class Body;
class SkeletonModel;
class SkeletonAnimation;
class PhysicsMaterial;

class ResourceManager {
 public:
  ResourceManager();
  ~ResourceManager();
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // Reads "resource_blacklist.txt" of the working folder: four sections, of
  // kinds 1, 3, 2 and 6, each a count and that many blank-separated names.
  // A missing file leaves the blacklist empty, silently; a file that ends
  // early is the text reader's fatal error.
  void loadBlacklist();
  // Every piece of sCoreResources (split at ',') through loadResourceFile
  // with both flags set; one found nowhere is fatal ("Failed to load core
  // resource %s").
  void loadCoreResources();
  // A name that is not one file name (empty, "." or "..", a '/' or '\\', a
  // control byte or a drive letter) is refused with the warning (once per
  // text) "Resource name %s is refused: it holds a folder separator" or
  // "...: it is not a file name", and false; nothing is opened.
  // Finds <folder><name>.brf and reads it: the folder is "CommonRes\\" when
  // common is set and retry is clear, else the module folder + "Resource\\".
  // A missing file is looked for once more with retry clear when retry is
  // set; otherwise it gives the warning "Unable to load resource file %s"
  // (once per text) and false. A file that exists but cannot be opened is
  // fatal ("Unable to open file %s"); a damaged one too (see
  // scene/resource_file.h).
  bool loadResourceFile(const EngineString& name, bool common, bool retry);
  // Takes a resource the file reader has built: records its file, then
  // drops it silently when its name is blacklisted for its kind, or with the
  // warning "Duplicate <kind> %s in file %s" when its registry already has
  // the name; otherwise appends it to its registry.
  void registerResource(std::unique_ptr<Resource> resource, const EngineString& filePath);

  // The first registered resource of exactly that name (bytes, length
  // first), or nullptr.
  Body* findBody(const EngineString& name) const;
  SkeletonModel* findSkeletonModel(const EngineString& name) const;
  SkeletonAnimation* findSkeletonAnimation(const EngineString& name) const;

  // Deletes the resources (bodies, skeleton models, skeleton animations,
  // physics materials, in that order) and empties every list.
  void destroyAll();

  // The blacklisted names of a kind id (5 physics materials, 6 bodies, ...).
  const std::vector<EngineString>& blacklisted(uint32_t kind);

  // Full paths of the files that held at least one resource (registered or
  // refused), in order of first use; a resource's fileIndex indexes it.
  std::vector<EngineString> resourceFiles;
  std::vector<std::unique_ptr<Body>> bodies;
  std::vector<std::unique_ptr<SkeletonModel>> skeletonModels;
  std::vector<std::unique_ptr<SkeletonAnimation>> skeletonAnimations;
  std::vector<std::unique_ptr<PhysicsMaterial>> physicsMaterials;
  std::unordered_map<uint32_t, std::vector<EngineString>> blacklist;

 private:
  // The registered resources of each kind by name, so that registering and
  // looking up stay fast with thousands of resources. Keys view the names of
  // the registered resources, which never change while they are registered.
  using NameIndex = std::unordered_map<std::string_view, Resource*>;
  NameIndex& indexOf(uint32_t kind);
  template <typename T>
  void fileInto(std::vector<std::unique_ptr<T>>& registry, std::unique_ptr<Resource> resource,
                const char* what, const EngineString& filePath);

  NameIndex physicsMaterialNames_;
  NameIndex bodyNames_;
  NameIndex skeletonModelNames_;
  NameIndex skeletonAnimationNames_;
};

extern ResourceManager gResourceManager;

// The global manager's operations, for the start-up and the module.ini
// reader.
bool loadResourceFile(const EngineString& name, bool common, bool retry);
void loadResourceBlacklist();
void loadCoreResources();
