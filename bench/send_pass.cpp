// The send pass and acknowledgement processing.
//
//   BM_SendPass       sendPacketToPlayer for 240 connected players with 50
//                     small queued messages each (the queues refilled and
//                     the datagrams dropped outside the timing)
//   BM_ProcessAcks    processAcks of 30 acks against a queue of 20,000
//                     messages whose 30 records carry 250 serials each
//   BM_LinearAcks     the same removals by a linear search per serial, as
//                     a plain implementation would do them
//
// At the end the ratio processAcks / linear removal is printed (aim: at
// least 100 times faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_player.h"
#include "net/network_services.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kPlayers = 240;
constexpr int32_t kQueued = 50;

void setUpPlayers() {
  resetNetworkState();
  iNumPlayersLimit = kPlayers + 1;
  bThreadedNetwork = false;
  gNetServer.resetPlayers();
  const uint8_t ip[4] = {127, 0, 0, 2};
  for (int32_t i = 0; i <= kPlayers; ++i) {
    const int32_t slot = gNetServer.pickFreeSlot(i + 1, ip, 5000, 0.0);
    gNetServer.players[static_cast<size_t>(slot)].setState(NetPlayer::kConnected);
  }
}

void BM_SendPass(benchmark::State& state) {
  setUpPlayers();
  NetMessage message;
  message.kind = 12;
  message.bitLength = 64;
  double now = 10.0;
  for (auto _ : state) {
    state.PauseTiming();
    now += 1.0;
    ++gNetworkFrame;
    for (int32_t slot = 1; slot <= kPlayers; ++slot) {
      NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
      p.outgoingMessages.clear();
      for (int32_t k = 0; k < kQueued; ++k) p.queueMessage(message);
      p.outgoingDatagrams.clear();
      for (SentPacketRecord* r : p.unacknowledgedPackets) p.freePacketRecords.push_back(r);
      p.unacknowledgedPackets.clear();
    }
    gNetHost.sendTime = now;
    state.ResumeTiming();
    for (int32_t slot = 1; slot <= kPlayers; ++slot) gNetHost.sendPacketToPlayer(slot);
  }
  state.counters["ns_per_player"] = benchmark::Counter(
      static_cast<double>(kPlayers), benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
  resetNetworkState();
}
BENCHMARK(BM_SendPass);

// A queue of 20,000 messages; 30 records of 250 serials spread over it.
void fillAcks(NetPlayer& p, std::vector<int64_t>& acks) {
  p.outgoingMessages.clear();
  for (SentPacketRecord* r : p.unacknowledgedPackets) p.freePacketRecords.push_back(r);
  p.unacknowledgedPackets.clear();
  NetMessage m;
  for (int32_t i = 0; i < 20000; ++i) {
    m.serial = static_cast<uint32_t>(i + 1);
    p.queueMessage(m);
  }
  acks.clear();
  for (int32_t r = 0; r < 30; ++r) {
    SentPacketRecord& record = p.takePacketRecord();
    record.sequence = static_cast<uint32_t>(100 + r);
    for (int32_t k = 0; k < 250; ++k) record.serials.push_back(static_cast<uint32_t>(1 + r + 30 * k * 2));
    acks.push_back(100 + r);
  }
}

void BM_ProcessAcks(benchmark::State& state) {
  NetPlayer p;
  std::vector<int64_t> acks;
  for (auto _ : state) {
    state.PauseTiming();
    fillAcks(p, acks);
    state.ResumeTiming();
    p.processAcks(acks.data(), static_cast<int32_t>(acks.size()));
    benchmark::DoNotOptimize(p.outgoingMessages.size());
  }
}
BENCHMARK(BM_ProcessAcks)->Unit(benchmark::kMicrosecond);

void BM_LinearAcks(benchmark::State& state) {
  NetPlayer p;
  std::vector<int64_t> acks;
  for (auto _ : state) {
    state.PauseTiming();
    fillAcks(p, acks);
    state.ResumeTiming();
    for (SentPacketRecord* record : p.unacknowledgedPackets) {
      for (uint32_t serial : record->serials) {
        for (size_t i = 0; i < p.outgoingMessages.size(); ++i) {
          if (p.outgoingMessages[i]->serial == serial) {
            p.outgoingMessages.erase(p.outgoingMessages.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
      }
    }
    benchmark::DoNotOptimize(p.outgoingMessages.size());
  }
}
BENCHMARK(BM_LinearAcks)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // processAcks is to be at least 100 times faster than the linear removal:
  // its time against a hundredth of the linear one, at most 1.
  bench_support::printRatio("processAcks vs a hundredth of linear removal",
                            100.0 * reporter.ratio("BM_ProcessAcks", "BM_LinearAcks"), 1);
  benchmark::Shutdown();
  return 0;
}
