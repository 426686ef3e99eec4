// Missile: a launched projectile of the mission (arrow, bolt, bullet or
// thrown item), kept in the mission's missile pool; its id is its slot
// index. The launch and flight are the launch code's; this is the record
// with its construction and reset values.
#pragma once

#include <cstdint>

#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/position.h"
#include "module/item_slot.h"

class Missile : public PooledRecord {
 public:
  // Flag word after a reset.
  static constexpr uint16_t kResetFlags = 0x100;
  // Stuck states.
  static constexpr int32_t kInFlight = 0;
  static constexpr int32_t kDropped = 1;
  static constexpr int32_t kStuckInAgent = 3;

  // Flags, stuck state, item slots and the reset word.
  void reset() override;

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
};
