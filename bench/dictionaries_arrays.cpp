// Script dictionaries and arrays through their operations, against plain
// C++ containers doing the same work:
//   - set then get (dict_set_str, dict_get_str) of 10,000 keys, against
//     std::unordered_map<std::string, std::string> (aim: 3 or less);
//   - a walk of the keys by position (dict_get_key_by_iterator) and a
//     try_for_dict_keys loop, per key, against std::map iteration (aim 3);
//   - array_sort of 100,000 random integers against std::stable_sort (aim 3);
//   - array_sort_custom per comparison against an empty script call (aim 2);
//   - array_save_file and array_load_file of 1,000,000 integers against one
//     fwrite of the same bytes (aim 2).
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/base_settings.h"
#include "base/paths.h"
#include "core/operation_families.h"
#include "script/dispatch.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/script_array.h"
#include "script/script_state.h"
#include "script/scripts_table.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "script_bench_support.h"
#include "settings/script_dictionary.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

// Must stay below 100003 for the names from keys() to be distinct, since those repeat once the
// index reaches that modulus. It is also the item count that turns the time of a whole pass into a
// time per key.
constexpr int32_t kKeys = 10000;
constexpr int32_t kSortRows = 100000;
constexpr int32_t kFileInts = 1000000;

std::vector<std::string> keys() {
  std::vector<std::string> out;
  // Multiplying by 7919 and reducing modulo 100003 scatters the numbers, so keys are not inserted
  // in sorted order: i = 0, 1, 13 give key_0, key_7919 and key_2944. The two numbers share no
  // factor, so no key repeats within kKeys. The largest product, 9999 * 7919 = 79182081, fits in
  // an int.
  for (int32_t i = 0; i < kKeys; ++i) out.push_back("key_" + std::to_string(i * 7919 % 100003));
  return out;
}

// One statement with plain operands, executed as the runner does.
struct Statement {
  // Holds exactly one operation, at index 0. The operands are fixed at construction, so a value
  // that changes between runs has to come through a register.
  StatementBlock block;
  Statement(int32_t opcode, std::initializer_list<int64_t> operands) {
    block.append(static_cast<uint32_t>(opcode), operands);
  }
  // The locals of the block the statement would run in: cleared once, as
  // the runner clears them once per call of a block, not per statement.
  int64_t locals[kLocalCount] = {};
  // Executes the operation directly instead of through block.run, so the time measured leaves out
  // the cost of entering a block.
  bool run() { return block.operation(0).execute(locals, kEventIdNoTrigger, false); }
};

// Builds an operand that refers to register i rather than to the number i. One prebuilt Statement
// can therefore be run again after the register has changed.
int64_t reg(int32_t i) { return makeOperand(kTagRegister, i); }

// Starts a benchmark from fresh script state, so registers, handles or scripts set by an earlier
// one do not carry over. Benchmarks that add their own operations or scripts do so after this
// call.
void prepare() {
  resetScriptState();
  installOperationFamilies();
}

// Registers a new, empty dictionary under the dictionary tag and returns the handle that the
// operations take as an operand. The set and get loop relies on freeScriptObjects to release it.
int32_t newDictionary() {
  return gExtensionContext.handles.add(gExtensionContext.dictionaryTag, new ScriptDictionary());
}

// One item is a set followed by a get of the same key. String register 1 carries the key, 2 the
// value to store and 3 the value read back.
void BM_DictionarySetGet(benchmark::State& state) {
  prepare();
  const std::vector<std::string> k = keys();
  gStringRegisters[2] = "some value";
  for (auto _ : state) {
    // A new dictionary for each pass makes every set an insertion, not an overwrite. Its handle is
    // a fixed operand, so both statements are rebuilt with it, once per 10,000 keys.
    const int32_t d = newDictionary();
    Statement set(op::dict_set_str, {d, 1, 2});
    Statement get(op::dict_get_str, {3, d, 1});
    for (const std::string& key : k) {
      gStringRegisters[1] = key.c_str();
      set.run();
      get.run();
    }
    benchmark::DoNotOptimize(gStringRegisters[3].length());
    // Freeing inside the timed loop counts the teardown, just as the reference pays for destroying
    // its map at the end of each pass. It also keeps dictionaries from piling up across
    // iterations.
    gExtensionContext.freeScriptObjects();
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DictionarySetGet);

void BM_UnorderedMapSetGet(benchmark::State& state) {
  const std::vector<std::string> k = keys();
  const std::string value = "some value";
  std::string out;
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> m;
    for (const std::string& key : k) {
      // Stands for the key text that the script side copies into a string register before each
      // set.
      std::string copy = key;
      m[copy] = value;
      // The key was stored on the line before, so find cannot return end(). Assigning to out
      // copies the value, as the get does into its string register.
      out = m.find(copy)->second;
    }
    benchmark::DoNotOptimize(out.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_UnorderedMapSetGet);

// Fills the dictionary through setString rather than through operations. Callers do this before
// their timed loop, so the filling is not measured.
int32_t filledDictionary() {
  const int32_t d = newDictionary();
  for (const std::string& key : keys()) gExtensionContext.dictionary(d)->setString(key.c_str(), "v");
  return d;
}

void BM_DictionaryKeyWalk(benchmark::State& state) {
  prepare();
  const int32_t d = filledDictionary();
  // The position operand is register 0, which the loop sets to i before each run. Without the
  // register it would need one statement per position.
  Statement at(op::dict_get_key_by_iterator, {1, d, reg(0)});
  for (auto _ : state) {
    for (int32_t i = 0; i < kKeys; ++i) {
      gRegisters[0] = i;
      at.run();
    }
    benchmark::DoNotOptimize(gStringRegisters[1].length());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DictionaryKeyWalk);

void BM_DictionaryKeyLoop(benchmark::State& state) {
  prepare();
  const int32_t d = filledDictionary();
  // The leading 2 is the number of statements that follow: the loop opener and its try_end. The
  // loop body is empty, so only stepping through the keys and putting each one in string register
  // 1 is timed.
  StatementBlock block = blockFromText(
      "2" + statement(op::try_for_dict_keys, {"1", std::to_string(d)}) + statement(op::try_end, {}),
      "key loop");
  for (auto _ : state) {
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    benchmark::DoNotOptimize(gStringRegisters[1].length());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DictionaryKeyLoop);

void BM_MapWalk(benchmark::State& state) {
  std::map<std::string, std::string> m;
  for (const std::string& key : keys()) m[key] = "v";
  std::string out;
  for (auto _ : state) {
    // Copies each key into out, because both dictionary walks also deliver the key text into a
    // string.
    for (const auto& [key, value] : m) out = key;
    benchmark::DoNotOptimize(out.size());
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_MapWalk);

// The fixed seed gives the script sort and the reference the same values on every run. The
// generator yields unsigned 32-bit numbers and the cast wraps the upper half to negatives, so
// 4294967295 becomes -1.
std::vector<int32_t> randomInts(int32_t n) {
  std::mt19937 random(42);
  std::vector<int32_t> out(static_cast<size_t>(n));
  for (int32_t& v : out) v = static_cast<int32_t>(random());
  return out;
}

void BM_ArraySort(benchmark::State& state) {
  prepare();
  const std::vector<int32_t> values = randomInts(kSortRows);
  auto source = ScriptArray::create(kIntArray, {kSortRows});
  for (int32_t i = 0; i < kSortRows; ++i) {
    static_cast<ScriptIntArray&>(*source).set({i}, values[static_cast<size_t>(i)]);
  }
  for (auto _ : state) {
    // Each pass sorts a new copy, since sorting the source itself would leave later passes with
    // sorted input. release() hands the copy over to the handle table, and freeScriptObjects below
    // disposes of it.
    const int32_t a = gExtensionContext.handles.add(gExtensionContext.arrayTag, source->copy().release());
    Statement(op::array_sort, {a, 0}).run();
    gExtensionContext.freeScriptObjects();
  }
  state.SetItemsProcessed(state.iterations() * kSortRows);
}
BENCHMARK(BM_ArraySort)->Unit(benchmark::kMillisecond);

void BM_StableSort(benchmark::State& state) {
  const std::vector<int32_t> values = randomInts(kSortRows);
  for (auto _ : state) {
    // Copied inside the timed loop to match the copy made on the script side.
    std::vector<int32_t> copy = values;
    std::stable_sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortRows);
}
BENCHMARK(BM_StableSort)->Unit(benchmark::kMillisecond);

// The comparator's one result, as the result-values operation leaves it:
// count 1 and result 1 = (register 0 <= register 1). Counts the calls.
int64_t sComparisons = 0;
// Equal values also give 1: registers 3 and 3 yield 1, while 4 and 3 yield 0.
void compareRegisters(OperationFrame&) {
  ++sComparisons;
  gExtensionContext.scriptResultCount = 1;
  gExtensionContext.scriptResults[0] = gRegisters[0] <= gRegisters[1] ? 1 : 0;
}
void doNothing(OperationFrame&) {}
// Binds two probe opcodes to the handlers above. A benchmark must install these rows before it
// runs a script that uses either opcode.
constexpr OperationRow kBenchRows[] = {{op::test_probe_a, compareRegisters},
                                       {op::test_probe_b, doNothing}};

// Appends a script whose body is the single given statement, without operands. The callers refer
// to it as script 0, which holds only while the table is empty beforehand.
void addScript(const char* name, int32_t opcode) {
  gScripts.emplace_back();
  gScripts.back().name = name;
  gScripts.back().body = blockFromText("1" + statement(opcode, {}), name);
}

void BM_SortByScriptPerComparison(benchmark::State& state) {
  prepare();
  installOperationFamily("comparator bench", kBenchRows);
  addScript("compare", op::test_probe_a);
  const std::vector<int32_t> values = randomInts(1000);
  auto source = ScriptArray::create(kIntArray, {1000});
  for (int32_t i = 0; i < 1000; ++i) static_cast<ScriptIntArray&>(*source).set({i}, values[static_cast<size_t>(i)]);
  // The library may call this function several times with growing iteration counts, so the counter
  // restarts to cover only the current run.
  sComparisons = 0;
  for (auto _ : state) {
    const int32_t a = gExtensionContext.handles.add(gExtensionContext.arrayTag, source->copy().release());
    Statement(op::array_sort_custom, {a, 0}).run();
    gExtensionContext.freeScriptObjects();
  }
  // Items are comparisons, not rows, so the time per item is that of one comparison. The array
  // copy and its release are spread over them too.
  state.SetItemsProcessed(sComparisons);
}
BENCHMARK(BM_SortByScriptPerComparison)->Unit(benchmark::kMillisecond);

void BM_EmptyScriptCall(benchmark::State& state) {
  prepare();
  installOperationFamily("comparator bench", kBenchRows);
  addScript("empty", op::test_probe_b);
  const int64_t params[2] = {1, 2};
  for (auto _ : state) {
    // Passes two parameters, so the reference call includes the cost of handing over arguments and
    // not just that of an empty body.
    gScripts[0].body.run(kEventIdNoTrigger, 0, 2, params, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyScriptCall);

// The static initializer creates the folder on the first call only; later calls return the stored
// path.
std::string benchFolder() {
  static const std::string folder = [] {
    const auto p = std::filesystem::temp_directory_path() / "tolvark-bench-arrays";
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return folder;
}

// The storage folder in a temporary folder, string register 1 naming the
// file "ints", and an array of kFileInts integers; its handle.
int32_t prepareFile() {
  prepare();
  sStoragePath = (benchFolder() + "/").c_str();
  gModuleName = "Bench";
  gStringRegisters[1] = "ints";
  return gExtensionContext.handles.add(gExtensionContext.arrayTag,
                                       ScriptArray::create(kIntArray, {kFileInts}).release());
}

void BM_ArraySave(benchmark::State& state) {
  // prepareFile runs while the operands are being built, so state, path and array are ready before
  // the first save.
  Statement save(op::array_save_file, {prepareFile(), 1});
  for (auto _ : state) save.run();
  // Counts 8 bytes per integer, so one pass is 8,000,000 bytes.
  state.SetBytesProcessed(state.iterations() * kFileInts * 8);
}
BENCHMARK(BM_ArraySave)->Unit(benchmark::kMillisecond);

void BM_ArrayLoad(benchmark::State& state) {
  // Writes the file once, untimed, so that the loads have something to read.
  Statement(op::array_save_file, {prepareFile(), 1}).run();
  Statement load(op::array_load_file, {reg(0), 1});
  for (auto _ : state) {
    load.run();
    const auto h = static_cast<int32_t>(gRegisters[0]);
    // Each load leaves a new array's handle in register 0. The object is found through that
    // handle, so it must be deleted before the handle is removed; skipping this would keep another
    // million integers in memory per pass.
    delete gExtensionContext.array(h);
    gExtensionContext.handles.remove(gExtensionContext.arrayTag, h);
  }
  state.SetBytesProcessed(state.iterations() * kFileInts * 8);
}
BENCHMARK(BM_ArrayLoad)->Unit(benchmark::kMillisecond);

void BM_Fwrite(benchmark::State& state) {
  // Builds the bytes before timing starts, so only opening, writing and closing the file are
  // measured.
  const std::string bytes = ScriptArray::create(kIntArray, {kFileInts})->fileBytes();
  const std::string path = benchFolder() + "/raw.bin";
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * kFileInts * 8);
}
BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);

// Prints each operation's ratio to its reference, per item.
// One comparison, per item, in the shared report format.
void printRatio(const bench_support::TimesReporter& r, const char* what, const char* a,
                const char* b, double aim) {
  bench_support::printRatio(what, r.itemRatio(a, b), aim);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Benchmarks are looked up by the names BENCHMARK takes from their functions, so renaming a
  // function means changing its string here as well.
  printRatio(reporter, "dict set+get / unordered_map", "BM_DictionarySetGet", "BM_UnorderedMapSetGet", 3);
  printRatio(reporter, "dict key walk / map walk", "BM_DictionaryKeyWalk", "BM_MapWalk", 3);
  printRatio(reporter, "dict key loop / map walk", "BM_DictionaryKeyLoop", "BM_MapWalk", 3);
  printRatio(reporter, "array sort / stable_sort", "BM_ArraySort", "BM_StableSort", 3);
  printRatio(reporter, "script comparison / empty script call", "BM_SortByScriptPerComparison",
             "BM_EmptyScriptCall", 2);
  printRatio(reporter, "array save / fwrite", "BM_ArraySave", "BM_Fwrite", 2);
  printRatio(reporter, "array load / fwrite", "BM_ArrayLoad", "BM_Fwrite", 2);
  benchmark::Shutdown();
  return 0;
}
