#include "core/operator_files.h"

#include <string_view>

#include "base/base_settings.h"
#include "base/paths.h"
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
  // Every text setting of the operator's that names a file or folder (the
  // engine log, the folder of its archived copies), but the storage root's
  // own.
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      if (e.type != SettingType::String || !isOperatorsSetting(e) || !operatorSettingNamesAPlace(e.key)) continue;
      if (e.value.s == &sStoragePath || e.value.s->empty()) continue;
      places.push_back({e.key, EngineString::copy(*e.value.s), false});
    }
  }
  if (!configPath.empty()) {
    places.push_back({"the --config-path file's folder", operatorFileFolder(configPath), false});
  }
  if (!commandFile.empty()) places.push_back({"the -r command file", EngineString::copy(commandFile), false});
  return places;
}

std::string storageRootRefusal(const std::vector<OperatorPlace>& places) {
  const EngineString root = storageRootPath();
  const std::string rootReal = operatorPlaceRealPath(root);
  if (rootReal.empty()) return std::string();
  for (const OperatorPlace& place : places) {
    if (place.path.empty()) continue;
    const std::string real = operatorPlaceRealPath(place.path);
    if (real.empty()) continue;
    const bool holds = pathLiesAtOrBelow(real, rootReal);
    const bool inside = place.whole && pathLiesAtOrBelow(rootReal, real);
    if (!holds && !inside) continue;
    return "The storage root " + operatorPlaceShown(root) + " ([General] sStoragePath) " +
           (holds ? "holds " : "lies in ") + place.what + " " + operatorPlaceShown(place.path) +
           ": the storage root, which every module's scripts read and write, may not hold the operator's files nor "
           "lie among them";
  }
  return std::string();
}

std::string operatorPlaceInStorageRoot(const char* what, const EngineString& path) {
  const EngineString root = storageRootPath();
  const std::string rootReal = operatorPlaceRealPath(root);
  const std::string real = operatorPlaceRealPath(path);
  if (rootReal.empty() || real.empty() || !pathLiesAtOrBelow(real, rootReal)) return std::string();
  return std::string(what) + " " + operatorPlaceShown(path) + " lies in the storage root " + operatorPlaceShown(root) +
         " ([General] sStoragePath), which every module's scripts read and write: the operator's files may not "
         "lie there";
}
