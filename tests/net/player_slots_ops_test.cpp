// The script slots of the network server's players: the 32-bit values, the
// refusal of a slot without a connected player, and a freed slot's reset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// Slot 5 is the one connected player and slot 6 is still connecting; the limit of 8 makes 0 to 7
// the valid ids. The old limit is put back afterwards because it is a global setting.
class PlayerSlotOps : public ::testing::Test {
 protected:
  PlayerSlotOps() : savedLimit_(iNumPlayersLimit) {
    iNumPlayersLimit = 8;
    gNetServer.resetPlayers();
    gNetServer.players[5].setState(NetPlayer::kConnected);
    gNetServer.players[6].setState(NetPlayer::kConnecting);
  }
  ~PlayerSlotOps() override {
    gNetServer.resetPlayers();
    iNumPlayersLimit = savedLimit_;
  }
  int32_t savedLimit_;
};

struct PlayerSlotValueCase {
  int64_t value;
  int64_t readBack;
};

TEST_F(PlayerSlotOps, KeepsTheLow32BitsSignExtended) {
  // Only the low 32 bits survive, read as a signed number: 2^32 + 1 gives 1, INT64_MAX has 32 low
  // ones and gives -1, and 2^31 turns into -2^31.
  const PlayerSlotValueCase kPlayerSlotValueRows[] = {
      {(int64_t{1} << 32) + 1, 1}, {4294967295, -1}, {INT64_MIN, 0}, {INT64_MAX, -1}, {-7, -7},
      {int64_t{1} << 31, -(int64_t{1} << 31)},
  };
  for (const PlayerSlotValueCase& c : kPlayerSlotValueRows) {
    H h;
    installNetOperationFamilies();
    // Through a register: a plain positive operand carries only the bits below its tag.
    gRegisters[4] = c.value;
    EXPECT_TRUE(
        h.runText(H::text({{op::player_set_slot, 5, 9, H::reg(4)}, {op::player_get_slot, H::reg(0), 5, 9}})));
    EXPECT_EQ(gRegisters[0], c.readBack) << c.value;
    EXPECT_TRUE(h.runText(H::text({{op::player_slot_eq, 5, 9, c.readBack},
                                   {op::player_slot_ge, 5, 9, c.readBack},
                                   {op::player_slot_gt, 5, 9, c.readBack - 1},
                                   {H::neg(op::player_slot_gt), 5, 9, c.readBack}})));
    EXPECT_EQ(h.console(), "") << c.value;
  }
}

TEST_F(PlayerSlotOps, RefusesSlotsWithoutAConnectedPlayer) {
  // Slot 6 is connecting, 4 is free, and -1, 8 and 200 lie outside the limit.
  const int32_t kRefusedPlayers[] = {6, 4, -1, 8, 200};
  for (int32_t id : kRefusedPlayers) {
    H h;
    installNetOperationFamilies();
    // Preset to 3, so the 0 expected below shows that a refused get still writes its register.
    gRegisters[0] = 3;
    EXPECT_TRUE(h.runText(H::text({{op::player_set_slot, id, 0, 3}, {op::player_get_slot, H::reg(0), id, 0}})));
    EXPECT_EQ(gRegisters[0], 0) << id;
    const std::string message = "SCRIPT ERROR: Invalid Player ID: " + std::to_string(id);
    EXPECT_EQ(h.console().substr(0, message.size()), message) << id;
    EXPECT_FALSE(h.runText(H::text({{op::player_slot_eq, id, 0, 0}}))) << id;
    // Any slot value is at least INT64_MIN, so the negated test can hold only because the
    // comparison itself fails for a refused player.
    EXPECT_TRUE(h.runText(H::text({{H::neg(op::player_slot_ge), id, 0, INT64_MIN}}))) << id;
  }
  EXPECT_EQ(gNetServer.players[6].slots.size(), 0);
}

TEST_F(PlayerSlotOps, AFreedPlayerSlotStartsEmpty) {
  H h;
  installNetOperationFamilies();
  EXPECT_TRUE(h.runText(H::text({{op::player_set_slot, 5, 1, 44}})));
  gNetServer.players[5].reset();
  // Connected again, because the operations refuse a slot that has no connected player.
  gNetServer.players[5].setState(NetPlayer::kConnected);
  EXPECT_TRUE(h.runText(H::text({{op::player_get_slot, H::reg(0), 5, 1}})));
  EXPECT_EQ(gRegisters[0], 0);
}

TEST_F(PlayerSlotOps, SweepOfTheFamily) {
  H h;
  installNetOperationFamilies();
  // Five as in set, get, equal, greater or equal, and greater.
  EXPECT_EQ(H::sweepFamily("player slots"), 5);
}

}  // namespace
