// A player table for the mission benchmarks: every slot active and ready,
// without an agent, each with the camera position it is given (slot 0 is the
// server's own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/vector.h"
#include "mission/mission_players.h"

class BenchPlayers final : public MissionPlayers {
 public:
  explicit BenchPlayers(std::vector<Vector3> views) : views_(std::move(views)) {}
  int32_t slotCount() const override { return static_cast<int32_t>(views_.size()); }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t) const override { return true; }
  int32_t agent(int32_t) const override { return -1; }
  void setAgent(int32_t, int32_t) override {}
  uint16_t priority(int32_t) const override { return 0; }
  Vector3 viewPosition(int32_t slot) const override { return views_[static_cast<size_t>(slot)]; }

 private:
  std::vector<Vector3> views_;
};
