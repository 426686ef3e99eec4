#include "net/client_dispatch.h"

#include "base/log.h"
#include "net/bit_stream.h"

namespace {

// The kind of the previous message handled, across all packets.
int32_t gPreviousKind = -1;

// The fields of one message as read from the packet.
struct ClientMessageFields {
  int32_t kind;
  int32_t delta;
};

ClientMessageFields readClientMessage(BitStream& packet, int32_t w) {
  ClientMessageFields m;
  m.kind = packet.readInt(6);
  m.delta = packet.readInt(w);
  return m;
}

}  // namespace

void dispatchClientMessage(int32_t /*slot*/, BitStream& packet, int32_t /*h0*/, int32_t w,
                           ClientStateRecord& /*record*/, int32_t index) {
  const ClientMessageFields m = readClientMessage(packet, w);
  const int32_t kind = m.kind;
  if (static_cast<int64_t>(static_cast<int32_t>(packet.tag)) < m.delta) return;
  logWarning("Unknown network event (index: %d, type: %d, prev type: %d)", index, kind,
             index != 0 ? gPreviousKind : -1);
  gPreviousKind = kind;
}

void skipClientMessage(BitStream& packet, int32_t w) { readClientMessage(packet, w); }

void resetClientMessageDispatch() { gPreviousKind = -1; }
