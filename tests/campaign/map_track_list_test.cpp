// The game's list of map tracks: vector order and indexing over blocks of
// tracks, growth that leaves the tracks stored before where they are, and
// the bound: the oldest dropped first, by count and by the time laid.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "campaign/map_track.h"
#include "support/allocator_figure.h"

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
    list.push_back(trackNumber(k), k);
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
    for (size_t k = 0; k < c.before; ++k) list.push_back(trackNumber(static_cast<int32_t>(k) + 1), 0);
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
    list.push_back(trackNumber(99), 0);
    EXPECT_EQ(list.size(), c.after + 1);
    EXPECT_EQ(list.back().trackInfo, 99u);
  }
  MapTrackList list;
  for (int32_t k = 0; k < 600; ++k) list.push_back(trackNumber(k), k);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.begin() == list.end());
}

// Twice the bound of tracks added one by one: the list keeps the newest
// kMostTracks in the order they were laid, each where it was stored, and
// once full it takes no more memory from the heap however many follow.
TEST(MapTrackList, KeepsTheNewestUpToItsBoundInTheMemoryItHas) {
  const auto most = static_cast<int32_t>(MapTrackList::kMostTracks);
  MapTrackList list;
  for (int32_t k = 0; k < most; ++k) list.push_back(trackNumber(k), 10 * k);
  const size_t heldWhenFull = allocatorHeldBytes();
  for (int32_t k = most; k < 2 * most + 7; ++k) {
    list.push_back(trackNumber(k), 10 * k);
    ASSERT_EQ(list.size(), MapTrackList::kMostTracks) << k;
  }
  const size_t heldAfter = allocatorHeldBytes();
  // One block of tracks is 52 KB: far less than one more would take.
  EXPECT_LE(heldAfter, heldWhenFull + 4096) << "the list took " << heldAfter - heldWhenFull << " bytes more";
  EXPECT_EQ(list[static_cast<size_t>(most) - 8].trackInfo, static_cast<uint32_t>(2 * most - 1));
  int32_t k = most + 7;
  for (size_t i = 0; i < list.size(); ++i, ++k) {
    ASSERT_EQ(list[i].trackInfo, static_cast<uint32_t>(k)) << i;
    ASSERT_EQ(list.laidAt(i), 10 * k) << i;
  }
  // A track kept stays where it was stored while newer ones are added.
  const MapTrack* oldest = &list[0];
  const MapTrack* last = &list.back();
  list.push_back(trackNumber(-1), 0);
  EXPECT_EQ(&list[0], oldest + 1);
  EXPECT_EQ(&list[list.size() - 2], last);
}

// Dropping by the time laid: everything laid before the time goes, oldest
// first, and the tracks kept and added after keep their order.
TEST(MapTrackList, DropsTheTracksLaidBeforeATime) {
  struct DropCase {
    int64_t before;
    size_t kept;
  };
  const DropCase cases[] = {{0, 1000}, {1, 999}, {500, 500}, {999, 1}, {1000, 0}, {5000, 0}};
  for (const DropCase& c : cases) {
    MapTrackList list;
    for (int32_t k = 0; k < 1000; ++k) list.push_back(trackNumber(k), k);
    EXPECT_EQ(list.laidBefore(c.before), 1000 - c.kept) << c.before;
    list.dropLaidBefore(c.before);
    ASSERT_EQ(list.size(), c.kept) << c.before;
    if (c.kept > 0) {
      EXPECT_EQ(list[0].trackInfo, static_cast<uint32_t>(1000 - c.kept)) << c.before;
    }
    list.push_back(trackNumber(7777), 2000);
    EXPECT_EQ(list.back().trackInfo, 7777u);
    EXPECT_EQ(list.size(), c.kept + 1);
  }
}

}  // namespace
