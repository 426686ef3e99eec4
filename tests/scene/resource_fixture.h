// Helpers for the resource tests: parsing bytes into a manager of the test's
// own, writing files of a described resource, and the engine log captured
// into a file of a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/logger.h"
#include "scene/resource_description.h"
#include "scene/resource_file.h"
#include "scene/resource_manager.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

// The bytes of a description; fails the test on a mistake in it.
inline std::string describedBytes(const std::string& text) {
  std::string error;
  std::string bytes = compileResourceDescription(text, error);
  EXPECT_EQ(error, "");
  return bytes;
}

// Parses bytes as the file "name"; returns the error text ("" when read).
inline std::string parseBytes(const std::string& bytes, ResourceManager& into,
                              const char* name = "test.brf") {
  MemoryBinaryReader reader(bytes.data(), bytes.size(), name);
  return tryParseResourceFile(reader, name, into);
}

// The engine log written to a file while the object lives.
class CapturedLog {
 public:
  CapturedLog() { gLog.open((dir_.path() + "/log.txt").c_str(), false, true, false); }
  ~CapturedLog() { gLog.close(); }
  std::string text() const { return readFile(dir_.path() + "/log.txt"); }
  int count(const std::string& needle) const {
    std::string all = text();
    int n = 0;
    for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  TempDir dir_;
};
