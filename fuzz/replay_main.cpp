// fuzz_replays <target> <folder or file>...: feeds every file of the folders
// (or files) named to the named fuzz target's entry point, one call per file,
// so that seeds and the reproducers of past findings run as ordinary tests in
// every build. The build also puts a link replay_<target> to the program
// beside it for each target: called by that name, the program replays that
// target and every argument is a folder or file (replay_<target> <folder or
// file>...).
//
// It fails (status 1) when a folder or file it is given is missing, when it
// replayed no input at all, and when an input ran another target than the
// one named: each target's entry point notes its own name as it runs
// (fuzz/CMakeLists.txt writes it), so a table that points a name at another
// target's code is seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "replay_targets.h"

// The name of the target whose entry point ran last.
const char* gReplayTargetRun = nullptr;

namespace {

using Entry = int (*)(const uint8_t* data, size_t size);

bool replayFile(Entry entry, const std::string& wanted, const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("replay %s (%zu bytes)\n", path.string().c_str(), bytes.size());
  std::fflush(stdout);
  gReplayTargetRun = nullptr;
  entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (gReplayTargetRun == nullptr || wanted != gReplayTargetRun) {
    std::fprintf(stderr, "%s ran the target %s, not %s\n", path.string().c_str(),
                 gReplayTargetRun == nullptr ? "(none)" : gReplayTargetRun, wanted.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Called as replay_<target>, the target is in the program's own name.
  const std::string self = argc > 0 ? fs::path(argv[0]).filename().string() : std::string();
  const std::string_view prefix = "replay_";
  const bool named = self.size() > prefix.size() && self.compare(0, prefix.size(), prefix) == 0;
  const std::string wanted = named ? self.substr(prefix.size()) : (argc > 1 ? std::string(argv[1]) : std::string());
  const int firstFile = named ? 1 : 2;
  Entry entry = nullptr;
  for (const ReplayTarget& target : kReplayTargets) {
    if (wanted == target.name) entry = target.entry;
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: %s <fuzz target> <folder or file>...; no target named %s\n", argv[0],
                 wanted.empty() ? "(none)" : wanted.c_str());
    return 2;
  }
  bool ok = true;
  size_t count = 0;
  for (int i = firstFile; i < argc; ++i) {
    fs::path arg(argv[i]);
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const auto& item : fs::recursive_directory_iterator(arg))
        if (item.is_regular_file()) files.push_back(item.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        ok = replayFile(entry, wanted, f) && ok;
        ++count;
      }
    } else if (fs::exists(arg, ec)) {
      ok = replayFile(entry, wanted, arg) && ok;
      ++count;
    } else {
      std::fprintf(stderr, "no folder or file %s\n", argv[i]);
      ok = false;
    }
  }
  std::printf("replayed %zu inputs\n", count);
  if (count == 0) {
    std::fprintf(stderr, "no input replayed\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
