// The 42 skills of the module (skills.txt): names, descriptions, flags and
// maximum levels. Every read of a troop's skill level is capped by the
// skill's maximum.
//
// File form (no header): int count, then per skill: id | name ('_' read as
// ' ') | u32 flags | int maximum level | description ('_' read as ' ').
// Skills from the count up to 41 get maximum level 0 and flags 256; records
// past the 42nd are read and dropped.
#pragma once

#include <array>
#include <cstdint>

#include "base/engine_string.h"

struct Skill {
  EngineString description;
  EngineString name;
  EngineString id;
  int32_t maxLevel = 0;
  uint32_t flags = 256;

  // Flag bit 4: the party's leader adds to the best level of its heroes
  // (operation 3036 tests it).
  static constexpr uint32_t kLeaderBonus = 0x10;

  // The language string of id + "_desc" when there is one, else the stored
  // description.
  const EngineString& displayDescription() const;
};

inline constexpr int32_t kSkillCount = 42;

// Skill numbers with fixed roles in the troop rules.
namespace skill_role {
inline constexpr int32_t kInventory = 12;
inline constexpr int32_t kMountedSpeed = 24;
inline constexpr int32_t kFootSpeed = 25;
inline constexpr int32_t kProficiencyLimit = 27;
inline constexpr int32_t kHitPoints = 36;
}  // namespace skill_role

extern std::array<Skill, kSkillCount> gSkills;

// The maximum level of skill s (0 outside 0..41).
int32_t skillMaxLevel(int32_t s);
