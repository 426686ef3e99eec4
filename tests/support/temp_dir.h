// A temporary folder that lives as long as the object.
#pragma once

#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Native path without a trailing '/'.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
