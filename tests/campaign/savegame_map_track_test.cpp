// Map tracks read in place from a savegame's bytes: every field of every
// track comes from its own record, whatever the list held before, and what
// the file does not hold (the placed frame, the reserved word) is reset.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/byte_stream.h"
#include "base/position.h"
#include "campaign/map_track.h"
#include "campaign/savegame.h"

namespace {

// A track's record written by hand: x, y, z, the angle, the fourth
// component, the info word.
void appendTrackRecord(std::string& bytes, int32_t k) {
  const float values[5] = {1.0f + k, 2.0f + k, 3.0f + k, 0.25f + k, 5.0f + k};
  for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  const uint32_t info = 0x10000100u + static_cast<uint32_t>(k);
  bytes.append(reinterpret_cast<const char*>(&info), 4);
}

// A track placed on the map: a frame that is not the identity and a
// reserved word that is not 0.
MapTrack placedTrack() {
  MapTrack t{{-9.0f, -9.0f, -9.0f, -9.0f}, -9.0f, 77, 0xFFu, gIdentityFrame};
  t.frame.rot.s = Vector3{2.0f, 0.0f, 0.0f};
  t.frame.o = Vector3{4.0f, 5.0f, 6.0f};
  return t;
}

MapTrackList listOf(size_t count, const MapTrack& track) {
  MapTrackList list;
  for (size_t k = 0; k < count; ++k) list.push_back(track, 0);
  return list;
}

bool isIdentity(const Position& p) { return std::memcmp(&p, &gIdentityFrame, sizeof(Position)) == 0; }

TEST(SavegameMapTracks, EachTrackIsReadWholeOverWhateverTheListHeld) {
  struct Case {
    int32_t before;
    int32_t read;
  };
  // The last three read across the list's blocks, growing it from a part
  // block, shrinking it into one, and from empty to one track past a block.
  const Case cases[] = {{0, 3}, {5, 3}, {3, 3}, {2, 5}, {4, 0}, {700, 1300}, {1300, 600}, {0, 513}};
  for (const Case& c : cases) {
    std::string bytes;
    for (int32_t k = 0; k < c.read; ++k) appendTrackRecord(bytes, k);
    bytes += "tail";
    MapTrackList tracks = listOf(static_cast<size_t>(c.before), placedTrack());
    ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    readMapTracks(in, tracks, static_cast<uint32_t>(c.read), 0);
    ASSERT_EQ(tracks.size(), static_cast<size_t>(c.read)) << c.before;
    EXPECT_TRUE(in.isOk());
    EXPECT_EQ(in.pos(), static_cast<uint32_t>(c.read) * kSavedMapTrackBytes) << "the cursor stops after the tracks";
    for (int32_t k = 0; k < c.read; ++k) {
      const MapTrack& t = tracks[static_cast<size_t>(k)];
      const std::array<float, 4> position{1.0f + k, 2.0f + k, 3.0f + k, 5.0f + k};
      EXPECT_EQ(t.position, position) << c.before << " " << k;
      EXPECT_EQ(t.angle, 0.25f + k) << c.before << " " << k;
      EXPECT_EQ(t.trackInfo, 0x10000100u + static_cast<uint32_t>(k)) << c.before << " " << k;
      EXPECT_EQ(t.reserved, 0) << c.before << " " << k;
      EXPECT_TRUE(isIdentity(t.frame)) << c.before << " " << k;
    }
  }
}

TEST(SavegameMapTracks, TracksPastTheBytesLeaveDefaultsAndFailTheReader) {
  std::string bytes;
  for (int32_t k = 0; k < 2; ++k) appendTrackRecord(bytes, k);
  MapTrackList tracks = listOf(4, placedTrack());
  ByteReader in(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  readMapTracks(in, tracks, 3, 0);
  EXPECT_FALSE(in.isOk());
  ASSERT_EQ(tracks.size(), 3u);
  for (const MapTrack& t : tracks) {
    EXPECT_EQ(t.position, (std::array<float, 4>{}));
    EXPECT_EQ(t.trackInfo, 0u);
    EXPECT_EQ(t.reserved, 0);
    EXPECT_TRUE(isIdentity(t.frame));
  }
}

}  // namespace
