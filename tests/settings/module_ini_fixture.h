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
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"

namespace module_ini_test {

struct ResourceCall {
  std::string name;
  bool common;
  bool retry;
  bool operator==(const ResourceCall&) const = default;
};

// The vector is a static inside an inline function, so every source file that includes this header
// shares one list. SetUp must empty it, as it outlives each test.
inline std::vector<ResourceCall>& resourceCalls() {
  static std::vector<ResourceCall> calls;
  return calls;
}

// Reports success, so the caller goes on as if the resource had loaded.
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
    // With a null buffer getcwd allocates the string, which TearDown frees after changing back.
    oldCwd_ = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    // The per-user folders are moved into the temporary folder before the settings or the log are
    // used, to keep a test off the user's own files.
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
  // The callback goes first, so closing the log adds no lines. The working folder is put back
  // here, before the TempDir member is destroyed.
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
    // Engine paths use backslashes; toNativePath turns them into real ones before a file is
    // opened.
    gModulePath = EngineString(("Modules\\" + std::string(name) + "\\").c_str());
    platform::makeDirectories(std::string("Modules/") + name);
  }

  // Writes a file of the running module's folder.
  void writeModuleFile(const std::string& name, const std::string& text) {
    writeFile(platform::toNativePath(gModulePath.str() + name), text);
  }

  std::string moduleConfigPath() const { return platform::toNativePath(makeModuleConfigPath().view()); }

  std::vector<std::string> takeLog() {
    // Lines may still be waiting for the callback and must be handed over first. The clear
    // afterwards matters because a moved-from vector has no guaranteed contents.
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
