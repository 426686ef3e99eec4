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
//
// The two sides of that ratio run their passes (bit stream write, bit
// stream read, memcpy store, memcpy load) each in a function of its own,
// not inlined and aligned to a cache line. A loop of a few instructions a
// field runs up to 1.7 times slower or faster with where it lands against
// cache-line and fetch boundaries; inside such a function it lands the same
// whatever the rest of the program puts before it, so a change elsewhere in
// the program does not move either side of the ratio. The memcpy passes
// also start their loops on a cache line: at the function's own layout the
// store loop straddles two lines and runs slower than where most of the
// program's layouts put it, and the reference must not be slowed. (The
// bit stream's loops run slower from a line's start: they keep the
// compiler's own loop alignment.)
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

// Each measured pass of the field benchmarks, and the reference's loops
// on a cache line: see the top of the file.
#define MEASURED_PASS [[gnu::noinline, gnu::aligned(64)]]
#define REFERENCE_PASS [[gnu::noinline, gnu::aligned(64), gnu::optimize("align-loops=64")]]

// A run sized for the datagram the fields fill.
MEASURED_PASS void writeFieldRun(BitStream& s, const FieldSet& f) {
  const size_t n = f.values.size();
  BitStream::SizedFieldWriter w(s, BitStream::kInlineBits);
  for (size_t i = 0; i < n; ++i) w.writeInt(static_cast<int32_t>(f.values[i]), f.widths[i]);
}

MEASURED_PASS uint32_t readFieldRun(BitStream& s, const FieldSet& f) {
  const size_t n = f.values.size();
  uint32_t sum = 0;
  BitStream::FieldReader r(s);
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(r.readInt(f.widths[i]));
  return sum;
}

REFERENCE_PASS void storeFieldsMemcpy(uint8_t* out, const FieldSet& f) {
  const size_t n = f.values.size();
  for (size_t i = 0; i < n; ++i) std::memcpy(out + i * 4, &f.values[i], 4);
}

REFERENCE_PASS uint32_t loadFieldsMemcpy(const uint8_t* out, const FieldSet& f) {
  const size_t n = f.values.size();
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, out + i * 4, 4);
    sum += v;
  }
  return sum;
}

void BM_BitStreamFields(benchmark::State& state) {
  const FieldSet& f = fields();
  for (auto _ : state) {
    BitStream s;
    writeFieldRun(s, f);
    s.setCursor(0);
    benchmark::DoNotOptimize(readFieldRun(s, f));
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
  std::vector<uint8_t> buffer(f.values.size() * 4);
  for (auto _ : state) {
    storeFieldsMemcpy(buffer.data(), f);
    benchmark::ClobberMemory();
    benchmark::DoNotOptimize(loadFieldsMemcpy(buffer.data(), f));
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
