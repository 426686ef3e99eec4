#include "base/record_count.h"

#include "base/log.h"
#include "base/stream.h"

int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord) {
  int32_t count = 0;
  reader.readInt32(count);
  const EngineString& data = reader.buffer();
  int64_t left = static_cast<int64_t>(data.length()) - static_cast<int64_t>(data.readPos());
  if (left < 0) left = 0;
  // n tokens need at least n bytes and n - 1 separators after the count.
  int64_t perRecord = 2 * static_cast<int64_t>(minTokensPerRecord < 1 ? 1 : minTokensPerRecord);
  int64_t fits = (left + 1) / perRecord;
  if (count < 0 || count > fits) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  return count;
}
