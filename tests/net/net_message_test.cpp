// Message records taken in blocks: where they lie, when a block comes back,
// and records of one block freed on several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "campaign/game.h"
#include "campaign/party.h"
#include "net/join_handshake.h"
#include "net/messages_campaign.h"
#include "net/net_message.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "settings/config.h"
#include "support/allocator_figure.h"

namespace {

// A world of `count` parties named "<prefix> <i>", each with two stacks; the
// game's global points at it while it lives.
std::unique_ptr<Game> worldOfParties(int32_t count, const std::string& prefix) {
  auto game = std::make_unique<Game>();
  gGame = game.get();
  for (int32_t i = 0; i < count; ++i) {
    Party& party = *game->parties.find(game->parties.allocate());
    party.name.assignStdString(prefix + " " + std::to_string(i));
    party.stacks.resize(2);
    party.stackCount = 2;
  }
  return game;
}

// A player connected from `ip`:`port` on `connection` and ready for its
// join state; its slot, or less than 0 when none was free.
int32_t readyJoiner(int32_t connection, const uint8_t ip[4], uint16_t port, uint64_t key, const std::string& name) {
  const int32_t slot = gNetServer.pickFreeSlot(connection, ip, port, 0.0);
  if (slot < 0) return slot;
  NetPlayer& joiner = gNetServer.players[static_cast<size_t>(slot)];
  joiner.connect(1, key, EngineString(name.c_str()), 0, -1, FaceKeys(), 0, 0, 0.0);
  joiner.ready = 1;
  return slot;
}

TEST(SharedNetMessageBlock, RecordsLieSideBySideUpToTheCapacity) {
  SharedNetMessageBlock* block = SharedNetMessageBlock::take(3);
  ASSERT_GE(block->capacity(), 3u);
  std::vector<SharedNetMessage*> records;
  while (SharedNetMessage* record = block->next()) records.push_back(record);
  ASSERT_EQ(records.size(), block->capacity());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i], records[0] + i);
    EXPECT_EQ(records[i]->block, block);
    EXPECT_EQ(records[i]->references.load(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&records[i]->message) % alignof(NetMessage), 0u);
  }
  EXPECT_NE(records[1]->message.serial, records[0]->message.serial);
  block->close();
  for (SharedNetMessage* record : records) SharedNetMessage::release(record, 1);
}

// A capacity no other test takes, so that the kept block found again is
// this test's.
constexpr size_t kLoneCapacity = 4093;

TEST(SharedNetMessageBlock, ABlockComesBackOnlyWithItsLastRecord) {
  SharedNetMessageBlock* block = SharedNetMessageBlock::take(kLoneCapacity);
  SharedNetMessage* first = block->next();
  SharedNetMessage* second = block->next();
  QueuedMessage kept = QueuedMessage::adopt(first);
  first->message.bitLength = 9;
  first->message.payload[0] = 0x5A;
  block->close();
  SharedNetMessage::release(second, 1);

  // One record still held: a taker gets another block, and the record is
  // as it was built.
  SharedNetMessageBlock* other = SharedNetMessageBlock::take(kLoneCapacity);
  EXPECT_NE(other, block);
  other->close();
  EXPECT_EQ(kept->bitLength, 9);
  EXPECT_EQ(kept->payload[0], 0x5A);

  // Its last record gone, the block is kept and handed out again, empty.
  kept = QueuedMessage(NetMessage());
  SharedNetMessageBlock* again = SharedNetMessageBlock::take(kLoneCapacity);
  EXPECT_TRUE(again == block || again == other);
  EXPECT_EQ(again->used(), 0u);
  again->close();
}

TEST(SharedNetMessageBlock, RecordsFreedOnSeveralThreadsFreeTheBlockOnce) {
  constexpr size_t kPerThread = 500;
  constexpr size_t kThreads = 4;
  for (int round = 0; round < 3; ++round) {
    SharedNetMessageBlock* block = SharedNetMessageBlock::take(kPerThread * kThreads);
    std::vector<std::vector<QueuedMessage>> queues(kThreads);
    for (size_t t = 0; t < kThreads; ++t) {
      for (size_t i = 0; i < kPerThread; ++i) {
        SharedNetMessage* record = block->next();
        ASSERT_NE(record, nullptr);
        // Two queues hold each record: this thread's and the last one's.
        record->references.fetch_add(1);
        queues[t].push_back(QueuedMessage::adopt(record));
        queues[(t + 1) % kThreads].push_back(QueuedMessage::adopt(record));
      }
    }
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) threads.emplace_back([&queues, t] { queues[t].clear(); });
    block->close();
    for (std::thread& thread : threads) thread.join();
  }
}

// A join state's records are one block's, in queue order, each in the room
// its bits need (at most three cache lines for these short messages, where
// a whole record takes ten).
TEST(SharedNetMessageBlock, AJoinStatesRecordsLieSideBySide) {
  resetNetworkState();
  iNumPlayersLimit = 8;
  gNetServer.resetPlayers();
  const uint8_t ip[4] = {127, 0, 0, 2};
  gNetServer.pickFreeSlot(1, ip, 5000, 0.0);
  const int32_t slot = readyJoiner(2, ip, 5001, 5, "Joiner");
  ASSERT_GE(slot, 0);
  NetPlayer& joiner = gNetServer.players[static_cast<size_t>(slot)];
  const auto game = worldOfParties(20, "Party");
  for (int round = 0; round < 2; ++round) {
    joiner.outgoingMessages.clear();
    sendJoinState(slot);
    const std::vector<QueuedMessage>& queue = joiner.outgoingMessages;
    ASSERT_EQ(queue.size(), 1u + 1u + 20u * 3u);
    for (size_t i = 1; i < queue.size(); ++i) {
      const NetMessage& previous = queue[i - 1].message();
      EXPECT_EQ(reinterpret_cast<const char*>(&queue[i].message()) - reinterpret_cast<const char*>(&previous),
                static_cast<ptrdiff_t>(SharedNetMessage::compactSize(previous)))
          << i;
      EXPECT_LE(SharedNetMessage::compactSize(previous), 3 * alignof(SharedNetMessage)) << i << " " << previous.bitLength;
    }
  }
  joiner.outgoingMessages.clear();
  gGame = nullptr;
  resetNetworkState();
}

// Compact records against the allocator: many join states waiting at once
// (players arriving faster than their states go out) hold what their bits
// need, not a whole record a message; the bits read back as built.
TEST(SharedNetMessageBlock, WaitingJoinStatesHoldOnlyTheirBits) {
  resetNetworkState();
  iNumPlayersLimit = 12;
  gNetServer.resetPlayers();
  const auto game = worldOfParties(3000, "Crowd party");
  for (int32_t i = 0; i < 3000; ++i) {
    Party& party = *game->parties.find(i);
    party.idString.assignStdString("p_crowd_" + std::to_string(i));
    party.stack(0).troop = 1;
    party.stack(0).count = 12;
    party.stack(1).troop = 2;
    party.stack(1).count = 3;
  }
  std::vector<int32_t> slots;
  for (uint8_t i = 0; i < 10; ++i) {
    const uint8_t ip[4] = {127, 0, 1, static_cast<uint8_t>(2 + i)};
    const int32_t slot = readyJoiner(1 + i, ip, 5000, 5 + i, "Joiner" + std::to_string(i));
    ASSERT_GE(slot, 0);
    slots.push_back(slot);
  }
  // A first state of the same size, freed, so that the kept blocks and the
  // C library's free chunks do not stand for what the states hold.
  sendJoinState(slots[0]);
  gNetServer.players[static_cast<size_t>(slots[0])].outgoingMessages = {};
  const size_t before = allocatorHeldBytes();
  size_t messages = 0;
  for (const int32_t slot : slots) {
    sendJoinState(slot);
    messages += gNetServer.players[static_cast<size_t>(slot)].outgoingMessages.size();
  }
  const size_t held = allocatorHeldBytes() - before;
  EXPECT_EQ(messages, 10u * (1 + 10 + 3000 * 3)) << "the campaign time, 10 players, 3 messages a party";
  // The queue entry (24 bytes) and a record of two or three cache lines a
  // message (one of three for the party state, two of two for its stacks),
  // and little else.
  EXPECT_LT(held, messages * (sizeof(QueuedMessage) + 3 * alignof(SharedNetMessage))) << held / messages;

  const std::vector<QueuedMessage>& queue = gNetServer.players[static_cast<size_t>(slots[9])].outgoingMessages;
  NetMessage expected;
  buildPartyState(expected, 2999, *game->parties.find(2999));
  const NetMessage& last = queue[queue.size() - 3].message();
  ASSERT_EQ(last.kind, expected.kind);
  ASSERT_EQ(last.bitLength, expected.bitLength);
  EXPECT_EQ(std::memcmp(last.payload, expected.payload, static_cast<size_t>((expected.bitLength + 7) / 8)), 0);
  for (const int32_t slot : slots) gNetServer.players[static_cast<size_t>(slot)].outgoingMessages = {};
  gGame = nullptr;
  resetNetworkState();
}

// A join state's queue room goes back once the client has acknowledged it:
// a player does not keep the room of thousands of entries while connected.
TEST(SharedNetMessageBlock, AnAcknowledgedJoinStateGivesItsQueueRoomBack) {
  resetNetworkState();
  iNumPlayersLimit = 4;
  gNetServer.resetPlayers();
  const auto game = worldOfParties(3000, "Crowd party");
  const uint8_t ip[4] = {127, 0, 1, 2};
  const int32_t slot = readyJoiner(1, ip, 5000, 5, "Joiner");
  ASSERT_GE(slot, 0);
  NetPlayer& joiner = gNetServer.players[static_cast<size_t>(slot)];
  const size_t before = allocatorHeldBytes();
  sendJoinState(slot);
  const size_t queued = joiner.outgoingMessages.size();
  ASSERT_EQ(queued, 1u + 1u + 3000u * 3u);
  EXPECT_GE(allocatorHeldBytes() - before, queued * sizeof(QueuedMessage));

  // Packets that carried all but the last 100 messages, then the rest,
  // acknowledged in turn.
  const auto carry = [&](uint32_t sequence, size_t from, size_t to) {
    SentPacketRecord& record = joiner.takePacketRecord();
    record.sequence = sequence;
    for (size_t i = from; i < to; ++i) record.serials.push_back(joiner.outgoingMessages[i].serial());
  };
  carry(7, 0, queued - 100);
  carry(8, queued - 100, queued);
  const int64_t first[1] = {7};
  joiner.processAcks(first, 1);
  ASSERT_EQ(joiner.outgoingMessages.size(), 100u);
  EXPECT_LE(joiner.outgoingMessages.capacity(), NetPlayer::kKeptQueueRoom);
  EXPECT_EQ(joiner.outgoingMessages.front().serial(), joiner.unacknowledgedPackets.back()->serials.front())
      << "the kept messages keep their order";
  const int64_t second[1] = {8};
  joiner.processAcks(second, 1);
  EXPECT_TRUE(joiner.outgoingMessages.empty());
  // What the state held (2.6 MB here) is back, but for the kept room (24
  // KB), the packet records and the two blocks of records kept for reuse
  // (256 KB each).
  EXPECT_LT(allocatorHeldBytes() - before, size_t{900} * 1024) << (allocatorHeldBytes() - before);
  gGame = nullptr;
  resetNetworkState();
}

}  // namespace
