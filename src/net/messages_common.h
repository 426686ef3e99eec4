// Helpers shared by the message builders (messages_*.h): the field
// encodings of the catalogue and the step that copies a built payload into
// its message.
//
//   id + 1 (w)   an id written as value + 1, so that -1 (none) travels as 0
//   pos11/15/17  a 3-D position, each component trunc((v + 50) / step):
//                11 or 15 bits with step 0.05, 17 bits with step 0.01
//   frame        writeFrame: 17-bit components (offset -50, step 0.01) and
//                12-bit quaternion components (offset -1.01, step 0.0005):
//                99 bits
//   r(x, d, w)   the integer nearest to x / d (an exact half goes down)
#pragma once

#include <cstdint>

#include "base/vector.h"
#include "net/bit_stream.h"
#include "net/net_message.h"

struct Position;

namespace wire {

// Each encoding writes into a BitStream or into a run of fields on one
// (BitStream::FieldWriter), which has the stream's writers of the same names.
template <class W>
inline void id(W& s, int32_t value, int32_t bits) {
  s.writeInt(value + 1, bits);
}
template <class W>
inline void pos11(W& s, const Vector3& p) {
  s.writePosition(p, 11, 0.05f, -50.0f);
}
template <class W>
inline void pos15(W& s, const Vector3& p) {
  s.writePosition(p, 15, 0.05f, -50.0f);
}
template <class W>
inline void pos17(W& s, const Vector3& p) {
  s.writePosition(p, 17, 0.01f, -50.0f);
}
template <class W>
inline void frame(W& s, const Position& frame) {
  s.writeFrame(frame, 17, 0.01f, -1.01f, 0.0005f, -50.0f);
}
template <class W>
inline void rounded(W& s, float x, float d, int32_t bits) {
  s.writeQuantizedFloat(bits, d, x, 0.0f);
}
// r(x + c, d, w).
template <class W>
inline void roundedPlus(W& s, float x, float c, float d, int32_t bits) {
  s.writeQuantizedFloat(bits, d, x, -c);
}
// The sound pitch factor: r(p + 0.1, 0.08, 5).
template <class W>
inline void pitch5(W& s, float pitch) {
  roundedPlus(s, pitch, 0.1f, 0.08f, 5);
}

// Sets the kind and copies the payload. Every fixed layout fits the 510
// bytes; the builders whose length the module decides check before this.
bool finish(NetMessage& message, int32_t kind, const BitStream& payload);

}  // namespace wire
