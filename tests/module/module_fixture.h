// A module folder in a temporary directory for loader tests: files are
// written into it by name and gModulePath points at it while the fixture
// lives.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "support/temp_dir.h"

class ModuleFolder {
 public:
  ModuleFolder() {
    saved_ = gModulePath;
    gModulePath.assignStdString(dir_.path() + "/");
  }
  ~ModuleFolder() { gModulePath = saved_; }
  ModuleFolder(const ModuleFolder&) = delete;
  ModuleFolder& operator=(const ModuleFolder&) = delete;

  // Writes a file under the module folder; name may hold '/' for sub-folders.
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::path path = std::filesystem::path(dir_.path()) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Copies the files of a folder (recursively) into the module folder.
  void copyFrom(const std::string& folder) const {
    std::filesystem::copy(folder, dir_.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  void remove(const std::string& name) const {
    std::filesystem::remove(std::filesystem::path(dir_.path()) / name);
  }
  // The logical path the loaders use for a file of the folder.
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  EngineString saved_;
};
