// The loop over connected players: slot order, the server slot skipped on
// request, and the players limit as the bound.
#include <gtest/gtest.h>

#include <vector>

#include "net/network_services.h"
#include "net/player_loop.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

std::vector<int64_t> visited(std::vector<int64_t> opener) {
  H h;
  installPlayerLoop();
  H::trace().clear();
  EXPECT_TRUE(h.runText(H::text({opener, {H::kTraceOpcode, H::reg(1)}, {op::try_end}})));
  return H::trace();
}

TEST(PlayerLoop, VisitsConnectedSlots) {
  const int32_t savedLimit = iNumPlayersLimit;
  iNumPlayersLimit = 5;
  gNetServer.resetPlayers();
  const int32_t states[] = {NetPlayer::kConnected, NetPlayer::kConnecting, NetPlayer::kConnected,
                            NetPlayer::kFree, NetPlayer::kConnected};
  for (size_t i = 0; i < 5; ++i) gNetServer.players[i].setState(states[i]);

  EXPECT_EQ(visited({op::try_for_players, H::reg(1)}), (std::vector<int64_t>{0, 2, 4}));
  EXPECT_EQ(visited({op::try_for_players, H::reg(1), 0}), (std::vector<int64_t>{0, 2, 4}));
  EXPECT_EQ(visited({op::try_for_players, H::reg(1), 1}), (std::vector<int64_t>{2, 4}));
  // The limit bounds the loop even where the slots go further.
  iNumPlayersLimit = 3;
  EXPECT_EQ(visited({op::try_for_players, H::reg(1)}), (std::vector<int64_t>{0, 2}));
  gNetServer.players.clear();
  EXPECT_EQ(visited({op::try_for_players, H::reg(1)}), std::vector<int64_t>{});
  iNumPlayersLimit = savedLimit;
  gNetServer.resetPlayers();
}

}  // namespace
