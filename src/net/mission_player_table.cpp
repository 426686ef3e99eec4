/*
 * Answers the mission's queries about player slots directly from gNetServer.players, keeping no
 * copy, so a change to a record shows in the next call. One static object does this once
 * installMissionPlayerTable has registered it.
 */
#include "net/mission_player_table.h"

#include "mission/mission_players.h"
#include "net/network_services.h"

namespace {

class NetMissionPlayers final : public MissionPlayers {
 public:
  NetMissionPlayers() = default;
  NetMissionPlayers(const NetMissionPlayers&) = delete;
  NetMissionPlayers& operator=(const NetMissionPlayers&) = delete;
  ~NetMissionPlayers() override {
    // Unregisters only itself: a table installed later stays in place, and no pointer to this
    // destroyed object remains.
    if (missionPlayers() == this) setMissionPlayers(nullptr);
  }

  int32_t slotCount() const override { return static_cast<int32_t>(gNetServer.players.size()); }
  bool isActive(int32_t slot) const override {
    const NetPlayer& p = at(slot);
    return p.state == NetPlayer::kConnected && p.disconnecting == 0;
  }
  bool isReady(int32_t slot) const override { return isActive(slot) && at(slot).ready != 0; }
  int32_t agent(int32_t slot) const override { return at(slot).agent; }
  void setAgent(int32_t slot, int32_t agent) override {
    NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
    p.agent = agent;
    // Keeps the flag in step with the index: agent 0 gives 1, -1 gives 0.
    p.hasAgent = agent >= 0 ? 1 : 0;
  }
  // The player record keeps no priority value of its own yet.
  uint16_t priority(int32_t) const override { return 0; }
  EngineString name(int32_t slot) const override { return at(slot).displayName(false); }
  Vector3 viewPosition(int32_t slot) const override {
    const float* v = at(slot).position();
    return Vector3{v[0], v[1], v[2]};
  }

 private:
  // The slot is not range-checked; callers must pass 0 to slotCount() - 1.
  static const NetPlayer& at(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }
};

NetMissionPlayers gNetMissionPlayers;

}  // namespace

void installMissionPlayerTable() { setMissionPlayers(&gNetMissionPlayers); }
