// Module record loading: generated item kinds (2,000, version 3, two meshes,
// three factions, a three-statement trigger each) and troops (3,000), read
// through their record readers and, for comparison, token by token with the
// text reader alone. Reports ns per record; after the runs it prints the
// ratio of each reader to the bare token reading, and the bytes the
// statement blocks take per statement: those of the demo module's scripts
// (modules/Heartland) and of a generated scripts file of 300,000 statements.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/paths.h"
#include "base/stream.h"
#include "module/item_kind.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "module/scripts_file.h"
#include "module/troop.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/scripts_table.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kItemKinds = 2000;
constexpr int32_t kTroops = 3000;
// The generated scripts file: 3,000 scripts of 100 statements, whose operand
// counts repeat the pattern below (2.5 operands a statement on average).
constexpr int32_t kGeneratedScripts = 3000;
// A multiple of the ten-entry operand pattern, so every generated script has the same 250
// operands.
constexpr int32_t kStatementsPerScript = 100;
constexpr int32_t kOperandPattern[] = {2, 3, 1, 3, 4, 2, 0, 3, 5, 2};

// Writes the three generated files into a folder named after the process id, so parallel runs do
// not share one, and points gModulePath at it. The token counts are kept for the bare-reading
// benchmarks.
struct Files {
  std::filesystem::path folder;
  int64_t itemTokens = 0;
  int64_t troopTokens = 0;

  Files() {
    folder = std::filesystem::temp_directory_path() / ("tolvark-bench-module-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The trailing slash is needed because file names are appended directly to this path.
    gModulePath.assignStdString(folder.string() + "/");
    auto model = std::make_unique<SkeletonModel>();
    model->name = "skel_horse";
    gResourceManager.registerResource(std::move(model), EngineString("bench.brf"));

    std::string kinds = "itemsfile version 3\n" + std::to_string(kItemKinds) + "\n";
    for (int32_t i = 0; i < kItemKinds; ++i) {
      // Counts precede their lists: the record ends with three factions and one trigger of three
      // statements, each statement giving an operation, its operand count of 2 and the two
      // operands. Changing a list means changing its count too, or the reader takes the following
      // tokens for the wrong fields.
      kinds += "itm_" + std::to_string(i) + " Item_" + std::to_string(i) + " Items_" + std::to_string(i) +
               " 2 mesh_a_" + std::to_string(i) + " 0 mesh_b 1152921504606846976 " + std::to_string(i % 19) +
               " 0 " + std::to_string(10 + i) +
               " 4398046511104 1.5 100 0 12 4 0 150 95 0 100 0 259 25 3 0 1 2 1 24.000000 3 "
               "2133 2 72057594037927936 5 2133 2 72057594037927937 6 2133 2 72057594037927938 7\n";
    }
    // Counted from the very string that is written, so readAllTokens asks for exactly as many
    // tokens as the file holds.
    itemTokens = countTokens(kinds);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // reader opens it.
    std::ofstream(folder / "item_kinds1.txt") << kinds;

    std::string troops = "troopsfile version 2\n" + std::to_string(kTroops) + "\n";
    for (int32_t i = 0; i < kTroops; ++i) {
      troops += "trp_" + std::to_string(i) + " Troop_" + std::to_string(i) + " Troops 0 " + std::to_string(i % 2 ? 16 : 0) +
                " 0 0 1 0 0";
      // Writes 64 pairs per troop: the first six name items 0 to 5, the remaining 58 hold -1.
      for (int s = 0; s < 64; ++s) troops += s < 6 ? " " + std::to_string(s) + " 0" : " -1 0";
      troops += " 9 8 7 6 " + std::to_string(i % 40) +
                " 60 60 60 60 60 60 60 1 2 3 4 5 6 1 2 3 4 5 6 7 8\n";
    }
    troopTokens = countTokens(troops);
    std::ofstream(folder / "troops.txt") << troops;

    std::string scripts = "scriptsfile version 1\n" + std::to_string(kGeneratedScripts) + "\n";
    for (int32_t i = 0; i < kGeneratedScripts; ++i) {
      scripts += "script_" + std::to_string(i) + " 0.000000 " + std::to_string(kStatementsPerScript);
      for (int32_t k = 0; k < kStatementsPerScript; ++k) {
        const int32_t operands = kOperandPattern[k % std::size(kOperandPattern)];
        scripts += " " + std::to_string(2105 + k % 7) + " " + std::to_string(operands);
        // The first operand is the large constant and the others are small numbers. Statement k =
        // 3 comes out as "2108 3 72057594037927937 4 5".
        for (int32_t o = 0; o < operands; ++o) scripts += o == 0 ? " 72057594037927937" : " " + std::to_string(k + o);
      }
      scripts += "\n";
    }
    std::ofstream(folder / "scripts.txt") << scripts;
  }
  ~Files() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    std::filesystem::remove_all(folder, ec);
  }

  static int64_t countTokens(const std::string& text) {
    int64_t n = 0;
    bool in = false;
    for (char c : text) {
      // Every byte above 32 belongs to a token. The cast keeps bytes from 128 up from turning
      // negative where char is signed and being taken for blanks.
      const bool token = static_cast<unsigned char>(c) > 32;
      if (token && !in) ++n;
      in = token;
    }
    return n;
  }
};

// Built on the first call and removed at exit. The benchmarks call it before their timed loops, so
// generating the files is not measured.
Files& files() {
  static Files f;
  return f;
}

// Opening and closing the file are part of the measured time. The one token string is reused for
// all reads.
void readAllTokens(const char* name, int64_t tokens) {
  TextReader reader;
  reader.open(EngineString::concatCString(gModulePath, name));
  EngineString token;
  for (int64_t i = 0; i < tokens; ++i) reader.readString(token);
  benchmark::DoNotOptimize(token.length());
  reader.close();
}

// Fills a local vector, so each call also pays for building and freeing the table.
void loadTroopTable() {
  std::vector<Troop> troops;
  loadTroops(troops);
  benchmark::DoNotOptimize(troops.data());
}

// For 2000 records and 4 ms per iteration, the rate is 2e-6 / 4e-3 = 5e-4, and its inverse is 2000
// ns per record.
void perRecord(benchmark::State& state, int32_t records) {
  // Inverted rate of records * 1e-9 per iteration: nanoseconds per record.
  state.counters["ns_per_record"] = benchmark::Counter(static_cast<double>(records) * 1e-9,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_ItemKindsReader(benchmark::State& state) {
  files();
  for (auto _ : state) loadItemKinds();
  perRecord(state, kItemKinds);
}
BENCHMARK(BM_ItemKindsReader)->Unit(benchmark::kMillisecond);

void BM_ItemKindsTokens(benchmark::State& state) {
  const int64_t tokens = files().itemTokens;
  for (auto _ : state) readAllTokens("item_kinds1.txt", tokens);
  perRecord(state, kItemKinds);
}
BENCHMARK(BM_ItemKindsTokens)->Unit(benchmark::kMillisecond);

void BM_TroopsReader(benchmark::State& state) {
  files();
  for (auto _ : state) loadTroopTable();
  perRecord(state, kTroops);
}
BENCHMARK(BM_TroopsReader)->Unit(benchmark::kMillisecond);

void BM_TroopsTokens(benchmark::State& state) {
  const int64_t tokens = files().troopTokens;
  for (auto _ : state) readAllTokens("troops.txt", tokens);
  perRecord(state, kTroops);
}
BENCHMARK(BM_TroopsTokens)->Unit(benchmark::kMillisecond);

// Averages ten rounds by wall clock: 40 ms in total for 2000 records gives 40e6 / 10 / 2000 = 2000
// ns. main uses this for its ratios instead of the benchmark results, so they are printed even
// when a filter skips the benchmarks.
template <class F>
double nsPerRecord(F&& f, int32_t records) {
  const auto start = std::chrono::steady_clock::now();
  constexpr int kRounds = 10;
  for (int i = 0; i < kRounds; ++i) f();
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / kRounds / records;
}

// The bytes of the scripts table's statement blocks per statement, after
// reading <folder>scripts.txt and analysing each block as its first run
// does; 0 when it holds no statement.
double scriptBytesPerStatement(const std::string& folder) {
  const EngineString saved = gModulePath;
  gModulePath.assignStdString(folder);
  loadScriptsFile();
  // Restored straight after loading, because the other loaders find the generated files through
  // this path.
  gModulePath = saved;
  double bytes = 0;
  double statements = 0;
  for (Script& script : gScripts) {
    script.body.analyse();
    bytes += static_cast<double>(script.body.storageBytes());
    statements += script.body.count();
  }
  // Empties the table, so one module's scripts are not held while the next is measured.
  gScripts.clear();
  return statements > 0 ? bytes / statements : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // If a filter skipped every benchmark, this call is the one that generates the files. It must
  // come before the loaders below.
  Files& f = files();
  const double kindsReader = nsPerRecord([] { loadItemKinds(); }, kItemKinds);
  const double kindsTokens = nsPerRecord([&] { readAllTokens("item_kinds1.txt", f.itemTokens); }, kItemKinds);
  const double troopsReader = nsPerRecord(loadTroopTable, kTroops);
  const double troopsTokens = nsPerRecord([&] { readAllTokens("troops.txt", f.troopTokens); }, kTroops);
  // Both sides read the same file, so the ratio shows what building the records adds to splitting
  // the text.
  bench_support::printRatio("item_kinds1.txt through the reader vs token reading", kindsReader / kindsTokens, 2);
  bench_support::printRatio("troops.txt through the reader vs token reading", troopsReader / troopsTokens, 2);
  // The demo module's scripts, then the generated module's.
  bench_support::printBytesPerStatement(scriptBytesPerStatement(TOLVARK_SOURCE_DIR "/modules/Heartland/"));
  // The folder is joined to scripts.txt as it stands, hence the added slash.
  bench_support::printBytesPerStatement(scriptBytesPerStatement(f.folder.string() + "/"));
  benchmark::Shutdown();
  return 0;
}
