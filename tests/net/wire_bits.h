// Golden bits for the message tests: fields written by hand, packed least
// significant bit first as '0'/'1' text, and a built message's payload read
// out in the same text, so that a test compares the two.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_message.h"

// One field: its value and its width in bits.
struct WireField {
  uint64_t value;
  int32_t bits;
};

inline std::string packWireFields(const std::vector<WireField>& fields) {
  std::string out;
  for (const WireField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

inline std::string wireMessageBits(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}
