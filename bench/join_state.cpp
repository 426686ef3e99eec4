// The join state a newly loaded player is sent.
//
//   BM_JoinState/N    sendJoinState for a campaign of N parties with 4
//                     stacks each and one map event per 10 parties (the
//                     joiner's queue emptied outside the timing)
//   BM_CopyQueue/N    a memcpy of the same queued messages' bytes (the
//                     NetMessage records the join state leaves in the
//                     queue), into a buffer made beforehand
//
// At the end: the join state against the copy at 2,000 parties (aim: at
// most 3) and the growth from 1,000 to 2,000 parties against linear (aim:
// at most 1.2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "net/join_handshake.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

struct JoinStateWorld {
  explicit JoinStateWorld(int32_t parties) {
    resetNetworkState();
    iNumPlayersLimit = 8;
    gNetServer.resetPlayers();
    const uint8_t ip[4] = {127, 0, 0, 2};
    slot = gNetServer.pickFreeSlot(1, ip, 5000, 0.0);
    slot = gNetServer.pickFreeSlot(2, ip, 5001, 0.0);
    NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
    p.connect(1, 5, EngineString("Joiner"), 0, -1, FaceKeys(), 0, 0, 0.0);
    p.ready = 1;
    game = std::make_unique<Game>();
    gGame = game.get();
    for (int32_t i = 0; i < parties; ++i) {
      const int32_t id = game->parties.allocate();
      Party& party = *game->parties.find(id);
      party.name.assignStdString("Party " + std::to_string(id));
      party.idString.assignStdString("p_party_" + std::to_string(id));
      party.position = {static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f, 0.0f};
      party.stacks.resize(4);
      party.stackCount = 4;
      for (int32_t s = 0; s < 4; ++s) {
        party.stack(s).troop = s;
        party.stack(s).count = 10 + s;
      }
      if (i % 10 == 0) {
        const int32_t e = game->mapEvents.allocate();
        game->mapEvents.recordAt(e).eventState = MapEvent::kBattle;
        game->mapEvents.recordAt(e).attackerId = id;
      }
      if (i % 50 == 1) game->parties.find(id - 1)->attached.push_back(id);
    }
  }
  ~JoinStateWorld() {
    gGame = nullptr;
    resetNetworkState();
  }
  NetPlayer& joiner() { return gNetServer.players[static_cast<size_t>(slot)]; }

  std::unique_ptr<Game> game;
  int32_t slot = -1;
};

void BM_JoinState(benchmark::State& state) {
  JoinStateWorld world(static_cast<int32_t>(state.range(0)));
  size_t messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.joiner().outgoingMessages.clear();
    state.ResumeTiming();
    sendJoinState(world.slot);
    messages = world.joiner().outgoingMessages.size();
    benchmark::DoNotOptimize(messages);
  }
  state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_JoinState)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_CopyQueue(benchmark::State& state) {
  JoinStateWorld world(static_cast<int32_t>(state.range(0)));
  sendJoinState(world.slot);
  // The messages side by side, as one block of bytes to copy.
  const std::vector<QueuedMessage>& queue = world.joiner().outgoingMessages;
  const std::vector<NetMessage> messages(queue.begin(), queue.end());
  const size_t bytes = messages.size() * sizeof(NetMessage);
  std::vector<uint8_t> target(bytes);
  for (auto _ : state) {
    std::memcpy(target.data(), messages.data(), bytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyQueue)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("join state vs a copy of its messages",
                            reporter.ratio("BM_JoinState/2000", "BM_CopyQueue/2000"), 3);
  bench_support::printGrowthRatio("join state 1000 to 2000 parties against linear",
                                  reporter.ratio("BM_JoinState/2000", "BM_JoinState/1000") / 2.0, 1.2);
  benchmark::Shutdown();
  return 0;
}
