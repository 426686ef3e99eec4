#include "net/net_message.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "net/bit_stream.h"
#include "platform/script_memory.h"

std::atomic<uint32_t> gNetMessageSerial{0};
constinit thread_local NetMessageSerials tNetMessageSerials;

uint32_t takeNetMessageSerialBlock() {
  const uint32_t last = gNetMessageSerial.fetch_add(kNetMessageSerialBlock, std::memory_order_relaxed);
  NetMessageSerials& serials = tNetMessageSerials;
  serials.next = last + 1;
  serials.end = last + kNetMessageSerialBlock;
  return serials.next;
}

bool NetMessage::appendBitStream(const BitStream& stream) {
  const int32_t bits = stream.length();
  if (bits < 0 || writeCursor + bits > kPayloadBits) return false;
  writeBitBytes(payload, writeCursor, stream.data(), bits);
  bitLength += bits;
  return true;
}

BitStream NetMessage::payloadStream() const {
  BitStream stream;
  stream.assignBits(payload, bitLength);
  return stream;
}

namespace {

// Free records kept for reuse, linked through their first bytes, at most
// kKeptRecords of them (some 23 MB, three join states of 2,000 parties);
// records beyond go back to the C library. Any thread may free a record
// (the send pass retires messages on several threads), so the list has a
// lock.
constexpr size_t kKeptRecords = 32768;
std::mutex gFreeRecordsLock;
void* gFreeRecords = nullptr;
size_t gFreeRecordCount = 0;

// The record is over-aligned (a NetMessage starts on a cache line), and
// the C++ aligned allocation goes through the C library's memalign, which
// splits a chunk on every call: a record is cut out of a plain allocation
// instead, with the pointer to give back stored just below it.
void* allocateAligned(size_t size) {
  constexpr uintptr_t kAlign = alignof(SharedNetMessage);
  void* raw = accountedMalloc(size + kAlign);
  if (raw == nullptr) throw std::bad_alloc();
  // At least 16 bytes (malloc's own alignment) above raw: room for the
  // pointer below the record.
  const uintptr_t record = (reinterpret_cast<uintptr_t>(raw) + kAlign) & ~(kAlign - 1);
  reinterpret_cast<void**>(record)[-1] = raw;
  return reinterpret_cast<void*>(record);
}

}  // namespace

void* SharedNetMessage::allocateRecord(size_t size) {
  if (size == sizeof(SharedNetMessage)) {
    std::lock_guard<std::mutex> lock(gFreeRecordsLock);
    if (gFreeRecords != nullptr) {
      void* record = gFreeRecords;
      std::memcpy(&gFreeRecords, record, sizeof(void*));
      --gFreeRecordCount;
      return record;
    }
  }
  return allocateAligned(size);
}

void SharedNetMessage::freeRecord(void* record) noexcept {
  if (record == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gFreeRecordsLock);
    if (gFreeRecordCount < kKeptRecords) {
      std::memcpy(record, &gFreeRecords, sizeof(void*));
      gFreeRecords = record;
      ++gFreeRecordCount;
      return;
    }
  }
  accountedFree(static_cast<void**>(record)[-1]);
}

size_t SharedNetMessage::compactSize(const NetMessage& built) {
  static_assert(std::is_standard_layout_v<NetMessage>);
  // The payload words a copy writes (NetMessage::copyFrom), then the slack.
  int32_t bits = built.bitLength > built.writeCursor ? built.bitLength : built.writeCursor;
  if (bits < 0) bits = 0;
  if (bits > NetMessage::kPayloadBits) bits = NetMessage::kPayloadBits;
  const size_t payload = static_cast<size_t>((bits + 63) / 64) * 8 + 8;
  const size_t size = offsetof(SharedNetMessage, message) + offsetof(NetMessage, payload) + payload;
  constexpr size_t kAlign = alignof(SharedNetMessage);
  return std::min((size + kAlign - 1) / kAlign * kAlign, sizeof(SharedNetMessage));
}

void SharedNetMessage::destroy(SharedNetMessage* shared) noexcept {
  if (shared->block == nullptr) {
    delete shared;
  } else {
    // Block records are built in place and their destructor does nothing:
    // the block takes the memory back.
    shared->block->releaseRecord();
  }
}

namespace {

// Blocks whose records are all freed, kept for the next taker (a join state
// of the same campaign wants the same size again). A block
// is one allocation: its header, then its records on a cache-line boundary.
constexpr size_t kKeptBlocks = 2;
std::mutex gFreeBlocksLock;
SharedNetMessageBlock* gFreeBlocks[kKeptBlocks] = {};

}  // namespace

SharedNetMessageBlock* SharedNetMessageBlock::take(size_t capacity) {
  {
    // The smallest kept block that is large enough.
    std::lock_guard<std::mutex> lock(gFreeBlocksLock);
    SharedNetMessageBlock** fit = nullptr;
    for (SharedNetMessageBlock*& kept : gFreeBlocks) {
      if (kept != nullptr && kept->capacity_ >= capacity && (fit == nullptr || kept->capacity_ < (*fit)->capacity_)) {
        fit = &kept;
      }
    }
    if (fit != nullptr) {
      SharedNetMessageBlock* block = *fit;
      *fit = nullptr;
      block->live_.store(kReserve, std::memory_order_relaxed);
      block->used_ = 0;
      block->roomUsed_ = 0;
      return block;
    }
  }
  constexpr size_t kAlign = alignof(SharedNetMessage);
  constexpr size_t kHeader = (sizeof(SharedNetMessageBlock) + kAlign - 1) / kAlign * kAlign;
  if (capacity > (SIZE_MAX - kHeader - kAlign) / sizeof(SharedNetMessage)) throw std::bad_alloc();
  void* raw = accountedMalloc(kHeader + kAlign + capacity * sizeof(SharedNetMessage));
  if (raw == nullptr) throw std::bad_alloc();
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~(uintptr_t{kAlign} - 1);
  auto* records = reinterpret_cast<SharedNetMessage*>(start + kHeader);
  return new (raw) SharedNetMessageBlock(raw, records, capacity);
}

void SharedNetMessageBlock::recycle(SharedNetMessageBlock* block) noexcept {
  {
    // Kept in place of an empty slot or of the smallest kept block, when
    // that is smaller than this one; the loser goes back to the C library.
    std::lock_guard<std::mutex> lock(gFreeBlocksLock);
    SharedNetMessageBlock** slot = nullptr;
    for (SharedNetMessageBlock*& kept : gFreeBlocks) {
      if (kept == nullptr) {
        slot = &kept;
        break;
      }
      if (kept->capacity_ < block->capacity_ && (slot == nullptr || kept->capacity_ < (*slot)->capacity_)) slot = &kept;
    }
    if (slot != nullptr) std::swap(*slot, block);
  }
  if (block != nullptr) {
    void* raw = block->raw_;
    block->~SharedNetMessageBlock();
    accountedFree(raw);
  }
}
