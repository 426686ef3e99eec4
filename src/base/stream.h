// The stream family: one interface for writing and reading typed values in
// files, with a binary format (raw little-endian values, strings as a 32-bit
// length and their bytes) and a text format (each value a token followed by
// one blank, the format of the module's text files).
//
// Readers load the whole file at open and parse from memory; BinaryWriter and
// TextWriter collect their output and write it on flush; ChecksumWriter writes
// in chunks as it goes and sums every byte it hands to the file.
//
// A reader ignores the write operations and a writer the read operations; the
// caller's variable is then left untouched.
//
// Paths are logical ('\\' between components); they are mapped to the native
// form only when the file is opened. Readers fall back to a case-insensitive
// match of the path.
//
// Binary reads never leave the data: a value past the end reads as zeros, a
// length field that is negative or larger than what is left gives an empty
// result, and either sets the stream's failure state (isOk() turns false).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/engine_string.h"

namespace platform {
struct ReadableFile;
}

class Stream {
 public:
  virtual ~Stream();

  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual void writeBlock(const Stream& source);
  virtual void writeFloat(float value);
  virtual void writeBool(bool value);
  virtual void writeUInt64(uint64_t value);
  virtual void writeInt64(int64_t value);
  virtual void writeUInt32(uint32_t value);
  virtual void writeInt32(int32_t value);
  virtual void writeUInt8(uint8_t value);
  virtual void writeCString(const char* text);
  virtual void writeString(const EngineString& text);
  // Raw bytes, no length: a binary writer's own form of a run of values
  // (ByteWriter's chunks). Text writers ignore them.
  virtual void writeBytes(const void* bytes, uint32_t size);

  virtual void readBlock(Stream& target);
  virtual void readFloat(float& out);
  virtual void readBool(bool& out);
  virtual void readUInt64(uint64_t& out);
  virtual void readInt64(int64_t& out);
  virtual void readUInt32(uint32_t& out);
  virtual void readInt32(int32_t& out);
  virtual void readUInt8(uint8_t& out);
  virtual void readString(EngineString& out);

  // open(); on failure the fatal error "Unable to open file %s" (or the
  // module folder's link rule's refusal, base/paths.h).
  virtual void openOrReport(const EngineString& path);
  virtual bool open(const EngineString& path) = 0;
  virtual void close() = 0;
  // False while the stream is unusable: before a successful open, after
  // close, and after a binary read ran out of data.
  virtual bool isOk() const;
  // Empties the buffer and puts the read cursor at 0; the capacity stays.
  virtual void clearBuffer();
  // As clearBuffer, and the buffer goes back to its inline storage.
  virtual void releaseBuffer();
  virtual void rewind();
  virtual bool atEnd() const;
  virtual void setAutoFlush(bool on);
  virtual bool autoFlush() const;
  virtual bool flush();

  const EngineString& fileName() const { return fileName_; }
  // A reader's whole file, or a writer's output (flushed or not). Its
  // readPos() is the read cursor.
  EngineString& buffer() { return buffer_; }
  const EngineString& buffer() const { return buffer_; }
  int32_t flushedLength() const { return flushedLength_; }
  // The bytes the tables read from this reader's file take in memory, as
  // the counts read from it claimed them (base/record_count.h); 0 at each
  // open. Counted on a const reader: the count is the account's, not the
  // file's contents.
  size_t tableBytes() const { return tableBytes_; }
  void addTableBytes(size_t bytes) const { tableBytes_ += bytes; }

 protected:
  Stream() = default;

  // Bytes of the buffer from the read cursor to its end (0 when the cursor
  // is at or past the end).
  uint32_t bytesLeft() const;
  // Opens the native form of a logical path with a C mode ("rb", "w", ...),
  // close-on-exec. Readers resolve the path case-insensitively and accept
  // only regular files.
  static std::FILE* openNativeFile(const EngineString& path, const char* mode, bool forReading);
  void closeFile();
  // The reader's open: stores the path, reads the whole file into the buffer
  // in one read (text: CR LF becomes LF) and closes it. The read cursor goes
  // to the start of the new contents. Sets or clears the failure state; true
  // when the file was read.
  bool loadWholeFile(const EngineString& path, bool text);
  // The same for a file already opened (its descriptor is closed here; fd
  // -1 fails as a file that cannot be opened); path names it. A file larger
  // than kMaxGameFileBytes (base/paths.h) is refused before its bytes are allocated, with
  // the console warning "<path> is larger than 268435456 bytes"; the caller's open
  // then fails as for a file that cannot be read.
  bool loadOpenedFile(const EngineString& path, const platform::ReadableFile& file, bool text);

  EngineString fileName_;
  bool autoFlush_ = false;
  int32_t flushedLength_ = 0;
  EngineString buffer_;
  std::FILE* file_ = nullptr;
  bool failed_ = true;
  bool openForWriting_ = false;
  mutable size_t tableBytes_ = 0;
};

// Reads a whole binary file into its buffer at open, then reads values from
// memory.
class BinaryReader : public Stream {
 public:
  BinaryReader() = default;
  ~BinaryReader() override;

  void readBlock(Stream& target) override;
  void readFloat(float& out) override;
  void readBool(bool& out) override;
  void readUInt64(uint64_t& out) override;
  void readInt64(int64_t& out) override;
  void readUInt32(uint32_t& out) override;
  void readInt32(int32_t& out) override;
  void readUInt8(uint8_t& out) override;
  // Zero bytes inside the string stay part of the text.
  void readString(EngineString& out) override;

  bool open(const EngineString& path) override;
  void close() override;

 protected:
  // Copies size bytes at the cursor into out and advances; past the end the
  // bytes are zeros, the cursor goes to the end and the stream fails.
  void take(void* out, uint32_t size);
  // Reads a length field and checks it against the bytes left; -1 (and the
  // stream failed, the cursor at the end) when it does not fit.
  int32_t takeLength();
};

// A BinaryReader that keeps the file open and reads every value straight
// from it. Used to read a savegame back byte by byte.
class DirectFileReader : public BinaryReader {
 public:
  DirectFileReader() = default;
  ~DirectFileReader() override;

  void readBlock(Stream& target) override;
  void readFloat(float& out) override;
  void readBool(bool& out) override;
  void readUInt64(uint64_t& out) override;
  void readInt64(int64_t& out) override;
  void readUInt32(uint32_t& out) override;
  void readInt32(int32_t& out) override;
  void readUInt8(uint8_t& out) override;
  // The text ends at its first zero byte.
  void readString(EngineString& out) override;

  bool open(const EngineString& path) override;
  void close() override;
  // True with no file open; else the file's end-of-file indicator, which is
  // set only once a read has tried to go past the last byte.
  bool atEnd() const override;

 private:
  void fileRead(void* out, uint32_t size);

  int64_t fileSize_ = 0;
};

// Reads a whole text file at open (CR LF read as LF), then reads
// blank-separated or double-quoted tokens. A read with no token left is the
// fatal error "Unexpected End of File while reading file: %s".
class TextReader : public Stream {
 public:
  TextReader() = default;
  ~TextReader() override;

  // The length token, the two blanks a TextWriter puts after it, then that
  // many bytes.
  void readBlock(Stream& target) override;
  void readFloat(float& out) override;
  // "true"/"false" in any case, else a number that is non-zero.
  void readBool(bool& out) override;
  void readUInt64(uint64_t& out) override;
  void readInt64(int64_t& out) override;
  void readUInt32(uint32_t& out) override;
  void readInt32(int32_t& out) override;
  // The low 8 bits of the number.
  void readUInt8(uint8_t& out) override;
  void readString(EngineString& out) override;
  // The token readString would give, as a view of the buffer (valid until
  // the buffer changes), without copying it.
  std::string_view readTokenView();

  bool open(const EngineString& path) override;
  // Reads an already opened file (closing it) as open reads the file at
  // path, which names it in messages: for a file opened through a checked
  // walk (platform/folders.h).
  bool openFile(const EngineString& path, const platform::ReadableFile& file);
  void close() override;

 private:
  // Moves the cursor to the next token; fatal when none is left.
  void skipToToken();
  // The next token into token_.
  const EngineString& nextToken();
  // The next token as parseUInt64Digits (or, signed, parseInt64Digits) and
  // as parseDecimalInt read it (base/text_utils.h).
  uint64_t readDigits64(bool signedValue);
  int32_t readDecimal32();

  // Reused for every token so that reading allocates nothing per token.
  EngineString token_;
};

// Collects written values in its buffer and writes the pending part to the
// file on flush. Output not flushed before close is not written.
class BinaryWriter : public Stream {
 public:
  BinaryWriter() = default;
  ~BinaryWriter() override;

  // The source's unread bytes, after their count as an i32.
  void writeBlock(const Stream& source) override;
  void writeFloat(float value) override;
  void writeBool(bool value) override;
  void writeUInt64(uint64_t value) override;
  void writeInt64(int64_t value) override;
  void writeUInt32(uint32_t value) override;
  void writeInt32(int32_t value) override;
  void writeUInt8(uint8_t value) override;
  // An i32 length and the bytes, without terminator.
  void writeCString(const char* text) override;
  void writeString(const EngineString& text) override;
  void writeBytes(const void* bytes, uint32_t size) override;

  bool open(const EngineString& path) override;
  // Closes without flushing.
  void close() override;
  bool flush() override;

 protected:
  virtual void put(const void* bytes, uint32_t size);
};

// A BinaryWriter that writes to the file and adds the unsigned value of
// every byte written to byteSum. Writes act only while a file is open. The
// bytes go to the file in chunks of kChunkBytes (the stream's own buffer
// stays empty); close() writes what is still pending, so the file is whole
// once it is closed.
class ChecksumWriter : public BinaryWriter {
 public:
  static constexpr uint32_t kChunkBytes = 64 * 1024;

  ChecksumWriter() = default;
  ~ChecksumWriter() override;

  void writeBlock(const Stream& source) override;
  // The fixed-size values go straight into the pending chunk.
  void writeFloat(float value) override { putValue(value); }
  void writeUInt64(uint64_t value) override { putValue(value); }
  void writeInt64(int64_t value) override { putValue(value); }
  void writeUInt32(uint32_t value) override { putValue(value); }
  void writeInt32(int32_t value) override { putValue(value); }
  bool flush() override;
  bool open(const EngineString& path) override;
  void close() override;

  // The sum of every byte written so far (pending ones included).
  uint64_t byteSum() const;

 protected:
  void put(const void* bytes, uint32_t size) override;

 private:
  // Adds the pending bytes to byteSum_ and hands them to the file.
  void writePending();
  template <class T>
  void putValue(T value) {
    if (pendingSize_ + sizeof(T) <= kChunkBytes && openForWriting_ && file_ != nullptr) {
      std::memcpy(pending_.get() + pendingSize_, &value, sizeof(T));
      pendingSize_ += sizeof(T);
    } else {
      put(&value, sizeof(T));
    }
  }

  uint64_t byteSum_ = 0;
  std::unique_ptr<uint8_t[]> pending_;
  uint32_t pendingSize_ = 0;
};

// Collects values as text tokens, each followed by one blank, and writes them
// on flush (after every write when auto-flush is on). Each LF reaches the file
// as CR LF. Opened only with open(path, append); open(path) does nothing.
class TextWriter : public Stream {
 public:
  TextWriter() = default;
  ~TextWriter() override;

  // The length and a blank, one more blank, then the whole source buffer.
  void writeBlock(const Stream& source) override;
  // "%f".
  void writeFloat(float value) override;
  // "1" or "0".
  void writeBool(bool value) override;
  void writeUInt64(uint64_t value) override;
  void writeInt64(int64_t value) override;
  // Written as the signed 32-bit number of the same bits.
  void writeUInt32(uint32_t value) override;
  void writeInt32(int32_t value) override;
  void writeUInt8(uint8_t value) override;
  // The text unchanged, without quotes or escapes.
  void writeCString(const char* text) override;
  void writeString(const EngineString& text) override;

  // Does nothing and returns true.
  bool open(const EngineString& path) override;
  // Flushes, then closes.
  void close() override;
  bool flush() override;

  // Opens for appending ("a") or truncating ("w").
  virtual bool open(const EngineString& path, bool append);
  // Writes to a stream the caller opened (through the file gate), named
  // path in messages; closes it with the writer. False for nullptr.
  bool adopt(std::FILE* file, const EngineString& path);

 private:
  void putToken(const char* text, size_t size);
};
