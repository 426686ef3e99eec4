#include "support/temp_home.h"

#include <cstdlib>

namespace fs = std::filesystem;

void TempHomeTest::SetUp() {
  oldCwd_ = fs::current_path();
  fs::current_path(dir_.path());
  ::setenv("HOME", dir_.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
}

void TempHomeTest::TearDown() { fs::current_path(oldCwd_); }
