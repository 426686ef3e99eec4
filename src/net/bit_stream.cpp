/*
 * Packs values into a bit stream and unpacks them again, and wraps payloads in the datagram header
 * that carries a byte count, an optional player slot and a connection value. Writers make room,
 * copy bits at the cursor and then advance the cursor and length together; readers test that a
 * whole field is present before taking its bits, and otherwise mark the stream as having run
 * short. Composite numeric fields go through a FieldWriter run, while strings, blobs and messages
 * are copied in bulk by writeBitBytes straight into the buffer. The cursor, length, cached word
 * and choice of inline or heap buffer are shared by both sides and must stay in step.
 */
#include "net/bit_stream.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/engine_string.h"
#include "base/position.h"
#include "net/net_message.h"

namespace {

// Truncation toward zero into 32 bits, saturated; NaN gives 0.
int32_t truncToInt32(float x) {
  // Only NaN differs from itself. It has to be caught first, because converting it or an
  // out-of-range float to an integer is undefined.
  if (!(x == x)) return 0;
  // As a float this constant rounds up to 2147483648, so the test catches exactly the values that
  // are too large for the cast.
  if (x >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// floor into 32 bits, saturated the same way.
int32_t floorToInt32(float x) { return truncToInt32(std::floor(x)); }

}  // namespace

const uint32_t kBitMasks[64] = {
    0x0,        0x1,        0x3,        0x7,        0xF,        0x1F,       0x3F,
    0x7F,       0xFF,       0x1FF,      0x3FF,      0x7FF,      0xFFF,      0x1FFF,
    0x3FFF,     0x7FFF,     0xFFFF,     0x1FFFF,    0x3FFFF,    0x7FFFF,    0xFFFFF,
    0x1FFFFF,   0x3FFFFF,   0x7FFFFF,   0xFFFFFF,   0x1FFFFFF,  0x3FFFFFF,  0x7FFFFFF,
    0xFFFFFFF,  0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF,
};

// A sized run parks its cursor in the stream before this call, so the number reported is the
// position reached after the overrun, not where the run started.
void BitStream::throwRunOverrun(const BitStream& stream) {
  throw std::length_error("bit stream run wrote past the bits it declared (cursor " +
                          std::to_string(stream.cursor()) + ")");
}

// Touches only the buffer and the cursor passed in: it neither grows the buffer nor changes a
// stream's length. Callers reserve room first and add the bits to the length afterwards.
void writeBitBytes(uint8_t* buffer, int32_t& cursor, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return;
  if ((cursor & 7) == 0) {
    // Whole bytes are copied, then the unused top of the last one is cleared. With cursor 16 and n
    // = 11, bytes 2 and 3 are filled and byte (16 + 11) >> 3 = 3 is masked with 7, keeping 3 bits.
    std::memcpy(buffer + (cursor >> 3), bytes, static_cast<size_t>((n + 7) / 8));
    // The source's bits past n are not part of the copy.
    if ((n & 7) != 0) buffer[(cursor + n) >> 3] &= static_cast<uint8_t>((1u << (n & 7)) - 1);
    cursor += n;
    return;
  }
  int32_t done = 0;
  // Off a byte boundary the bits go in 32 at a time, then by bytes, then as a remainder: n = 43 is
  // written as 32, 8 and 3. done stays a multiple of 8 until the last chunk, so done / 8 names the
  // source byte exactly.
  while (n - done >= 32) {
    uint32_t v;
    std::memcpy(&v, bytes + done / 8, 4);
    writeBitField(buffer, cursor, v, 32);
    done += 32;
  }
  while (done < n) {
    const int32_t chunk = n - done < 8 ? n - done : 8;
    writeBitField(buffer, cursor, bytes[done / 8], chunk);
    done += chunk;
  }
}

void readBitBytes(const uint8_t* buffer, int32_t& cursor, uint8_t* bytes, int32_t n, int32_t w) {
  if (n <= 0) return;
  int32_t done = 0;
  while (done < n) {
    const int32_t chunk = n - done < 8 ? n - done : 8;
    uint32_t v = 0;
    readBitField(buffer, cursor, v, chunk, 0);
    // The whole destination byte is overwritten, so the bits above a short last chunk become zero
    // and the caller need not clear the array.
    bytes[done / 8] = static_cast<uint8_t>(v);
    done += chunk;
  }
  if (w > n && ((bytes[(n - 1) / 8] >> ((n - 1) % 8)) & 1) != 0) {
    for (int32_t bit = n; bit < w; ++bit) {
      // A byte reached for the first time by the extension holds old data, so it is zeroed before
      // its bits are set.
      if (bit % 8 == 0) bytes[bit / 8] = 0;
      bytes[bit / 8] = static_cast<uint8_t>(bytes[bit / 8] | (1u << (bit % 8)));
    }
  }
}

int32_t quantizeTowardZero(float v, float offset, float step) { return truncToInt32((v - offset) / step); }

int32_t quantizeNearest(float value, float min, float step) {
  const float x = (value - min) / step;
  const float f = std::floor(x);
  int32_t q = floorToInt32(x);
  // For x = 2.75 the floor 2 becomes 3, for 2.5 it stays 2, and for -1.25 the floor -2 becomes -1.
  // A q already saturated at the maximum is not incremented, since that would overflow.
  if (x - f > 0.5f && q != std::numeric_limits<int32_t>::max()) ++q;
  return q;
}

void quantizeFrame(int32_t out[7], const Position& frame, float positionStep, float rotationOffset,
                   float rotationStep, float positionOffset) {
  const float o[3] = {frame.o.x, frame.o.y, frame.o.z};
  quantizeVector3(out, o, positionOffset, positionStep);
  const Quaternion q = frame.rot.toQuaternion();
  const float v[4] = {q.w, q.x, q.y, q.z};
  int32_t r[4];
  quantizeVector4(r, v, rotationOffset, rotationStep);
  // Back in the order of v: w, x, y, z.
  out[3] = r[3];
  out[4] = r[0];
  out[5] = r[1];
  out[6] = r[2];
}

void quantizeVector3(int32_t out[3], const float v[3], float offset, float step) {
  for (int i = 0; i < 3; ++i) out[i] = truncToInt32((v[i] - offset) / step);
}

void quantizeVector4(int32_t out[4], const float v[4], float offset, float step) {
  out[3] = truncToInt32((v[0] - offset) / step);
  out[0] = truncToInt32((v[1] - offset) / step);
  out[1] = truncToInt32((v[2] - offset) / step);
  out[2] = truncToInt32((v[3] - offset) / step);
}

// --- Storage ------------------------------------------------------------

uint64_t* BitStream::allocateWords(int64_t bits) {
  // The words are left uninitialised. That works because writes clear the bits above their field
  // and readers stay below the length. The caller owns the array and releases it with delete[].
  return new uint64_t[static_cast<size_t>(wordsFor(bits))];
}

// The default member initialisers run first, so the assignment sees a null heap_ and an inline
// data_, and its delete[] has nothing to free.
BitStream::BitStream(const BitStream& other) { *this = other; }

BitStream& BitStream::operator=(const BitStream& other) {
  if (this == &other) return *this;
  tag = other.tag;
  time = other.time;
  length_ = other.length_;
  cursor_ = other.cursor_;
  ranShort_ = other.ranShort_;
  // The cached word belongs to the old contents. If its cursor happened to equal the copied one,
  // the next put would merge stale bits into the new data.
  dropPending();
  if (other.heap_ == nullptr) {
    delete[] heap_;
    heap_ = nullptr;
    // data_ must point at this object's own inline array. Copying the pointer from other would tie
    // this stream to another object's storage and lifetime.
    data_ = inlineBytes();
    capacity_ = kInlineBits;
  } else {
    uint64_t* fresh = allocateWords(other.capacity_);
    delete[] heap_;
    heap_ = fresh;
    data_ = reinterpret_cast<uint8_t*>(heap_);
    capacity_ = other.capacity_;
  }
  std::memcpy(data_, other.data_, static_cast<size_t>(other.byteLength()));
  return *this;
}

// Works on an inline stream too, where it just empties it. The tag and time are kept.
BitStream& BitStream::freeHeapBuffer() {
  delete[] heap_;
  heap_ = nullptr;
  data_ = inlineBytes();
  capacity_ = kInlineBits;
  dropPending();
  length_ = 0;
  cursor_ = 0;
  ranShort_ = false;
  return *this;
}

// The header is rounded up to whole bytes. Without a slot it is 11 + 1 + 12 = 24 bits, or 3 bytes;
// with playerBits = 6 it is 30 bits, or 4 bytes with two zero padding bits. skipConnectionHeader
// computes the same sizes, so the two must change together. The count field has 11 bits, so header
// and payload together must stay below 2048 bytes.
BitStream BitStream::withConnectionHeader(const BitStream& payload, uint32_t connectionValue,
                                          int32_t playerId, int32_t playerBits) {
  BitStream out;
  const bool flagged = playerId != 0;
  const int32_t headerBits = 11 + 1 + (flagged ? playerBits : 0) + 12;
  const int32_t headerBytes = (headerBits + 7) / 8;
  out.reserve((headerBytes + payload.byteLength()) * 8);
  out.put(static_cast<uint32_t>(headerBytes + payload.byteLength()), 11);
  out.put(flagged ? 1u : 0u, 1);
  // The id travels one higher, so id 5 is sent as 6; readIdMinusOne undoes such an offset.
  if (flagged) out.put(static_cast<uint32_t>(playerId + 1), playerBits);
  out.put(connectionValue, 12);
  // The payload starts on the next whole byte.
  out.put(0, headerBytes * 8 - out.cursor_);
  out.dropPending();
  // The cursor is on a byte boundary here, so this is a plain byte copy. It bypasses put, which is
  // why the length is set from the cursor afterwards.
  writeBitBytes(out.data_, out.cursor_, payload.data_, payload.byteLength() * 8);
  out.length_ = out.cursor_;
  out.tag = payload.tag;
  out.time = payload.time;
  return out;
}

void BitStream::setFromBytes(const uint8_t* bytes, int32_t count, double now) {
  time = now;
  ranShort_ = false;
  dropPending();
  // With no usable count only the time, the short state and the cached word have changed; the
  // earlier contents, length and cursor remain.
  if (bytes == nullptr || count < 2) return;
  // The count is the low 11 bits, low byte first: bytes 0x2C 0x01 give 300. Received bytes beyond
  // the declared count are ignored.
  const int32_t declared = static_cast<int32_t>((bytes[0] | (bytes[1] << 8)) & 0x7FF);
  if (declared > count) {
    length_ = 0;
    cursor_ = 0;
    return;
  }
  // With the length at zero, growing the buffer copies none of the old contents, which are about
  // to be overwritten.
  length_ = 0;
  reserve(declared * 8);
  std::memcpy(data_, bytes, static_cast<size_t>(declared));
  length_ = declared * 8;
  // The cursor lands just after the count. For a declared count of 0 or 1 this is already past the
  // length, so later reads find their bits missing.
  cursor_ = 11;
}

void BitStream::assignBits(const uint8_t* bytes, int32_t bits) {
  if (bits < 0) bits = 0;
  length_ = 0;
  cursor_ = 0;
  ranShort_ = false;
  dropPending();
  reserve(bits);
  if (bits > 0) std::memcpy(data_, bytes, static_cast<size_t>((bits + 7) / 8));
  length_ = bits;
}

void BitStream::skipConnectionHeader(int32_t playerBits) {
  cursor_ = 11;
  ranShort_ = false;
  bool flagged = false;
  if (length_ >= 12) flagged = take(1) != 0;
  // With the slot flag set and playerBits = 8 this gives 39 / 8 * 8 = 32, otherwise 24. The result
  // is not compared with the length; on a short datagram the following reads report missing bits.
  cursor_ = flagged ? (11 + 1 + playerBits + 12 + 7) / 8 * 8 : 24;
}

// --- Writers --------------------------------------------------------------

void BitStream::writeIntOffset(int32_t value, int32_t n, int32_t min) {
  // The subtraction is done unsigned so that it wraps instead of overflowing: value 5 with min -3
  // is sent as 8.
  put(static_cast<uint32_t>(value) - static_cast<uint32_t>(min), n);
}

void BitStream::writeIntOffsetChecked(int32_t value, int32_t n, int32_t min) {
  writeIntOffset(value, n, min == std::numeric_limits<int32_t>::min() ? 0 : min);
}

void BitStream::writeQuantizedFloat(int32_t n, float step, float value, float min) {
  // The run holds the cursor and the last partial word itself and stores them back in its
  // destructor, so the stream is up to date only once w is gone. The writers below that use a
  // FieldWriter rely on the same thing.
  FieldWriter w(*this);
  w.writeQuantizedFloat(n, step, value, min);
}

void BitStream::writeMapPosition(const Vector2& point, float step, float offset) {
  FieldWriter w(*this);
  w.writeMapPosition(point, step, offset);
}

void BitStream::writePosition(const Vector3& point, int32_t n, float step, float offset) {
  FieldWriter w(*this);
  w.writePosition(point, n, step, offset);
}

void BitStream::writeDirection(const Vector3& v, float step, float offset) {
  FieldWriter w(*this);
  w.writeDirection(v, step, offset);
}

int32_t BitStream::writeFrame(const Position& frame, int32_t n, float positionStep,
                              float rotationOffset, float rotationStep, float positionOffset) {
  FieldWriter w(*this);
  return w.writeFrame(frame, n, positionStep, rotationOffset, rotationStep, positionOffset);
}

void BitStream::writeString(const EngineString& text, int32_t limit) {
  int32_t count = text.length();
  // A text as long as the limit is cut as well: limit 10 sends at most 9 bytes, which leaves room
  // for the NUL when readString is given a buffer of that size.
  if (count >= limit) count = limit > 0 ? limit - 1 : 0;
  if (count > 0xFFFF) count = 0xFFFF;
  put(static_cast<uint32_t>(count), 16);
  // The bulk copy bypasses put, so room is reserved, the cached word dropped and the length raised
  // by hand. The order matters: put may move the buffer and refills the cached word. writeBlob,
  // writeMessage and appendBits follow the same steps.
  reserve(cursor_ + count * 8);
  dropPending();
  writeBitBytes(data_, cursor_, reinterpret_cast<const uint8_t*>(text.data()), count * 8);
  length_ += count * 8;
}

void BitStream::writeSequence(uint32_t n) {
  // Zero is kept apart as "none", so the cycle skips it: 65500 is sent as 65500 and 65501 as 1.
  put(n == 0 ? 0u : (n - 1) % static_cast<uint32_t>(kSequenceWrap) + 1, 16);
}

void BitStream::writeVarUInt(uint32_t n) {
  FieldWriter w(*this);
  w.writeVarUInt(n);
}

void BitStream::writeTime64(uint64_t t) {
  FieldWriter w(*this);
  w.writeTime64(t);
}

void BitStream::writeBlob(const uint8_t* bytes, int32_t n) {
  if (n < 0) n = 0;
  if (n > 1023) n = 1023;
  put(static_cast<uint32_t>(n), 10);
  reserve(cursor_ + n * 8);
  dropPending();
  writeBitBytes(data_, cursor_, bytes, n * 8);
  length_ += n * 8;
}

void BitStream::writeMessage(const NetMessage& message, uint32_t base, int32_t n,
                             std::vector<uint32_t>* serials) {
  writeMessage(message, message.firstSentFrame, base, n, serials);
}

void BitStream::writeMessage(const NetMessage& message, uint32_t firstSentFrame, uint32_t base,
                             int32_t n, std::vector<uint32_t>* serials) {
  put(message.kind, 6);
  // The difference wraps as unsigned and only its low n bits travel, so the message's age must fit
  // in n bits to arrive intact.
  put(base - firstSentFrame, n);
  reserve(cursor_ + message.bitLength);
  dropPending();
  writeBitBytes(data_, cursor_, message.payload, message.bitLength);
  length_ += message.bitLength;
  if (serials != nullptr) serials->push_back(message.serial);
}

void BitStream::appendBits(const BitStream& other) {
  reserve(cursor_ + other.length_);
  dropPending();
  writeBitBytes(data_, cursor_, other.data_, other.length_);
  length_ += other.length_;
}

// --- Readers --------------------------------------------------------------

int16_t BitStream::readShort(int32_t n) {
  if (!hasBits(n)) return static_cast<int16_t>(missing());
  return static_cast<int16_t>(take(n));
}

int16_t BitStream::readIdMinusOne(int32_t n) {
  if (!hasBits(n)) return static_cast<int16_t>(missing());
  // A wire value of 0 becomes -1, whereas missing bits give 0, so only ranShort tells a cut-off
  // field from a real id 0.
  return static_cast<int16_t>(take(n) - 1u);
}

uint64_t BitStream::readUInt64() {
  if (!hasBits(64)) return static_cast<uint64_t>(missing());
  const uint64_t low = take(32);
  const uint64_t high = take(32);
  return low | (high << 32);
}

int64_t BitStream::readInt64() { return static_cast<int64_t>(readUInt64()); }

Vector2 BitStream::readMapPosition(float step, float offset) {
  if (!hasBits(34)) {
    missing();
    return Vector2{0.0f, 0.0f};
  }
  const uint32_t x = take(17);
  const uint32_t y = take(17);
  return Vector2{static_cast<float>(x) * step + offset, static_cast<float>(y) * step + offset};
}

Vector3 BitStream::readPosition(int32_t n, float step, float offset) {
  // All three coordinates are checked at once, in 64 bits so the product cannot overflow; a partly
  // present point consumes nothing.
  if (!hasBits(3 * static_cast<int64_t>(n))) {
    missing();
    return Vector3{0.0f, 0.0f, 0.0f};
  }
  float v[3];
  for (float& c : v) {
    const uint32_t raw = take(n);
    // At full width the bits are taken as a raw float, and step and offset play no part.
    if (n == 32) {
      std::memcpy(&c, &raw, sizeof c);
    } else {
      c = static_cast<float>(raw) * step + offset;
    }
  }
  return Vector3{v[0], v[1], v[2]};
}

void BitStream::readFrame(Position& frame, int32_t n, float positionStep, float rotationOffset,
                          float rotationStep, float positionOffset) {
  // Checked for the whole frame up front, so the readPosition below cannot run short and frame is
  // never left half updated.
  if (!hasBits(3 * static_cast<int64_t>(n) + 48)) {
    missing();
    return;
  }
  const Vector3 o = readPosition(n, positionStep, positionOffset);
  float q[4];
  for (float& c : q) c = static_cast<float>(take(12)) * rotationStep + rotationOffset;
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  frame.o.x = o.x;
  frame.o.y = o.y;
  frame.o.z = o.z;
  // Standard conversion of a unit quaternion to three axes: w = 1 with the rest 0 gives s =
  // (1,0,0), f = (0,1,0), u = (0,0,1). The components are not normalised after decoding, so the
  // axes are orthonormal only to within the quantisation error.
  frame.rot.s.set(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
  frame.rot.f.set(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
  frame.rot.u.set(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

bool BitStream::readString(char* buffer, int32_t size) {
  if (!hasBits(16)) return missing() != 0;
  const int32_t count = static_cast<int32_t>(take(16));
  // A text that does not fit with its NUL is refused without marking the stream short. Its bytes
  // stay unread at the cursor, so the caller cannot simply go on to the next field.
  if (count >= size) return false;
  if (!hasBits(static_cast<int64_t>(count) * 8)) return missing() != 0;
  readBitBytes(data_, cursor_, reinterpret_cast<uint8_t*>(buffer), count * 8, 0);
  buffer[count] = '\0';
  return true;
}

int32_t BitStream::readSequence(int32_t reference) {
  if (!hasBits(16)) return missing();
  int64_t s = take(16);
  if (s == 0) return 0;
  if (reference != 0) {
    const int64_t r = reference;
    // Floor division, so that a reference of 0 or below stays in its cycle.
    const int64_t q = (r - 1 >= 0) ? (r - 1) / kSequenceWrap : -((kSequenceWrap - r) / kSequenceWrap);
    // m is the reference's own wire value and q its cycle. Reference 65510 gives q = 1 and m = 10,
    // so wire 20 becomes 65520, while wire 65490 is too far ahead and falls back a cycle to 65490.
    // Reference 65490 with wire 5 goes forward to 65505.
    const int64_t m = (r - 1) - q * kSequenceWrap + 1;
    const int64_t d = s - m;
    if (d <= 32750 && d >= -32750) {
      s += int64_t{kSequenceWrap} * q;
    } else if (m >= 32750) {
      s += int64_t{kSequenceWrap} * (q + 1);
    } else {
      s += int64_t{kSequenceWrap} * (q - 1);
    }
  }
  // Low results are lifted one cycle, so 20 becomes 65520; writeSequence sends both as the same
  // wire value.
  if (s >= 1 && s <= 32749) s += kSequenceWrap;
  return static_cast<int32_t>(s);
}

uint32_t BitStream::readVarUInt() {
  // Five bits cover the first nibble and its continuation flag, the shortest complete value. 42
  // arrives as nibble 10, flag 1, nibble 2, flag 0.
  if (!hasBits(5)) return static_cast<uint32_t>(missing());
  uint64_t value = take(4);
  int shift = 4;
  while (true) {
    if (!hasBits(1)) {
      missing();
      break;
    }
    if (take(1) == 0) break;
    if (!hasBits(4)) {
      missing();
      break;
    }
    const uint64_t nibble = take(4);
    // Shifting by 64 or more is undefined, so further nibbles of an overlong value are consumed
    // but dropped. A value cut off midway keeps the nibbles read so far.
    if (shift < 64) value |= nibble << shift;
    shift += 4;
  }
  return static_cast<uint32_t>(value);
}

uint64_t BitStream::readTime64() {
  if (!hasBits(24)) return static_cast<uint64_t>(missing());
  uint64_t value = take(23);
  int shift = 23;
  while (true) {
    if (!hasBits(1)) {
      missing();
      break;
    }
    if (take(1) == 0) break;
    if (!hasBits(23)) {
      missing();
      break;
    }
    const uint64_t chunk = take(23);
    if (shift < 64) value |= chunk << shift;
    shift += 23;
  }
  // The writer drops the low six bits, so times come back rounded down to a multiple of 64: 1000
  // is sent as 15 and read as 960.
  return value << 6;
}
