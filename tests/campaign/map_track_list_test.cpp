// The game's list of map tracks: vector order and indexing over blocks of
// tracks, and growth that leaves the tracks stored before where they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "campaign/map_track.h"

namespace {

MapTrack trackNumber(int32_t k) {
  MapTrack t;
  t.position = {static_cast<float>(k), 1.0f, 2.0f, 3.0f};
  t.trackInfo = static_cast<uint32_t>(k);
  return t;
}

TEST(MapTrackList, KeepsOrderAcrossBlocksAndNeverMovesATrack) {
  MapTrackList list;
  EXPECT_TRUE(list.empty());
  constexpr int32_t kCount = 3 * static_cast<int32_t>(MapTrackList::kBlockTracks) + 5;
  std::vector<const MapTrack*> addresses;
  for (int32_t k = 0; k < kCount; ++k) {
    list.push_back(trackNumber(k));
    addresses.push_back(&list.back());
  }
  ASSERT_EQ(list.size(), static_cast<size_t>(kCount));
  int32_t k = 0;
  for (const MapTrack& t : list) {
    EXPECT_EQ(t.trackInfo, static_cast<uint32_t>(k)) << k;
    EXPECT_EQ(t.position[0], static_cast<float>(k)) << k;
    EXPECT_EQ(&t, addresses[static_cast<size_t>(k)]) << "track " << k << " moved";
    EXPECT_EQ(&list[static_cast<size_t>(k)], &t) << k;
    ++k;
  }
  EXPECT_EQ(k, kCount);
}

TEST(MapTrackList, ResizeCutsOrAddsDefaultTracks) {
  struct Case {
    size_t before;
    size_t after;
  };
  const size_t block = MapTrackList::kBlockTracks;
  const Case cases[] = {{3, 1}, {2 * block + 1, block}, {block, block + 2}, {block + 7, 0}, {0, 2 * block}};
  for (const Case& c : cases) {
    MapTrackList list;
    for (size_t k = 0; k < c.before; ++k) list.push_back(trackNumber(static_cast<int32_t>(k) + 1));
    list.resize(c.after);
    ASSERT_EQ(list.size(), c.after) << c.before;
    for (size_t k = 0; k < c.after; ++k) {
      const uint32_t kept = k < c.before ? static_cast<uint32_t>(k) + 1 : 0u;
      ASSERT_EQ(list[k].trackInfo, kept) << c.before << " -> " << c.after << " at " << k;
      if (k >= c.before) {
        EXPECT_EQ(list[k].position, (std::array<float, 4>{})) << k;
        EXPECT_EQ(list[k].frame.rot.s.x, 1.0f) << "a default track has the identity frame";
      }
    }
    // Adding after a cut continues at the new end.
    list.push_back(trackNumber(99));
    EXPECT_EQ(list.size(), c.after + 1);
    EXPECT_EQ(list.back().trackInfo, 99u);
  }
  MapTrackList list;
  for (int32_t k = 0; k < 600; ++k) list.push_back(trackNumber(k));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
}

}  // namespace
