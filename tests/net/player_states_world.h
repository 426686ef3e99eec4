// Player slots in every state for the player and network event operations'
// tests, with the script harness and the network layer's families
// installed. Everything is put back on destruction.
//
// Slots (iNumPlayersLimit 8):
//   0 "SERVER"  the server's own player: connected, ready, access 3
//   1 "Ada"     connected, ready, key 0x1000001
//   2 "Bo"      connected, ready, key 0x2000002
//   3 "Cy"      connected, still loading (not ready)
//   4           connecting
//   5 "Di"      connected, ready, being disconnected
//   6, 7        free
// Every connected player is on team 0 with troop -1. The game has three
// troops and two item kinds; the mission is empty.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/hook_scripts.h"
#include "script/script_harness.h"
#include "settings/config.h"

inline constexpr int32_t kStatesServerSlot = 0;
inline constexpr int32_t kStatesReadySlot = 1;
inline constexpr int32_t kStatesSecondReadySlot = 2;
inline constexpr int32_t kStatesLoadingSlot = 3;
inline constexpr int32_t kStatesConnectingSlot = 4;
inline constexpr int32_t kStatesLeavingSlot = 5;
inline constexpr int32_t kStatesFreeSlot = 6;
inline constexpr int32_t kStatesLimit = 8;

class PlayerStatesWorld {
 public:
  PlayerStatesWorld() : savedLimit_(iNumPlayersLimit), savedGame_(gGame), savedMission_(gMission) {
    resetNetworkState();
    iNumPlayersLimit = kStatesLimit;
    gNetServer.resetPlayers();
    const char* names[] = {"SERVER", "Ada", "Bo", "Cy", "", "Di"};
    for (int32_t i = 0; i < 6; ++i) {
      const uint8_t ip[4] = {127, 0, 0, 1};
      EXPECT_EQ(gNetServer.pickFreeSlot(-1, ip, static_cast<uint16_t>(7000 + i), 0.0), i);
      if (i == kStatesConnectingSlot) continue;
      const uint64_t key = (static_cast<uint64_t>(i) << 24) | static_cast<uint64_t>(i);
      player(i).connect(i == kStatesServerSlot ? 3 : 1, key, EngineString(names[i]), 0, -1, FaceKeys(), 0, 0, 0.0);
      player(i).ready = i == kStatesLoadingSlot ? 0 : 1;
      player(i).team = 0;
    }
    player(kStatesLeavingSlot).disconnecting = 1;
    gNetServer.localPlayerSlot = kStatesServerSlot;
    game_ = std::make_unique<Game>();
    game_->troops.resize(3);
    gGame = game_.get();
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    gItemKinds.resize(2);
    installNetOperationFamilies();
  }
  ~PlayerStatesWorld() {
    gMission = savedMission_;
    gGame = savedGame_;
    gItemKinds.clear();
    resetNetworkState();
    iNumPlayersLimit = savedLimit_;
  }
  PlayerStatesWorld(const PlayerStatesWorld&) = delete;
  PlayerStatesWorld& operator=(const PlayerStatesWorld&) = delete;

  static NetPlayer& player(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }

  // The first console line of the last run ("" when it printed nothing).
  std::string firstLine() const { return h.console().substr(0, h.console().find('\n')); }

  // Runs the statements; returns their condition.
  bool run(std::initializer_list<std::vector<int64_t>> statements) {
    return h.runText(ScriptHarness::text(statements));
  }

  // Every slot's queue, emptied: "slot:kind" per message in slot and queue
  // order.
  static std::vector<std::string> takeQueued() {
    std::vector<std::string> out;
    for (int32_t slot = 0; slot < kStatesLimit; ++slot) {
      for (const NetMessage& m : player(slot).outgoingMessages) {
        out.push_back(std::to_string(slot) + ":" + std::to_string(m.kind));
      }
      player(slot).outgoingMessages.clear();
    }
    return out;
  }

  // A message's payload bits in stream order, '0'/'1'.
  static std::string payloadBits(const NetMessage& m) {
    std::string out;
    for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
    return out;
  }

  ScriptHarness h;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Mission> mission_;

 private:
  int32_t savedLimit_;
  Game* savedGame_;
  Mission* savedMission_;
};

// Fields written least significant bit first, as '0'/'1' in stream order;
// the golden bits of the tests are spelled out with it.
struct StatesBitField {
  uint64_t value;
  int32_t bits;
};
inline std::string statesPack(std::initializer_list<StatesBitField> fields) {
  std::string out;
  for (const StatesBitField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}
