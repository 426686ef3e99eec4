// A map track's record in the savegame (section 13 in savegame.h): the
// point, then the angle, then the position's fourth component, then the
// track's info word.
#include "base/byte_stream.h"
#include "campaign/map_track.h"
#include "campaign/savegame.h"

void writeMapTrack(ByteWriter& out, const MapTrack& track) {
  out.writeFloat(track.position[0]);
  out.writeFloat(track.position[1]);
  out.writeFloat(track.position[2]);
  out.writeFloat(track.angle);
  out.writeFloat(track.position[3]);
  out.writeUInt32(track.trackInfo);
}

void readMapTrack(ByteReader& in, MapTrack& track) {
  // One bound check for the record.
  ByteReader record = in.split(kSavedMapTrackBytes);
  record.readFloat(track.position[0]);
  record.readFloat(track.position[1]);
  record.readFloat(track.position[2]);
  record.readFloat(track.angle);
  record.readFloat(track.position[3]);
  record.readUInt32(track.trackInfo);
}
