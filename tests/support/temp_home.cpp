/*
 * Saves process-wide state before changing it and puts it back after the test.
 */
#include "support/temp_home.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// TearDown pairs these names with oldHome_ by index, so the order must match.
constexpr const char* kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

}  // namespace

void TempHomeTest::SetUp() {
  oldCwd_ = fs::current_path();
  fs::current_path(dir_.path());
  for (const char* name : kHomeVariables) {
    const char* value = std::getenv(name);
    // The flag tells an unset variable from an empty one.
    oldHome_.emplace_back(value != nullptr, value != nullptr ? value : "");
  }
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
}

void TempHomeTest::TearDown() {
  // Leaves the temporary folder before dir_ is destroyed and deletes it.
  fs::current_path(oldCwd_);
  for (size_t i = 0; i < oldHome_.size(); ++i) {
    if (oldHome_[i].first) {
      ::setenv(kHomeVariables[i], oldHome_[i].second.c_str(), 1);
    } else {
      ::unsetenv(kHomeVariables[i]);
    }
  }
  oldHome_.clear();
}
