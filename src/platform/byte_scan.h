// Byte copies that look for two marker bytes on the way, using the widest
// vectors the processor offers.
#pragma once

#include <cstddef>

namespace platform {

// Copies n bytes from src to dst (the two must not overlap) and answers
// whether none of them was a or b. One pass over the bytes, not a search
// for each marker and then a copy.
bool copyUnlessEither(char* dst, const char* src, size_t n, char a, char b);

// The place of the first of the n bytes at p that is a or b, or n. Searches
// for both at once, 16 bytes a step.
size_t findEither(const char* p, size_t n, char a, char b);

}  // namespace platform
