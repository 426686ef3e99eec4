#include "net/client_dispatch.h"

#include "base/log.h"
#include "net/bit_stream.h"

namespace {

// The kind of the previous message handled, across all packets.
int32_t gPreviousKind = -1;

}  // namespace

void dispatchClientMessage(int32_t /*slot*/, BitStream& packet, int32_t /*h0*/, int32_t w,
                           ClientStateRecord& /*record*/, int32_t index) {
  const int32_t kind = packet.readInt(6);
  const int32_t delta = packet.readInt(w);
  if (static_cast<int64_t>(static_cast<int32_t>(packet.tag)) < delta) return;
  logWarning("Unknown network event (index: %d, type: %d, prev type: %d)", index, kind,
             index != 0 ? gPreviousKind : -1);
  gPreviousKind = kind;
}

void resetClientMessageDispatch() { gPreviousKind = -1; }
