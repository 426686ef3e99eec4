// A map track's record in the savegame (section 13 in savegame.h): the
// point, then the angle, then the position's fourth component, then the
// track's info word.
#include <vector>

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

void readMapTracks(ByteReader& in, std::vector<MapTrack>& tracks, uint32_t count) {
  const char* bytes = in.takeRun(count * static_cast<uint32_t>(kSavedMapTrackBytes));
  if (bytes == nullptr) {
    tracks.assign(count, MapTrack{});
    return;
  }
  // Each track is written whole: no fill of the defaults before.
  tracks.resize(count);
  ByteRun run(bytes);
  for (MapTrack& track : tracks) {
    MapTrack read;
    read.position[0] = run.f32();
    read.position[1] = run.f32();
    read.position[2] = run.f32();
    read.angle = run.f32();
    read.position[3] = run.f32();
    read.trackInfo = run.u32();
    track = read;
  }
}
