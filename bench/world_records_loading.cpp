// Loading generated module files with their record readers, against reading
// the same files' tokens with the bare text stream: conversation.txt (20,000
// sentences with two-statement blocks) and menus.txt (2,000 menus of five
// items). Prints the reader's time over the bare token reading time; the
// readers should stay within twice the token reading.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "base/paths.h"
#include "base/stream.h"
#include "module/conversation.h"
#include "module/game_menu.h"
#include "times_reporter.h"

namespace {

using Clock = std::chrono::steady_clock;

// Two statements: an assignment and a comparison.
constexpr const char* kBlock = "2 2133 2 1224979098644774912 1 31 2 1224979098644774912 1";
constexpr int64_t kBlockTokens = 9;

struct GeneratedModule {
  std::filesystem::path folder;
  int64_t conversationTokens = 0;
  int64_t menuTokens = 0;

  GeneratedModule() {
    folder = std::filesystem::temp_directory_path() / ("tolvark-bench-module-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    gModulePath.assignStdString(folder.string() + "/");

    std::ofstream conversation(folder / "conversation.txt", std::ios::binary);
    conversation << "dialogsfile version 2\n20000\n";
    conversationTokens = 4;
    for (int i = 0; i < 20000; ++i) {
      conversation << "dlga_state_" << i << ":next " << (i % 7) * 1048576 << " " << i % 50 << " " << kBlock
                   << " A_line_of_sentence_" << i << " " << (i + 1) % 50 << " " << kBlock << " NO_VOICEOVER\n";
      conversationTokens += 3 + kBlockTokens + 2 + kBlockTokens + 1;
    }
    std::ofstream menus(folder / "menus.txt", std::ios::binary);
    menus << "menusfile version 1\n2000\n";
    menuTokens = 4;
    for (int i = 0; i < 2000; ++i) {
      menus << "menu_" << i << " 0 The_menu_text_" << i << " none " << kBlock << " 5\n";
      menuTokens += 4 + kBlockTokens + 1;
      for (int k = 0; k < 5; ++k) {
        menus << " item_" << k << " " << kBlock << " Item_text_" << k << " " << kBlock << " .\n";
        menuTokens += 3 + 2 * kBlockTokens;
      }
    }
  }
  ~GeneratedModule() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

GeneratedModule& generated() {
  static GeneratedModule module;
  return module;
}

// Seconds to read every token of the file as a string, n times.
double tokenReadingSeconds(const char* fileName, int64_t tokens, int64_t n) {
  const EngineString path = EngineString::concatCString(gModulePath, fileName);
  EngineString token;
  const auto start = Clock::now();
  for (int64_t run = 0; run < n; ++run) {
    TextReader reader;
    reader.open(path);
    for (int64_t i = 0; i < tokens; ++i) reader.readString(token);
    benchmark::DoNotOptimize(token.data());
    reader.close();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The reader's time over the token reading time, by file name.
std::map<std::string, double> gRatios;

void runAgainstTokens(benchmark::State& state, void (*load)(), const char* fileName, int64_t tokens) {
  double loadSeconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    load();
    loadSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double tokenSeconds = tokenReadingSeconds(fileName, tokens, state.iterations());
  gRatios[fileName] = tokenSeconds > 0.0 ? loadSeconds / tokenSeconds : 0.0;
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadConversation(benchmark::State& state) {
  runAgainstTokens(state, loadConversationFile, "conversation.txt", generated().conversationTokens);
}
BENCHMARK(BM_LoadConversation)->Unit(benchmark::kMillisecond);

void BM_LoadMenus(benchmark::State& state) {
  runAgainstTokens(state, loadGameMenus, "menus.txt", generated().menuTokens);
}
BENCHMARK(BM_LoadMenus)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("conversation.txt through the reader vs token reading", gRatios["conversation.txt"], 2);
  bench_support::printRatio("menus.txt through the reader vs token reading", gRatios["menus.txt"], 2);
  benchmark::Shutdown();
  return 0;
}
