// Shared by the fuzz targets of the file and section readers: fatal errors
// that unwind back to the target instead of ending the process, and a
// private temporary folder for readers that read from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/engine_string.h"
#include "base/log.h"

namespace fuzz {

// Thrown by the fatal error hook; the text is in gFatalErrorText.
struct FatalErrorThrown {};

// While it lives, a fatal error throws FatalErrorThrown.
class FatalErrorsThrow {
 public:
  FatalErrorsThrow() { setFatalErrorHook([](const EngineString&) { throw FatalErrorThrown{}; }); }
  ~FatalErrorsThrow() { setFatalErrorHook(nullptr); }
  FatalErrorsThrow(const FatalErrorsThrow&) = delete;
  FatalErrorsThrow& operator=(const FatalErrorsThrow&) = delete;
};

// Ends the run the way a fuzzer notices: a property that does not hold.
[[noreturn]] inline void propertyFailed(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

inline bool startsWith(const EngineString& text, const char* prefix) {
  return text.str().rfind(prefix, 0) == 0;
}

// A folder of this process's own under the system's temporary folder,
// removed when the process ends.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("tolvark-fuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& tempFolder() {
  static TempFolder folder;
  return folder.path();
}

// Replaces the file with the bytes; makes its folder when needed.
inline void writeInput(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz
