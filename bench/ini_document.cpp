// Reading an ini document costs the same per byte whatever its section names:
// 40,000 "key=value" lines under one section named by 4 MiB of text against
// the same lines under a short name. Prints the per-byte cost of the long
// name over the short one (aim: 2 or less, reading stays linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/engine_string.h"
#include "settings/ini_document.h"
#include "times_reporter.h"

namespace {

constexpr int kKeys = 40000;

std::string documentText(size_t sectionNameBytes) {
  std::string text = "[" + std::string(sectionNameBytes, 's') + "]\n";
  for (int i = 0; i < kKeys; ++i) text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
  return text;
}

// The document is written once per program run to a temporary file.
std::string writeDocument(const char* name, size_t sectionNameBytes) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << documentText(sectionNameBytes);
  return path.string();
}

void readDocument(benchmark::State& state, const char* name, size_t sectionNameBytes) {
  const std::string path = writeDocument(name, sectionNameBytes);
  const EngineString file(path.c_str());
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  for (auto _ : state) {
    IniDocument doc;
    if (!doc.parseFile(file) || doc.sections.size() != 1 || doc.sections.begin()->second.size() != kKeys) {
      state.SkipWithError("the document did not read whole");
      break;
    }
    benchmark::DoNotOptimize(doc.sections.begin()->second.size());
  }
  state.SetItemsProcessed(state.iterations() * bytes);
  std::filesystem::remove(path);
}

void BM_IniLongSectionName(benchmark::State& state) {
  readDocument(state, "tolvark_bench_ini_long.ini", size_t{4} << 20);
}
void BM_IniShortSectionName(benchmark::State& state) { readDocument(state, "tolvark_bench_ini_short.ini", 8); }

BENCHMARK(BM_IniLongSectionName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniShortSectionName)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printGrowthRatio("ini per byte, 4 MiB section name vs short",
                                  reporter.itemRatio("BM_IniLongSectionName", "BM_IniShortSectionName"), 2);
  benchmark::Shutdown();
  return 0;
}
