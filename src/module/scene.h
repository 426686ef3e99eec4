// A scene: a place where a mission can be played. The game object owns the
// table read from scenes.txt, with one default record more than the file's
// count. The server keeps the scene's identity, the text whose CRC-32
// clients must match, the scene object file's CRC-32 and the 128 entry
// records that the mission's spawning fills.
//
// File form of one scene (Scene::read):
//   string id | string name | u32 flags | string mesh text |
//   string body text | 4 floats: bounds (min x, min y, max x, max y) |
//   float water level | string terrain code |
//   int passage count (at most 16) and that many ints, not kept |
//   int list count and that many ints, the first 16 kept |
//   string outer terrain
//
// Scene text (Scene::toText, C locale):
//   "%s %s %d %s %s %f %f %f %f %f %s\n%d" (id, name, flags, mesh text,
//   body text, bounds, water level, terrain code, 0), then "\n" and the list
//   count, " %d" per kept list value, "\n" and the outer terrain.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/slot_vector.h"

class Stream;

// Bits of Scene::flags that the server tests.
namespace scene_flag {
// Mounted units are not allowed in the scene.
constexpr uint32_t kNoMountedUnits = 0x800;
}  // namespace scene_flag

// One entry point of a scene: the troops spawned there (their number counts
// toward a spawn group's reinforcements), their teams and groups, a value.
struct SceneEntryRecord {
  std::vector<int32_t> troops;
  std::vector<int32_t> teams;
  std::vector<int32_t> groups;
  int32_t value = 0;
};

class Scene {
 public:
  static constexpr int32_t kEntryRecordCount = 128;
  static constexpr int32_t kMaxPassages = 16;
  static constexpr int32_t kMaxListValues = 16;
  // The fewest tokens a scene takes in scenes.txt.
  static constexpr int32_t kMinFileTokens = 14;

  uint64_t objectChecksum = 0;
  EngineString id;
  EngineString name;
  EngineString objectPath;
  uint32_t flags = 0;
  EngineString meshText;
  EngineString bodyText;
  std::array<float, 4> bounds{};
  float waterLevel = 0.0f;
  EngineString terrainCode;
  // 1 once the object path and its checksum are set.
  int32_t objectFlag = 0;
  std::array<int32_t, kMaxListValues> listValues{};
  int32_t listCount = 0;
  SlotVector slots;
  EngineString outerTerrain;

  // One record of scenes.txt. Fatal "Number of passages for site %s exceeds
  // %d." for more than 16 passages; a list count above 16 reads all its
  // values and keeps the first 16. Both checksums' caches are 0 afterwards.
  void read(Stream& stream);
  EngineString toText() const;
  // The CRC-32 of toText(), computed on the first call and then cached.
  uint64_t contentChecksum();
  // The cached checksum, 0 while it is not computed.
  uint64_t cachedContentChecksum() const { return contentChecksum_; }
  // Forgets the cached checksum after a change to the record, so that the
  // next content check computes it from the changed fields.
  void dropContentChecksum() { contentChecksum_ = 0; }
  // Sets the object path to <modulePath>"SceneObj\\<id>.sco", the object
  // checksum to that file's CRC-32 (0 when it cannot be read) and the object
  // flag.
  void sceneObjectPath(const EngineString& modulePath);
  // Every entry record: troops emptied, value -53453; teams and groups stay.
  void resetEntryRecords();
  // Entry record 0..127. The 128 records are built on first use, so that a
  // scene costs its file's tokens until a mission spawns in it.
  SceneEntryRecord& entry(int32_t index);
  bool hasEntryRecords() const { return !entries_.empty(); }

 private:
  uint64_t contentChecksum_ = 0;
  std::vector<SceneEntryRecord> entries_;
};

// Replaces the table with the scenes of scenes.txt plus one default record,
// and returns the file's scene count.
int32_t loadScenes(std::vector<Scene>& scenes);
