#include "script/script_profiler.h"

#include "platform/init_order.h"

ScriptProfiler gScriptProfiler TOLVARK_INIT_ORDER(kInitScriptProfiler);

YOTBitStream::YOTBitStream() = default;

void YOTBitStream::writeBits(uint32_t value, int32_t n) {
  if (n <= 0) return;
  if (n > 32) n = 32;
  bitsWritten_ += static_cast<uint64_t>(n);
  while (n > 0) {
    const int32_t room = 32 - bitsInWord_;
    const int32_t take = n < room ? n : room;
    const uint32_t mask = take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1u);
    word_ |= (value & mask) << bitsInWord_;
    bitsInWord_ += take;
    n -= take;
    value = take == 32 ? 0u : (value >> take);
    if (bitsInWord_ == 32) {
      words_.push_back(word_);
      word_ = 0;
      bitsInWord_ = 0;
    }
  }
}

void YOTBitStream::writeNumber64(uint64_t value) {
  while (value != 0) {
    writeBits(static_cast<uint32_t>(value % 15u), 4);
    value /= 15u;
  }
  writeBits(15u, 4);
}

void YOTBitStream::writeDelta(int64_t t) {
  if (t < previousTime_) {
    writeBits(1u, 1);
    writeNumber64(static_cast<uint64_t>(previousTime_) - static_cast<uint64_t>(t));
  } else {
    writeBits(0u, 1);
    writeNumber64(static_cast<uint64_t>(t) - static_cast<uint64_t>(previousTime_));
  }
  previousTime_ = t;
}

void ScriptProfiler::shutdown() {
  recording = false;
  stream = YOTBitStream();
}
