// The bit stream against byte-aligned memcpy, and the two packet-building
// steps every datagram goes through.
//
//   BM_BitStreamFields   write then read a packet's worth of fields of mixed
//                        widths (1 to 32 bits) through BitStream, as one
//                        run of fields each way (a SizedFieldWriter sized
//                        for the datagram, a FieldReader)
//   BM_BitStreamFieldCalls  the same through the one-field calls writeInt
//                        and readInt
//   BM_MemcpyFields      store and load the same values byte-aligned with
//                        memcpy (4 bytes a field)
//   BM_BuildChat         one buildChat of a 100-byte text
//   BM_ConnectionHeader  one withConnectionHeader of a 1,200-byte payload
//
// Counters give ns per field; at the end the ratio of the two field
// benchmarks is printed as "ratio bit stream fields vs memcpy" (aim 3).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "net/bit_stream.h"
#include "net/messages_script.h"
#include "net/net_message.h"
#include "times_reporter.h"

namespace {

struct FieldSet {
  std::vector<uint32_t> values;
  std::vector<int32_t> widths;
};

// Widths 1, 2, ..., 32, 1, 2, ... up to one datagram (12000 bits).
const FieldSet& fields() {
  static const FieldSet set = [] {
    FieldSet s;
    int32_t bits = 0;
    uint32_t x = 12345;
    for (int32_t w = 1;; w = w % 32 + 1) {
      if (bits + w > 12000) break;
      x = x * 1103515245u + 12345u;
      s.widths.push_back(w);
      s.values.push_back(w == 32 ? x : x & ((1u << w) - 1u));
      bits += w;
    }
    return s;
  }();
  return set;
}

void setFieldCounter(benchmark::State& state) {
  state.counters["ns_per_field"] = benchmark::Counter(
      static_cast<double>(fields().values.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BitStreamFields(benchmark::State& state) {
  const FieldSet& f = fields();
  const size_t n = f.values.size();
  for (auto _ : state) {
    BitStream s;
    {
      // A run sized for the datagram the fields fill.
      BitStream::SizedFieldWriter w(s, BitStream::kInlineBits);
      for (size_t i = 0; i < n; ++i) w.writeInt(static_cast<int32_t>(f.values[i]), f.widths[i]);
    }
    s.setCursor(0);
    uint32_t sum = 0;
    {
      BitStream::FieldReader r(s);
      for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(r.readInt(f.widths[i]));
    }
    benchmark::DoNotOptimize(sum);
  }
  setFieldCounter(state);
}
BENCHMARK(BM_BitStreamFields);

// The same fields through the stream's one-field calls, each of which loads
// and stores the cursor in the stream.
void BM_BitStreamFieldCalls(benchmark::State& state) {
  const FieldSet& f = fields();
  const size_t n = f.values.size();
  for (auto _ : state) {
    BitStream s;
    for (size_t i = 0; i < n; ++i) s.writeInt(static_cast<int32_t>(f.values[i]), f.widths[i]);
    s.setCursor(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(s.readInt(f.widths[i]));
    benchmark::DoNotOptimize(sum);
  }
  setFieldCounter(state);
}
BENCHMARK(BM_BitStreamFieldCalls);

void BM_MemcpyFields(benchmark::State& state) {
  const FieldSet& f = fields();
  const size_t n = f.values.size();
  std::vector<uint8_t> buffer(n * 4);
  for (auto _ : state) {
    uint8_t* out = buffer.data();
    for (size_t i = 0; i < n; ++i) std::memcpy(out + i * 4, &f.values[i], 4);
    benchmark::ClobberMemory();
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, out + i * 4, 4);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  setFieldCounter(state);
}
BENCHMARK(BM_MemcpyFields);

void BM_BuildChat(benchmark::State& state) {
  const EngineString text(std::string(100, 'a').c_str());
  for (auto _ : state) {
    NetMessage message;
    buildChat(message, 3, text);
    benchmark::DoNotOptimize(message.bitLength);
  }
}
BENCHMARK(BM_BuildChat);

void BM_ConnectionHeader(benchmark::State& state) {
  BitStream payload;
  for (int i = 0; i < 1200; ++i) payload.writeInt(i & 0xFF, 8);
  for (auto _ : state) {
    BitStream image = BitStream::withConnectionHeader(payload, 0x123, 5, 8);
    benchmark::DoNotOptimize(image.length());
  }
}
BENCHMARK(BM_ConnectionHeader);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("bit stream fields vs memcpy",
                            reporter.ratio("BM_BitStreamFields", "BM_MemcpyFields"), 3);
  benchmark::Shutdown();
  return 0;
}
