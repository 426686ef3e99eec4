// The player facts the mission needs (whether a slot is active and ready,
// the agent it controls, its priority), read through one table that the
// network layer above installs. Without a table the mission sees no
// players.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "base/vector.h"

class MissionPlayers {
 public:
  virtual ~MissionPlayers() = default;
  // Slots 0..slotCount() - 1.
  virtual int32_t slotCount() const = 0;
  // Connected and not leaving.
  virtual bool isActive(int32_t slot) const = 0;
  virtual bool isReady(int32_t slot) const = 0;
  virtual int32_t agent(int32_t slot) const = 0;
  virtual void setAgent(int32_t slot, int32_t agent) = 0;
  // The player's 16-bit priority value.
  virtual uint16_t priority(int32_t slot) const = 0;
  // Where the player's camera is (agent sounds reach a player without an
  // agent there).
  virtual Vector3 viewPosition(int32_t) const { return Vector3{0.0f, 0.0f, 0.0f}; }
  // The player's shown name.
  virtual EngineString name(int32_t) const { return EngineString(); }
};

// Installs the table (nullptr: no players); returns the previous one.
MissionPlayers* setMissionPlayers(MissionPlayers* players);
MissionPlayers* missionPlayers();
