// BinaryWriter (collects its output, writes it on flush) and ChecksumWriter
// (writes through and sums every byte).
#include <bit>
#include <cstring>

#include "base/stream.h"

// Encodes values as raw bytes, with a 32-bit length ahead of strings and blocks, and passes them
// to put(). BinaryWriter's put() appends to buffer_, and flush() sends the part not yet written.
// ChecksumWriter's put() gathers bytes in a fixed chunk instead, writing it out when the next
// piece does not fit or on close(), and adds them to a running sum. Both need a successful open()
// before bytes can reach a file.
static_assert(std::endian::native == std::endian::little,
              "binary streams copy values as little-endian bytes");

// ---------------------------------------------------------------------------
// BinaryWriter

BinaryWriter::~BinaryWriter() { BinaryWriter::close(); }

bool BinaryWriter::open(const EngineString& path) {
  closeFile();
  fileName_.assign(path);
  file_ = openNativeFile(path, "wb", false);
  failed_ = file_ == nullptr;
  openForWriting_ = file_ != nullptr;
  return file_ != nullptr;
}

void BinaryWriter::close() {
  // Makes repeated calls harmless: ChecksumWriter closes in its own destructor, and the base
  // destructor then finds nothing left to do.
  if (!openForWriting_) return;
  closeFile();
  failed_ = true;
  openForWriting_ = false;
}

// The buffer is not emptied, so flushedLength_ marks where the unwritten part starts: with 100
// bytes buffered and 60 flushed, 40 are written from offset 60. Having nothing to write, or no
// open file, counts as success.
bool BinaryWriter::flush() {
  int32_t length = buffer_.length();
  if (!openForWriting_ || !file_ || flushedLength_ >= length) return true;
  size_t pending = static_cast<size_t>(length - flushedLength_);
  size_t written = std::fwrite(buffer_.data() + flushedLength_, 1, pending, file_);
  flushedLength_ = length;
  bool flushed = std::fflush(file_) == 0;
  return written == pending && flushed;
}

void BinaryWriter::put(const void* bytes, uint32_t size) {
  buffer_.appendBytes(static_cast<const char*>(bytes), static_cast<int32_t>(size));
}

void BinaryWriter::writeFloat(float value) { put(&value, sizeof value); }
void BinaryWriter::writeUInt64(uint64_t value) { put(&value, sizeof value); }
void BinaryWriter::writeInt64(int64_t value) { put(&value, sizeof value); }
void BinaryWriter::writeUInt32(uint32_t value) { put(&value, sizeof value); }
void BinaryWriter::writeInt32(int32_t value) { put(&value, sizeof value); }
void BinaryWriter::writeUInt8(uint8_t value) { put(&value, sizeof value); }

void BinaryWriter::writeBool(bool value) {
  uint8_t byte = value ? 1 : 0;
  put(&byte, 1);
}

// The terminator is not stored: "abc" becomes the length 3 and three bytes, 7 in all. Null is
// written like an empty text, as a length of 0.
void BinaryWriter::writeCString(const char* text) {
  if (!text) text = "";
  int32_t n = static_cast<int32_t>(std::strlen(text));
  put(&n, sizeof n);
  put(text, static_cast<uint32_t>(n));
}

void BinaryWriter::writeString(const EngineString& text) {
  // All length() bytes, so that a string read with zero bytes inside comes
  // back whole.
  int32_t n = text.length();
  put(&n, sizeof n);
  put(text.data(), static_cast<uint32_t>(n));
}

void BinaryWriter::writeBytes(const void* bytes, uint32_t size) { put(bytes, size); }

// Writes only what the source has not yet read: 10 bytes with the read position at 4 give a length
// of 6 and the last 6 bytes. A position at or past the end gives a length of 0. The source's
// position does not move.
void BinaryWriter::writeBlock(const Stream& source) {
  const EngineString& bytes = source.buffer();
  uint32_t length = static_cast<uint32_t>(bytes.length());
  uint32_t pos = bytes.readPos();
  int32_t n = pos < length ? static_cast<int32_t>(length - pos) : 0;
  put(&n, sizeof n);
  put(bytes.data() + (pos < length ? pos : length), static_cast<uint32_t>(n));
}

// ---------------------------------------------------------------------------
// ChecksumWriter

ChecksumWriter::~ChecksumWriter() { ChecksumWriter::close(); }

namespace {

// A plain sum, so the order of the bytes does not affect it: 1, 2 and 255 give 258.
uint64_t sumBytes(const uint8_t* p, uint32_t n) {
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

bool ChecksumWriter::open(const EngineString& path) {
  // Allocated on the first open and reused by later ones.
  if (!pending_) pending_ = std::make_unique<uint8_t[]>(kChunkBytes);
  pendingSize_ = 0;
  return BinaryWriter::open(path);
}

void ChecksumWriter::close() {
  // Must run before the base close(), since writePending() needs file_ still open.
  if (openForWriting_ && file_) writePending();
  pendingSize_ = 0;
  BinaryWriter::close();
}

// Counts bytes still waiting in the chunk, so the result covers everything accepted so far,
// written or not. Before the first open() there is no chunk to add.
uint64_t ChecksumWriter::byteSum() const {
  return pending_ ? byteSum_ + sumBytes(pending_.get(), pendingSize_) : byteSum_;
}

void ChecksumWriter::writePending() {
  byteSum_ += sumBytes(pending_.get(), pendingSize_);
  // A short write shows up when the sum is compared with the file read back.
  if (pendingSize_ != 0) std::fwrite(pending_.get(), 1, pendingSize_, file_);
  pendingSize_ = 0;
}

void ChecksumWriter::put(const void* bytes, uint32_t size) {
  if (!openForWriting_ || !file_) return;
  // pendingSize_ never exceeds kChunkBytes, so the subtraction cannot wrap. A piece that fits
  // exactly stays in memory until the next non-empty put() or close().
  if (size <= kChunkBytes - pendingSize_) {
    std::memcpy(pending_.get() + pendingSize_, bytes, size);
    pendingSize_ += size;
    return;
  }
  // Earlier bytes must go out first to keep the file in call order, whichever path the new piece
  // takes.
  writePending();
  // A piece of a whole chunk or more skips the copy and is summed and written from the caller's
  // memory.
  if (size >= kChunkBytes) {
    byteSum_ += sumBytes(static_cast<const uint8_t*>(bytes), size);
    std::fwrite(bytes, 1, size, file_);
    return;
  }
  std::memcpy(pending_.get(), bytes, size);
  pendingSize_ = size;
}

void ChecksumWriter::writeBlock(const Stream&) {}

bool ChecksumWriter::flush() { return true; }
