// EngineString copies (inline and heap texts), appends, token reads and
// UTF-8 to UTF-16 conversions both ways.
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

// A text of n bytes, ASCII but for one two-byte character (an e with an
// acute accent) in every `every` bytes (0: none).
std::string mixedText(int64_t n, int64_t every) {
  std::string text;
  text.reserve(static_cast<size_t>(n));
  while (static_cast<int64_t>(text.size()) + 2 <= n) {
    if (every > 0 && static_cast<int64_t>(text.size()) % every == 0) {
      text += "\xC3\xA9";
    } else {
      text += 'a';
    }
  }
  return text;
}

// UTF-8 to UTF-16 (the text operations' wide texts), into a string that
// already has room.
void BM_ToWide(benchmark::State& state) {
  const std::string text = mixedText(state.range(0), state.range(1));
  EngineString src;
  src.assignStdString(text);
  std::u16string out;
  for (auto _ : state) {
    src.toWideString(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToWide)->Args({64, 0})->Args({1 << 21, 0})->Args({1 << 21, 40});

// UTF-16 back to UTF-8 into a register.
void BM_AssignWide(benchmark::State& state) {
  const std::string text = mixedText(state.range(0), state.range(1));
  EngineString src;
  src.assignStdString(text);
  const std::u16string wide = src.toWideString();
  EngineString dst;
  for (auto _ : state) {
    dst.assignWide(wide);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AssignWide)->Args({64, 0})->Args({1 << 21, 0})->Args({1 << 21, 40});

}  // namespace

BENCHMARK_MAIN();
