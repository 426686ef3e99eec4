/*
 * Hashes a buffer in one OpenSSL call, then spells the 16 digest bytes as hex text.
 */
#include "base/md5.h"

#include <openssl/evp.h>

#include <cstring>

bool md5Hex(const void* data, size_t size, char* out) {
  if (out == nullptr || (data == nullptr && size != 0)) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(size ? data : "", size, digest, &digestSize, EVP_md5(), nullptr) != 1 ||
      digestSize != 16) {
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  // Also zeroes out[32], the terminator, which the loop never writes.
  std::memset(out, 0, 33);
  for (unsigned int i = 0; i < 16; ++i) {
    // High nibble first: 0x3a gives '3', then 'a'.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return true;
}
