// Mission templates (mission_templates.txt): one kind of mission each, with
// its flags, its spawn groups (which entry point spawns which troops with
// which item overrides) and its triggers on the mission clock. Scripts may
// change a spawn group's alter flags and overrides; restoreSpawnGroups
// brings back the values of the file.
//
// File form of one template (MissionTemplate::read, given its index):
//   string id | string name | u32 flags | int type (not kept) |
//   string description ('_' read as ' ') | int spawn group count |
//   per group: int entry point (clamped to 0..127) | u32 spawn flags |
//   u32 alter flags | u32 AI flags | int troop count |
//   int override count (at most 10) | that many ints: item overrides |
//   the trigger list, blocks named "Mission Template [<index>] <id>
//   Trigger [<n>] Conditions" and "... Consequences"
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "script/trigger.h"

class Stream;

// Bits of SpawnGroup::spawnFlags that code outside the reinforcement rules
// tests.
namespace spawn_flag {
// The group's troops come from the scene's entry record of the group's
// index.
constexpr uint32_t kFromEntryRecord = 0x10;
}  // namespace spawn_flag

struct SpawnGroup {
  static constexpr int32_t kMaxOverrides = 10;
  static constexpr int32_t kMaxEntryPoint = 127;
  // Entry, three flag words, troop count and override count.
  static constexpr int32_t kMinFileTokens = 6;

  int32_t entryPoint = 0;
  uint32_t spawnFlags = 0;
  // Current values, which scripts change.
  uint32_t alterFlags = 0;
  int32_t troopCount = 0;
  // Not set by the reader.
  int32_t fieldA = 0;
  int32_t fieldB = 0;
  uint32_t aiFlags = 0;
  int32_t overrideCount = 0;
  // -1 in places beyond the count.
  std::array<int32_t, kMaxOverrides> overrides{};
  // The values of the file.
  uint32_t loadedAlterFlags = 0;
  int32_t loadedOverrideCount = 0;
  std::array<int32_t, kMaxOverrides> loadedOverrides{};

  // Fatal "Too many item overrides: %d (max: %d)" above 10 overrides.
  void read(Stream& stream);
  // Current alter flags, override count and overrides = the loaded ones.
  void restore();
};

struct MissionTemplate {
  // id, name, flags, type, description, the group count and the trigger
  // count.
  static constexpr int32_t kMinFileTokens = 7;

  EngineString id;
  EngineString name;
  uint32_t flags = 0;
  EngineString description;
  std::vector<SpawnGroup> spawnGroups;
  int32_t spawnGroupCount = 0;
  // On the mission clock.
  TriggerList triggers;

  void read(Stream& stream, int32_t index);
  // Every spawn group back to the values of the file.
  void restoreSpawnGroups();
  // Appends a copy of the trigger and names its
  // blocks "Mission Template [<templateIndex>] <id> Trigger [<n>]
  // Conditions<suffix>" and "... Consequences<suffix>"; returns n.
  int32_t addTrigger(int32_t templateIndex, const Trigger& trigger, const EngineString& suffix);
};

// The module's mission templates, in the order of mission_templates.txt.
extern std::vector<MissionTemplate> gMissionTemplates;

void loadMissionTemplates();
