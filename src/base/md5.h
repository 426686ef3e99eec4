// MD5 digests (RFC 1321) as lower-case hexadecimal text.
#pragma once

#include <cstddef>

// Writes the MD5 digest of the size bytes at data to out as 32 lower-case
// hexadecimal digits and a terminator (out holds 33 bytes). False when the
// digest cannot be computed; out is then untouched.
bool md5Hex(const void* data, size_t size, char* out);
