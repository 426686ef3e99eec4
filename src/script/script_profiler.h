// The script profiler: records when each statement block is entered and
// left, with the monotonic clock, as a compact bit stream in a file named
// "<module>-<local time>.yotprfb" in the working folder.
//
// File layout, 32-bit little-endian words; bit k of the stream is bit
// (k mod 32) of word k div 32:
//   header        0xDEADCAFE (32) | 2 (16) | 5 (16) | 1146 (16) | 0 (16)
//   clock         frequency, mean cost of one clock read, start time:
//                 each low 32 bits then high 32 bits
//   records       name definition  1 1 | name text
//                 block enter      0 1 | name id (number) | time (delta)
//                 block leave      0 0 | time (delta)
//                 frame mark       1 0 0 | time (delta)
//                 named mark       1 0 1 | name id (number) | time (delta)
//   padding       zero bits to the end of the word
//   footer        end time (low, high 32) | bits written before the
//                 padding (low, high 32) | 0xDEADCAFE (32)
// A number is its base-15 digits, least significant first, 4 bits each,
// then the nibble 15 (0 is 15 alone). A text is its length (12 bits, at most
// 4095 bytes) then its bytes (8 bits each). A delta is bit 0 and (t -
// previous), or bit 1 and (previous - t) when the time went back; the
// previous time of a new stream is 0.
//
// The clock is CLOCK_MONOTONIC in nanoseconds (frequency 1e9). While the
// profiler is off, enter and leave cost one branch in the runner; while on,
// a block caches its name id with the profile's generation number, so each
// name is hashed once per profile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>


class StatementBlock;

// Packs values bit by bit, least significant bit first, into 32-bit words
// and writes each full word to its file.
class YOTBitStream {
 public:
  static constexpr uint32_t kMagic = 0xDEADCAFEu;
  // Longest text writeString keeps (12-bit length).
  static constexpr int32_t kMaxStringBytes = 4095;

  YOTBitStream();
  ~YOTBitStream();
  YOTBitStream(const YOTBitStream&) = delete;
  YOTBitStream& operator=(const YOTBitStream&) = delete;

  // Creates or truncates the file for binary writing.
  bool open(const std::string& nativePath);
  bool isOpen() const { return file_ != nullptr; }
  // Writes what is buffered and closes the file; the partial word is not
  // written (flush first).
  void close();

  // The low n bits of value, n from 0 to 32.
  void writeBits(uint32_t value, int32_t n);
  void writeNumber(uint32_t value);
  void writeNumber64(uint64_t value);
  void writeDelta(int64_t t);
  // The length (12 bits) and the bytes; a longer text is cut at 4095 bytes.
  void writeString(std::string_view text);
  // A 64-bit value as two 32-bit fields, low then high.
  void writeWord64(uint64_t value);
  // Writes the partial word whole (its unfilled bits 0, counted as written),
  // then pushes everything to the disk. False when the file is in error.
  bool flush();
  // Pushes the whole words written so far to the disk; the partial word
  // stays in the accumulator.
  bool flushFile();

  int32_t bitsInWord() const { return bitsInWord_; }
  uint64_t bitsWritten() const { return bitsWritten_; }

 private:
  void emitWord(uint32_t word);

  std::FILE* file_ = nullptr;
  std::vector<uint32_t> pending_;
  uint32_t word_ = 0;
  int32_t bitsInWord_ = 0;
  uint64_t bitsWritten_ = 0;
  int64_t previousTime_ = 0;
};

class ScriptProfiler {
 public:
  // Starts a new profile of the module: a new file (with "-1", "-2", ...
  // before the extension when the name is taken), the header and the clock
  // words. Nothing when already on. When the file cannot be opened: with
  // fatalOnFailure the fatal error "Profiling: failed to open file %s",
  // else that line is logged and the profiler stays off. Returns whether it
  // records.
  bool start(std::string_view moduleName, bool fatalOnFailure);
  // Ends the profile: padding, footer, flush, "Profiling: stopped".
  void stop();
  // At exit: stop and release the names.
  void shutdown();

  // Called by StatementBlock::run at the start and end of every run.
  void enter(const StatementBlock& block);
  void leave(int32_t callDepth);
  // A named mark (the script's own). False, nothing written, when its name
  // is new and the script memory account cannot hold it.
  bool enterExtension(std::string_view name);
  // The frame step's mark, once per frame.
  void frameMark();
  // The id of the name, writing its definition first when it is new. A name
  // is kept as it is written, cut at kMaxStringBytes, until the profile
  // stops (a script's name, kept while it runs, is on the script memory
  // account): a script's name (refusable) the account refuses gives -1 and
  // nothing is written; a block's name, which the module fixes, is never
  // refused.
  int32_t writeName(std::string_view name, bool refusable = false);

  // Records are written only while set.
  bool enabled = false;
  // Seconds between flushes at the end of an outermost block; 0 flushes
  // only at stop. Set from iFlushInterval after the module is loaded.
  int64_t flushInterval = 60;
  // The file of the current (or last) profile.
  std::string fileName;

 private:
  int32_t nameId(std::string_view name);

  YOTBitStream stream_;
  // Looked up by view: finding a known name allocates nothing.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> nameIds_;
  int32_t nextId_ = 0;
  // Bumped by every start; a block's cached id counts only for its own
  // generation.
  uint32_t generation_ = 0;
  int64_t frequency_ = 1000000000;
  int64_t lastFlush_ = 0;
};

extern ScriptProfiler gScriptProfiler;
