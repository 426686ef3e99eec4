// The record count of a counted text file, bounded by what is left of the
// file, so that a damaged count can never make a reader allocate more than
// the file could describe.
#pragma once

#include <cstdint>

class Stream;

// Reads a record count from a text reader and checks it before the caller
// allocates anything for it:
// - a negative count is the fatal error "Invalid record count %d in file: %s";
// - every record takes at least minTokensPerRecord tokens, and every token
//   holds at least one byte above 32 (blanks and control bytes only separate
//   tokens), so a count larger than the non-blank bytes left can describe is
//   a file that ends early: the fatal "Unexpected End of File while reading
//   file: %s", the error reading its records would end with.
// A file of blanks therefore holds room for no record at all, however long.
int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord = 1);

// The bytes above 32 from the reader's cursor to the end of its buffer: an
// upper bound on the tokens that can still be read.
int64_t tokenBytesLeft(const Stream& reader);
