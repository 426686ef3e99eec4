// One server-to-client message: a 6-bit kind with a bit-packed payload of at
// most 510 bytes (4080 bits), packed as the bit stream packs (least
// significant bit first). Builders (net/messages_*.h) fill a freshly built
// message; the player queues carry it until a packet that carried it is
// acknowledged or its expiry class drops it.
#pragma once

#include <atomic>
#include <cstdint>

class BitStream;

// The serial counter: every newly built message takes the next value. Taken
// without the network lock by whichever thread builds a message.
extern std::atomic<uint32_t> gNetMessageSerial;

struct NetMessage {
  static constexpr int32_t kPayloadBytes = 510;
  static constexpr int32_t kPayloadBits = kPayloadBytes * 8;

  // How long a message sent once stays queued without an acknowledgement.
  enum Expiry : uint32_t {
    kUntilAcknowledged = 0,
    kExpire600ms = 1,
    kExpire300ms = 2,
    kExpire150ms = 3,
    // Dropped at the first packing after the one that first carried it.
    kExpireAfterFirstSend = 4,
  };
  // Delivery class 1 (chat, team chat, order announcements): not carried
  // again while a packet that carried it may still be acknowledged.
  enum Delivery : uint32_t { kDeliveryNormal = 0, kDeliveryOnceInFlight = 1 };

  NetMessage() : serial(gNetMessageSerial.fetch_add(1, std::memory_order_relaxed) + 1) {}

  // Copies all bits of the stream into the payload at the write cursor.
  // False, with the message unchanged, when they would not fit in 510 bytes.
  bool appendBitStream(const BitStream& stream);
  // The payload's bits as a stream (cursor 0), for readers and tests.
  BitStream payloadStream() const;

  uint32_t serial;
  uint16_t kind = 0;
  // Eight bytes beyond the payload give the bit copies their slack.
  uint8_t payload[kPayloadBytes + 8] = {};
  int32_t bitLength = 0;
  int32_t writeCursor = 0;
  uint32_t firstSentFrame = 0;
  uint32_t lastSentFrame = 0;
  uint32_t deliveryClass = kDeliveryNormal;
  uint32_t expiryClass = kUntilAcknowledged;
  double firstSendTime = -1.0;
};
