// Missile: a launched projectile of the mission (arrow, bolt, bullet or
// thrown item), kept in the mission's missile pool; its id is its slot
// index. Its whole flight is computed at launch as 500 points at 50 points
// a second, so that clients and the blow code follow it without a frame
// step.
#pragma once

#include <array>
#include <cstdint>

#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/position.h"
#include "module/item_slot.h"

struct MissionMessageFields;

class Missile : public PooledRecord {
 public:
  // Flag word after a reset.
  static constexpr uint16_t kResetFlags = 0x100;
  // Stuck states.
  static constexpr int32_t kInFlight = 0;
  static constexpr int32_t kDropped = 1;
  static constexpr int32_t kStuckInAgent = 3;

  static constexpr int32_t kTrajectoryPoints = 500;
  static constexpr float kPointStep = 0.02f;
  // Points over which the second path joins the first.
  static constexpr int32_t kBlendPoints = 25;

  // Flags, stuck state, item slots and the reset word.
  void reset() override;
  // Both item slots and the damage: the launcher's thrust damage, plus the
  // ammunition's for bows and crossbows (or for all with
  // bApplyAllAmmoDamageModifiers).
  void setItems(const ItemSlot& launcherItem, const ItemSlot& ammunitionItem);
  // Precomputes the trajectory from the launch values.
  void init();
  // The unit direction between the current and the next point ((0, 1, 0)
  // when they coincide).
  Vector3 flightDirection() const;
  // Fixes the missile to the agent's bone at the hit position (or marks it
  // dropped off the target when its items do not stick).
  void stickInAgent(int32_t agentId, int32_t bone, const Vector3& hit);
  // The missile block of message 6 (ints: id, launcher, ammunition kind and
  // word, weapon kind and word; floats: position, direction, speed).
  void writeSpawnMessage(MissionMessageFields& message, int32_t missileId) const;

  int32_t currentPoint = 0;
  int32_t nextPoint = 1;
  uint16_t flags = 0;
  int32_t stuckState = kInFlight;
  int32_t firstId = -1;
  int32_t stuckAgent = -1;
  int32_t stuckBone = -1;
  Position localFrame = gIdentityFrame;
  PaddedVector3 startPosition{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 position{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 previousPosition{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 direction{{0.0f, 1.0f, 0.0f}, 0.0f};
  PaddedVector3 velocity{{0.0f, 0.0f, 0.0f}, 0.0f};
  int32_t launcherAgent = -1;
  float speed = 0.0f;
  float launchValue = 0.0f;
  float damage = 0.0f;
  GameTimer timer{kMissionClock};
  ItemSlot launcher;
  ItemSlot ammunition;
  int32_t resetWord = 0;
  float scale = 1.0f;
  uint8_t flagByte = 0;
  std::array<uint8_t, 5> flagBytes{};
  // Set when the missile has nothing more to do in the mission (dropped off
  // its target); the next launch frees it.
  uint8_t markedForRemoval = 0;
  PaddedVector3 extraA{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 extraB{{0.0f, 0.0f, 0.0f}, 0.0f};
  std::array<PaddedVector3, kTrajectoryPoints> trajectory{};
};
