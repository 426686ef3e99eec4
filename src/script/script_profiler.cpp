/*
 * Turns profiler events into a packed bit stream on disk. Fields gather in a 32-bit accumulator;
 * filled words go to a pending buffer, which is written out when it is full or on a flush. A
 * profile is the header and clock words from start, then the records, then the footer from stop,
 * all through one stream. Name ids and the previous time carry over between records, so a record
 * makes sense only after those before it.
 */
#include "script/script_profiler.h"

#include <cassert>
#include <cstring>
#include <new>
#include <optional>

#include "base/log.h"
#include "base/logger.h"
#include "platform/clock.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "platform/script_memory.h"
#include "script/statement_block.h"

ScriptProfiler gScriptProfiler TOLVARK_INIT_ORDER(kInitScriptProfiler);

namespace {
// Whole words kept in memory before they go to the file.
constexpr size_t kPendingWords = 1024;
}  // namespace

YOTBitStream::YOTBitStream() { pending_.reserve(kPendingWords); }

YOTBitStream::~YOTBitStream() { close(); }

bool YOTBitStream::open(const std::string& nativePath) {
  close();
  // A new stream: empty word, no bits, previous time 0.
  pending_.clear();
  word_ = 0;
  bitsInWord_ = 0;
  bitsWritten_ = 0;
  previousTime_ = 0;
  file_ = std::fopen(nativePath.c_str(), "wb");
  return file_ != nullptr;
}

void YOTBitStream::close() {
  if (file_ == nullptr) return;
  flushFile();
  std::fclose(file_);
  file_ = nullptr;
}

void YOTBitStream::emitWord(uint32_t word) {
  pending_.push_back(word);
  if (pending_.size() >= kPendingWords) flushFile();
}

bool YOTBitStream::flushFile() {
  if (file_ == nullptr) {
    pending_.clear();
    return false;
  }
  if (!pending_.empty()) {
    // Large enough because emitWord flushes as soon as kPendingWords words are held. Splitting by
    // shifts gives little-endian words on any host.
    unsigned char bytes[kPendingWords * 4];
    size_t n = 0;
    for (uint32_t w : pending_) {
      bytes[n++] = static_cast<unsigned char>(w);
      bytes[n++] = static_cast<unsigned char>(w >> 8);
      bytes[n++] = static_cast<unsigned char>(w >> 16);
      bytes[n++] = static_cast<unsigned char>(w >> 24);
    }
    std::fwrite(bytes, 1, n, file_);
    pending_.clear();
  }
  std::fflush(file_);
  return std::ferror(file_) == 0;
}

void YOTBitStream::writeBits(uint32_t value, int32_t n) {
  assert(n <= 32 && "size <= 32");
  if (n <= 0) return;
  if (n > 32) n = 32;
  bitsWritten_ += static_cast<uint64_t>(n);
  // bitsInWord_ is 0..31 between calls, so room is 1..32. With 30 bits held and n = 4, the value
  // 0b1011 puts 0b11 in bits 30 and 31, emits the word and leaves 0b10 with bitsInWord_ at 2.
  const int32_t room = 32 - bitsInWord_;
  if (n < room) {
    word_ |= (value & ((1u << n) - 1u)) << bitsInWord_;
    bitsInWord_ += n;
    return;
  }
  // The low bits fill the word; the rest starts the next one.
  const uint32_t low = room == 32 ? value : (value & ((1u << room) - 1u));
  emitWord(word_ | (room == 32 ? low : (low << bitsInWord_)));
  const int32_t rest = n - room;
  // A zero rest is handled apart because room may then be 32, and shifting a 32-bit value by 32 is
  // undefined.
  word_ = rest == 0 ? 0u : ((value >> room) & ((1u << rest) - 1u));
  bitsInWord_ = rest;
}

// 37 is 2 * 15 + 7, so it goes out as the nibbles 7, 2, 15. Digits stop at 14, which leaves 15
// free to end the number.
void YOTBitStream::writeNumber64(uint64_t value) {
  while (value != 0) {
    writeBits(static_cast<uint32_t>(value % 15u), 4);
    value /= 15u;
  }
  writeBits(15u, 4);
}

void YOTBitStream::writeNumber(uint32_t value) { writeNumber64(value); }

void YOTBitStream::writeDelta(int64_t t) {
  if (t < previousTime_) {
    writeBits(1u, 1);
    // Subtracting as unsigned keeps the distance right even where the signed difference would
    // overflow.
    writeNumber64(static_cast<uint64_t>(previousTime_) - static_cast<uint64_t>(t));
  } else {
    writeBits(0u, 1);
    writeNumber64(static_cast<uint64_t>(t) - static_cast<uint64_t>(previousTime_));
  }
  previousTime_ = t;
}

void YOTBitStream::writeString(std::string_view text) {
  if (text.size() > static_cast<size_t>(kMaxStringBytes)) text = text.substr(0, kMaxStringBytes);
  writeBits(static_cast<uint32_t>(text.size()), 12);
  for (char c : text) writeBits(static_cast<unsigned char>(c), 8);
}

void YOTBitStream::writeWord64(uint64_t value) {
  writeBits(static_cast<uint32_t>(value), 32);
  writeBits(static_cast<uint32_t>(value >> 32), 32);
}

bool YOTBitStream::flush() {
  if (bitsInWord_ > 0) {
    bitsWritten_ += static_cast<uint64_t>(32 - bitsInWord_);
    emitWord(word_);
    word_ = 0;
    bitsInWord_ = 0;
  }
  return flushFile();
}

bool ScriptProfiler::start(std::string_view moduleName, bool fatalOnFailure) {
  if (enabled) return true;
  enabled = true;
  const LocalTime t = localTimeNow();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%02d-%02d.%02d.%02d", t.day, t.month,
                t.year % 100, t.hour, t.minute, t.second);
  const std::string base = std::string(moduleName) + "-" + stamp;
  // Two starts within one second would otherwise truncate the first file.
  fileName = base + ".yotprfb";
  for (int32_t n = 1; platform::fileExists(fileName); ++n) {
    fileName = base + "-" + std::to_string(n) + ".yotprfb";
  }
  if (!stream_.open(platform::toNativePath(fileName))) {
    enabled = false;
    if (fatalOnFailure) fatalError("Profiling: failed to open file %s", fileName.c_str());
    logInfo("Profiling: failed to open file %s", fileName.c_str());
    return false;
  }
  logInfo("Profiling: started (%s)", fileName.c_str());

  stream_.writeBits(YOTBitStream::kMagic, 32);
  stream_.writeBits(2, 16);
  stream_.writeBits(5, 16);
  stream_.writeBits(1146, 16);
  stream_.writeBits(0, 16);

  frequency_ = 1000000000;
  int64_t cost = 0;
  // Back-to-back reads measure the clock's own cost: 1000 pairs adding up to 25400 ns are stored
  // as 25.
  for (int32_t i = 0; i < 1000; ++i) {
    const int64_t a = platform::monotonicNanos();
    const int64_t b = platform::monotonicNanos();
    cost += b - a;
  }
  nextId_ = 0;
  // Makes the ids cached in blocks stale, so a block's next enter looks its name up again for this
  // file.
  ++generation_;

  stream_.writeWord64(static_cast<uint64_t>(frequency_));
  stream_.writeWord64(static_cast<uint64_t>(cost / 1000));
  const int64_t now = platform::monotonicNanos();
  // Written as a plain value, which leaves previousTime_ at 0: the first record's delta therefore
  // holds its whole clock reading.
  stream_.writeWord64(static_cast<uint64_t>(now));
  lastFlush_ = now;
  return true;
}

void ScriptProfiler::stop() {
  enabled = false;
  // The names serve only the profile that wrote them.
  nameIds_.clear();
  if (!stream_.isOpen()) return;
  const int64_t now = platform::monotonicNanos();
  // Taken before the flush, which adds the padding to the count. That flush also puts the footer
  // on a word boundary.
  const uint64_t bits = stream_.bitsWritten();
  stream_.flush();
  stream_.writeWord64(static_cast<uint64_t>(now));
  stream_.writeWord64(bits);
  stream_.writeBits(YOTBitStream::kMagic, 32);
  stream_.flush();
  stream_.close();
  logInfo("Profiling: stopped");
}

void ScriptProfiler::shutdown() {
  stop();
  nameIds_.clear();
  nameIds_.rehash(0);
  nextId_ = 0;
}

int32_t ScriptProfiler::writeName(std::string_view name, bool refusable) {
  // A block's name, which the module fixes, is the host's own step: never
  // refused. A script's name may be.
  std::optional<HostMemoryScope> host;
  if (!refusable) host.emplace();
  // The definition does not carry the id: ids follow the order of the definitions, from 0. The
  // name is therefore stored before its bits are written, and nextId_ moves only once that has
  // succeeded, so a refused name leaves no gap.
  const int32_t id = nextId_;
  // The file keeps the first kMaxStringBytes of a name: so does the table.
  const std::string_view kept = name.substr(0, YOTBitStream::kMaxStringBytes);
  const auto found = nameIds_.find(kept);
  if (found != nameIds_.end()) return found->second;
  try {
    nameIds_.emplace(std::string(kept), id);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  ++nextId_;
  stream_.writeBits(1, 1);
  stream_.writeBits(1, 1);
  stream_.writeString(kept);
  return id;
}

void ScriptProfiler::enter(const StatementBlock& block) {
  if (!enabled) return;
  if (block.profileGeneration != generation_) {
    block.profileNameId = writeName(block.name.view());
    block.profileGeneration = generation_;
  }
  stream_.writeBits(0, 1);
  stream_.writeBits(1, 1);
  stream_.writeNumber(static_cast<uint32_t>(block.profileNameId));
  // Read after any name definition, so the cost of writing a new name falls before the block's
  // start time.
  stream_.writeDelta(platform::monotonicNanos());
}

void ScriptProfiler::leave(int32_t callDepth) {
  if (!enabled) return;
  // Read before the record's bits are written, so that their cost stays out of the block's time.
  const int64_t now = platform::monotonicNanos();
  stream_.writeBits(0, 1);
  stream_.writeBits(0, 1);
  stream_.writeDelta(now);
  // Whole seconds are compared: 59.9 s since the last flush counts as 59 and does not reach an
  // interval of 60. flushFile leaves the partial word in place, where flush would put padding
  // between records.
  if (callDepth == 0 && flushInterval > 0 && (now - lastFlush_) / frequency_ >= flushInterval) {
    stream_.flushFile();
    lastFlush_ = now;
  }
}

// Off counts as success, so false means only that the name was refused.
bool ScriptProfiler::enterExtension(std::string_view name) {
  if (!enabled) return true;
  const int32_t id = writeName(name, true);
  if (id < 0) return false;
  stream_.writeBits(1, 1);
  stream_.writeBits(0, 1);
  stream_.writeBits(1, 1);
  stream_.writeNumber(static_cast<uint32_t>(id));
  stream_.writeDelta(platform::monotonicNanos());
  return true;
}

void ScriptProfiler::frameMark() {
  if (!enabled) return;
  stream_.writeBits(1, 1);
  stream_.writeBits(0, 1);
  stream_.writeBits(0, 1);
  stream_.writeDelta(platform::monotonicNanos());
}
