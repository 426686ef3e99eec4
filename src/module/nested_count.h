// Counts nested inside a record (meshes, factions, face textures, voices,
// ...): read and checked before anything is read or allocated for them.
#pragma once

#include <cstddef>
#include <cstdint>

class Stream;

// Reads an int count of items that take at least tokensPerItem tokens each
// and itemBytes in memory (the caller's sizeof). A negative count is the
// fatal "Invalid record count %d in file: %s"; one that the bytes left in the
// file cannot hold (a token takes a byte and a separator) is the fatal
// "Unexpected End of File while reading file: %s"; one whose items would pass
// recordTableByteLimit() (base/record_count.h) is the count error again.
// The check costs nothing per byte, so records with many counts stay fast.
int32_t readNestedCount(Stream& reader, int32_t tokensPerItem, size_t itemBytes);

// The same check for a count already read.
void checkNestedCount(const Stream& reader, int32_t count, int32_t tokensPerItem, size_t itemBytes);
