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

int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord) {
  int32_t count = 0;
  reader.readInt32(count);
  if (count < 0) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  const int64_t perRecord = minTokensPerRecord < 1 ? 1 : minTokensPerRecord;
  if (count > tokenBytesLeft(reader) / perRecord) {
    fatalError("Unexpected End of File while reading file: %s", reader.fileName().c_str());
  }
  return count;
}
