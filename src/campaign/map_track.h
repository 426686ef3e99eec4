// A map track: a mark that a moving party or an ended battle leaves on the
// campaign map. Tracks are kept in the game's `mapTracks` (a MapTrackList)
// and go into savegames.
//
// trackInfo packs: bits 0-7 the size (0..255), bits 8-15 the faction (255
// for none), bits 16-19 a random value 0..15, bit 28 set for a battle track.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// The tracks in the order they were added, in blocks of kBlockTracks: a
// track added to a full last block goes into a new block, so growing never
// moves or copies the tracks stored before, and the memory the list takes
// grows one block at a time (parties leave tracks every few frames, for the
// whole campaign). Index, iteration and size are those of a vector; the
// tracks of one block lie side by side, as in an array.
class MapTrackList {
 public:
  // 48 KB a block: the heap's own size, reused from blocks freed before.
  static constexpr std::size_t kBlockTracks = 512;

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
  MapTrack& operator[](std::size_t i) { return blocks_[i / kBlockTracks]->tracks()[i % kBlockTracks]; }
  const MapTrack& operator[](std::size_t i) const { return blocks_[i / kBlockTracks]->tracks()[i % kBlockTracks]; }
  MapTrack& back() { return (*this)[size_ - 1]; }
  const MapTrack& back() const { return (*this)[size_ - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  void push_back(const MapTrack& track) {
    new (nextPlace()) MapTrack(track);
    ++size_;
  }
  // n tracks: those past the current size are default tracks, made block
  // by block.
  void resize(std::size_t n) {
    while (size_ < n) {
      const std::size_t count = std::min(n - size_, kBlockTracks - size_ % kBlockTracks);
      std::uninitialized_fill_n(nextPlace(), count, MapTrack{});
      size_ += count;
    }
    size_ = n;
    blocks_.resize((n + kBlockTracks - 1) / kBlockTracks);
  }
  void clear() { resize(0); }

 private:
  // Room for kBlockTracks tracks, constructed as they are added (a track
  // needs no destruction).
  struct Block {
    alignas(MapTrack) unsigned char bytes[kBlockTracks * sizeof(MapTrack)];
    MapTrack* tracks() { return std::launder(reinterpret_cast<MapTrack*>(bytes)); }
    const MapTrack* tracks() const { return std::launder(reinterpret_cast<const MapTrack*>(bytes)); }
  };
  static_assert(std::is_trivially_destructible_v<MapTrack> && std::is_trivially_copyable_v<MapTrack>);

  // Where track size_ goes, in a new block when the last one is full (left
  // uninitialised: each track is constructed when it is added).
  MapTrack* nextPlace() {
    if (size_ == blocks_.size() * kBlockTracks) blocks_.push_back(std::unique_ptr<Block>(new Block));
    return blocks_[size_ / kBlockTracks]->tracks() + size_ % kBlockTracks;
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t size_ = 0;
};
