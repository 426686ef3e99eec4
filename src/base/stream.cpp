// The operations every stream shares.
#include "base/stream.h"

#include "base/paths.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "base/log.h"
#include "platform/bounded_read.h"
#include "platform/files.h"
#include "platform/paths.h"

Stream::~Stream() = default;

// A writer ignores reads, a reader ignores writes.
void Stream::writeBlock(const Stream&) {}
void Stream::writeFloat(float) {}
void Stream::writeBool(bool) {}
void Stream::writeUInt64(uint64_t) {}
void Stream::writeInt64(int64_t) {}
void Stream::writeUInt32(uint32_t) {}
void Stream::writeInt32(int32_t) {}
void Stream::writeUInt8(uint8_t) {}
void Stream::writeCString(const char*) {}
void Stream::writeString(const EngineString&) {}
void Stream::writeBytes(const void*, uint32_t) {}
void Stream::readBlock(Stream&) {}
void Stream::readFloat(float&) {}
void Stream::readBool(bool&) {}
void Stream::readUInt64(uint64_t&) {}
void Stream::readInt64(int64_t&) {}
void Stream::readUInt32(uint32_t&) {}
void Stream::readInt32(int32_t&) {}
void Stream::readUInt8(uint8_t&) {}
void Stream::readString(EngineString&) {}

void Stream::openOrReport(const EngineString& path) {
  clearFileRefusal();
  const NeededFileOpen needed;
  if (!open(path)) fatalErrorOpening(path);
}

bool Stream::isOk() const { return !failed_; }

void Stream::clearBuffer() {
  buffer_.clear();
  buffer_.setReadPos(0);
}

void Stream::releaseBuffer() {
  // A string never gives its heap block back by itself: start it afresh.
  buffer_.~EngineString();
  new (&buffer_) EngineString();
}

void Stream::rewind() { buffer_.setReadPos(0); }

bool Stream::atEnd() const {
  return buffer_.readPos() >= static_cast<uint32_t>(buffer_.length());
}

void Stream::setAutoFlush(bool on) { autoFlush_ = on; }

bool Stream::autoFlush() const { return autoFlush_; }

bool Stream::flush() { return true; }

uint32_t Stream::bytesLeft() const {
  uint32_t length = static_cast<uint32_t>(buffer_.length());
  uint32_t pos = buffer_.readPos();
  return pos < length ? length - pos : 0;
}

std::FILE* Stream::openNativeFile(const EngineString& path, const char* mode, bool forReading) {
  std::string native =
      forReading ? platform::resolvePath(path.view()) : platform::toNativePath(path.view());
  std::string nativeMode = std::string(mode) + "e";  // close-on-exec
  std::FILE* file = std::fopen(native.c_str(), nativeMode.c_str());
  if (!file || !forReading) return file;
  if (platform::regularFileSize(file) < 0) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

void Stream::closeFile() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

namespace {

// What the platform's text-mode read does: each CR LF becomes LF.
int32_t dropCarriageReturns(char* bytes, int32_t length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') continue;
    bytes[out++] = bytes[i];
  }
  return out;
}

// The stream's buffer as the target of a bounded read: grown keeping the
// bytes read so far (the size the status gave is allocated once).
class BufferTarget final : public platform::ReadTarget {
 public:
  explicit BufferTarget(EngineString& buffer) : buffer_(buffer) {}
  char* room(size_t bytes) override {
    const auto wanted = static_cast<int32_t>(bytes);
    if (buffer_.capacity() <= wanted) {
      EngineString grown;
      grown.allocate(wanted);
      if (kept_ > 0) std::memcpy(grown.data(), buffer_.data(), kept_);
      buffer_ = std::move(grown);
    }
    kept_ = bytes;
    return buffer_.data();
  }

 private:
  EngineString& buffer_;
  size_t kept_ = 0;
};

}  // namespace

bool Stream::loadWholeFile(const EngineString& path, bool text) {
  // Straight through the descriptor: an open, one status call and the read
  // into the buffer, with no stdio buffer between.
  return loadOpenedFile(path, openGameFile(path.view(), true), text);
}

bool Stream::loadOpenedFile(const EngineString& path, const platform::ReadableFile& file, bool text) {
  fileName_.assign(path);
  tableBytes_ = 0;
  if (file.fd < 0) {
    failed_ = true;
    return false;
  }
  BufferTarget target(buffer_);
  size_t got = 0;
  const int code = platform::readOpenedFile(file.fd, file.size, kMaxGameFileBytes, target, got);
  platform::closeDescriptor(file.fd);
  if (code != 0) {
    if (code == platform::kFileTooLarge) refuseFileTooLarge(path.view(), kMaxGameFileBytes);
    buffer_.setLength(0);
    buffer_.setReadPos(0);
    failed_ = true;
    return false;
  }
  int32_t length = static_cast<int32_t>(got);
  if (text) length = dropCarriageReturns(buffer_.data(), length);
  buffer_.setLength(length);
  // A reader reopened on another file reads that file from its start.
  buffer_.setReadPos(0);
  failed_ = false;
  return true;
}
