// The bit stream: every game datagram, queued message and replication record
// is written and read through it.
//
// Bit order: stream bit k is bit (k mod 8) of byte k / 8 (the same as bit
// (k mod 32) of little-endian word k / 32). A value of N bits written at
// cursor c puts its bit 0 at stream bit c (least significant bit first).
// Fields are never aligned or padded.
//
// A stream of up to 12000 bits (1500 bytes, one datagram) lives in the
// object itself, so building a packet allocates nothing; past that the data
// moves to a heap buffer whose capacity doubles (24000, 48000, ... bits).
//
// Writers reserve, write and grow the length; they never fail. Readers check
// first that the bits they need are there (cursor + needed <= length); when
// not, they read nothing, leave the cursor and return the value documented
// beside each (0, an empty point, an unchanged buffer), so a truncated
// message reads as zeros. Such a reader, and a var-uint or time value cut
// short by the end, also sets the stream's sticky "ran short" state, so that
// a reader of a whole block can tell afterwards whether every field was
// there (ranShort). Taking in data and skipping the connection header clear
// it.
//
// Quantisation: positions, map positions, directions and quaternion
// components truncate toward zero ((v - offset) / step);
// writeQuantizedFloat takes the nearest integer, an exact half going down.
// Decoding is value * step + offset with the integer taken as unsigned.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/vector.h"

class EngineString;
struct Position;
struct NetMessage;

// Entry n is 2^n - 1 for n = 0..31; entries 32..63 are 0xFFFFFFFF (the low
// 32 bits of 2^n - 1), so that any width below 64, or one taken modulo 64,
// indexes it.
extern const uint32_t kBitMasks[64];

// The four bit-copy primitives. `buffer` must hold the bytes the copy
// touches plus 8 bytes of slack (every BitStream buffer does).
//
// Writes the low n (<= 32) bits of value at the cursor and advances it.
inline void writeBitField(uint8_t* buffer, int32_t& cursor, uint32_t value, int32_t n) {
  if (n <= 0) return;
  // Whole aligned 32-bit words, read and written back at the same address,
  // so that consecutive writes into one word forward from store to load.
  uint8_t* p = buffer + ((cursor >> 5) << 2);
  const int shift = cursor & 31;
  const uint64_t mask = (uint64_t{1} << n) - 1;
  const uint64_t bits = (static_cast<uint64_t>(value) & mask) << shift;
  // A stream is written in order, so the bits above the field hold nothing
  // yet: they are cleared, so that the padding of the last byte goes out as
  // zeros whatever the buffer held before.
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  word = static_cast<uint32_t>((word & ((uint64_t{1} << shift) - 1)) | bits);
  std::memcpy(p, &word, sizeof word);
  if (shift + n > 32) {
    word = static_cast<uint32_t>(bits >> 32);
    std::memcpy(p + 4, &word, sizeof word);
  }
  cursor += n;
}
// Copies n bits of bytes (bit 0 of byte 0 first) to the cursor; a cursor on
// a byte boundary copies ceil(n / 8) whole bytes.
void writeBitBytes(uint8_t* buffer, int32_t& cursor, const uint8_t* bytes, int32_t n);
// Reads n (<= 32) bits at the cursor into the low bits of out (callers clear
// it first) and advances the cursor; when w > n and bit n - 1 is set, bits
// n..w-1 of out are set too (sign extension). w = 0: no extension.
inline void readBitField(const uint8_t* buffer, int32_t& cursor, uint32_t& out, int32_t n,
                         int32_t w) {
  if (n <= 0) return;
  uint64_t word;
  std::memcpy(&word, buffer + (cursor >> 3), sizeof word);
  uint32_t value = static_cast<uint32_t>((word >> (cursor & 7)) & ((uint64_t{1} << n) - 1));
  if (w > n && ((value >> (n - 1)) & 1u) != 0) {
    value |= static_cast<uint32_t>(((uint64_t{1} << (w > 32 ? 32 : w)) - 1) &
                                   ~((uint64_t{1} << n) - 1));
  }
  out |= value;
  cursor += n;
}
// Reads n bits into bytes (ceil(max(n, w) / 8) of them are written) with
// the same optional sign extension to w bits.
void readBitBytes(const uint8_t* buffer, int32_t& cursor, uint8_t* bytes, int32_t n, int32_t w);

// trunc((v - offset) / step) as a 32-bit integer (saturated; NaN gives 0).
int32_t quantizeTowardZero(float v, float offset, float step);
// x = (value - min) / step; floor(x) + 1 when x - floor(x) > 0.5, else
// floor(x) (saturated the same way).
int32_t quantizeNearest(float value, float min, float step);
// out[i] = trunc((v[i] - offset) / step) as 32-bit integers (saturated;
// NaN gives 0).
void quantizeVector3(int32_t out[3], const float v[3], float offset, float step);
// The same for four components, stored rotated: out[3] from v[0], out[0]
// from v[1], out[1] from v[2], out[2] from v[3].
void quantizeVector4(int32_t out[4], const float v[4], float offset, float step);
// A frame's seven fields in the order they travel: the origin's x, y, z
// (quantizeVector3), then its rotation's quaternion w, x, y, z.
void quantizeFrame(int32_t out[7], const Position& frame, float positionStep, float rotationOffset,
                   float rotationStep, float positionOffset);

class BitStream {
 public:
  static constexpr int32_t kInlineBits = 12000;
  static constexpr int32_t kInlineBytes = kInlineBits / 8;
  // Bytes beyond the capacity that every buffer keeps, so that the bit
  // copies may load and store whole 64-bit words.
  static constexpr int32_t kSlackBytes = 8;

  // Construction, destruction and growth are inline, and growth hands the
  // out-of-line allocator nothing but a size: a stream local to a function
  // then never escapes it, and the compiler keeps the cursor, length and
  // cached word in registers across a run of writes and reads.
  BitStream() = default;
  BitStream(const BitStream& other);
  BitStream& operator=(const BitStream& other);
  ~BitStream() { delete[] heap_; }

  // The datagram image that the socket layer sends:
  //   byte count (11 bits: header bytes + ceil(payload bits / 8))
  //   | slot flag (1 bit: playerId != 0)
  //   | playerId + 1 (playerBits bits, only when flagged)
  //   | connection value (12 bits)
  //   | the payload's bytes from the next whole byte on (byte 3 without the
  //     slot field, byte 4 with it for playerBits up to 8).
  // The payload's tag and time are copied.
  static BitStream withConnectionHeader(const BitStream& payload, uint32_t connectionValue,
                                        int32_t playerId, int32_t playerBits);
  // Takes a received datagram: stamps the time; with count >= 2 reads the
  // 11-bit byte count L; L > count leaves the stream empty, otherwise the
  // first L bytes are copied in (length 8 * L, cursor 11).
  void setFromBytes(const uint8_t* bytes, int32_t count, double now);
  // Copies `bits` bits of bytes in: length `bits`, cursor 0.
  void assignBits(const uint8_t* bytes, int32_t bits);
  // Puts the cursor on the payload: the first whole byte after the header;
  // clears the "ran short" state.
  void skipConnectionHeader(int32_t playerBits);
  // Makes room for `bits` bits (see the growth rule above).
  void reserve(int32_t bits) {
    if (bits > capacity_) grow(bits);
  }
  // Frees a heap buffer (the stream becomes empty over the inline buffer).
  BitStream& freeHeapBuffer();

  // --- Writers -----------------------------------------------------------
  void writeInt(int32_t value, int32_t n) { put(static_cast<uint32_t>(value), n); }
  // value - min in n bits.
  void writeIntOffset(int32_t value, int32_t n, int32_t min);
  // As writeIntOffset; min 0x80000000 also means no offset.
  void writeIntOffsetChecked(int32_t value, int32_t n, int32_t min);
  // x = (value - min) / step; floor(x) + 1 when x - floor(x) > 0.5, else
  // floor(x); in n bits.
  void writeQuantizedFloat(int32_t n, float step, float value, float min);
  // trunc((x - offset) / step) in 17 bits, then y: 34 bits.
  void writeMapPosition(const Vector2& point, float step, float offset);
  // x, y, z quantised (truncation), n bits each.
  void writePosition(const Vector3& point, int32_t n, float step, float offset);
  // x and y quantised in 8 bits each, then 1 bit: z < 0.
  void writeDirection(const Vector3& v, float step, float offset);
  // The origin as writePosition, then the rotation as a unit quaternion
  // (w, x, y, z) quantised in 12 bits each; returns 3n + 48.
  int32_t writeFrame(const Position& frame, int32_t n, float positionStep, float rotationOffset,
                     float rotationStep, float positionOffset);
  // 16-bit length, then the bytes; a text not shorter than limit is cut to
  // its first limit - 1 bytes.
  void writeString(const EngineString& text, int32_t limit);
  // 16 bits: 0 for 0, else (n - 1) mod 65500 + 1.
  void writeSequence(uint32_t n);
  // Low nibble; for every further higher nibble while any is left, a 1 bit
  // and the nibble; then a 0 bit.
  void writeVarUInt(uint32_t n);
  // u = t >> 6; its low 23 bits; while u >> 23 is not 0, a 1 bit and the
  // next 23 bits; then a 0 bit.
  void writeTime64(uint64_t t);
  // 10-bit byte count, then the bytes (n < 1024).
  void writeBlob(const uint8_t* bytes, int32_t n);
  // Kind (6 bits), base minus the message's first-sent frame (n bits), the
  // payload bits; appends the message's serial to `serials` when given.
  void writeMessage(const NetMessage& message, uint32_t base, int32_t n,
                    std::vector<uint32_t>* serials);
  // The same with the first-sent frame given apart (a queue entry's own).
  void writeMessage(const NetMessage& message, uint32_t firstSentFrame, uint32_t base, int32_t n,
                    std::vector<uint32_t>* serials);
  // Appends every bit of another stream.
  void appendBits(const BitStream& other);

  // --- Readers (the value when bits are missing) -------------------------
  int16_t readShort(int32_t n);                  // 0
  int16_t readIdMinusOne(int32_t n);             // 0
  int32_t readInt(int32_t n, int32_t bias = 0) {  // 0
    if (!hasBits(n)) return missing();
    return static_cast<int32_t>(take(n) + static_cast<uint32_t>(bias));
  }
  uint64_t readUInt64();                         // 0
  int64_t readInt64();                           // 0
  Vector2 readMapPosition(float step, float offset);          // (0, 0)
  Vector3 readPosition(int32_t n, float step, float offset);  // (0, 0, 0)
  // The frame is left unchanged when bits are missing.
  void readFrame(Position& frame, int32_t n, float positionStep, float rotationOffset,
                 float rotationStep, float positionOffset);
  // Length L (16 bits), then L bytes: copied and NUL-ended when L < size and
  // the bytes are there; otherwise only the length is consumed and buffer
  // keeps its contents. Nothing at all when 16 bits are missing. Returns
  // true when the text was copied.
  bool readString(char* buffer, int32_t size);
  // Unwraps a 16-bit sequence against reference r (0: none).
  int32_t readSequence(int32_t reference);  // 0
  uint32_t readVarUInt();                   // 0
  uint64_t readTime64();                    // 0

  // --- Runs of fields ----------------------------------------------------
  // A run of writes or reads with the cursor and the word under it held in
  // the run's own locals, which the compiler keeps in registers, and stored
  // back into the stream once, when the run ends (its destructor):
  //
  //   { BitStream::FieldWriter w(stream); w.writeInt(kind, 6); w.writeInt(id, 17); }
  //
  // The bits, the length, the cursor and the "ran short" state come out the
  // same as with the stream's own writeInt / readInt. The stream must not be
  // used in any other way while a run on it is alive: a writer stores only
  // the 64-bit buffer words it has completed, and the last, partial one
  // when it ends; a reader holds the buffer word under the cursor and loads
  // the next whole when it gets there.
  //
  // Every member a run calls is forced inline, and the one out-of-line call
  // (growth) takes the stream, not the run: a run whose address is taken by
  // a call is kept in memory, and its word and cursor then go through a
  // store and a load on every field.
  //
  // A sized run declares up front the most bits it will write:
  //
  //   { BitStream::SizedFieldWriter w(stream, 6 + 17); w.writeInt(kind, 6); ... }
  //
  // The stream grows to hold them when the run starts, so the run has no
  // call that could return inside it (the compiler then keeps whatever the
  // caller's loop holds in registers across the fields too). A completed
  // word is still checked against the capacity: a sized run that writes
  // past its declaration throws std::length_error when it completes a word
  // past the capacity, and the stream keeps the bits written up to then, as
  // a growing run would.
  template <bool kSized>
  class BasicFieldWriter;
  using FieldWriter = BasicFieldWriter<false>;
  using SizedFieldWriter = BasicFieldWriter<true>;
  class FieldReader;

  // --- State -------------------------------------------------------------
  const uint8_t* data() const { return data_; }
  // Writing through the returned pointer is allowed, so the cached word is
  // dropped.
  uint8_t* data() {
    dropPending();
    return data_;
  }
  int32_t length() const { return length_; }
  int32_t cursor() const { return cursor_; }
  int32_t capacity() const { return capacity_; }
  bool usesHeap() const { return heap_ != nullptr; }
  int32_t byteLength() const { return (length_ + 7) / 8; }
  void setCursor(int32_t cursor) { cursor_ = cursor; }
  // A cursor set below 0 has no bits: nothing is read before the buffer.
  bool hasBits(int64_t n) const { return n >= 0 && cursor_ >= 0 && cursor_ + n <= length_; }
  // Whether a reader found its bits missing since the state was last
  // cleared.
  bool ranShort() const { return ranShort_; }
  void clearRanShort() { ranShort_ = false; }

  // The packet writer's network frame; copies carry it.
  uint32_t tag = 0;
  // Application time (seconds) at which a received datagram was taken in.
  double time = 0.0;

 private:
  // Writes n (<= 32) bits at the cursor, growing first when needed.
  //
  // The buffer is stored as 64-bit words, and the bits of the word under the
  // cursor are kept in `pending_` as well, valid while `pendingCursor_`
  // equals the cursor: a run of writes then never loads the word back from
  // memory. Every write stores the whole word (the bits above the field go
  // out as zeros) and the next one (the field's bits past the word, or
  // zeros), so the buffer is always complete and readers need no flush.
  // The members are 32-bit and pointer-typed, so the compiler may keep
  // them in registers across the 64-bit stores into the buffer.
  void put(uint32_t value, int32_t n) {
    if (n <= 0) return;
    int32_t cursor = cursor_;
    if (cursor + n > capacity_) reserve(cursor + n);
    uint64_t* words = reinterpret_cast<uint64_t*>(data_);
    const int32_t index = cursor >> 6;
    const int32_t shift = cursor & 63;
    uint64_t current;
    if (pendingCursor_ == cursor) {
      current = pending_[0] | (static_cast<uint64_t>(pending_[1]) << 32);
    } else {
      current = words[index] & ((uint64_t{1} << shift) - 1);
    }
    const uint64_t bits = static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1);
    current |= bits << shift;
    // The field's bits that fall into the next word (none when it fits).
    const uint64_t spill = (bits >> 1) >> (63 - shift);
    words[index] = current;
    words[index + 1] = spill;
    if (shift + n >= 64) current = spill;
    cursor += n;
    pending_[0] = static_cast<uint32_t>(current);
    pending_[1] = static_cast<uint32_t>(current >> 32);
    pendingCursor_ = cursor;
    cursor_ = cursor;
    length_ += n;
  }
  // Throws std::length_error for a sized run that wrote past its
  // declaration. Not marked cold (nor is the runs' growth call): GCC then
  // takes a whole caller's loop of run fields for cold code, moves it out
  // of the hot text and compiles it for size, reloading the loop's bounds
  // and the mask table's address from the stack on every field. The calls
  // sit behind [[unlikely]] branches, which keep them off the hot path.
  [[noreturn, gnu::noinline]] static void throwRunOverrun(const BitStream& stream);
  // Forgets the cached word; called by everything that changes the buffer
  // other than put.
  void dropPending() { pendingCursor_ = -1; }
  // The whole words a buffer of `bits` bits plus the slack takes.
  static constexpr int64_t wordsFor(int64_t bits) { return (bits / 8 + kSlackBytes + 7) / 8; }
  // A buffer of wordsFor(bits) words.
  static uint64_t* allocateWords(int64_t bits);
  // Doubles the capacity until it holds `bits`, moving the valid bytes to a
  // new heap buffer. The cached word stays valid: the bits below the cursor
  // are copied. A run of fields grows with its last word still in a
  // register (parked in the cached word), so the length may reach past the
  // bytes the buffer holds: the copy stops at the buffer's end.
  void grow(int32_t bits) {
    int64_t capacity = capacity_;
    while (capacity < bits) capacity *= 2;
    uint64_t* fresh = allocateWords(capacity);
    const int64_t held = wordsFor(capacity_) * 8;
    const int64_t valid = byteLength();
    std::memcpy(fresh, data_, static_cast<size_t>(valid < held ? valid : held));
    delete[] heap_;
    heap_ = fresh;
    data_ = reinterpret_cast<uint8_t*>(fresh);
    capacity_ = static_cast<int32_t>(capacity);
  }
  uint8_t* inlineBytes() { return reinterpret_cast<uint8_t*>(inline_); }

  // Marks the stream as having run short; returns the missing value 0.
  int32_t missing() {
    ranShort_ = true;
    return 0;
  }
  uint32_t take(int32_t n) {
    uint32_t v = 0;
    int32_t cursor = cursor_;
    readBitField(data_, cursor, v, n, 0);
    cursor_ = cursor;
    return v;
  }

  int32_t capacity_ = kInlineBits;
  static constexpr int32_t kInlineWords = (kInlineBytes + kSlackBytes + 7) / 8;

  uint64_t inline_[kInlineWords];
  uint64_t* heap_ = nullptr;
  uint8_t* data_ = reinterpret_cast<uint8_t*>(inline_);
  int32_t length_ = 0;
  int32_t cursor_ = 0;
  bool ranShort_ = false;
  // The bits of the word under pendingCursor_ below it (see put); kept as
  // two 32-bit halves so that no member has the buffer's word type.
  uint32_t pending_[2] = {0, 0};
  int32_t pendingCursor_ = 0;
};

template <bool kSized>
class BitStream::BasicFieldWriter {
 public:
  explicit BasicFieldWriter(BitStream& stream)
    requires(!kSized)
      : BasicFieldWriter(stream, 0, 0) {}
  // Reserves the cursor plus `bits` (none for bits <= 0).
  BasicFieldWriter(BitStream& stream, int32_t bits)
    requires kSized
      : BasicFieldWriter(stream, bits, 0) {}
  BasicFieldWriter(const BasicFieldWriter&) = delete;
  BasicFieldWriter& operator=(const BasicFieldWriter&) = delete;
  [[gnu::always_inline]] ~BasicFieldWriter() { storeBack(); }

  // The same with the width known where the call is made.
  template <int32_t n>
  [[gnu::always_inline]] void writeInt(int32_t value) {
    static_assert(n >= 0 && n <= 32, "a fixed width is 0 to 32 bits");
    if constexpr (n > 0) putBits(static_cast<uint32_t>(value) & kBitMasks[n], n);
  }
  [[gnu::always_inline]] void writeInt(int32_t value, int32_t n) {
    put(static_cast<uint32_t>(value), n);
  }
  // Writes the low n bits of value: nothing for n <= 0; for n > 32 the value
  // zero-extended to n bits.
  [[gnu::always_inline]] void put(uint32_t value, int32_t n) {
    // One comparison serves most fields: a width (taken as unsigned, so
    // that a negative one never passes) that leaves the word unfilled. A
    // width of 33 to 63 may pass it too; its mask (all 32 bits) leaves the
    // value zero-extended, as the longer path would. A field that completes
    // the word is marked likely against the widths over 32: GCC then places
    // it straight after the comparison, with the loop's registers as they
    // are (the end pointer and the mask table's address stay in registers),
    // rather than behind a second jump.
    const uint64_t width = static_cast<uint32_t>(n);
    const uint64_t next = fill_ + width;
    if (next < 64u) [[likely]] {
      addBits(value & kBitMasks[width], next);
    } else if (width <= 32u) [[likely]] {
      completeWord(value & kBitMasks[width], next);
    } else if (width <= static_cast<uint64_t>(INT32_MAX)) {
      putBits(value, 32);
      for (uint64_t left = width - 32; left > 0; left -= left < 32 ? left : 32) {
        putBits(0, static_cast<int32_t>(left < 32 ? left : 32));
      }
    }
  }
  [[gnu::always_inline]] int32_t cursor() const {
    return static_cast<int32_t>(out_ - base_) * 64 + static_cast<int32_t>(fill_);
  }
  // The stream's composite fields, as the stream's writers of the same
  // names write them.
  [[gnu::always_inline]] void writeQuantizedFloat(int32_t n, float step, float value, float min) {
    put(static_cast<uint32_t>(quantizeNearest(value, min, step)), n);
  }
  [[gnu::always_inline]] void writeMapPosition(const Vector2& point, float step, float offset) {
    put(static_cast<uint32_t>(quantizeTowardZero(point.x, offset, step)), 17);
    put(static_cast<uint32_t>(quantizeTowardZero(point.y, offset, step)), 17);
  }
  [[gnu::always_inline]] void writePosition(const Vector3& point, int32_t n, float step, float offset) {
    const float v[3] = {point.x, point.y, point.z};
    int32_t q[3];
    quantizeVector3(q, v, offset, step);
    for (int32_t value : q) put(static_cast<uint32_t>(value), n);
  }
  [[gnu::always_inline]] void writeDirection(const Vector3& v, float step, float offset) {
    const float in[3] = {v.x, v.y, v.z};
    int32_t q[3];
    quantizeVector3(q, in, offset, step);
    put(static_cast<uint32_t>(q[0]), 8);
    put(static_cast<uint32_t>(q[1]), 8);
    put(v.z < 0.0f ? 1u : 0u, 1);
  }
  // The origin as writePosition, then the rotation's quaternion (w, x, y,
  // z) in 12 bits each; returns 3n + 48.
  [[gnu::always_inline]] int32_t writeFrame(const Position& frame, int32_t n, float positionStep,
                                            float rotationOffset, float rotationStep, float positionOffset) {
    int32_t q[7];
    quantizeFrame(q, frame, positionStep, rotationOffset, rotationStep, positionOffset);
    for (int32_t k = 0; k < 3; ++k) put(static_cast<uint32_t>(q[k]), n);
    for (int32_t k = 3; k < 7; ++k) put(static_cast<uint32_t>(q[k]), 12);
    return 3 * n + 48;
  }
  // BitStream::writeTime64's form: u = t >> 6; its low 23 bits; while
  // u >> 23 is not 0, a 1 bit and the next 23 bits; then a 0 bit.
  [[gnu::always_inline]] void writeTime64(uint64_t t) {
    uint64_t u = t >> 6;
    put(static_cast<uint32_t>(u & 0x7FFFFFu), 23);
    u >>= 23;
    while (u != 0) {
      put(1, 1);
      put(static_cast<uint32_t>(u & 0x7FFFFFu), 23);
      u >>= 23;
    }
    put(0, 1);
  }
  // BitStream::writeVarUInt's form: the low nibble; for every further
  // higher nibble while any is left, a 1 bit and the nibble; then a 0 bit.
  [[gnu::always_inline]] void writeVarUInt(uint32_t n) {
    put(n & 15u, 4);
    n >>= 4;
    while (n != 0) {
      put(1, 1);
      put(n & 15u, 4);
      n >>= 4;
    }
    put(0, 1);
  }

 private:
  // Adds the n (0 to 32) bits of `bits` (nothing above them set) to the
  // bits in the register, which holds the 64-bit buffer word under the
  // cursor, fill_ (0 to 63) bits of it between fields. When the word is
  // full it is stored (an aligned store of the buffer's own word type, so
  // the compiler knows it changes nothing else the caller's loop holds),
  // out_ moves to the next word and the register keeps the field's bits
  // past it. The buffer then holds every bit up to the last completed word.
  [[gnu::always_inline]] void putBits(uint64_t bits, int32_t n) {
    const uint64_t next = fill_ + static_cast<uint32_t>(n);
    if (next < 64u) [[likely]] {
      addBits(bits, next);
    } else {
      completeWord(bits, next);
    }
  }
  // The field's bits go above the fill_ bits held, below bit 64; next is
  // the fill after them.
  [[gnu::always_inline]] void addBits(uint64_t bits, uint64_t next) {
    current_ |= bits << fill_;
    fill_ = next;
  }
  // The field (1 to 32 bits) fills the word (next, the fill after it, is 64
  // to 95): the word is stored and the register keeps the field's bits past
  // it. Shifted by the fill, the field gives its bits in the word; rotated
  // by the fill, the same plus those past the word at the bottom, so the
  // two differ in exactly the bits past it. (Both by the fill, not a shift
  // by 64 - fill: GCC then keeps the fill in the shift-count register
  // across a caller's loop of fields.)
  [[gnu::always_inline]] void completeWord(uint64_t bits, uint64_t next) {
    const uint64_t high = bits << fill_;
    const uint64_t placed = std::rotl(bits, static_cast<int>(fill_));
    fill_ = next - 64u;
    *out_ = current_ | high;
    ++out_;
    current_ = placed ^ high;
    // Past end_ the cursor is past the capacity, where the stream's own
    // writer would have grown already.
    if (out_ > end_) [[unlikely]] {
      if constexpr (kSized) {
        overrun();
      } else {
        grow();
      }
    }
  }
  // The stream made to hold the cursor plus `bits` before the run reads
  // its state.
  BasicFieldWriter(BitStream& stream, int32_t bits, int)
      : stream_(reserved(stream, bits)) {
    unpark();
  }
  static BitStream& reserved(BitStream& stream, int32_t bits) {
    if (bits > 0) {
      const int64_t end = static_cast<int64_t>(stream.cursor_) + bits;
      stream.reserve(end < INT32_MAX ? static_cast<int32_t>(end) : INT32_MAX);
    }
    return stream;
  }
  // A sized run past its declaration: the stream grows as a growing run's
  // would, so that it keeps every bit written (the run's end stores the
  // register inside the buffer), then the error is thrown. The throw never
  // returns, so nothing of the run need live across it.
  [[gnu::always_inline]] void overrun() {
    grow();
    throwRunOverrun(stream_);
  }
  // The stream grows to hold the cursor (growth depends on the largest
  // cursor only, so growing late gives the same capacity as the stream's
  // own writer). The run's register goes into the stream before the
  // allocating call and is read back after it, and the call takes the
  // stream, not the run: nothing of the run lives across the call, so the
  // compiler need not give up registers for it in the loop around put.
  [[gnu::always_inline]] void grow() {
    park();
    stream_.pending_[0] = static_cast<uint32_t>(current_);
    stream_.pending_[1] = static_cast<uint32_t>(current_ >> 32);
    growStream(stream_);
    const uint64_t held =
        stream_.pending_[0] | (static_cast<uint64_t>(stream_.pending_[1]) << 32);
    unpark();
    current_ = held;
  }
  // The cursor and length go to the stream. The stream's cached word is
  // dropped: the buffer is complete up to the cursor once the run's end has
  // stored the register.
  [[gnu::always_inline]] void park() {
    const int32_t cursor = this->cursor();
    stream_.length_ += cursor - stream_.cursor_;
    stream_.cursor_ = cursor;
    stream_.dropPending();
  }
  // The run's state from the stream's cursor: the bits of the 64-bit word
  // under it below it (the bits above are cleared, as put does). A cursor
  // outside 0..capacity (set by hand) is taken as 0 or the capacity's
  // growth, so that the run never touches memory outside the buffer.
  [[gnu::always_inline]] void unpark() {
    int32_t cursor = stream_.cursor_;
    if (cursor < 0) [[unlikely]] {
      stream_.cursor_ = cursor = 0;
    } else if (cursor > stream_.capacity_) [[unlikely]] {
      growStream(stream_);
    }
    base_ = reinterpret_cast<uint64_t*>(stream_.data_);
    out_ = base_ + (cursor >> 6);
    end_ = base_ + (stream_.capacity_ >> 6);
    fill_ = static_cast<uint32_t>(cursor) & 63u;
    // At a word's start nothing is loaded: the word may never have been
    // written.
    current_ = fill_ == 0 ? 0 : *out_ & ((uint64_t{1} << fill_) - 1);
  }
  // The stored words up to the cursor are valid; reserve copies them.
  [[gnu::noinline]] static void growStream(BitStream& stream) {
    stream.reserve(stream.cursor_);
  }
  // The register goes to the buffer (clean above the cursor, as put leaves
  // it) and the cursor and length to the stream.
  [[gnu::always_inline]] void storeBack() {
    if (cursor() > stream_.capacity_) grow();
    *out_ = current_;
    park();
  }

  BitStream& stream_;
  // The buffer's words: the one under the cursor, and the last one that a
  // run may store before the stream grows.
  uint64_t* base_;
  uint64_t* out_;
  uint64_t* end_;
  // The bits of the word at out_, fill_ (0 to 63) of them between fields.
  uint64_t current_;
  uint64_t fill_;
};

class BitStream::FieldReader {
 public:
  explicit FieldReader(BitStream& stream) : stream_(stream) {
    take(placeAt(stream, stream.cursor_));
  }
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;
  [[gnu::always_inline]] ~FieldReader() {
    // The stream's length is read here, when the run ends, not held in a
    // register across the caller's loop of reads from where the run began
    // (the empty asm hides that the pointer is the stream's own, so the
    // compiler cannot reuse the load made then): the loop keeps one more
    // register for the fields.
    const BitStream* stream = &stream_;
    asm("" : "+r"(stream));
    stream_.cursor_ = cursorAt(*stream, next_, bits_, avail_);
  }

  // As BitStream::readInt: 0, the cursor kept and the stream marked as
  // having run short when the bits are missing. Widths over 32 give the
  // field's low 32 bits.
  [[gnu::always_inline]] int32_t readInt(int32_t n, int32_t bias = 0) {
    // The width taken as unsigned, so that a negative one never passes a
    // comparison; the masks are looked up only below 64. The empty asm
    // makes the widened width of a field read in a loop one value to GCC,
    // which otherwise keeps the 32-bit width (for the shift) and the 64-bit
    // one (for the comparisons) apart and copies the width once more on
    // every field. (A width known where the call is made is left known.)
    uint64_t width = static_cast<uint32_t>(n);
    if (!__builtin_constant_p(n)) asm("" : "+r"(width));
    return read(width, bias, [](uint64_t w) { return kBitMasks[w]; });
  }
  // The same with the width known where the call is made.
  template <int32_t n>
  [[gnu::always_inline]] int32_t readInt(int32_t bias = 0) {
    static_assert(n >= 0 && n <= 32, "a fixed width is 0 to 32 bits");
    constexpr uint32_t kMask = static_cast<uint32_t>((uint64_t{1} << n) - 1);
    return read(static_cast<uint32_t>(n), bias, [](uint64_t) { return kMask; });
  }
  [[gnu::always_inline]] int32_t cursor() const { return cursorAt(stream_, next_, bits_, avail_); }

 private:
  // Where a run stands. `bits` holds the stream from the cursor on to the
  // end of the 64-bit buffer word under it (shifted down to bit 0), `avail`
  // counts those of them below the length, `next` is the word after it and
  // `full` the end of the words wholly below the length. A cursor outside
  // 0..length has no bits (avail 0, next and full null) and is kept in
  // `bits`.
  struct Place {
    const uint64_t* next;
    const uint64_t* full;
    uint64_t bits;
    uint64_t avail;
  };
  // A read that neither of the two inline cases serves.
  struct Careful {
    Place place;
    int32_t value;
  };

  // Most fields lie in the bits held: a mask, a shift and a subtraction,
  // with the width in the shift-count register and nothing loaded but the
  // mask. A field that ends on or past the end of the word held (a quarter
  // of them for the widths a packet mixes) takes its high bits from the
  // next word, loaded whole, when that word lies wholly below the length;
  // every other read (the stream's last word, widths over 32 across a
  // word's end, bits missing) goes through readCareful.
  //
  // The first comparison is given that quarter as its odds, not marked
  // likely: told that a field nearly always stays in the word, GCC places
  // the crossing read out of the loop, behind two more jumps, and reloads
  // the mask table's address there; with the true odds it places it in
  // the loop, straight after the comparison, with its own copy of the
  // caller's loop step.
  template <typename MaskOf>
  [[gnu::always_inline]] int32_t read(uint64_t width, int32_t bias, MaskOf maskOf) {
    if (__builtin_expect_with_probability(width < avail_, 1, 0.75)) {
      const uint32_t v = static_cast<uint32_t>(bits_) & maskOf(width);
      bits_ >>= width;
      avail_ -= width;
      return static_cast<int32_t>(v + static_cast<uint32_t>(bias));
    }
    if (width <= 32u && next_ < full_) [[likely]] {
      // avail_ <= width <= 32 here: both shifts stay below 64.
      const uint64_t word = *next_;
      ++next_;
      const uint32_t v = static_cast<uint32_t>(bits_ | (word << avail_)) & maskOf(width);
      bits_ = word >> (width - avail_);
      avail_ = avail_ + 64 - width;
      return static_cast<int32_t>(v + static_cast<uint32_t>(bias));
    }
    const Careful c = readCareful(stream_, next_, bits_, avail_, width, bias);
    take(c.place);
    return c.value;
  }
  [[gnu::always_inline]] void take(const Place& p) {
    next_ = p.next;
    full_ = p.full;
    bits_ = p.bits;
    avail_ = p.avail;
  }
  // The cursor of a place (its `full` is not needed).
  [[gnu::always_inline]] static int32_t cursorAt(const BitStream& stream, const uint64_t* next,
                                                 uint64_t bits, uint64_t avail) {
    if (next == nullptr) return static_cast<int32_t>(bits);
    const int64_t wordEnd = (next - reinterpret_cast<const uint64_t*>(stream.data_)) * 64;
    const int64_t end = wordEnd < stream.length_ ? wordEnd : stream.length_;
    return static_cast<int32_t>(end - static_cast<int64_t>(avail));
  }
  // The place of a cursor. The word under it is loaded only when it holds
  // bits below the length, so nothing past the written words is read.
  [[gnu::always_inline]] static Place placeAt(const BitStream& stream, int32_t cursor) {
    const int64_t c = cursor;
    const int64_t length = stream.length_ > 0 ? stream.length_ : 0;
    if (c < 0 || c > length) return Place{nullptr, nullptr, static_cast<uint32_t>(cursor), 0};
    const uint64_t* base = reinterpret_cast<const uint64_t*>(stream.data_);
    const int64_t word = c >> 6;
    const int64_t wordEnd = (word + 1) * 64;
    const uint64_t avail = static_cast<uint64_t>((wordEnd < length ? wordEnd : length) - c);
    return Place{base + word + 1, base + (length >> 6), avail > 0 ? base[word] >> (c & 63) : 0,
                 avail};
  }
  // Not inlined, and given the run's place rather than the run, so that
  // the run stays in registers across the loop around its reads; defined
  // here, where the compiler sees that it writes nothing but its result and
  // the stream's "ran short" state, so that a caller's loop keeps what it
  // loaded from memory across the call. (The state is set at once rather
  // than when the run ends: one register fewer in the loop, and no one may
  // look at the stream before then.)
  [[gnu::noinline]] static Careful readCareful(BitStream& stream, const uint64_t* next,
                                               uint64_t bits, uint64_t avail, uint64_t width,
                                               int32_t bias) {
    const int64_t cursor = cursorAt(stream, next, bits, avail);
    const int64_t length = stream.length_ > 0 ? stream.length_ : 0;
    // As the stream's own readers: a cursor below 0 has no bits, not even
    // none; a negative width (2^31 or more here) is never there; no bits at
    // all are there even past the length.
    if (cursor < 0 || width > static_cast<uint64_t>(INT32_MAX) ||
        (width > 0 && cursor + static_cast<int64_t>(width) > length)) {
      stream.ranShort_ = true;
      return Careful{placeAt(stream, static_cast<int32_t>(cursor)), 0};
    }
    if (width == 0) return Careful{placeAt(stream, static_cast<int32_t>(cursor)), bias};
    // One unaligned load holds the field's low 32 bits (57 bits from any
    // cursor), inside the buffer for any cursor up to the length.
    uint64_t word;
    std::memcpy(&word, stream.data_ + (cursor >> 3), sizeof word);
    const uint32_t v = static_cast<uint32_t>(word >> (cursor & 7)) & kBitMasks[width & 63];
    return Careful{placeAt(stream, static_cast<int32_t>(cursor + static_cast<int64_t>(width))),
                   static_cast<int32_t>(v + static_cast<uint32_t>(bias))};
  }

  BitStream& stream_;
  const uint64_t* next_;
  const uint64_t* full_;
  uint64_t bits_;
  uint64_t avail_;
};

// The signed 16-bit wrap of sequence numbers: wire values 1..65500, 0 none.
inline constexpr int32_t kSequenceWrap = 65500;
