// The answer to an OGP default query that asks for everything.
//
//   BM_OgpReply/P/R   buildReply with P connected players and R rules, the
//                     snapshot already taken this second (Latin-1 texts)
//   BM_OgpMemcpy/P/R  a memcpy of as many bytes as that answer has
//   BM_OgpReplyBuilt/P/R  the same answer built anew each time (the query
//                     alternates between Latin-1 and UTF-8, so that the
//                     answer kept for a repeated query never serves)
//
// Printed: the reply built anew, and the answer kept for a repeated query,
// each against the copy of its bytes (aim: at most 20), and
// how the cost of building it grows from 125 players and 128 rules to 250
// and 256 (aim: linear, a ratio near 1).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/network_services.h"
#include "net/ogp_server.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr uint8_t kOgpBenchQuery[] = {0x3F, 0xFF, 0x01, 0x1F, 0x07, 0xFF, 0x0F, 0x07, 0x07};
constexpr int64_t kOgpBenchSecond = 1000;

// An OGP server whose snapshot holds the players and rules, taken once.
std::unique_ptr<OgpServer> ogpBenchServer(int32_t players, int32_t rules) {
  resetNetworkState();
  iNumPlayersLimit = players + 1;
  gNetServer.resetPlayers();
  gNetServer.serverName.assignCString("A server with a name of some length \xC3\xA9");
  gNetServer.mapName.assignCString("Ruins of the old keep");
  gNetServer.gameTypeName.assignCString("Siege");
  for (int32_t slot = 1; slot <= players; ++slot) {
    NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
    p.state = NetPlayer::kConnected;
    p.ready = 1;
    p.name.assignCString(("Sir Player the " + std::to_string(slot) + "th \xC3\xA9").c_str());
    p.score = static_cast<int16_t>(slot * 3);
    p.kills = static_cast<int16_t>(slot);
    p.deaths = 2;
    p.ping = static_cast<int16_t>(40 + slot);
    p.team = slot % 2;
    p.playerKey = 0x100000u + static_cast<uint64_t>(slot);
  }
  gNetServer.numConnected = players;
  auto server = std::make_unique<OgpServer>(0);
  std::vector<OgpSnapshot::Rule> list;
  for (int32_t k = 0; k < rules; ++k) {
    list.push_back({"server option number " + std::to_string(k), std::to_string(k * 1000)});
  }
  server->setScriptFacts(true, "The next scene", std::move(list));
  server->snapshot(kOgpBenchSecond);
  return server;
}

void BM_OgpReply(benchmark::State& state) {
  auto server = ogpBenchServer(static_cast<int32_t>(state.range(0)),
                               static_cast<int32_t>(state.range(1)));
  OgpDatagram payload;
  payload.reserve(OgpServer::kMaxAnswerBytes + 64);
  for (auto _ : state) {
    payload.clear();
    server->buildReply(kOgpBenchQuery, sizeof kOgpBenchQuery, false, kOgpBenchSecond, payload);
    benchmark::DoNotOptimize(payload.data());
  }
  state.counters["bytes"] = static_cast<double>(payload.size());
  resetNetworkState();
}
BENCHMARK(BM_OgpReply)->Args({125, 128})->Args({250, 256});

void BM_OgpReplyBuilt(benchmark::State& state) {
  auto server = ogpBenchServer(static_cast<int32_t>(state.range(0)),
                               static_cast<int32_t>(state.range(1)));
  OgpDatagram payload;
  payload.reserve(OgpServer::kMaxAnswerBytes + 64);
  bool utf8 = false;
  for (auto _ : state) {
    payload.clear();
    utf8 = !utf8;
    server->buildReply(kOgpBenchQuery, sizeof kOgpBenchQuery, utf8, kOgpBenchSecond, payload);
    benchmark::DoNotOptimize(payload.data());
  }
  resetNetworkState();
}
BENCHMARK(BM_OgpReplyBuilt)->Args({125, 128})->Args({250, 256});

void BM_OgpMemcpy(benchmark::State& state) {
  auto server = ogpBenchServer(static_cast<int32_t>(state.range(0)),
                               static_cast<int32_t>(state.range(1)));
  OgpDatagram reply;
  server->buildReply(kOgpBenchQuery, sizeof kOgpBenchQuery, false, kOgpBenchSecond, reply);
  std::vector<uint8_t> copy(reply.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), reply.data(), reply.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(reply.size());
  resetNetworkState();
}
BENCHMARK(BM_OgpMemcpy)->Args({125, 128})->Args({250, 256});

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("OGP reply built (250 players, 256 rules) vs memcpy of its bytes",
                            reporter.ratio("BM_OgpReplyBuilt/250/256", "BM_OgpMemcpy/250/256"), 20);
  bench_support::printRatio("OGP reply to a repeated query in the same second vs memcpy of its bytes",
                            reporter.ratio("BM_OgpReply/250/256", "BM_OgpMemcpy/250/256"), 20);
  bench_support::printGrowthRatio(
      "OGP reply t(250 players, 256 rules) / (2 x t(125, 128))",
      reporter.ratio("BM_OgpReplyBuilt/250/256", "BM_OgpReplyBuilt/125/128") / 2.0, 1.2);
  benchmark::Shutdown();
  return 0;
}
