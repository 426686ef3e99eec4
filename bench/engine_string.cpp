// EngineString copies (inline and heap texts), appends and token reads.
#include <benchmark/benchmark.h>

#include <string>

#include "base/engine_string.h"

namespace {

void BM_CopyShortInline(benchmark::State& state) {
  EngineString src("itm_heavy_lance");
  for (auto _ : state) {
    EngineString copy(src);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyShortInline);

void BM_CopyLongHeap(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  EngineString src(text.c_str());
  for (auto _ : state) {
    EngineString copy(src);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyLongHeap)->Arg(64)->Arg(512)->Arg(4096);

// Assigning into a string that already has room: no allocation.
void BM_AssignIntoReserved(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'y');
  EngineString src(text.c_str());
  EngineString dst;
  dst.reserve(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    dst.assign(src);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_AssignIntoReserved)->Arg(16)->Arg(512);

void BM_AppendChar(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    EngineString s;
    for (int64_t i = 0; i < n; ++i) s.appendChar('a');
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendChar)->Arg(40)->Arg(1000)->Arg(100000);

void BM_AppendWords(benchmark::State& state) {
  const int64_t n = state.range(0);
  EngineString word("word ");
  for (auto _ : state) {
    EngineString s;
    for (int64_t i = 0; i < n; ++i) s.append(word);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendWords)->Arg(8)->Arg(1000);

void BM_ReadTokens(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "trp_swadian_footman 1 0 \"a b\" 12345 ";
  EngineString file(text.c_str());
  EngineString tok;
  int64_t tokens = 0;
  for (auto _ : state) {
    file.setReadPos(0);
    for (;;) {
      file.readToken(tok);
      if (tok.empty() && file.readPos() >= static_cast<uint32_t>(file.length())) break;
      ++tokens;
    }
  }
  state.SetItemsProcessed(tokens);
}
BENCHMARK(BM_ReadTokens);

}  // namespace

BENCHMARK_MAIN();
