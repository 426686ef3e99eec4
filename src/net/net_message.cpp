#include "net/net_message.h"

#include <cstring>

#include "net/bit_stream.h"

std::atomic<uint32_t> gNetMessageSerial{0};
constinit thread_local NetMessageSerials tNetMessageSerials;

uint32_t takeNetMessageSerialBlock() {
  const uint32_t last = gNetMessageSerial.fetch_add(kNetMessageSerialBlock, std::memory_order_relaxed);
  NetMessageSerials& serials = tNetMessageSerials;
  serials.next = last + 1;
  serials.end = last + kNetMessageSerialBlock;
  return serials.next;
}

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
