// The extension operations against their references:
//   - regex_search (4241) with one 20-byte pattern on a 100-byte text, in a
//     try_for_range loop, against pcre2_match with the pattern compiled once
//     (aim 2);
//   - fp_evaluate (4437) of "fp1 = fp0 * 2 + sin(fp2)" in a loop, against
//     muParser's Eval of the same expression prepared once (aim 3);
//   - a loop of fp_add (4438) against the same loop of val_add (2105)
//     (aim 1.5).
// Per-iteration times of the loop bodies; the ratios are printed at the end,
// one "ratio" line each.
#include <benchmark/benchmark.h>

// Has to come before pcre2.h is included: it makes the unsuffixed PCRE2 names stand for the 8-bit
// library, which matches the char texts used here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <muParser.h>
#include <pcre2.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "core/operation_families.h"
#include "script/extension_context.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/registers.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "script_bench_support.h"
#include "times_reporter.h"

namespace {

using bench_support::blockFromText;
using bench_support::statement;

// The operation and its reference divide by the same count, so the ratio compares single searches.
// A count this large also makes the cost of entering the block negligible per iteration.
constexpr int64_t kRegexLoops = 200000;
constexpr int64_t kExpressionLoops = 200000;
constexpr int64_t kAddLoops = 5000000;

// 20 bytes, without '{' or '^', which text operands expand.
constexpr const char* kPattern = "(ab|cd)[0-9]+[a-z]yz";

// Each of these keeps the lowest time per iteration seen so far, in nanoseconds. Starting at
// infinity lets the first measurement always replace it, and a value still infinite at the end
// marks a benchmark that did not run.
double sRegexNs = std::numeric_limits<double>::infinity();
double sPcreNs = std::numeric_limits<double>::infinity();
double sExpressionNs = std::numeric_limits<double>::infinity();
double sMuParserNs = std::numeric_limits<double>::infinity();
double sFpAddNs = std::numeric_limits<double>::infinity();
double sValAddNs = std::numeric_limits<double>::infinity();

// Gives the operand as decimal text, because the blocks here are read from text and not assembled
// from numbers.
std::string reg(int32_t i) { return std::to_string(makeOperand(kTagRegister, i)); }
std::string local(int32_t i) { return std::to_string(makeOperand(kTagLocal, i)); }

std::string subject() {
  std::string text(92, 'q');
  text += "cd1234xyz";
  return text.substr(0, 100);
}

// try_for_range l0 0..n with one statement as the body.
StatementBlock loopOf(int64_t n, const std::string& body) {
  // The leading 3 counts the loop opener, the body and try_end, so the body must be exactly one
  // statement. Local 0 is the loop variable.
  return blockFromText("3" + statement(op::try_for_range, {local(0), "0", std::to_string(n)}) +
                           body + statement(op::try_end, {}),
                       "bench loop");
}

// Runs the whole script loop once per benchmark iteration and lowers best if this pass was faster.
// Taking the minimum drops passes slowed by other activity on the machine.
void timeLoop(benchmark::State& state, StatementBlock& block, int64_t loops, double& best) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
    // The loop's own stepping is included in the figure. For example, a pass of 0.02 s over 200000
    // loops gives 0.02 * 1e9 / 200000 = 100 ns.
    const double ns = bench_support::secondsSince(start) * 1e9 / static_cast<double>(loops);
    if (ns < best) best = ns;
  }
}

void BM_RegexSearchOperation(benchmark::State& state) {
  const std::string text = subject();
  gStringRegisters[0].assignBytes(text.data(), static_cast<int32_t>(text.size()));
  gStringRegisters[1].assign(kPattern);
  // The operands are string register numbers: 0 holds the text and 1 the pattern, both filled once
  // before timing.
  StatementBlock block = loopOf(kRegexLoops, statement(op::regex_search, {"0", "1"}));
  timeLoop(state, block, kRegexLoops, sRegexNs);
}

void BM_Pcre2MatchCompiledOnce(benchmark::State& state) {
  const std::string text = subject();
  int error = 0;
  PCRE2_SIZE offset = 0;
  // Compiling happens outside the timed loop, so the reference measures matching alone.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern), PCRE2_ZERO_TERMINATED,
                                   0, &error, &offset, nullptr);
  // Sized for this pattern's groups and reused by every match, so the timed loop does not allocate
  // it again.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int found = 0;
    for (int64_t i = 0; i < kRegexLoops; ++i) {
      found += pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                           data, nullptr) > 0;
    }
    // Keeps the count in use, so the compiler cannot discard the matching loop as having no
    // effect.
    benchmark::DoNotOptimize(found);
    const double ns = bench_support::secondsSince(start) * 1e9 / static_cast<double>(kRegexLoops);
    if (ns < sPcreNs) sPcreNs = ns;
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

void BM_ExpressionOperation(benchmark::State& state) {
  gStringRegisters[2].assign("fp1 = fp0 * 2 + sin(fp2)");
  // 1.5 and 0.25 are exact in both float and double, so the operation and the muParser reference
  // start from equal inputs. The expression gives 3 + sin(0.25), about 3.247.
  gExtensionContext.floatRegisters[0] = 1.5f;
  gExtensionContext.floatRegisters[2] = 0.25f;
  StatementBlock block = loopOf(kExpressionLoops, statement(op::fp_evaluate, {"2"}));
  timeLoop(state, block, kExpressionLoops, sExpressionNs);
}

void BM_MuParserPrepared(benchmark::State& state) {
  double fp0 = 1.5;
  double fp1 = 0.0;
  double fp2 = 0.25;
  mu::Parser parser;
  // The parser keeps the addresses, not the values, so the three variables must outlive it; being
  // declared first, they do. The assignment in the expression writes its result through the
  // pointer to fp1.
  parser.DefineVar("fp0", &fp0);
  parser.DefineVar("fp1", &fp1);
  parser.DefineVar("fp2", &fp2);
  parser.SetExpr("fp1 = fp0 * 2 + sin(fp2)");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // muParser parses the expression on the first Eval and reuses the prepared form afterwards, so
    // nearly all of these calls are pure evaluation.
    for (int64_t i = 0; i < kExpressionLoops; ++i) benchmark::DoNotOptimize(parser.Eval());
    const double ns =
        bench_support::secondsSince(start) * 1e9 / static_cast<double>(kExpressionLoops);
    if (ns < sMuParserNs) sMuParserNs = ns;
  }
}

void BM_FpAddLoop(benchmark::State& state) {
  // fp_add is given bare register numbers, while the val_add loop below passes tagged register
  // operands. Both loops are otherwise the same, so their shared stepping cost appears on both
  // sides of the ratio.
  StatementBlock block = loopOf(kAddLoops, statement(op::fp_add, {"1", "1", "2"}));
  timeLoop(state, block, kAddLoops, sFpAddNs);
}

void BM_ValAddLoop(benchmark::State& state) {
  StatementBlock block = loopOf(kAddLoops, statement(op::val_add, {reg(1), reg(2)}));
  timeLoop(state, block, kAddLoops, sValAddNs);
}

// The minimum time of one second gives the best-of-passes figure more passes to choose from, as a
// single pass already covers a whole loop.
BENCHMARK(BM_RegexSearchOperation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Pcre2MatchCompiledOnce)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpressionOperation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MuParserPrepared)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FpAddLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ValAddLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ours / reference in the shared report format; nothing when either did not
// run (filtered out).
void printRatio(const char* name, double ours, double reference, double aim) {
  if (std::isfinite(ours) && std::isfinite(reference) && reference > 0.0) {
    bench_support::printRatio(name, ours / reference, aim);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::pinToStartingProcessor();
  // Installed once for all benchmarks, and before they run, because their blocks execute these
  // operations.
  installOperationFamilies();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ratios are read from the stored minimums, not from the library's own report, so they must come
  // after the run. A search of 30 ns against 20 ns would give 1.5, within the aim of 2.
  printRatio("regex_search / pcre2_match", sRegexNs, sPcreNs, 2);
  printRatio("fp_evaluate / muParser Eval", sExpressionNs, sMuParserNs, 3);
  printRatio("fp_add loop / val_add loop", sFpAddNs, sValAddNs, 1.5);
  return 0;
}
