#include "net/messages_common.h"

#include "base/position.h"

namespace wire {

void frame(BitStream& s, const Position& frame) {
  s.writeFrame(frame, 17, 0.01f, -1.01f, 0.0005f, -50.0f);
}

bool finish(NetMessage& message, int32_t kind, const BitStream& payload) {
  message.kind = static_cast<uint16_t>(kind);
  return message.appendBitStream(payload);
}

}  // namespace wire
