// Helpers shared by the fuzz targets: a scratch folder of the process's own,
// inputs written to files there (most readers open a path), and the check
// that stops a run when a property does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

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

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A property that must hold for every input: on failure it names the
// property and aborts, which the fuzzer and the replay test report.
inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: property broken: %s\n", property);
  std::abort();
}

}  // namespace fuzz
