// A map track: a mark that a moving party or an ended battle leaves on the
// campaign map. Tracks are kept in the game's `mapTracks` (a MapTrackList)
// for kMapTrackLifetime and at most MapTrackList::kMostTracks of them, and
// the kept ones go into savegames.
//
// trackInfo packs: bits 0-7 the size (0..255), bits 8-15 the faction (255
// for none), bits 16-19 a random value 0..15, bit 28 set for a battle track.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "base/position.h"

struct MapTrack {
  static constexpr uint32_t kBattleBit = 1u << 28;

  // x, y, z and a fourth component.
  std::array<float, 4> position{};
  // Radians about the up axis.
  float angle = 0.0f;
  int32_t reserved = 0;
  uint32_t trackInfo = 0;
  Position frame = gIdentityFrame;

  int32_t size() const { return static_cast<int32_t>(trackInfo & 0xffu); }
  int32_t faction() const { return static_cast<int32_t>((trackInfo >> 8) & 0xffu); }
  bool isBattle() const { return (trackInfo & kBattleBit) != 0; }
};

// How long a map keeps a track: three game days, in the campaign clock's
// ticks (100000 to the game hour). The server itself never reads a track
// back (they are drawn and spotted by the players' own game, which shows a
// track of a few days at most); the lifetime only bounds what the map and
// its saves hold.
inline constexpr int64_t kMapTrackLifetime = 72 * int64_t{100000};

// The earliest time a track laid may have to be kept at clock value `now`
// (the least clock value when now lies within a lifetime of it).
inline int64_t mapTrackKeptFrom(int64_t now) {
  return now < std::numeric_limits<int64_t>::min() + kMapTrackLifetime ? std::numeric_limits<int64_t>::min()
                                                                        : now - kMapTrackLifetime;
}

// The tracks in the order they were laid, oldest first, each with the
// campaign clock's value when it was laid. A map keeps at most kMostTracks
// of them: a track added to a full list drops the oldest one, and
// dropLaidBefore drops those laid before a time. Without a bound the list
// grew with every step of every moving party for as long as the campaign
// ran (and every save held all of it). The tracks lie in blocks of
// kBlockTracks, used as one ring: the memory the list takes grows one
// block at a time up to kMostTracks tracks and shrinks as blocks empty,
// and no track stored is moved or copied while it is kept. Index, iteration and size
// are those of a vector, index 0 the oldest track kept.
class MapTrackList {
 public:
  // 52 KB a block (the tracks and their times): the heap's own size,
  // reused from blocks freed before.
  static constexpr std::size_t kBlockTracks = 512;
  // The most tracks a map keeps, 6.5 MB of them: what 3,000 moving parties
  // lay in about half a minute, a small world's parties in game days.
  static constexpr std::size_t kMostTracks = 128 * kBlockTracks;

  template <class List, class Track>
  class Iterator {
   public:
    Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
    Track& operator*() const { return (*list_)[index_]; }
    Track* operator->() const { return &(*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    List* list_;
    std::size_t index_;
  };
  using iterator = Iterator<MapTrackList, MapTrack>;
  using const_iterator = Iterator<const MapTrackList, const MapTrack>;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  MapTrack& operator[](std::size_t i) { return block(i).tracks()[place(i) % kBlockTracks]; }
  const MapTrack& operator[](std::size_t i) const { return block(i).tracks()[place(i) % kBlockTracks]; }
  // The campaign clock's value when track i was laid.
  int64_t laidAt(std::size_t i) const { return block(i).laidAt[place(i) % kBlockTracks]; }
  MapTrack& back() { return (*this)[size_ - 1]; }
  const MapTrack& back() const { return (*this)[size_ - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  // Adds a track laid at `laidAt`; when the list holds kMostTracks, the
  // oldest is dropped first.
  void push_back(const MapTrack& track, int64_t laidAt) {
    if (size_ == kMostTracks) dropOldest(1);
    new (nextPlace(laidAt)) MapTrack(track);
    ++size_;
  }
  // How many of the oldest tracks, from the first on, were laid before
  // `time`: the tracks the list would drop for it.
  std::size_t laidBefore(int64_t time) const {
    std::size_t n = 0;
    while (n < size_ && laidAt(n) < time) ++n;
    return n;
  }
  // Drops the tracks laid before `time`, oldest first, up to the first one
  // laid at or after it (tracks are laid in the clock's order unless a
  // script moved the clock back; the count bound holds either way).
  void dropLaidBefore(int64_t time) { dropOldest(laidBefore(time)); }
  // Drops the n oldest tracks; a block left with no track kept is given
  // back, so that the list holds about the blocks its tracks need.
  void dropOldest(std::size_t n) {
    n = std::min(n, size_);
    while (n > 0) {
      const std::size_t step = std::min(n, kBlockTracks - head_ % kBlockTracks);
      head_ = (head_ + step) % kMostTracks;
      size_ -= step;
      n -= step;
      // The block just passed holds no kept track unless the kept ones
      // reach around the ring into it.
      if (head_ % kBlockTracks == 0 && size_ + kBlockTracks <= kMostTracks) {
        blocks_[(head_ + kMostTracks - kBlockTracks) % kMostTracks / kBlockTracks].reset();
      }
    }
  }
  // n tracks (at most kMostTracks): those past the current size are default
  // tracks laid at `laidAt`, made block by block; a cut keeps the oldest.
  void resize(std::size_t n, int64_t laidAt = 0) {
    n = std::min(n, kMostTracks);
    while (size_ < n) {
      const std::size_t count = std::min(n - size_, kBlockTracks - place(size_) % kBlockTracks);
      std::uninitialized_fill_n(nextPlace(laidAt), count, MapTrack{});
      std::fill_n(&block(size_).laidAt[place(size_) % kBlockTracks], count, laidAt);
      size_ += count;
    }
    size_ = n;
    if (head_ == 0) blocks_.resize((n + kBlockTracks - 1) / kBlockTracks);
  }
  // Empties the list and gives its blocks back.
  void clear() {
    blocks_.clear();
    head_ = 0;
    size_ = 0;
  }

 private:
  // Room for kBlockTracks tracks, constructed as they are added (a track
  // needs no destruction), and the time each was laid.
  struct Block {
    alignas(MapTrack) unsigned char bytes[kBlockTracks * sizeof(MapTrack)];
    int64_t laidAt[kBlockTracks];
    MapTrack* tracks() { return std::launder(reinterpret_cast<MapTrack*>(bytes)); }
    const MapTrack* tracks() const { return std::launder(reinterpret_cast<const MapTrack*>(bytes)); }
  };
  static_assert(std::is_trivially_destructible_v<MapTrack> && std::is_trivially_copyable_v<MapTrack>);
  static_assert(kMostTracks % kBlockTracks == 0);

  // The ring's place of track i.
  std::size_t place(std::size_t i) const { return (head_ + i) % kMostTracks; }
  Block& block(std::size_t i) { return *blocks_[place(i) / kBlockTracks]; }
  const Block& block(std::size_t i) const { return *blocks_[place(i) / kBlockTracks]; }

  // Where track size_ goes, its time set, in a new block when its block
  // was never made (left uninitialised: each track is constructed when it
  // is added).
  MapTrack* nextPlace(int64_t laidAt) {
    const std::size_t at = place(size_);
    const std::size_t b = at / kBlockTracks;
    if (b >= blocks_.size()) blocks_.resize(b + 1);
    if (blocks_[b] == nullptr) blocks_[b] = std::unique_ptr<Block>(new Block);
    blocks_[b]->laidAt[at % kBlockTracks] = laidAt;
    return blocks_[b]->tracks() + at % kBlockTracks;
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  // The ring's place of the oldest track.
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};
