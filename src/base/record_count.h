// The record count of a counted text file, bounded by what is left of the
// file, so that a damaged count can never make a reader allocate more than
// the file could describe.
#pragma once

#include <cstdint>

class Stream;

// Reads a record count from a text reader. Every record takes at least
// minTokensPerRecord tokens, each with a separator, so a count that is
// negative or larger than what is left of the file could hold is refused
// with a fatal error naming the file, before anything is allocated for it.
int32_t readRecordCount(Stream& reader, int32_t minTokensPerRecord = 1);
