// Token reading from module-style text files: a generated file of about
// 20 MB of records (ids, quoted and plain names, integers, floats), read with
// the text stream. Reports tokens per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/engine_string.h"
#include "base/stream.h"
#include "platform/script_memory.h"

// The timed loop runs as a script would, so that the process's operator new
// (platform/script_memory.h) counts every block it makes there: the run
// shows that reading a token allocates nothing.

namespace {

constexpr size_t kTargetBytes = 20u << 20;
// Tokens of one record: id, name, plural name, flags, 4 ints, 3 floats,
// a quoted description, 6 ints.
constexpr int64_t kTokensPerRecord = 18;

struct TokenFile {
  std::string path;
  int64_t records = 0;

  TokenFile() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvark-bench-tokens-XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) std::abort();
    std::FILE* file = fdopen(fd, "wb");
    std::string text;
    text.reserve(1 << 16);
    size_t written = 0;
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 214013u + 2531011u;
      return (seed >> 16) & 0x7FFF;
    };
    while (written < kTargetBytes) {
      text.clear();
      char line[512];
      int n = std::snprintf(line, sizeof line,
                            "trp_unit_%lld Unit_%u Units_%u %u %u %d %u %u %f %f %f \"a plain description %u\"\r\n"
                            "  %u %u %u %u %u %u\r\n",
                            static_cast<long long>(records), next(), next(), next() * 4096u, next(),
                            -static_cast<int>(next()), next() % 64, next() % 7, next() / 97.0, -1.5,
                            next() / 3.0, next(), next(), next(), next(), next(), next(), next());
      text.append(line, static_cast<size_t>(n));
      std::fwrite(text.data(), 1, text.size(), file);
      written += text.size();
      ++records;
    }
    std::fclose(file);
  }
  ~TokenFile() { std::remove(path.c_str()); }
};

const TokenFile& tokenFile() {
  static TokenFile file;
  return file;
}

void readRecords(TextReader& reader, int64_t records, EngineString& word) {
  int32_t i = 0;
  uint32_t u = 0;
  float f = 0;
  for (int64_t r = 0; r < records; ++r) {
    reader.readString(word);  // id
    reader.readString(word);  // name
    reader.readString(word);  // plural name
    reader.readUInt32(u);
    reader.readInt32(i);
    reader.readInt32(i);
    reader.readInt32(i);
    reader.readInt32(i);
    reader.readFloat(f);
    reader.readFloat(f);
    reader.readFloat(f);
    reader.readString(word);  // quoted description
    for (int k = 0; k < 6; ++k) reader.readInt32(i);
  }
  benchmark::DoNotOptimize(i);
  benchmark::DoNotOptimize(u);
  benchmark::DoNotOptimize(f);
}

// Parsing only: the file stays in memory, the cursor is rewound each time.
void BM_TextTokensFromMemory(benchmark::State& state) {
  const TokenFile& file = tokenFile();
  TextReader reader;
  if (!reader.open(file.path.c_str())) {
    state.SkipWithError("cannot open the generated file");
    return;
  }
  EngineString word;
  const ScriptMemoryScope counted;
  const uint64_t allocationsBefore = scriptBlocksChargedOnThisThread();
  for (auto _ : state) {
    reader.rewind();
    readRecords(reader, file.records, word);
  }
  state.counters["allocations"] = static_cast<double>(scriptBlocksChargedOnThisThread() - allocationsBefore);
  state.SetItemsProcessed(state.iterations() * file.records * kTokensPerRecord);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reader.buffer().length()));
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * file.records * kTokensPerRecord), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextTokensFromMemory)->Unit(benchmark::kMillisecond);

// What a module loader pays: open (one read of the whole file) and parse.
void BM_TextFileOpenAndRead(benchmark::State& state) {
  const TokenFile& file = tokenFile();
  EngineString word;
  for (auto _ : state) {
    TextReader reader;
    reader.openOrReport(file.path.c_str());
    readRecords(reader, file.records, word);
  }
  state.SetItemsProcessed(state.iterations() * file.records * kTokensPerRecord);
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * file.records * kTokensPerRecord), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextFileOpenAndRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
