// A test working folder for the module settings: a "Modules\\<name>\\"
// folder, per-user folders in the temporary folder, the settings restored to
// their built-in values after each test, the engine log captured, and a
// resource loader that records its calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.h"
#include "base/paths.h"
#include "platform/paths.h"
#include "settings/config_catalogue.h"
#include "settings/config.h"
#include "settings/ini_document.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace module_ini_test {

// The values of every setting, to put the built-in values back after a test.
class SettingsSnapshot {
 public:
  SettingsSnapshot() {
    for (const SettingSection* section : settingCatalogue()) {
      for (const SettingEntry& e : section->entries) saved_.push_back(save(e));
    }
  }
  void restore() const {
    size_t i = 0;
    for (const SettingSection* section : settingCatalogue()) {
      for (const SettingEntry& e : section->entries) load(e, saved_[i++]);
    }
  }

 private:
  struct Saved {
    ConfigVec3 v3;
    ConfigIntVec2 iv2;
    EngineString s;
    int64_t n = 0;
  };
  static Saved save(const SettingEntry& e) {
    Saved s;
    switch (e.type) {
      case SettingType::Int: s.n = *e.value.i; break;
      case SettingType::UInt: s.n = *e.value.u; break;
      case SettingType::Float: s.v3.x = *e.value.f; break;
      case SettingType::Bool: s.n = *e.value.b; break;
      case SettingType::String: s.s = *e.value.s; break;
      case SettingType::Char: s.n = *e.value.c; break;
      case SettingType::Vec2: s.v3 = {e.value.v2->x, e.value.v2->y, 0.0f}; break;
      case SettingType::Vec3: s.v3 = *e.value.v3; break;
      case SettingType::IntVec2: s.iv2 = *e.value.iv2; break;
    }
    return s;
  }
  static void load(const SettingEntry& e, const Saved& s) {
    switch (e.type) {
      case SettingType::Int: *e.value.i = static_cast<int32_t>(s.n); break;
      case SettingType::UInt: *e.value.u = static_cast<uint32_t>(s.n); break;
      case SettingType::Float: *e.value.f = s.v3.x; break;
      case SettingType::Bool: *e.value.b = s.n != 0; break;
      case SettingType::String: *e.value.s = s.s; break;
      case SettingType::Char: *e.value.c = static_cast<char>(s.n); break;
      case SettingType::Vec2: *e.value.v2 = {s.v3.x, s.v3.y}; break;
      case SettingType::Vec3: *e.value.v3 = s.v3; break;
      case SettingType::IntVec2: *e.value.iv2 = s.iv2; break;
    }
  }
  std::vector<Saved> saved_;
};

struct ResourceCall {
  std::string name;
  bool common;
  bool retry;
  bool operator==(const ResourceCall&) const = default;
};

inline std::vector<ResourceCall>& resourceCalls() {
  static std::vector<ResourceCall> calls;
  return calls;
}

inline bool recordResource(const EngineString& name, bool common, bool retry) {
  resourceCalls().push_back({name.str(), common, retry});
  return true;
}

inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void collectLogLine(std::string_view message) { logLines().emplace_back(message); }

class ModuleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("XDG_DATA_HOME", (dir_.path() + "/docs").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
    useModule("Testmod");
    platform::makeDirectories("Modules/Heartland");
    gEngineConfig.clear();
    resourceCalls().clear();
    logLines().clear();
    gLog.open((dir_.path() + "/log.txt").c_str(), false, true, false);
    setLogWriteCallback(collectLogLine);
  }
  void TearDown() override {
    setLogWriteCallback(nullptr);
    gLog.close();
    snapshot_.restore();
    gEngineConfig.clear();
    if (oldCwd_ != nullptr) {
      EXPECT_EQ(chdir(oldCwd_), 0);
      std::free(oldCwd_);
    }
  }

  void useModule(const char* name) {
    gModuleName = name;
    gModulePath = EngineString(("Modules\\" + std::string(name) + "\\").c_str());
    platform::makeDirectories(std::string("Modules/") + name);
  }

  // Writes a file of the running module's folder.
  void writeModuleFile(const std::string& name, const std::string& text) {
    writeFile(platform::toNativePath(gModulePath.str() + name), text);
  }

  std::string moduleConfigPath() const { return platform::toNativePath(makeModuleConfigPath().view()); }

  std::vector<std::string> takeLog() {
    deliverPendingLogWrites();
    std::vector<std::string> lines = std::move(logLines());
    logLines().clear();
    return lines;
  }

  TempDir dir_;
  SettingsSnapshot snapshot_;
  char* oldCwd_ = nullptr;
};

}  // namespace module_ini_test
