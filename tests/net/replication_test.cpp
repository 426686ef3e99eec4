// The replication snapshot and the world update: which cells are stamped,
// how candidates rank, what fits the budget, and the bits of the two lists.
// Expected bits are written here field by field (value, width) from the
// world update's wire form, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "campaign/game.h"
#include "campaign/party.h"
#include "net/bit_stream.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/world_update.h"
#include "settings/config.h"

namespace {

struct ReplField {
  uint64_t value;
  int32_t bits;
};

std::string replBits(const std::vector<ReplField>& fields) {
  std::string out;
  for (const ReplField& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

std::string replBits(const BitStream& s, int32_t from = 0) {
  std::string out;
  for (int32_t k = from; k < s.length(); ++k) out += ((s.data()[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

// A var-uint by hand: four bits, then per further nibble a 1 bit and the
// nibble, then a 0 bit.
void replVarUInt(std::vector<ReplField>& f, uint32_t n) {
  f.push_back({n & 15u, 4});
  n >>= 4;
  while (n != 0) {
    f.push_back({1, 1});
    f.push_back({n & 15u, 4});
    n >>= 4;
  }
  f.push_back({0, 1});
}

class Replication : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    savedLimit_ = iNumPlayersLimit;
    iNumPlayersLimit = 4;
    gNetServer.resetPlayers();
    const uint8_t ip[4] = {127, 0, 0, 1};
    for (int32_t i = 0; i < 2; ++i) {
      ASSERT_EQ(gNetServer.pickFreeSlot(-1, ip, static_cast<uint16_t>(5000 + i), 0.0), i);
      player(i).connect(i == 0 ? 3 : 0, 0, EngineString(i == 0 ? "SERVER" : "A"), 0, -1, FaceKeys(), 0, 0, 0.0);
      player(i).ready = 1;
    }
    game_ = std::make_unique<Game>();
    gGame = game_.get();
  }
  void TearDown() override {
    gGame = nullptr;
    resetNetworkState();
    iNumPlayersLimit = savedLimit_;
  }

  static NetPlayer& player(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }

  // A party at the origin with object 0, so that a snapshot stamps nothing
  // until it changes.
  Party& addParty(uint64_t flags = 0) {
    const int32_t id = game_->parties.allocate();
    Party& p = *game_->parties.find(id);
    p.object = 0;
    p.flags = flags;
    return p;
  }

  // The world update of slot 1 into the stream, in a record of the current
  // frame at the end of the player's history.
  static SentPacketRecord& update(BitStream& s) {
    SentPacketRecord& record = player(1).takePacketRecord();
    record.sequence = static_cast<uint32_t>(gNetworkFrame);
    writeWorldUpdate(1, s, record);
    return record;
  }
  static void acknowledge(const SentPacketRecord& record) {
    const int64_t ack = record.sequence;
    player(1).processAcks(&ack, 1);
  }

  int32_t savedLimit_ = 0;
  std::unique_ptr<Game> game_;
};

TEST_F(Replication, NothingChangedIsTwoEmptyLists) {
  addParty();
  snapshotReplicatedFields();
  BitStream s;
  update(s);
  EXPECT_EQ(replBits(s), replBits({{0, 5}, {0, 5}}));
}

TEST_F(Replication, AMovedPartySendsItsPositionOnceUntilAcknowledged) {
  Party& p = addParty();
  snapshotReplicatedFields();
  p.position = {12.0f, -8.0f, 0.0f, 0.0f};
  snapshotReplicatedFields();
  BitStream s;
  const SentPacketRecord& record = update(s);
  EXPECT_EQ(replBits(s), replBits({{1, 4}, {0, 1}, {51200, 17}, {49200, 17}, {50000, 17}, {0, 5}, {0, 5}}));
  ASSERT_EQ(record.cells.size(), 1u);
  EXPECT_EQ(record.cells[0], std::make_pair(int32_t{kPartyTable}, 0));

  // Unacknowledged, it goes again; acknowledged, no more.
  snapshotReplicatedFields();
  BitStream again;
  const SentPacketRecord& second = update(again);
  EXPECT_EQ(second.cells.size(), 1u);
  acknowledge(second);
  snapshotReplicatedFields();
  BitStream after;
  update(after);
  EXPECT_EQ(replBits(after), replBits({{0, 5}, {0, 5}}));
}

TEST_F(Replication, EveryPartyFieldAndPlayerFieldHasItsBits) {
  Party& p = addParty();
  snapshotReplicatedFields();
  p.moveTarget = {1.0f, 2.5f};
  p.behaviour = 5;
  p.object = 9;
  player(1).score = -1;  // the low 16 bits, 13 of them on the wire
  player(1).ping = 77;
  snapshotReplicatedFields();
  BitStream s;
  update(s);
  std::vector<ReplField> f;
  replVarUInt(f, 2);  // party 0 field 1
  f.insert(f.end(), {{50100, 17}, {50250, 17}, {50000, 17}});
  replVarUInt(f, 1);  // field 2
  f.push_back({5, 4});
  replVarUInt(f, 1);  // field 3
  f.push_back({10, 17});
  replVarUInt(f, 0);
  replVarUInt(f, 3);  // player 1 field 0
  f.push_back({0x1FFF, 13});
  replVarUInt(f, 1);  // field 1
  f.push_back({77, 10});
  replVarUInt(f, 0);
  EXPECT_EQ(replBits(s), replBits(f));
}

TEST_F(Replication, AChangeUndoneWithinAFrameIsNotStamped) {
  Party& p = addParty();
  snapshotReplicatedFields();
  p.position = {3.0f, 0.0f, 0.0f, 0.0f};
  p.behaviour = 2;
  p.position = {0.0f, 0.0f, 0.0f, 0.0f};
  p.behaviour = 0;
  snapshotReplicatedFields();
  for (const ReplicationCell& c : gNetServer.partyTable.cells) EXPECT_EQ(c.stamp, 0u);
}

TEST_F(Replication, StalenessRanksByAgeOfChangeAndOfSending) {
  struct Case {
    uint32_t lastSent, stamp, frame;
    float want;
  };
  const Case kStalenessCases[] = {
      {10, 12, 20, 16.0f},                    // not sent since the change: 2^4
      {0, 65501, 65501, 810000.0f},           // capped at 30^4
      {100, 90, 102, 10.0f},                  // sent 2 frames ago
      {100, 90, 103, 10.0f},                  // k = 0
      {100, 90, 150, 10.0f * 47 * 47},        // sent 50 frames ago
      {600, 90, 602, 200.0f},                 // age capped at 200
      {600, 90, 5000, 200.0f * 99 * 99},      // k capped at 99
      {100, 100, 150, 0.0f},                  // sent in the frame it changed
  };
  for (const Case& c : kStalenessCases) {
    ReplicationCellState state;
    state.lastSentFrame = c.lastSent;
    EXPECT_EQ(replicationStaleness(state, c.stamp, c.frame), c.want) << c.lastSent << " " << c.stamp << " " << c.frame;
  }
}

TEST_F(Replication, PartyRelevanceIsZeroForDisabledStaticUnreplicatedAndUnusedParties) {
  struct Case {
    uint64_t flags;
    float want;
  };
  const Case kRelevanceCases[] = {{0, 1.0f}, {party_flag::kDisabled, 0.0f}, {party_flag::kStatic, 0.0f},
                                  {party_flag::kNotReplicated, 0.0f}, {party_flag::kShip, 1.0f}};
  for (const Case& c : kRelevanceCases) {
    Party& p = addParty(c.flags);
    const int32_t id = game_->parties.nextNewId() - 1;
    EXPECT_EQ(partyRelevance(id), c.want) << c.flags;
    (void)p;
  }
  EXPECT_EQ(partyRelevance(game_->parties.nextNewId()), 0.0f);
  EXPECT_EQ(partyRelevance(-1), 0.0f);
}

TEST_F(Replication, AnUnreplicatedPartyGoesOnlyWhenRoomRemains) {
  // Party 0 is not replicated; parties 1..n move. A budget of 600 bits
  // takes ten 57-bit cells but not an eleventh.
  struct Case {
    int32_t moving;
    bool unreplicatedSent;
  };
  for (const Case c : {Case{9, true}, Case{10, false}}) {
    SetUp();
    Party& hidden = addParty(party_flag::kNotReplicated);
    std::vector<Party*> moving;
    for (int32_t i = 0; i < c.moving; ++i) moving.push_back(&addParty());
    snapshotReplicatedFields();
    hidden.position[0] = 1.0f;
    for (Party* p : moving) p->position[0] = 1.0f;
    snapshotReplicatedFields();
    player(1).maxPacketSize = 75;
    BitStream s;
    const SentPacketRecord& record = update(s);
    bool sent = false;
    for (const auto& [table, cell] : record.cells) sent = sent || (table == kPartyTable && cell == 0);
    EXPECT_EQ(sent, c.unreplicatedSent) << c.moving;
    EXPECT_EQ(record.cells.size(), static_cast<size_t>(c.unreplicatedSent ? c.moving + 1 : c.moving));
    TearDown();
  }
}

TEST_F(Replication, AFullStreamStopsTheListAndTheNextStartsWhereItStopped) {
  std::vector<Party*> parties;
  for (int32_t i = 0; i < 5; ++i) parties.push_back(&addParty());
  snapshotReplicatedFields();
  for (Party* p : parties) p->position[1] = 1.0f;
  snapshotReplicatedFields();
  player(1).maxPacketSize = 2000;
  BitStream s;
  for (int32_t i = 0; i < 10700 / 20; ++i) s.writeInt(0, 20);
  const int32_t before = s.length();
  const SentPacketRecord& first = update(s);
  // Party 0 ends at 10756 bits, party 1 at 10812: the list stops there.
  ASSERT_EQ(first.cells.size(), 2u);
  std::vector<ReplField> f;
  replVarUInt(f, 1);
  f.insert(f.end(), {{50000, 17}, {50100, 17}, {50000, 17}});
  replVarUInt(f, 4);
  f.insert(f.end(), {{50000, 17}, {50100, 17}, {50000, 17}});
  replVarUInt(f, 0);
  replVarUInt(f, 0);
  EXPECT_EQ(replBits(s, before), replBits(f));
  EXPECT_EQ(player(1).worldUpdateCursors[0], 4);

  // The next packet starts with party 1 and wraps to party 0.
  snapshotReplicatedFields();
  BitStream next;
  update(next);
  std::vector<ReplField> g;
  for (uint32_t delta : {5u, 4u, 4u, 4u}) {
    replVarUInt(g, delta);
    g.insert(g.end(), {{50000, 17}, {50100, 17}, {50000, 17}});
  }
  replVarUInt(g, 0u - 16u);  // from cell 16 back to cell 0
  g.insert(g.end(), {{50000, 17}, {50100, 17}, {50000, 17}});
  replVarUInt(g, 0);
  replVarUInt(g, 0);
  EXPECT_EQ(replBits(next), replBits(g));
  EXPECT_EQ(player(1).worldUpdateCursors[0], 4);
}

TEST_F(Replication, AcknowledgementsOutsideThePlayersCellsAreIgnored) {
  SentPacketRecord& record = player(1).takePacketRecord();
  record.sequence = 70000;
  record.cells.emplace_back(kPartyTable, 1 << 20);
  record.cells.emplace_back(7, 0);
  record.cells.emplace_back(kPlayerTable, -3);
  const int64_t ack = 70000;
  player(1).processAcks(&ack, 1);
  EXPECT_TRUE(player(1).unacknowledgedPackets.empty());
}

TEST_F(Replication, TheSendPassEndsAReadyPlayersPacketWithTheWorldUpdate) {
  Party& p = addParty();
  snapshotReplicatedFields();
  p.position = {12.0f, -8.0f, 0.0f, 0.0f};
  snapshotReplicatedFields();
  const std::string update =
      replBits({{1, 4}, {0, 1}, {51200, 17}, {49200, 17}, {50000, 17}, {0, 5}, {0, 5}});
  struct Case {
    uint8_t ready;
    bool withUpdate;
  };
  double t = 10.0;
  for (const Case c : {Case{0, false}, Case{1, true}}) {
    player(1).ready = c.ready;
    player(1).outgoingDatagrams.clear();
    gNetHost.sendPlayerPacketsAt(t += 1.0);
    ASSERT_EQ(player(1).outgoingDatagrams.size(), 1u);
    const std::string bits = replBits(player(1).outgoingDatagrams[0]);
    const std::string want = c.withUpdate ? update : replBits({{0, 5}, {0, 5}});
    ASSERT_GE(bits.size(), want.size());
    EXPECT_EQ(bits.substr(bits.size() - want.size()), want) << int{c.ready};
  }
}

}  // namespace
