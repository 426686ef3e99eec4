// Loading a strings.txt of 1,000,000 strings (about 83 MB, generated in a
// temporary folder) through the module's loader, against reading the same
// file's tokens with the bare text stream; and the memory the loader takes at
// its peak and keeps afterwards, against the file's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/paths.h"
#include "base/stream.h"
#include "module/strings.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kStrings = 1000000;

struct GeneratedStrings {
  std::filesystem::path folder;
  int64_t tokens = 0;
  int64_t fileBytes = 0;

  GeneratedStrings() {
    folder = std::filesystem::temp_directory_path() /
             ("tolvark-bench-strings-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    gModulePath.assignStdString(folder.string() + "/");
    std::ofstream out(folder / "strings.txt", std::ios::binary);
    out << "stringsfile version 1\n" << kStrings << "\n";
    tokens = 4;
    for (int32_t i = 0; i < kStrings; ++i) {
      out << "str_quest_text_number_" << i << " The_" << i
          << "th_text_of_the_module,_as_a_player_would_read_it.\n";
      tokens += 2;
    }
    out.close();
    fileBytes = static_cast<int64_t>(std::filesystem::file_size(folder / "strings.txt"));
  }
  ~GeneratedStrings() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

GeneratedStrings& generated() {
  static GeneratedStrings strings;
  return strings;
}

void BM_LoadStrings(benchmark::State& state) {
  generated();
  for (auto _ : state) {
    loadStringsFile();
    benchmark::DoNotOptimize(gStrings.size());
  }
  gStrings.clear();
}
BENCHMARK(BM_LoadStrings)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StringsTokens(benchmark::State& state) {
  const int64_t tokens = generated().tokens;
  const EngineString path = EngineString::concatCString(gModulePath, "strings.txt");
  EngineString token;
  for (auto _ : state) {
    TextReader reader;
    reader.open(path);
    for (int64_t i = 0; i < tokens; ++i) reader.readString(token);
    benchmark::DoNotOptimize(token.data());
    reader.close();
  }
}
BENCHMARK(BM_StringsTokens)->Unit(benchmark::kMillisecond)->Iterations(3);

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  // Memory first, before the timed runs leave freed blocks behind: the
  // resident size before the load, its peak during the load (the peak is
  // reset first) and what stays after it.
  const GeneratedStrings& g = generated();
  const int64_t before = statusBytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";
  loadStringsFile();
  const int64_t peak = statusBytes("VmHWM");
  const int64_t held = statusBytes("VmRSS");
  gStrings.clear();

  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("strings.txt load vs token reading",
                            reporter.ratio("BM_LoadStrings/iterations:3", "BM_StringsTokens/iterations:3"), 2);
  const double file = static_cast<double>(g.fileBytes);
  if (before > 0 && peak > before) {
    bench_support::printRatio("strings.txt peak memory vs file bytes", static_cast<double>(peak - before) / file,
                              1.3);
    bench_support::printRatio("strings.txt memory held vs file bytes", static_cast<double>(held - before) / file,
                              2);
  }
  benchmark::Shutdown();
  return 0;
}
