// The record count of a counted text file, bounded by what is left of the
// file, so that a damaged count can never make a reader allocate more than
// the file could describe.
#pragma once

#include <cstddef>
#include <cstdint>

class Stream;

// The most bytes one table read from a data file may take in memory: a
// count whose records (at their in-memory size) would pass it is refused
// before anything is allocated for it. A few tokens in the file can stand for
// a record of a kilobyte or more, so the bytes of the file alone do not bound
// what its tables take.
constexpr size_t kRecordTableByteLimit = size_t{256} << 20;

// The bound counts are checked against on this thread now:
// kRecordTableByteLimit, or less while a RecordTableLimitScope is open.
size_t recordTableByteLimit();

// Lowers the bound on this thread while it lives (never raises it; nests,
// and gives back what was before): a data reload passes what the script
// memory account has left, so the table it reads is refused before it is
// allocated when it would not fit; tests pass a small bound.
class RecordTableLimitScope {
 public:
  explicit RecordTableLimitScope(size_t bytes);
  ~RecordTableLimitScope();
  RecordTableLimitScope(const RecordTableLimitScope&) = delete;
  RecordTableLimitScope& operator=(const RecordTableLimitScope&) = delete;

 private:
  size_t previous_;
};

// The fatal "Invalid record count %d in file: %s" when count is negative or
// count records of recordBytes each would pass recordTableByteLimit().
void checkRecordTableBytes(const Stream& reader, int32_t count, size_t recordBytes);

// Reads a record count from a text reader and checks it before the caller
// allocates anything for it:
// - a negative count is the fatal error "Invalid record count %d in file: %s";
// - every record takes at least minTokensPerRecord tokens, and every token
//   holds at least one byte above 32 (blanks and control bytes only separate
//   tokens), so a count larger than the non-blank bytes left can describe is
//   a file that ends early: the fatal "Unexpected End of File while reading
//   file: %s", the error reading its records would end with.
// - a count whose records at recordBytes each (the size of the record in
//   memory: the caller's sizeof) would pass recordTableByteLimit() is the
//   fatal "Invalid record count %d in file: %s" too.
// A file of blanks therefore holds room for no record at all, however long.
int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord, size_t recordBytes);

// The bytes above 32 from the reader's cursor to the end of its buffer: an
// upper bound on the tokens that can still be read.
int64_t tokenBytesLeft(const Stream& reader);
