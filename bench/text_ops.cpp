// The text operations in loops, each against the same work written
// directly:
//   - str_equals without case, str_index_of and str_store_string on 64-byte
//     ASCII string registers, against the UTF-8 to UTF-16 conversion and the
//     compare or find, and an EngineString copy (aim 2);
//   - str_store_md5 of 1 MiB against md5Hex (aim 1.2);
//   - str_split of a 1 KiB text into 100 pieces against a std::string_view
//     find loop that copies the pieces (aim 3).
// Each script side is a try_for_range loop over the one statement; the loop
// costs are part of the script's side. The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/md5.h"
#include "core/operation_families.h"
#include "platform/process.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::secondsSince;
using bench_support::statement;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::string reg(int32_t i) { return std::to_string(makeOperand(kTagRegister, i)); }
std::string local(int32_t i) { return std::to_string(makeOperand(kTagLocal, i)); }

// One comparison: the script's and the direct side's best ns per iteration.
struct Pair {
  const char* name;
  double aim;
  int64_t loops;
  double script = kInf;
  double direct = kInf;
};

Pair sEquals{"str_equals no case, 64 B", 2.0, 1000000};
Pair sFind{"str_index_of, 64 B", 2.0, 1000000};
Pair sStore{"str_store_string, 64 B", 2.0, 1000000};
Pair sMd5{"str_store_md5, 1 MiB", 1.2, 20};
Pair sSplit{"str_split, 1 KiB into 100", 3.0, 20000};
// The loop with a do_nothing body: what every script side pays per
// iteration besides its operation.
Pair sLoop{"do_nothing (the loop alone)", 0.0, 1000000};

// A loop of n runs of one statement.
StatementBlock loopOf(int64_t n, int32_t opcode, const std::vector<std::string>& operands) {
  return blockFromText("3" + statement(op::try_for_range, {local(0), "0", std::to_string(n)}) +
                           statement(opcode, operands) + statement(op::try_end, {}),
                       "Text Loop");
}

void timeScript(benchmark::State& state, Pair& pair, int32_t opcode,
                const std::vector<std::string>& operands) {
  StatementBlock block = loopOf(pair.loops, opcode, operands);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    pair.script = std::min(pair.script, secondsSince(start) * 1e9 / static_cast<double>(pair.loops));
  }
  state.counters["ns_per_iteration"] = pair.script;
}

template <typename Work>
void timeDirect(benchmark::State& state, Pair& pair, Work work) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < pair.loops; ++i) {
      work();
      benchmark::ClobberMemory();
    }
    pair.direct = std::min(pair.direct, secondsSince(start) * 1e9 / static_cast<double>(pair.loops));
  }
  state.counters["ns_per_iteration"] = pair.direct;
}

// 64 ASCII bytes, a case-changed copy and a one-byte sub-text near the end.
void setShortTexts() {
  std::string a;
  for (int i = 0; i < 64; ++i) a.push_back(static_cast<char>('a' + i % 26));
  std::string b = a;
  for (char& c : b) c = static_cast<char>(c - 32);
  gStringRegisters[1].assign(a.c_str());
  gStringRegisters[2].assign(b.c_str());
  gStringRegisters[3].assign("l");
}

void BM_ScriptEquals(benchmark::State& state) {
  setShortTexts();
  timeScript(state, sEquals, op::str_equals, {"1", "2", "1"});
}

void BM_DirectEquals(benchmark::State& state) {
  setShortTexts();
  std::u16string a;
  std::u16string b;
  timeDirect(state, sEquals, [&] {
    gStringRegisters[1].toWideString(a);
    gStringRegisters[2].toWideString(b);
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i) {
      const char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? a[i] + 32 : a[i];
      const char16_t y = b[i] >= u'A' && b[i] <= u'Z' ? b[i] + 32 : b[i];
      same = x == y;
    }
    benchmark::DoNotOptimize(same);
  });
}

void BM_ScriptFind(benchmark::State& state) {
  setShortTexts();
  timeScript(state, sFind, op::str_index_of, {reg(0), "1", "3", "40"});
}

void BM_DirectFind(benchmark::State& state) {
  setShortTexts();
  std::u16string a;
  std::u16string b;
  timeDirect(state, sFind, [&] {
    gStringRegisters[1].toWideString(a);
    gStringRegisters[3].toWideString(b);
    size_t at = a.find(b, 40);
    benchmark::DoNotOptimize(at);
  });
}

void BM_ScriptStore(benchmark::State& state) {
  setShortTexts();
  timeScript(state, sStore, op::str_store_string, {"4", "1"});
}

void BM_DirectStore(benchmark::State& state) {
  setShortTexts();
  timeDirect(state, sStore, [] { gStringRegisters[4].assign(gStringRegisters[1]); });
}

void setLongText() {
  std::string text(1 << 20, 'q');
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  gStringRegisters[5].assign(text.c_str());
}

void BM_ScriptMd5(benchmark::State& state) {
  setLongText();
  timeScript(state, sMd5, op::str_store_md5, {"6", "5"});
}

void BM_DirectMd5(benchmark::State& state) {
  setLongText();
  char digest[33];
  timeDirect(state, sMd5, [&] {
    md5Hex(gStringRegisters[5].data(), static_cast<size_t>(gStringRegisters[5].length()), digest);
    gStringRegisters[6].assignCString(digest);
  });
}

// 100 pieces of 9 bytes and a comma: 1000 bytes, then 24 bytes more in the
// last piece.
void setSplitText() {
  std::string text;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) text.push_back(',');
    text += "piece" + std::to_string(1000 + i);
  }
  text.resize(1024, 'z');
  gStringRegisters[7].assign(text.c_str());
  gStringRegisters[8].assign(",");
}

void BM_ScriptSplit(benchmark::State& state) {
  setSplitText();
  timeScript(state, sSplit, op::str_split, {reg(0), "10", "7", "8"});
}

void BM_DirectSplit(benchmark::State& state) {
  setSplitText();
  timeDirect(state, sSplit, [] {
    const std::string_view text = gStringRegisters[7].view();
    int32_t k = 10;
    size_t p = 0;
    while (k < kRegisterCount) {
      const size_t at = text.find(',', p);
      const size_t end = at == std::string_view::npos ? text.size() : at;
      gStringRegisters[k++].assignBytes(text.data() + p, static_cast<int32_t>(end - p));
      if (at == std::string_view::npos) break;
      p = end + 1;
    }
  });
}

void BM_ScriptLoop(benchmark::State& state) { timeScript(state, sLoop, op::do_nothing, {}); }

BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScriptEquals)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DirectEquals)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScriptFind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DirectFind)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScriptStore)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DirectStore)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScriptMd5)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DirectMd5)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_ScriptSplit)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_DirectSplit)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  platform::initProcessLocale();
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const Pair* p : {&sEquals, &sFind, &sStore, &sMd5, &sSplit}) {
    if (p->script == kInf || p->direct == kInf || p->direct <= 0) continue;
    bench_support::printRatio(p->name, p->script / p->direct, p->aim);
  }
  return 0;
}
