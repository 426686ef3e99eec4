// A module script's own message to every ready player: the buffer composed
// by the script operations (emptied, three integers of 8, 16 and 32 bits,
// a 40-byte text) and sent with one send row per player, against the same
// bits built with the bit stream directly and the same kind-1 messages
// queued on the same players. With 50 and 250 ready players: the cost per
// queued message, and how it grows with the players (it should not).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/engine_string.h"
#include "core/operation_families.h"
#include "net/bit_stream.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/network_buffers.h"
#include "net/network_services.h"
#include "net/test_players.h"
#include "script/opcodes.h"
#include "script/statement_block.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "times_reporter.h"

namespace {

constexpr int32_t kMessageBenchBuffer = 5;
constexpr int32_t kMessageBenchTextRegister = 2;
constexpr int32_t kMessageBenchId = 17;
constexpr const char* kMessageBenchText = "The mill at the ford has flooded again!!";

// The players connected and ready, the text in its register, and the block:
// 3405, three 3407, 3406, then 3401 to each player.
struct MessageBenchWorld {
  explicit MessageBenchWorld(int32_t players) : players(players) {
    bBreakTolvarkCompatibility = true;
    iNumPlayersLimit = players + 1;
    gNetServer.resetPlayers();
    installOperationFamilies();
    if (!connectTestPlayers(players)) std::abort();
    gStringRegisters[kMessageBenchTextRegister].assignCString(kMessageBenchText);
    const int32_t b = kMessageBenchBuffer;
    block.append(static_cast<uint32_t>(op::network_buffer_clear), {b});
    block.append(static_cast<uint32_t>(op::network_buffer_write_int), {b, 200, 8});
    block.append(static_cast<uint32_t>(op::network_buffer_write_int), {b, 40000, 16});
    block.append(static_cast<uint32_t>(op::network_buffer_write_int), {b, -123456, 32});
    block.append(static_cast<uint32_t>(op::network_buffer_write_string), {b, kMessageBenchTextRegister});
    for (int32_t slot = 1; slot <= players; ++slot) {
      block.append(static_cast<uint32_t>(op::network_buffer_send_to_player), {slot, kMessageBenchId, b});
    }
  }
  ~MessageBenchWorld() {
    gNetServer.resetPlayers();
    clearNetMessageBuffers();
  }
  MessageBenchWorld(const MessageBenchWorld&) = delete;
  MessageBenchWorld& operator=(const MessageBenchWorld&) = delete;

  // The queues keep their capacity, so a queued message costs a copy.
  void clearQueues() {
    for (NetPlayer& p : gNetServer.players) p.outgoingMessages.clear();
  }
  void checkQueued() const {
    for (int32_t slot = 1; slot <= players; ++slot) {
      if (gNetServer.players[static_cast<size_t>(slot)].outgoingMessages.size() != 1) std::abort();
    }
  }

  int32_t players;
  StatementBlock block;
};

void BM_ScriptMessageOperations(benchmark::State& state) {
  const auto players = static_cast<int32_t>(state.range(0));
  MessageBenchWorld world(players);
  world.block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  world.checkQueued();
  for (auto _ : state) {
    state.PauseTiming();
    world.clearQueues();
    state.ResumeTiming();
    world.block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  }
  world.checkQueued();
  state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_ScriptMessageOperations)->Arg(50)->Arg(250)->Unit(benchmark::kMicrosecond);

// The same bits with the bit stream: the header, the fields, the length and
// id, then per player the variant bit and the buffer as a kind-1 message
// queued on the player.
void BM_ScriptMessageBitStream(benchmark::State& state) {
  const auto players = static_cast<int32_t>(state.range(0));
  MessageBenchWorld world(players);
  const EngineString text(kMessageBenchText);
  auto compose = [&] {
    BitStream buffer;
    buffer.writeInt(0, 4);
    buffer.writeInt(0, 12);
    buffer.writeInt(kMessageBenchId, 8);
    buffer.writeInt(200, 8);
    buffer.writeInt(40000, 16);
    buffer.writeInt(-123456, 32);
    buffer.writeString(text, 300);
    // The length goes into bits 4-15 of the finished buffer.
    uint8_t* bytes = buffer.data();
    const uint32_t length = static_cast<uint32_t>(buffer.length());
    bytes[0] = static_cast<uint8_t>((bytes[0] & 0x0Fu) | ((length & 0x0Fu) << 4));
    bytes[1] = static_cast<uint8_t>(length >> 4);
    for (int32_t slot = 1; slot <= players; ++slot) {
      BitStream s;
      s.writeInt(1, 1);
      s.appendBits(buffer);
      NetMessage message;
      message.kind = 1;
      message.appendBitStream(s);
      gNetServer.players[static_cast<size_t>(slot)].queueIfReady(message);
    }
  };
  compose();
  world.checkQueued();
  // Both sides queue the same bits.
  const NetMessage direct = gNetServer.players[1].outgoingMessages[0];
  world.clearQueues();
  world.block.run(kEventIdNoTrigger, 0, 0, nullptr, nullptr);
  const NetMessage& scripted = gNetServer.players[1].outgoingMessages.at(0);
  if (scripted.bitLength != direct.bitLength || scripted.kind != direct.kind ||
      std::memcmp(scripted.payload, direct.payload, static_cast<size_t>((direct.bitLength + 7) / 8)) != 0) {
    std::abort();
  }
  for (auto _ : state) {
    state.PauseTiming();
    world.clearQueues();
    state.ResumeTiming();
    compose();
  }
  world.checkQueued();
  state.SetItemsProcessed(state.iterations() * players);
}
BENCHMARK(BM_ScriptMessageBitStream)->Arg(50)->Arg(250)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("script message operations vs the bit stream, 250 players",
                            reporter.itemRatio("BM_ScriptMessageOperations/250", "BM_ScriptMessageBitStream/250"), 3);
  bench_support::printRatio("script message operations vs the bit stream, 50 players",
                            reporter.itemRatio("BM_ScriptMessageOperations/50", "BM_ScriptMessageBitStream/50"), 3);
  bench_support::printGrowthRatio("script message per player, 250 vs 50 players",
                                  reporter.itemRatio("BM_ScriptMessageOperations/250", "BM_ScriptMessageOperations/50"),
                                  1.5);
  benchmark::Shutdown();
  return 0;
}
