// ByteWriter and ByteReader: the binary stream format (raw little-endian
// values, a string as an i32 length and its bytes, bool as one byte) written
// into and read from a run of bytes in place, with every call inline and no
// virtual call per value. The savegame's large sections (parties, troops,
// quests, map records) go through them.
//
// A ByteWriter fills a chunk of its own and hands each full chunk, and the
// rest at flush() or destruction, to its sink stream as raw bytes
// (Stream::writeBytes): one virtual call per chunk. A section still written
// through a Stream takes sinkAfterFlush(), so the bytes stay in order.
//
// A ByteReader reads a run of bytes it does not own (a BinaryReader's whole
// file) the way BinaryReader does: a value past the end reads as zeros, a
// length that is negative or larger than what is left gives an empty string,
// and either moves the cursor to the end and fails the reader for good.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/engine_string.h"

class Stream;

static_assert(std::endian::native == std::endian::little,
              "byte streams copy values as little-endian bytes");

class ByteWriter {
 public:
  static constexpr uint32_t kChunkBytes = 64 * 1024;

  explicit ByteWriter(Stream& sink);
  ~ByteWriter();
  ByteWriter(const ByteWriter&) = delete;
  ByteWriter& operator=(const ByteWriter&) = delete;

  void writeFloat(float value) { put(value); }
  void writeUInt64(uint64_t value) { put(value); }
  void writeInt64(int64_t value) { put(value); }
  void writeUInt32(uint32_t value) { put(value); }
  void writeInt32(int32_t value) { put(value); }
  void writeUInt8(uint8_t value) { put(value); }
  void writeBool(bool value) { put(static_cast<uint8_t>(value ? 1 : 0)); }
  // An i32 length and all length() bytes (zero bytes inside included).
  void writeString(const EngineString& text) {
    const int32_t n = text.length();
    put(n);
    writeBytes(text.data(), static_cast<uint32_t>(n));
  }
  // Raw bytes, no length.
  void writeBytes(const void* bytes, uint32_t size) {
    if (size <= static_cast<uint32_t>(end_ - at_)) [[likely]] {
      if (size != 0) std::memcpy(at_, bytes, size);
      at_ += size;
      return;
    }
    writeLarge(bytes, size);
  }

  // Hands the pending bytes to the sink.
  void flush();
  // flush(), then the sink, for a section written through the Stream
  // interface.
  Stream& sinkAfterFlush() {
    flush();
    return sink_;
  }

 private:
  template <class T>
  void put(T value) {
    if (sizeof(T) > static_cast<size_t>(end_ - at_)) [[unlikely]] flush();
    std::memcpy(at_, &value, sizeof(T));
    at_ += sizeof(T);
  }
  // Bytes that do not fit in the chunk's room: the chunk goes to the sink
  // first; a run of a chunk or more goes to the sink straight.
  void writeLarge(const void* bytes, uint32_t size);

  Stream& sink_;
  std::unique_ptr<uint8_t[]> chunk_;
  uint8_t* at_;
  uint8_t* end_;
};

class ByteReader {
 public:
  // Reads bytes[pos, size).
  ByteReader(const char* bytes, uint32_t size, uint32_t pos)
      : begin_(bytes), at_(bytes + (pos < size ? pos : size)), end_(bytes + size) {}

  void readFloat(float& out) { take(out); }
  void readUInt64(uint64_t& out) { take(out); }
  void readInt64(int64_t& out) { take(out); }
  void readUInt32(uint32_t& out) { take(out); }
  void readInt32(int32_t& out) { take(out); }
  void readUInt8(uint8_t& out) { take(out); }
  // Any byte but 0 is true.
  void readBool(bool& out) {
    uint8_t byte = 0;
    take(byte);
    out = byte != 0;
  }
  // Zero bytes inside the string stay part of the text; readPos becomes 0.
  void readString(EngineString& out) {
    const std::string_view text = readStringBytes();
    out.assignBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  // A string's bytes where they lie, without a copy: the i32 length and the
  // view of that many bytes. A bad length reads as empty and fails the
  // reader, as readString does.
  std::string_view readStringBytes() {
    int32_t n = 0;
    take(n);
    if (n < 0 || static_cast<uint32_t>(n) > bytesLeft()) {
      runOut();
      return {};
    }
    const char* text = at_;
    at_ += n;
    return {text, static_cast<size_t>(n)};
  }

  // The next n bytes where they lie, and the cursor past them; nullptr, with
  // the reader run out, when fewer are left. A ByteRun reads them.
  const char* takeRun(uint32_t n) {
    if (n > bytesLeft()) [[unlikely]] {
      runOut();
      return nullptr;
    }
    const char* start = at_;
    at_ += n;
    return start;
  }

  // The cursor past the next n bytes, which the caller knows are there
  // (n <= bytesLeft(): a cursor of its own over cursorBytes() went through
  // them): no check, no failure.
  void advance(uint32_t n) { at_ += n; }

  // A reader over the next n bytes, and the cursor past them; when fewer
  // are left this reader runs out and the returned one is empty (its reads
  // give zeros and fail it). Kept in a local, a reader over a fixed number
  // of bytes reads a record's run of fixed-size values with the bound checks
  // folded away.
  ByteReader split(uint32_t n) {
    if (n > bytesLeft()) {
      runOut();
      return ByteReader(at_, 0, 0);
    }
    const char* start = at_;
    at_ += n;
    return ByteReader(start, n, 0);
  }

  // False once a read ran past the end.
  bool isOk() const { return !failed_; }
  // The cursor, counted from the start of the bytes.
  uint32_t pos() const { return static_cast<uint32_t>(at_ - begin_); }
  uint32_t bytesLeft() const { return static_cast<uint32_t>(end_ - at_); }
  const char* cursorBytes() const { return at_; }
  // Moves the cursor (clamped to the end), for a section that another
  // reader went through.
  void seek(uint32_t pos) {
    const uint32_t size = static_cast<uint32_t>(end_ - begin_);
    at_ = begin_ + (pos < size ? pos : size);
  }

 private:
  // The value goes through a local and is stored with its own type, so the
  // compiler knows the store cannot change the cursor and keeps it in a
  // register across a run of reads.
  template <class T>
  void take(T& out) {
    if (sizeof(T) > static_cast<size_t>(end_ - at_)) [[unlikely]] {
      out = T{};
      runOut();
      return;
    }
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    out = value;
  }
  void runOut() {
    at_ = end_;
    failed_ = true;
  }

  const char* begin_;
  const char* at_;
  const char* end_;
  bool failed_ = false;
};

// The values of a run of bytes whose length was checked as a whole
// (ByteReader::takeRun), read in order with no check each: a record's fixed
// fields cost a load and a store each.
class ByteRun {
 public:
  explicit ByteRun(const char* at) : at_(at) {}

  template <class T>
  T next() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  int32_t i32() { return next<int32_t>(); }
  uint32_t u32() { return next<uint32_t>(); }
  float f32() { return next<float>(); }
  // Any byte but 0 is true.
  bool boolean() { return next<uint8_t>() != 0; }
  void skip(uint32_t n) { at_ += n; }

 private:
  const char* at_;
};
