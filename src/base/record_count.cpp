/*
 * Checks record counts against the bytes left in the text and against running memory totals.
 * readRecordCount tests the sign and the remaining text first, then checkRecordTableBytes turns
 * the count into bytes and chargeRecordTableBytes compares them with the reader's total and each
 * open module scope before adding them. The limit and the chain of module scopes are per thread,
 * and the scope objects change and restore them.
 */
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
  // Counts bytes rather than tokens, so passing is necessary but not sufficient: "1234" satisfies
  // a need of four although it is one token.
  const EngineString& data = reader.buffer();
  const int64_t length = data.length();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int64_t seen = 0;
  for (int64_t pos = data.readPos(); pos < length && seen < needed; ++pos) seen += bytes[pos] > 32 ? 1 : 0;
  return seen >= needed;
}

thread_local ModuleTableScope* tModuleTables = nullptr;

[[noreturn]] void refuseRecordTable(const Stream& reader, int32_t count, const char* whose, size_t limit) {
  logWarningOnConsole(kRecordTableBoundLine, reader.fileName().c_str(), whose, limit);
  fatalStartError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
}

}  // namespace

size_t recordTableByteLimit() { return tTableByteLimit; }

ModuleTableScope::ModuleTableScope(size_t limit) : limit_(limit), outer_(tModuleTables) { tModuleTables = this; }

// Puts back the scope that was open before, so scopes must close in the reverse order of opening,
// on the thread that opened them.
ModuleTableScope::~ModuleTableScope() { tModuleTables = outer_; }

size_t recordTableBytesLeft(const Stream& reader) {
  const size_t used = reader.tableBytes();
  // The limit may have been lowered after bytes were charged; without the clamp to 0 the unsigned
  // subtraction would wrap to a huge allowance.
  size_t left = used < tTableByteLimit ? tTableByteLimit - used : 0;
  for (const ModuleTableScope* scope = tModuleTables; scope != nullptr; scope = scope->outer_) {
    const size_t scopeLeft = scope->used_ < scope->limit_ ? scope->limit_ - scope->used_ : 0;
    if (scopeLeft < left) left = scopeLeft;
  }
  return left;
}

void chargeRecordTableBytes(const Stream& reader, int32_t count, size_t bytes) {
  const size_t used = reader.tableBytes();
  // Written without used + bytes, which could wrap; the first test keeps the subtraction from
  // wrapping. With a limit of 100 and 70 used, 30 more passes and 31 is refused.
  if (bytes > tTableByteLimit || used > tTableByteLimit - bytes) {
    refuseRecordTable(reader, count, "this file", tTableByteLimit);
  }
  // Every scope is checked before any total changes, so a refusal leaves the reader and all scopes
  // as they were.
  for (const ModuleTableScope* scope = tModuleTables; scope != nullptr; scope = scope->outer_) {
    if (bytes > scope->limit_ || scope->used_ > scope->limit_ - bytes) {
      refuseRecordTable(reader, count, "the module", scope->limit_);
    }
  }
  reader.addTableBytes(bytes);
  for (ModuleTableScope* scope = tModuleTables; scope != nullptr; scope = scope->outer_) scope->used_ += bytes;
}

RecordTableLimitScope::RecordTableLimitScope(size_t bytes) : previous_(tTableByteLimit), moduleTables_(tModuleTables) {
  if (bytes < tTableByteLimit) tTableByteLimit = bytes;
  tModuleTables = nullptr;
}

RecordTableLimitScope::~RecordTableLimitScope() {
  tTableByteLimit = previous_;
  tModuleTables = moduleTables_;
}

void checkRecordTableBytes(const Stream& reader, int32_t count, size_t recordBytes) {
  if (count < 0) fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  // A size of 0 counts as 1, which keeps the division below defined. With a limit of 100 and
  // records of 30 bytes, a count of 3 charges 90, while 4 exceeds 100 / 30 = 3 and becomes 101,
  // which is refused.
  const size_t perRecord = recordBytes < 1 ? 1 : recordBytes;
  // A count whose bytes would not even fit a size_t passes every bound.
  const size_t bytes = static_cast<size_t>(count) > tTableByteLimit / perRecord
                           ? tTableByteLimit + 1
                           : static_cast<size_t>(count) * perRecord;
  chargeRecordTableBytes(reader, count, bytes);
}

int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord, size_t recordBytes) {
  int32_t count = 0;
  reader.readInt32(count);
  if (count < 0) {
    fatalError("Invalid record count %d in file: %s", count, reader.fileName().c_str());
  }
  const int64_t perRecord = minTokensPerRecord < 1 ? 1 : minTokensPerRecord;
  // The product is 64-bit, so two large int32 factors cannot overflow it. A count of 3 at 4 tokens
  // each needs 12 bytes above 32; a count of 0 needs none and passes even at the end of the text.
  if (!hasTokenBytes(reader, count * perRecord)) {
    fatalError("Unexpected End of File while reading file: %s", reader.fileName().c_str());
  }
  checkRecordTableBytes(reader, count, recordBytes);
  return count;
}
