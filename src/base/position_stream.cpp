// The stream form of a frame: skeleton models in resource files store their
// bone frames this way.
#include <initializer_list>

#include "base/position.h"
#include "base/stream.h"

void Position::read(Stream& stream) {
  for (PaddedVector3* slot : {&rot.s, &rot.f, &rot.u, &o}) {
    stream.readFloat(slot->x);
    stream.readFloat(slot->y);
    stream.readFloat(slot->z);
  }
}
