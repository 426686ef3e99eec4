#include "net/net_message.h"

#include <cstring>

#include "net/bit_stream.h"

std::atomic<uint32_t> gNetMessageSerial{0};

bool NetMessage::appendBitStream(const BitStream& stream) {
  const int32_t bits = stream.length();
  if (bits < 0 || writeCursor + bits > kPayloadBits) return false;
  writeBitBytes(payload, writeCursor, stream.data(), bits);
  bitLength += bits;
  return true;
}

BitStream NetMessage::payloadStream() const {
  BitStream stream;
  stream.assignBits(payload, bitLength);
  return stream;
}
