// Reading resource files, which happens at every start: a generated 30 MB
// file (mostly meshes, plus 5,000 composite bodies) parsed from memory, and
// the same bytes summed in a plain loop. The table shows the MB/s of both;
// at the end the program prints the ratio of their best times (parse / sum).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "scene/resource_description.h"
#include "scene/resource_file.h"
#include "scene/resource_manager.h"
#include "times_reporter.h"

namespace {

// The bytes are built once, on the first call, and both benchmarks take them before their loops
// start, so generating and compiling the text is never timed and both work on the same buffer.
const std::string& fileBytes() {
  static const std::string bytes = [] {
    std::string text = "version 1\n";
    // About 193 KB a mesh; the corner forms alternate.
    for (int i = 0; i < 150; ++i) {
      text += "mesh mesh_" + std::to_string(i) + (i % 2 ? " 0x30000" : " 0") + " mat 2000 100 1 4000 2000\n";
    }
    for (int i = 0; i < 5000; ++i) {
      text += "body bo_" + std::to_string(i) + " composite 3\n";
      text += "part capsule 0.1 0 0 0 0 0 2 0\n";
      text += "part face 4 0 0 0 1 0 0 1 1 0 0 1 0 0\n";
      text += "part sphere 0.5 0 0 1 0\n";
    }
    std::string error;
    std::string out = compileResourceDescription(text, error);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return out;
  }();
  return bytes;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lowest seconds for one iteration, kept across every run the library makes of a benchmark.
// Infinity means that no time was recorded, which main checks before it divides.
double sBestParse = std::numeric_limits<double>::infinity();
double sBestSum = std::numeric_limits<double>::infinity();

void BM_ParseResourceFile(benchmark::State& state) {
  const std::string& bytes = fileBytes();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new manager for each iteration, so no parse adds to the records of the one before. Its
    // construction falls inside the measured time.
    ResourceManager manager;
    MemoryBinaryReader reader(bytes.data(), bytes.size(), "bench.brf");
    std::string error = tryParseResourceFile(reader, "bench.brf", manager);
    benchmark::DoNotOptimize(manager.bodies.data());
    // Taken while the manager is still alive, so freeing what was parsed stays out of the best
    // time, though the library's own timing of the loop includes it.
    const double seconds = secondsSince(start);
    if (!error.empty()) {
      // Returning here skips the update below, so a failed parse can't become the best time.
      state.SkipWithError(error.c_str());
      return;
    }
    if (seconds < sBestParse) sBestParse = seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void BM_SumBytes(benchmark::State& state) {
  const std::string& bytes = fileBytes();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // 64 bits wide because 30 million bytes of up to 255 can add up to 7.65 billion, more than 32
    // bits hold.
    uint64_t sum = 0;
    for (unsigned char c : bytes) sum += c;
    benchmark::DoNotOptimize(sum);
    const double seconds = secondsSince(start);
    if (seconds < sBestSum) sBestSum = seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(BM_ParseResourceFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumBytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Either time is still infinite if its benchmark was filtered out on the command line or failed
  // at once, and then there is no ratio to print.
  if (sBestParse < std::numeric_limits<double>::infinity() && sBestSum < std::numeric_limits<double>::infinity()) {
    bench_support::printRatio("resource file parse vs summing its bytes", sBestParse / sBestSum, 2);
  }
  return 0;
}
