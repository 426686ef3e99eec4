// One server-to-client message: a 6-bit kind with a bit-packed payload of at
// most 510 bytes (4080 bits), packed as the bit stream packs (least
// significant bit first). Builders (net/messages_*.h) fill a freshly built
// message; the player queues carry it until a packet that carried it is
// acknowledged or its expiry class drops it.
//
// A message costs what its bits cost, not its record's size: the payload is
// not cleared when a message is made, and a copy takes the fields and only
// the payload words that hold bits. A queued message is copied once, into a
// SharedNetMessage, however many players it goes to: each player's queue
// holds a QueuedMessage (32 bytes), a counted reference to it plus the
// fields that are the player's own (when it was first and last sent). Only the bits
// below bitLength mean anything; the writers (appendBitStream and the bit
// copies under it) leave the bits above bitLength in its last byte zero, so
// the payload's ceil(bitLength / 8) bytes are always the message exactly.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

class BitStream;

// The serial counter: the last serial handed out to any thread. A thread
// takes serials from it in blocks of kNetMessageSerialBlock (one atomic
// add per block) and hands them out one by one, so that building a message
// costs no atomic operation while serials stay unique among all threads
// that build messages: the main thread and the network server thread,
// whose receive pass answers clients without the main thread. One thread
// alone receives consecutive serials.
extern std::atomic<uint32_t> gNetMessageSerial;
inline constexpr uint32_t kNetMessageSerialBlock = 256;

// The serials this thread has taken and not handed out yet: next + 1 up to
// end (none when they are equal).
struct NetMessageSerials {
  uint32_t next = 0;
  uint32_t end = 0;
};
extern constinit thread_local NetMessageSerials tNetMessageSerials;

// Takes the next block and returns its first serial.
uint32_t takeNetMessageSerialBlock();

// The next serial for a message built on this thread.
inline uint32_t nextNetMessageSerial() {
  NetMessageSerials& serials = tNetMessageSerials;
  if (serials.next != serials.end) return ++serials.next;
  return takeNetMessageSerialBlock();
}

struct alignas(64) NetMessage {
  static constexpr int32_t kPayloadBytes = 510;
  static constexpr int32_t kPayloadBits = kPayloadBytes * 8;

  // How long a message sent once stays queued without an acknowledgement.
  enum Expiry : uint32_t {
    kUntilAcknowledged = 0,
    kExpire600ms = 1,
    kExpire300ms = 2,
    kExpire150ms = 3,
    // Dropped at the first packing after the one that first carried it.
    kExpireAfterFirstSend = 4,
  };
  // Delivery class 1 (chat, team chat, order announcements): not carried
  // again while a packet that carried it may still be acknowledged.
  enum Delivery : uint32_t { kDeliveryNormal = 0, kDeliveryOnceInFlight = 1 };

  // A fresh message takes the next serial and holds no bits; its payload
  // bytes are left as they are.
  NetMessage() : serial(nextNetMessageSerial()) {}
  // Copies keep the serial (a message queued to several players is
  // acknowledged by each of them on its own) and copy the payload's used
  // words only.
  NetMessage(const NetMessage& other) noexcept { copyFrom(other); }
  NetMessage& operator=(const NetMessage& other) noexcept {
    if (this != &other) copyFrom(other);
    return *this;
  }

  // Copies all bits of the stream into the payload at the write cursor.
  // False, with the message unchanged, when they would not fit in 510 bytes.
  bool appendBitStream(const BitStream& stream);
  // The payload's bits as a stream (cursor 0), for readers and tests.
  BitStream payloadStream() const;

  // The fields first and the payload last, so that a short message's copy
  // touches one run of bytes at the record's start.
  uint32_t serial;
  uint16_t kind = 0;
  int32_t bitLength = 0;
  int32_t writeCursor = 0;
  uint32_t firstSentFrame = 0;
  uint32_t lastSentFrame = 0;
  uint32_t deliveryClass = kDeliveryNormal;
  uint32_t expiryClass = kUntilAcknowledged;
  double firstSendTime = -1.0;
  // Eight bytes beyond the payload give the bit copies their slack. Not
  // cleared: see the top of this file.
  uint8_t payload[kPayloadBytes + 8];

 private:
  void copyFrom(const NetMessage& other) {
    serial = other.serial;
    kind = other.kind;
    bitLength = other.bitLength;
    writeCursor = other.writeCursor;
    firstSentFrame = other.firstSentFrame;
    lastSentFrame = other.lastSentFrame;
    deliveryClass = other.deliveryClass;
    expiryClass = other.expiryClass;
    firstSendTime = other.firstSendTime;
    // Whole 64-bit words up to the last bit written (at most 512 bytes, in
    // the payload's slack).
    int32_t bits = bitLength > writeCursor ? bitLength : writeCursor;
    if (bits < 0) bits = 0;
    if (bits > kPayloadBits) bits = kPayloadBits;
    std::memcpy(payload, other.payload, static_cast<size_t>((bits + 63) / 64) * 8);
  }
};

class SharedNetMessageBlock;

// A message as the player queues hold it: built once, shared by every queue
// that carries it, and freed when the last reference goes. References are
// counted atomically: the send pass retires messages of different players
// on several threads at once. A record stands alone (new / delete) or is
// one of a SharedNetMessageBlock's, which it then gives back to its block.
struct SharedNetMessage {
  explicit SharedNetMessage(const NetMessage& built, int32_t initialReferences)
      : references(initialReferences), message(built) {}
  SharedNetMessage() : references(1) {}
  explicit SharedNetMessage(SharedNetMessageBlock* owner) : references(1), block(owner) {}
  // A block's compact record: a copy of `built` in room of compactSize(built)
  // bytes (see SharedNetMessageBlock::add).
  SharedNetMessage(SharedNetMessageBlock* owner, const NetMessage& built)
      : references(1), block(owner), message(built) {}

  // Records come from a free list of their own (see net_message.cpp): a
  // join state queues thousands at once and frees them together, and the
  // C library would give the pages back and fault them in again each time.
  static void* operator new(size_t size) { return allocateRecord(size); }
  static void* operator new(size_t size, std::align_val_t) { return allocateRecord(size); }
  static void operator delete(void* record) noexcept { freeRecord(record); }
  static void operator delete(void* record, std::align_val_t) noexcept { freeRecord(record); }

  // The count and the block on the cache line before the message's, which
  // is next to the line the message's fields start on: making a record
  // writes two adjacent lines, not the record's first and last ones. (The
  // record's size is the same: the message is cache-line aligned either way.)
  std::atomic<int32_t> references;
  // The block the record lies in, or null for a record of its own.
  SharedNetMessageBlock* block = nullptr;
  NetMessage message;

  static void* allocateRecord(size_t size);
  static void freeRecord(void* record) noexcept;

  // The room a record needs for `built` when its payload ends with the
  // words the message's bits fill and the bit copies' 8 bytes of slack: the
  // fields and a short message's payload fit in two cache lines, where the
  // whole record takes ten.
  static size_t compactSize(const NetMessage& built);

  // Drops `count` references; the last one frees the record.
  static void release(SharedNetMessage* shared, int32_t count) {
    if (shared->references.fetch_sub(count, std::memory_order_acq_rel) == count) destroy(shared);
  }

 private:
  static void destroy(SharedNetMessage* shared) noexcept;
};

// Records taken side by side in one allocation, for a run of messages
// built at once (a join state queues thousands): handing one out costs no
// lock and no list walk, and the records fill consecutive cache lines. A
// record is either a whole one (next()) or a compact copy of a message that
// is built already (add()), which takes only the room its bits need: a join
// state of 3,000 parties held by many joiners at once is then a fifth of the
// memory. A compact record's message is read and copied as any other (both
// touch only the payload words that hold bits) and never written. The
// block has a count of its own: one per record handed out and not yet freed,
// plus a reserve its taker holds until close(), so no record freed
// meanwhile (on any thread) frees the block. It goes back when the count
// reaches zero, to a small cache of blocks that keeps the pages faulted in
// for the next one.
class SharedNetMessageBlock {
 public:
  // A block of at least `capacity` records, none handed out.
  static SharedNetMessageBlock* take(size_t capacity);

  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  // A fresh record (one reference, a fresh message) or null when its room
  // is used up. Only the taker calls it, before close().
  SharedNetMessage* next() {
    if (room_ - roomUsed_ < sizeof(SharedNetMessage)) return nullptr;
    void* at = reinterpret_cast<char*>(records_) + roomUsed_;
    roomUsed_ += sizeof(SharedNetMessage);
    ++used_;
    return ::new (at) SharedNetMessage(this);
  }
  // A compact record holding a copy of `built` (one reference), right after
  // the last record handed out, or null when the room left is too small.
  // Only the taker calls it, before close().
  SharedNetMessage* add(const NetMessage& built) {
    const size_t size = SharedNetMessage::compactSize(built);
    if (room_ - roomUsed_ < size) return nullptr;
    void* at = reinterpret_cast<char*>(records_) + roomUsed_;
    roomUsed_ += size;
    ++used_;
    return ::new (at) SharedNetMessage(this, built);
  }
  // The bytes of room handed out.
  size_t roomUsed() const { return roomUsed_; }
  // Gives up the taker's reserve: the block is freed with the last record
  // handed out (at once if none was).
  void close() { release(kReserve - static_cast<int64_t>(used_)); }
  // One of its records is freed.
  void releaseRecord() noexcept { release(1); }

 private:
  static constexpr int64_t kReserve = int64_t{1} << 40;

  SharedNetMessageBlock(void* raw, SharedNetMessage* records, size_t capacity)
      : live_(kReserve), raw_(raw), records_(records), capacity_(capacity),
        room_(capacity * sizeof(SharedNetMessage)) {}
  void release(int64_t count) noexcept {
    if (live_.fetch_sub(count, std::memory_order_acq_rel) == count) recycle(this);
  }
  static void recycle(SharedNetMessageBlock* block) noexcept;

  std::atomic<int64_t> live_;
  void* raw_;
  SharedNetMessage* records_;
  size_t capacity_;
  size_t used_ = 0;
  // The records' bytes, and those handed out.
  size_t room_;
  size_t roomUsed_ = 0;
};

// One entry of a player's queue: a reference to the shared message and the
// send fields that are this player's own, which start as the message's
// (NetMessage::firstSentFrame, lastSentFrame and firstSendTime) when it is
// queued, and a copy of its serial. The message reads through the entry (`entry->kind`, or as a
// `const NetMessage&`); the message itself never changes once queued.
class QueuedMessage {
 public:
  // Takes over one reference of `shared`.
  static QueuedMessage adopt(SharedNetMessage* shared) { return QueuedMessage(shared); }
  // A queue entry of a fresh copy of `message`.
  explicit QueuedMessage(const NetMessage& message) : QueuedMessage(new SharedNetMessage(message, 1)) {}
  QueuedMessage(const QueuedMessage& other) noexcept
      : firstSentFrame(other.firstSentFrame),
        lastSentFrame(other.lastSentFrame),
        firstSendTime(other.firstSendTime),
        shared_(other.shared_),
        serial_(other.serial_) {
    shared_->references.fetch_add(1, std::memory_order_relaxed);
  }
  QueuedMessage(QueuedMessage&& other) noexcept
      : firstSentFrame(other.firstSentFrame),
        lastSentFrame(other.lastSentFrame),
        firstSendTime(other.firstSendTime),
        shared_(other.shared_),
        serial_(other.serial_) {
    other.shared_ = nullptr;
  }
  QueuedMessage& operator=(const QueuedMessage& other) noexcept {
    QueuedMessage copy(other);
    return *this = std::move(copy);
  }
  QueuedMessage& operator=(QueuedMessage&& other) noexcept {
    if (this != &other) {
      if (shared_ != nullptr) SharedNetMessage::release(shared_, 1);
      shared_ = other.shared_;
      serial_ = other.serial_;
      other.shared_ = nullptr;
      firstSentFrame = other.firstSentFrame;
      lastSentFrame = other.lastSentFrame;
      firstSendTime = other.firstSendTime;
    }
    return *this;
  }
  ~QueuedMessage() {
    if (shared_ != nullptr) SharedNetMessage::release(shared_, 1);
  }

  const NetMessage& message() const { return shared_->message; }
  // The message's serial, kept in the entry: acknowledgements match a
  // whole queue against serials without reading the messages.
  uint32_t serial() const { return serial_; }
  // How many queue entries (and fan-outs in progress) hold the message.
  int32_t shareCount() const { return shared_->references.load(std::memory_order_relaxed); }
  operator const NetMessage&() const { return shared_->message; }
  const NetMessage* operator->() const { return &shared_->message; }

  uint32_t firstSentFrame;
  uint32_t lastSentFrame;
  double firstSendTime;

 private:
  explicit QueuedMessage(SharedNetMessage* shared) noexcept
      : firstSentFrame(shared->message.firstSentFrame),
        lastSentFrame(shared->message.lastSentFrame),
        firstSendTime(shared->message.firstSendTime),
        shared_(shared),
        serial_(shared->message.serial) {}

  SharedNetMessage* shared_;
  uint32_t serial_;
};
