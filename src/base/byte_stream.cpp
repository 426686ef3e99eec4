// The ByteWriter's chunk hand-over (ByteReader is all inline).
#include "base/byte_stream.h"

#include "base/stream.h"

ByteWriter::ByteWriter(Stream& sink)
    : sink_(sink), chunk_(new uint8_t[kChunkBytes]), at_(chunk_.get()), end_(chunk_.get() + kChunkBytes) {}

// The sink must outlive the writer, because the last pending bytes reach it here.
ByteWriter::~ByteWriter() { flush(); }

void ByteWriter::flush() {
  uint8_t* begin = chunk_.get();
  if (at_ != begin) sink_.writeBytes(begin, static_cast<uint32_t>(at_ - begin));
  at_ = begin;
}

void ByteWriter::writeLarge(const void* bytes, uint32_t size) {
  flush();
  // The flush left the whole chunk free, so 65535 bytes still fit below, while 65536 bypass it.
  if (size >= kChunkBytes) {
    sink_.writeBytes(bytes, size);
    return;
  }
  std::memcpy(at_, bytes, size);
  at_ += size;
}
