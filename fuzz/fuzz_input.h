// Helpers shared by the fuzz targets: a scratch folder of the process's own,
// inputs written to files there (most readers open a path), fatal errors that
// unwind back to the target instead of ending the process, and the check that
// stops a run when a property does not hold.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"

namespace fuzz {

// A folder under the system's temporary folder, made on first use and
// removed at exit. Native path, no trailing '/'.
inline const std::string& scratchFolder() {
  struct Folder {
    Folder() {
      namespace fs = std::filesystem;
      std::random_device random;
      for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = fs::temp_directory_path() / ("tolvark-fuzz-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
          path = p.string();
          return;
        }
      }
      std::fprintf(stderr, "fuzz: cannot make a scratch folder\n");
      std::abort();
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    std::string path;
  };
  static Folder folder;
  return folder.path;
}

// Writes bytes to `name` inside the scratch folder (subfolders are made) and
// returns the file's native path.
inline std::string writeInput(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path = std::filesystem::path(scratchFolder()) / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return path.string();
}

// Writes bytes to a path (its folder is made when needed).
inline void writeInput(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The scratch folder as a path, for targets that build paths inside it.
inline std::filesystem::path tempFolder() { return std::filesystem::path(scratchFolder()); }

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input's lines, split at '\n' (an input without one is one line); each
// line ends at its first NUL byte, as a console line read from a file does.
inline std::vector<std::string> inputLines(std::string_view input) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string line(input.substr(start, end - start));
    start = end + 1;
    line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
    lines.push_back(std::move(line));
  }
  return lines;
}

// A property that must hold for every input: on failure it names the
// property and aborts, which the fuzzer and the replay test report.
[[noreturn]] inline void propertyFailed(const char* property) {
  std::fprintf(stderr, "fuzz: property broken: %s\n", property);
  std::abort();
}

inline void require(bool holds, const char* property) {
  if (!holds) propertyFailed(property);
}

inline bool startsWith(const EngineString& text, const char* prefix) {
  return text.str().rfind(prefix, 0) == 0;
}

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

}  // namespace fuzz
