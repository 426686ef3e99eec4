#include "core/operator_files.h"

#include <string_view>

#include "base/base_settings.h"
#include "base/paths.h"
#include "core/server_folder_lock.h"
#include "net/network_services.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "settings/config.h"
#include "settings/config_catalogue.h"

namespace {

// The real path of a logical path, or where it will be (realOrPlannedPath,
// base/paths.h); a trailing separator names the same folder, and an empty
// path names the server's folder.
std::string operatorPlaceRealPath(const EngineString& logical) {
  std::string native = platform::toNativePath(logical.view());
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) native = ".";
  return realOrPlannedPath(native);
}

// The folder of a file path ('\\' or '/' before its last name); the
// server's folder for a bare name.
EngineString operatorFileFolder(const EngineString& file) {
  const std::string_view text = file.view();
  const size_t slash = text.find_last_of("\\/");
  return slash == std::string_view::npos ? EngineString(".") : toEngineString(text.substr(0, slash + 1));
}

// The path as the refusal shows it: as given, '/' between names.
std::string operatorPlaceShown(const EngineString& logical) {
  std::string text = platform::toNativePath(logical.view());
  return text.empty() ? std::string(".") : text;
}

// Whether the key names a file or folder: its name ends in one of the
// words the catalogue's path settings end in.
bool operatorSettingNamesAPlace(std::string_view key) {
  for (std::string_view word : {"Path", "Directory", "Folder"}) {
    if (key.size() > word.size() && key.substr(key.size() - word.size()) == word) return true;
  }
  return false;
}

}  // namespace

std::vector<OperatorPlace> operatorPlaces(const EngineString& configPath, const EngineString& commandFile) {
  std::vector<OperatorPlace> places = {
      {"the server's folder", EngineString("."), false},
      {"the per-user data folder", userDataFolder(), true},
      {"the per-user configuration folder", userConfigFolder(), true},
  };
  // The server folder's own entries: its layout's folders (base/paths.h),
  // the program, the lock file, the ban list and the day's server log
  // folder.
  for (const char* entry : kServerFolderEntries) {
    places.push_back({"a folder of the server's own", EngineString(entry), true});
  }
  const std::string program = platform::realPath("/proc/self/exe");
  if (!program.empty()) places.push_back({"the program", toEngineString(program), false});
  places.push_back({"the server folder's lock file", EngineString(kServerFolderLockName), false});
  places.push_back({"the ban list file", EngineString::copy(gNetHost.banListFile), false});
  if (!gNetHost.serverLogFolder.empty()) {
    places.push_back({"the server log folder", EngineString::copy(gNetHost.serverLogFolder), true});
  }
  // Every text setting of the operator's that names a file or folder (the
  // engine log, the folder of its archived copies), but the storage root's
  // own.
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      if (e.type != SettingType::String || !isOperatorsSetting(e) || !operatorSettingNamesAPlace(e.key)) continue;
      if (e.value.s == &sStoragePath || e.value.s->empty()) continue;
      // A folder's contents are all the operator's; a file is one place.
      const bool folder = !std::string_view(e.key).ends_with("Path");
      places.push_back({e.key, EngineString::copy(*e.value.s), folder});
    }
  }
  if (!configPath.empty()) {
    places.push_back({"the --config-path file's folder", operatorFileFolder(configPath), false});
  }
  if (!commandFile.empty()) places.push_back({"the -r command file", EngineString::copy(commandFile), false});
  return places;
}

std::string storageRootRefusal(const std::vector<OperatorPlace>& places) {
  const EngineString root = storageRootAsSet();
  const std::string rootReal = operatorPlaceRealPath(storageRootPath());
  if (rootReal.empty()) return std::string();
  const std::string serverFolder = operatorPlaceRealPath(EngineString("."));
  for (const OperatorPlace& place : places) {
    if (place.path.empty()) continue;
    const std::string real = operatorPlaceRealPath(place.path);
    if (real.empty()) continue;
    const bool holds = pathLiesAtOrBelow(real, rootReal);
    // A folder setting that names the server folder itself makes it no
    // more the operator's than it is.
    const bool inside = place.whole && real != serverFolder && pathLiesAtOrBelow(rootReal, real);
    if (!holds && !inside) continue;
    return "The storage root " + operatorPlaceShown(root) + " ([General] sStoragePath) " +
           (holds ? "holds " : "lies in ") + place.what + " " + operatorPlaceShown(place.path) +
           ": the storage root, which every module's scripts read and write, may not hold the operator's files nor "
           "lie among them";
  }
  return std::string();
}

std::string operatorPlaceInStorageRoot(const char* what, const EngineString& path) {
  const EngineString root = storageRootAsSet();
  const std::string rootReal = operatorPlaceRealPath(storageRootPath());
  const std::string real = operatorPlaceRealPath(path);
  if (rootReal.empty() || real.empty() || !pathLiesAtOrBelow(real, rootReal)) return std::string();
  return std::string(what) + " " + operatorPlaceShown(path) + " lies in the storage root " + operatorPlaceShown(root) +
         " ([General] sStoragePath), which every module's scripts read and write: the operator's files may not "
         "lie there";
}
