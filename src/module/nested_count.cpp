/*
 * Rejects a nested count by its sign, then by the bytes left in the file, then by the memory its
 * items need, so that a caller may allocate for a count it gets back.
 */
#include "module/nested_count.h"

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"

void checkNestedCount(const Stream& reader, int32_t count, int32_t tokensPerItem, size_t itemBytes) {
  if (count < 0) fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  const EngineString& data = reader.buffer();
  const int64_t bytesLeft = static_cast<int64_t>(data.length()) - static_cast<int64_t>(data.readPos());
  // A figure below 1 counts as 1. For 3 items of 2 tokens the test asks for 2 * 2 * 3 - 1 = 11
  // bytes.
  const int64_t perItem = tokensPerItem < 1 ? 1 : tokensPerItem;
  // n tokens need at least 2n - 1 bytes.
  if (count > 0 && 2 * perItem * static_cast<int64_t>(count) - 1 > bytesLeft) {
    fatalError("Unexpected End of File while reading file: %s", reader.fileName().c_str());
  }
  checkRecordTableBytes(reader, count, itemBytes);
}

int32_t readNestedCount(Stream& reader, int32_t tokensPerItem, size_t itemBytes) {
  int32_t count = 0;
  reader.readInt32(count);
  checkNestedCount(reader, count, tokensPerItem, itemBytes);
  return count;
}
