/*
 * Ends a message build: the kind is set even if copying fails.
 */
#include "net/messages_common.h"

#include "base/position.h"

namespace wire {

bool finish(NetMessage& message, int32_t kind, const BitStream& payload) {
  message.kind = static_cast<uint16_t>(kind);
  return message.appendBitStream(payload);
}

}  // namespace wire
