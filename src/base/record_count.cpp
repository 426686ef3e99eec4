#include "base/record_count.h"

#include "base/log.h"
#include "base/stream.h"

int64_t tokenBytesLeft(const Stream& reader) {
  const EngineString& data = reader.buffer();
  const int64_t length = data.length();
  int64_t pos = data.readPos();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int64_t count = 0;
  for (; pos < length; ++pos) count += bytes[pos] > 32 ? 1 : 0;
  return count;
}

namespace {

thread_local size_t tTableByteLimit = kRecordTableByteLimit;

// True when at least `needed` bytes above 32 lie after the cursor. Stops as
// soon as it has seen them, so a small count costs a few bytes of scanning
// however much of the file is left.
bool hasTokenBytes(const Stream& reader, int64_t needed) {
  const EngineString& data = reader.buffer();
  const int64_t length = data.length();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int64_t seen = 0;
  for (int64_t pos = data.readPos(); pos < length && seen < needed; ++pos) seen += bytes[pos] > 32 ? 1 : 0;
  return seen >= needed;
}

}  // namespace

size_t recordTableByteLimit() { return tTableByteLimit; }

RecordTableLimitScope::RecordTableLimitScope(size_t bytes) : previous_(tTableByteLimit) {
  if (bytes < tTableByteLimit) tTableByteLimit = bytes;
}

RecordTableLimitScope::~RecordTableLimitScope() { tTableByteLimit = previous_; }

void checkRecordTableBytes(const Stream& reader, int32_t count, size_t recordBytes) {
  const size_t perRecord = recordBytes < 1 ? 1 : recordBytes;
  if (count < 0 || static_cast<size_t>(count) > tTableByteLimit / perRecord) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
}

int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord, size_t recordBytes) {
  int32_t count = 0;
  reader.readInt32(count);
  if (count < 0) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  const int64_t perRecord = minTokensPerRecord < 1 ? 1 : minTokensPerRecord;
  if (!hasTokenBytes(reader, count * perRecord)) {
    fatalError("Unexpected End of File while reading file: %s", reader.fileName().c_str());
  }
  checkRecordTableBytes(reader, count, recordBytes);
  return count;
}
