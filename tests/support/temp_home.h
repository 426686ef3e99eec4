// A fixture that makes a temporary folder the working folder and the
// per-user home for one test: HOME is the folder, XDG_CONFIG_HOME its
// "config" and XDG_DATA_HOME its "data" subfolder. The old working folder
// and the old values of the three variables come back at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  TempDir dir_;

 private:
  std::filesystem::path oldCwd_;
  // HOME, XDG_CONFIG_HOME and XDG_DATA_HOME as they were: set, and the value.
  std::vector<std::pair<bool, std::string>> oldHome_;
};
