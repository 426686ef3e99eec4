// A map track's record in the savegame (section 13 in savegame.h).
#include "base/byte_stream.h"
#include "campaign/map_track.h"
#include "campaign/savegame.h"

void writeMapTrack(ByteWriter& out, const MapTrack& track) {
  for (float v : track.position) out.writeFloat(v);
  out.writeFloat(track.angle);
  out.writeUInt32(track.trackInfo);
}

void readMapTrack(ByteReader& in, MapTrack& track) {
  for (float& v : track.position) in.readFloat(v);
  in.readFloat(track.angle);
  in.readUInt32(track.trackInfo);
}
