// The script profiler's state and its bit-stream writer. The frame step
// writes one frame mark per frame while the profiler records.
//
// So far the profiler never starts (no file is opened); the writer packs its
// bits into memory.
#pragma once

#include <cstdint>
#include <vector>

// Packs values bit by bit, least significant bit first, into 32-bit words.
class YOTBitStream {
 public:
  YOTBitStream();
  // The low n bits of value (n from 0 to 32).
  void writeBits(uint32_t value, int32_t n);
  // The value's base-15 digits, least significant first, 4 bits each, then
  // the terminator 15.
  void writeNumber64(uint64_t value);
  // A time: bit 1 and (previous - t) when t went back, else bit 0 and
  // (t - previous); t becomes the previous time.
  void writeDelta(int64_t t);

  const std::vector<uint32_t>& words() const { return words_; }
  uint32_t currentWord() const { return word_; }
  int32_t bitsInWord() const { return bitsInWord_; }
  uint64_t bitsWritten() const { return bitsWritten_; }

 private:
  std::vector<uint32_t> words_;
  uint32_t word_ = 0;
  int32_t bitsInWord_ = 0;
  uint64_t bitsWritten_ = 0;
  int64_t previousTime_ = 0;
};

class ScriptProfiler {
 public:
  // Stops profiling and releases the state (at exit).
  void shutdown();

  bool recording = false;
  YOTBitStream stream;
};

extern ScriptProfiler gScriptProfiler;
