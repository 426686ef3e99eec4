// A map track's record in the savegame (section 13 in savegame.h): the
// point, then the angle, then the position's fourth component, then the
// track's info word.
#include <algorithm>
#include <cstddef>
#include <cstring>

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

void readMapTracks(ByteReader& in, MapTrackList& tracks, uint32_t count, int64_t laidAt) {
  const char* bytes = in.takeRun(count * static_cast<uint32_t>(kSavedMapTrackBytes));
  // A save written before the list had its bound may hold more tracks than
  // a map keeps: the oldest (the first written) are passed over.
  const std::size_t kept = std::min<std::size_t>(count, MapTrackList::kMostTracks);
  tracks.clear();
  if (bytes == nullptr) {
    tracks.resize(kept, laidAt);
    return;
  }
  bytes += (count - kept) * kSavedMapTrackBytes;
  // Each track is written whole, in place: no fill of the defaults before,
  // and no record built aside and copied over.
  tracks.resize(kept, laidAt);
  const Position identity = gIdentityFrame;
  // Block by block through a pointer: the tracks of a block lie side by
  // side (the list was emptied, so its first track starts a block), and no
  // track's place is worked out from its index.
  for (std::size_t start = 0; start < kept; start += MapTrackList::kBlockTracks) {
    MapTrack* track = &tracks[start];
    MapTrack* const blockEnd = track + std::min<std::size_t>(MapTrackList::kBlockTracks, kept - start);
    for (; track != blockEnd; ++track) {
      // x, y, z and the angle as one run of four, whose fourth value is then
      // replaced by the position's fourth component.
      std::memcpy(track->position.data(), bytes, 16);
      std::memcpy(&track->angle, bytes + 12, 4);
      std::memcpy(&track->position[3], bytes + 16, 4);
      track->reserved = 0;
      std::memcpy(&track->trackInfo, bytes + 20, 4);
      track->frame = identity;
      bytes += kSavedMapTrackBytes;
    }
  }
}
