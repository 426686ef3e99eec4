// The extension context's hot paths, each against what it must stay close
// to:
//   - expansion of 1 KiB without tokens vs an EngineString copy (aim: 2 or
//     less);
//   - expansion of 200 bytes with six tokens vs the same output built by
//     hand with std::string and std::to_chars (aim: 3 or less);
//   - an empty script call with the profiler on, less the same call with it
//     off, vs the two clock reads the profiler needs (aim: 2 or less).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/engine_string.h"
#include "base/stream.h"
#include "core/operation_families.h"
#include "platform/clock.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/script_profiler.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "script/text_tokens.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kCallsPerBlock = 1000;

// Nanoseconds per operation of each benchmark, by name.
std::map<std::string, double> sNs;

// Times the loop of a benchmark by hand and keeps the ns per operation.
template <typename Body>
void timed(benchmark::State& state, const char* name, int64_t opsPerIteration, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  const double perOp = ns / static_cast<double>(state.iterations() * opsPerIteration);
  auto found = sNs.find(name);
  if (found == sNs.end() || perOp < found->second) sNs[name] = perOp;
}

std::string plainText() {
  std::string text;
  while (text.size() < 1024) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(1024);
  return text;
}

void BM_ExpandPlain1KiB(benchmark::State& state) {
  const std::string text = plainText();
  EngineString out;
  timed(state, "expand_plain", 1, [&] {
    expandTextTokens(out, text, false);
    benchmark::DoNotOptimize(out.data());
  });
}

void BM_EngineStringCopy1KiB(benchmark::State& state) {
  const EngineString text(plainText().c_str());
  EngineString out;
  timed(state, "copy_plain", 1, [&] {
    out.assign(text);
    benchmark::DoNotOptimize(out.data());
  });
}

// 200 bytes with six tokens: three registers, a choice and two string
// registers.
const char* const kTokenText =
    "Lord {s10} of the western marches holds {reg3} men at the ford, {reg4} at the "
    "bridge and {reg5} in reserve; the gate is {reg6?open:shut} and the banner of "
    "{s11} flies over the hall tonight.";

void setTokenRegisters() {
  gRegisters[3] = 1250;
  gRegisters[4] = -37;
  gRegisters[5] = 908;
  gRegisters[6] = 1;
  gStringRegisters[10].assignCString("Aldric");
  gStringRegisters[11].assignCString("the Grey Tower");
}

void BM_ExpandSixTokens(benchmark::State& state) {
  setTokenRegisters();
  EngineString out;
  timed(state, "expand_tokens", 1, [&] {
    expandTextTokens(out, kTokenText, false);
    benchmark::DoNotOptimize(out.data());
  });
}

void appendNumber(std::string& out, int64_t v) {
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

void BM_HandBuiltSixTokens(benchmark::State& state) {
  setTokenRegisters();
  std::string out;
  timed(state, "hand_tokens", 1, [&] {
    out.clear();
    out += "Lord ";
    out += gStringRegisters[10].view();
    out += " of the western marches holds ";
    appendNumber(out, gRegisters[3]);
    out += " men at the ford, ";
    appendNumber(out, gRegisters[4]);
    out += " at the bridge and ";
    appendNumber(out, gRegisters[5]);
    out += " in reserve; the gate is ";
    out += gRegisters[6] != 0 ? "open" : "shut";
    out += " and the banner of ";
    out += gStringRegisters[11].view();
    out += " flies over the hall tonight.";
    benchmark::DoNotOptimize(out.data());
  });
}

// A block of 1000 calls of an empty script, read from module text.
StatementBlock callsBlock() {
  gScripts.clear();
  gScripts.emplace_back();
  gScripts[0].name = "empty";
  gScripts[0].body.name = "Script [0] empty";
  std::string text = std::to_string(kCallsPerBlock);
  for (int32_t i = 0; i < kCallsPerBlock; ++i) {
    text += " " + std::to_string(op::call_script) + " 1 0";
  }
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "extension_bench_calls.txt";
  std::ofstream(path) << text << '\n';
  TextReader reader;
  if (!reader.open(EngineString(path.c_str()))) std::abort();
  StatementBlock block;
  block.read(reader);
  block.name = "Calls";
  std::filesystem::remove(path);
  return block;
}

void BM_EmptyCallProfilerOff(benchmark::State& state) {
  StatementBlock block = callsBlock();
  timed(state, "call_off", kCallsPerBlock,
        [&] { block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr); });
}

void BM_EmptyCallProfilerOn(benchmark::State& state) {
  StatementBlock block = callsBlock();
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "extension_bench_profile";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  gScriptProfiler.flushInterval = 0;
  gScriptProfiler.start("Bench", false);
  timed(state, "call_on", kCallsPerBlock,
        [&] { block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr); });
  gScriptProfiler.stop();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

void BM_TwoClockReads(benchmark::State& state) {
  timed(state, "two_clocks", 1, [&] {
    benchmark::DoNotOptimize(platform::monotonicNanos());
    benchmark::DoNotOptimize(platform::monotonicNanos());
  });
}

BENCHMARK(BM_ExpandPlain1KiB);
BENCHMARK(BM_EngineStringCopy1KiB);
BENCHMARK(BM_ExpandSixTokens);
BENCHMARK(BM_HandBuiltSixTokens);
BENCHMARK(BM_EmptyCallProfilerOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmptyCallProfilerOn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoClockReads);

}  // namespace

int main(int argc, char** argv) {
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // a / b, or 0 (not printed) when either side did not run.
  const auto ratio = [](double a, double b) { return a > 0.0 && b > 0.0 ? a / b : 0.0; };
  const auto ns = [](const char* name) {
    const auto found = sNs.find(name);
    return found == sNs.end() ? 0.0 : found->second;
  };
  bench_support::printRatio("plain 1 KiB expansion / EngineString copy",
                            ratio(ns("expand_plain"), ns("copy_plain")), 2);
  bench_support::printRatio("six-token expansion / hand-built std::string",
                            ratio(ns("expand_tokens"), ns("hand_tokens")), 3);
  if (ns("call_on") > 0.0 && ns("call_off") > 0.0) {
    bench_support::printRatio("profiler's extra cost per empty call / two clock reads",
                              ratio(ns("call_on") - ns("call_off"), ns("two_clocks")), 2);
  }
  return 0;
}
