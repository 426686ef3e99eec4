// The replication snapshot and the world update.
//
//   BM_WorldUpdate/N            snapshotReplicatedFields with N moving
//                               parties, then writeWorldUpdate for 240 ready
//                               players (nothing acknowledged, so every
//                               moved cell is a candidate for every player)
//   BM_WorldUpdateReference/N   the same snapshot, then for each player the
//                               same candidate list built into a vector and
//                               sorted with std::sort, nothing written
//
//   BM_WorldUpdateFarParties/N  200 parties that move every frame beside N
//                               parties far away that stand still, every
//                               cell acknowledged before the timing: the
//                               world update of 24 ready players, each
//                               packet acknowledged (the snapshot untimed)
//
// Printed: the ratio world update / reference at 2000 parties (aim: 2 or
// less), the growth from 1000 to 2000 parties per party (aim: 1.2 or
// less: linear in players x changed cells), and the growth of one update
// from 1,000 to 10,000 still parties (aim 1.5 or less: an update's work
// follows the cells that changed, not the parties there are).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "campaign/game.h"
#include "campaign/party.h"
#include "net/bit_stream.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/world_update.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kWorldPlayers = 240;

struct WorldBench {
  std::unique_ptr<Game> game;
  float step = 0.0f;

  explicit WorldBench(int32_t parties) {
    resetNetworkState();
    iNumPlayersLimit = kWorldPlayers + 1;
    bThreadedNetwork = false;
    gNetServer.resetPlayers();
    const uint8_t ip[4] = {127, 0, 0, 2};
    for (int32_t i = 0; i <= kWorldPlayers; ++i) {
      const int32_t slot = gNetServer.pickFreeSlot(i + 1, ip, 5000, 0.0);
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.setState(NetPlayer::kConnected);
      p.ready = 1;
      p.maxPacketSize = 1400;
    }
    game = std::make_unique<Game>();
    gGame = game.get();
    for (int32_t i = 0; i < parties; ++i) {
      Party& p = *game->parties.find(game->parties.allocate());
      p.position = {static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f, 0.0f};
      p.object = 0;
    }
    // The tables and the players' cell states at their full size before
    // anything is timed.
    snapshotReplicatedFields();
    for (int32_t slot = 1; slot <= kWorldPlayers; ++slot) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.cellStates[kPartyTable].resize(gNetServer.partyTable.cells.size());
      p.cellStates[kPlayerTable].resize(gNetServer.playerTable.cells.size());
    }
  }
  ~WorldBench() {
    gGame = nullptr;
    resetNetworkState();
  }

  void moveParties() {
    step += 0.01f;
    for (int32_t id = game->parties.firstUsedId(); id < game->parties.nextNewId(); game->parties.nextUsedId(id)) {
      game->parties.find(id)->position[0] += step;
    }
  }

  // Each player's sent-packet records back to the free list and its
  // acknowledgements cleared, so that every iteration starts alike.
  static void forgetPackets() {
    for (int32_t slot = 1; slot <= kWorldPlayers; ++slot) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      for (SentPacketRecord* r : p.unacknowledgedPackets) p.freePacketRecords.push_back(r);
      p.unacknowledgedPackets.clear();
    }
  }
};

void BM_WorldUpdate(benchmark::State& state) {
  WorldBench bench(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    bench.moveParties();
    WorldBench::forgetPackets();
    state.ResumeTiming();
    snapshotReplicatedFields();
    for (int32_t slot = 1; slot <= kWorldPlayers; ++slot) {
      BitStream packet;
      packet.writeInt(0, 32);
      SentPacketRecord& record = gNetServer.players[static_cast<size_t>(slot)].takePacketRecord();
      writeWorldUpdate(slot, packet, record);
      benchmark::DoNotOptimize(packet.length());
    }
  }
}
BENCHMARK(BM_WorldUpdate)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

constexpr int32_t kNearParties = 200;
constexpr int32_t kFarPlayers = 24;

void BM_WorldUpdateFarParties(benchmark::State& state) {
  WorldBench bench(0);
  std::vector<Party*> near;
  for (int32_t i = 0; i < kNearParties; ++i) {
    Party& p = *bench.game->parties.find(bench.game->parties.allocate());
    p.position = {static_cast<float>(i % 20), static_cast<float>(i / 20), 0.0f, 0.0f};
    p.object = 0;
    near.push_back(&p);
  }
  const auto far = static_cast<int32_t>(state.range(0));
  for (int32_t i = 0; i < far; ++i) {
    Party& p = *bench.game->parties.find(bench.game->parties.allocate());
    p.position = {300.0f + static_cast<float>(i % 100), 300.0f + static_cast<float>(i / 100), 0.0f, 0.0f};
    p.object = 0;
  }
  // Each packet acknowledged at once under the frame it was sent in, as
  // the send pass numbers them.
  const auto sendAndAcknowledge = [](int32_t slot) {
    const uint32_t sequence = static_cast<uint32_t>(gNetworkFrame);
    NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
    BitStream packet;
    packet.writeInt(0, 32);
    SentPacketRecord& record = player.takePacketRecord();
    record.sequence = sequence;
    writeWorldUpdate(slot, packet, record);
    const bool empty = record.cells.empty();
    const int64_t ack = sequence;
    player.processAcks(&ack, 1);
    return empty;
  };
  // Every cell sent and acknowledged before the timing.
  for (bool sent = true; sent;) {
    snapshotReplicatedFields();
    sent = false;
    for (int32_t slot = 1; slot <= kFarPlayers; ++slot) sent = !sendAndAcknowledge(slot) || sent;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (Party* p : near) p->position[0] += 0.01f;
    snapshotReplicatedFields();
    state.ResumeTiming();
    for (int32_t slot = 1; slot <= kFarPlayers; ++slot) sendAndAcknowledge(slot);
  }
}
BENCHMARK(BM_WorldUpdateFarParties)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct ReferenceCandidate {
  float priority;
  int32_t cost;
  int16_t table;
  int32_t cell;
};

void BM_WorldUpdateReference(benchmark::State& state) {
  WorldBench bench(static_cast<int32_t>(state.range(0)));
  std::vector<ReferenceCandidate> candidates;
  for (auto _ : state) {
    state.PauseTiming();
    bench.moveParties();
    state.ResumeTiming();
    snapshotReplicatedFields();
    const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
    for (int32_t slot = 1; slot <= kWorldPlayers; ++slot) {
      NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
      candidates.clear();
      const ReplicationTable& parties = gNetServer.partyTable;
      std::vector<ReplicationCellState>& states = player.cellStates[kPartyTable];
      if (states.size() < parties.cells.size()) states.resize(parties.cells.size());
      for (size_t cell = 0; cell < parties.cells.size(); ++cell) {
        const uint32_t stamp = parties.cells[cell].stamp;
        if (states[cell].acknowledgedFrame >= stamp) continue;
        const float relevance = partyRelevance(static_cast<int32_t>(cell / 4));
        candidates.push_back({replicationStaleness(states[cell], stamp, frame) * relevance, 57, kPartyTable,
                              static_cast<int32_t>(cell)});
      }
      std::sort(candidates.begin(), candidates.end(),
                [](const ReferenceCandidate& a, const ReferenceCandidate& b) { return a.priority > b.priority; });
      benchmark::DoNotOptimize(candidates.data());
    }
  }
}
BENCHMARK(BM_WorldUpdateReference)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("world update vs building and sorting its candidates",
                            reporter.ratio("BM_WorldUpdate/2000", "BM_WorldUpdateReference/2000"), 2);
  bench_support::printGrowthRatio("world update 1000 to 2000 parties, per party",
                                  reporter.ratio("BM_WorldUpdate/2000", "BM_WorldUpdate/1000") / 2.0, 1.2);
  bench_support::printGrowthRatio("world update with 10x the parties far away and still",
                                  reporter.ratio("BM_WorldUpdateFarParties/10000", "BM_WorldUpdateFarParties/1000"),
                                  1.5);
  benchmark::Shutdown();
  return 0;
}
