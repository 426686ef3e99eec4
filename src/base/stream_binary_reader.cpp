// BinaryReader (the whole file in memory) and DirectFileReader (straight
// from the open file). Values are stored as their raw little-endian bytes.
#include <bit>
#include <cstring>

#include "base/stream.h"

// Decodes numbers, bools and length-prefixed strings, either from a loaded buffer or directly from
// a file handle. Fixed-size reads go through take() or fileRead(), which fill the output with
// zeros and set failed_ when the bytes are not all there. No read here clears that flag, so a
// caller can run a series of reads and test it once afterwards. Strings start with a 32-bit signed
// length, which is checked against what remains before any text is copied.
static_assert(std::endian::native == std::endian::little,
              "binary streams copy values as little-endian bytes");

// ---------------------------------------------------------------------------
// BinaryReader

BinaryReader::~BinaryReader() = default;

bool BinaryReader::open(const EngineString& path) { return loadWholeFile(path, false); }

// Only raises the flag: the buffer stays as it was, and take() tests bytesLeft(), not failed_.
void BinaryReader::close() { failed_ = true; }

// All or nothing: with 3 bytes left, a 4-byte read yields 0 and consumes the remainder. Moving to
// the end makes later reads of one byte or more fail too, instead of decoding from the middle of a
// value.
void BinaryReader::take(void* out, uint32_t size) {
  if (bytesLeft() < size) {
    std::memset(out, 0, size);
    buffer_.setReadPos(static_cast<uint32_t>(buffer_.length()));
    failed_ = true;
    return;
  }
  uint32_t pos = buffer_.readPos();
  std::memcpy(out, buffer_.data() + pos, size);
  buffer_.setReadPos(pos + size);
}

// Returns a length the buffer can satisfy, or -1 for a negative or too large one. If the prefix
// itself is cut short, take() has zeroed n, so the result is 0 with failed_ set and callers see an
// empty value.
int32_t BinaryReader::takeLength() {
  int32_t n = 0;
  take(&n, sizeof n);
  // The sign test must come first, because the cast would turn a negative length into a huge
  // unsigned one.
  if (n < 0 || static_cast<uint32_t>(n) > bytesLeft()) {
    buffer_.setReadPos(static_cast<uint32_t>(buffer_.length()));
    failed_ = true;
    return -1;
  }
  return n;
}

void BinaryReader::readFloat(float& out) { take(&out, sizeof out); }
void BinaryReader::readUInt64(uint64_t& out) { take(&out, sizeof out); }
void BinaryReader::readInt64(int64_t& out) { take(&out, sizeof out); }
void BinaryReader::readUInt32(uint32_t& out) { take(&out, sizeof out); }
void BinaryReader::readInt32(int32_t& out) { take(&out, sizeof out); }
void BinaryReader::readUInt8(uint8_t& out) { take(&out, sizeof out); }

void BinaryReader::readBool(bool& out) {
  // Any byte but 0 is true; copying it into a bool directly would not be.
  uint8_t byte = 0;
  take(&byte, 1);
  out = byte != 0;
}

void BinaryReader::readString(EngineString& out) {
  int32_t n = takeLength();
  if (n < 0) {
    out.clear();
    out.setReadPos(0);
    return;
  }
  // takeLength() has already moved past the prefix and checked n, so these bytes need no further
  // bounds test.
  uint32_t pos = buffer_.readPos();
  out.assignBytes(buffer_.data() + pos, n);
  buffer_.setReadPos(pos + static_cast<uint32_t>(n));
}

void BinaryReader::readBlock(Stream& target) {
  int32_t n = takeLength();
  // Cleared before n is tested, so a bad or zero length leaves the target empty and not with its
  // earlier contents.
  target.clearBuffer();
  if (n <= 0) return;
  uint32_t pos = buffer_.readPos();
  target.buffer().appendBytes(buffer_.data() + pos, n);
  buffer_.setReadPos(pos + static_cast<uint32_t>(n));
}

// ---------------------------------------------------------------------------
// DirectFileReader

DirectFileReader::~DirectFileReader() { closeFile(); }

bool DirectFileReader::open(const EngineString& path) {
  closeFile();
  fileName_.assign(path);
  file_ = openNativeFile(path, "rb", true);
  if (!file_) {
    failed_ = true;
    return false;
  }
  // The size is measured once here, by seeking to the end and back; readString() relies on it to
  // judge lengths.
  std::fseek(file_, 0, SEEK_END);
  fileSize_ = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  failed_ = false;
  return true;
}

void DirectFileReader::close() {
  closeFile();
  failed_ = true;
}

void DirectFileReader::readBlock(Stream&) {}

bool DirectFileReader::atEnd() const { return !file_ || std::feof(file_) != 0; }

// A partial read is wiped as well, so the caller gets either the full value or zeros.
void DirectFileReader::fileRead(void* out, uint32_t size) {
  if (!file_ || std::fread(out, 1, size, file_) != size) {
    std::memset(out, 0, size);
    failed_ = true;
  }
}

void DirectFileReader::readFloat(float& out) { fileRead(&out, sizeof out); }
void DirectFileReader::readUInt64(uint64_t& out) { fileRead(&out, sizeof out); }
void DirectFileReader::readInt64(int64_t& out) { fileRead(&out, sizeof out); }
void DirectFileReader::readUInt32(uint32_t& out) { fileRead(&out, sizeof out); }
void DirectFileReader::readInt32(int32_t& out) { fileRead(&out, sizeof out); }
void DirectFileReader::readUInt8(uint8_t& out) { fileRead(&out, sizeof out); }

void DirectFileReader::readBool(bool& out) {
  uint8_t byte = 0;
  fileRead(&byte, 1);
  out = byte != 0;
}

void DirectFileReader::readString(EngineString& out) {
  int32_t n = 0;
  fileRead(&n, sizeof n);
  // Emptied before the checks, so each early return hands back an empty string.
  out.clear();
  out.setReadPos(0);
  if (!file_ || n <= 0) {
    if (n < 0) failed_ = true;
    return;
  }
  long pos = std::ftell(file_);
  // With a 100-byte file and the position at 90, a length of 10 passes and 11 is refused. Testing
  // before allocate() keeps a corrupt length from requesting a huge buffer.
  if (pos < 0 || n > fileSize_ - pos) {
    // The length runs past the file: read nothing more from it.
    std::fseek(file_, 0, SEEK_END);
    failed_ = true;
    return;
  }
  out.allocate(n);
  size_t got = std::fread(out.data(), 1, static_cast<size_t>(n), file_);
  if (got != static_cast<size_t>(n)) failed_ = true;
  out.setLength(static_cast<int32_t>(got));
  out.setLength(-1);  // the text ends at its first zero byte
}
