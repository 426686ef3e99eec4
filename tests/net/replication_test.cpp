// The replication snapshot and the world update: which cells are stamped,
// how candidates rank, what fits the budget, and the bits of the two lists.
// Expected bits are written here field by field (value, width) from the
// world update's wire form, least significant bit first.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "campaign/map_event.h"
#include "campaign/party.h"
#include "net/bit_stream.h"
#include "net/campaign_messages.h"
#include "net/messages_campaign.h"
#include "net/mission_messages.h"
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

std::string replBits(const NetMessage& m) {
  std::string out;
  for (int32_t k = 0; k < m.bitLength; ++k) out += ((m.payload[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

class Replication : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    savedLimit_ = iNumPlayersLimit;
    iNumPlayersLimit = 4;
    gNetServer.resetPlayers();
    const uint8_t ip[4] = {127, 0, 0, 1};
    // 0 the server's own player, 1 "A" ready, 2 "B" connected, not ready.
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(gNetServer.pickFreeSlot(-1, ip, static_cast<uint16_t>(5000 + i), 0.0), i);
      const char* names[] = {"SERVER", "A", "B"};
      player(i).connect(i == 0 ? 3 : 0, static_cast<uint64_t>(i + 4), EngineString(names[i]), 0, -1, FaceKeys(), 0,
                        0, 0.0);
      player(i).ready = i < 2 ? 1 : 0;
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

// The mission's agent field writes reach the agent table: a marked write is
// stamped, a plain one is not, and removing the agent puts every one of its
// fields back to its initial value with stamp 0 (field 3 -> 1, 4 and 5 -> -2,
// 8 -> -1, the rest 0), leaving the other agents' cells alone.
TEST_F(Replication, AgentFieldWritesAndTheResetOfARemovedAgent) {
  const ReplicationTable& t = gNetServer.agentTable;
  const auto cell = [&t](int32_t agent, int32_t field) {
    return t.cells[static_cast<size_t>(agent * t.fieldsPerSlot + field)];
  };
  writeAgentReplicatedField(3, 4, 170, true);
  writeAgentReplicatedField(3, 8, 12, false);
  writeAgentReplicatedField(3, 27, 5, true);
  writeAgentReplicatedField(2, 4, 21, true);
  ASSERT_GE(t.cells.size(), static_cast<size_t>(4 * t.fieldsPerSlot));
  EXPECT_EQ(cell(3, 4).value, 170);
  EXPECT_NE(cell(3, 4).stamp, 0u);
  EXPECT_EQ(cell(3, 8).value, 12);
  EXPECT_EQ(cell(3, 8).stamp, 0u);
  resetAgentReplicatedFields(3);
  const struct {
    int32_t field, value;
  } kAgentResetRows[] = {{0, 0}, {3, 1}, {4, -2}, {5, -2}, {8, -1}, {27, -1}};
  for (const auto& row : kAgentResetRows) {
    EXPECT_EQ(cell(3, row.field).value, row.value) << row.field;
    EXPECT_EQ(cell(3, row.field).stamp, 0u) << row.field;
  }
  EXPECT_EQ(cell(2, 4).value, 21);
  EXPECT_NE(cell(2, 4).stamp, 0u);
  resetAgentReplicatedFields(40);  // beyond the table: nothing
  resetAgentReplicatedFields(-1);
}

// With no client in a slot the snapshot only counts the frame; a change made
// meanwhile is stamped by the first snapshot after a client takes a slot, and
// reaches the player as any change does.
TEST_F(Replication, AChangeMadeWhileNoClientHeldASlotReachesTheFirstToJoin) {
  for (int32_t slot = 1; slot < 3; ++slot) player(slot).reset();
  Party& p = addParty();
  snapshotReplicatedFields();
  const int32_t frame = gNetworkFrame;
  p.position = {12.0f, -8.0f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) snapshotReplicatedFields();
  EXPECT_EQ(gNetworkFrame, frame + 5) << "the frame counts on";

  const uint8_t ip[4] = {127, 0, 0, 1};
  ASSERT_EQ(gNetServer.pickFreeSlot(-1, ip, 6000, 0.0), 1);
  player(1).connect(0, 9, EngineString("C"), 0, -1, FaceKeys(), 0, 0, 0.0);
  player(1).ready = 1;
  snapshotReplicatedFields();
  BitStream s;
  update(s);
  EXPECT_EQ(replBits(s), replBits({{1, 4}, {0, 1}, {51200, 17}, {49200, 17}, {50000, 17}, {0, 5}, {0, 5}}));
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

TEST_F(Replication, MoreCandidatesThanTheStoreHoldsAreLeftForLaterPackets) {
  // 2600 parties with all four cells changed: 10400 candidates.
  std::vector<Party*> parties;
  for (int32_t i = 0; i < 2600; ++i) parties.push_back(&addParty());
  snapshotReplicatedFields();
  for (Party* p : parties) {
    p->position[0] = 2.0f;
    p->moveTarget = {1.0f, 1.0f};
    p->behaviour = 1;
    p->object = 3;
  }
  snapshotReplicatedFields();
  player(1).maxPacketSize = 2000;
  BitStream s;
  const SentPacketRecord& record = update(s);
  EXPECT_FALSE(record.cells.empty());
  EXPECT_LT(s.length(), kWorldUpdateStopBits + 64);
  for (const ReplicationCellState& c : player(1).cellStates[kPartyTable]) EXPECT_EQ(c.selected, 0);
}

// A world run for 120 frames, its packets' bits folded into one digest:
// parties that move, turn, change behaviour and object at their own rhythms
// (some never), parties added at frames 30 and 70, one not replicated, a
// budget that leaves most candidates for later, every fifth packet nearly
// full so that the list stops and the cursor moves; every third packet is
// lost, the others are acknowledged two frames later.
uint64_t runScriptedWorld(Game& game, const std::function<void(int32_t frame)>& beforeUpdate = {}) {
  uint64_t digest = 1469598103934665603ull;
  const auto fold = [&digest](uint64_t v) {
    for (int32_t k = 0; k < 8; ++k) {
      digest ^= (v >> (8 * k)) & 0xFF;
      digest *= 1099511628211ull;
    }
  };
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const auto add = [&game](int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      Party& p = *game.parties.find(game.parties.allocate());
      p.object = 0;
      if (game.parties.nextNewId() == 7) p.flags = party_flag::kNotReplicated;
    }
  };
  add(40);
  std::vector<uint32_t> toAcknowledge;
  NetPlayer& player = gNetServer.players[1];
  player.maxPacketSize = 150;
  for (int32_t frame = 0; frame < 120; ++frame) {
    if (frame == 30) add(25);
    if (frame == 70) add(15);
    for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
      Party& p = *game.parties.find(id);
      if (id % 5 == 4) continue;  // never changes
      if ((frame + id) % (1 + id % 4) == 0) p.position[0] += 0.25f * static_cast<float>(1 + next() % 7);
      if (next() % 9 == 0) p.moveTarget = {static_cast<float>(next() % 300), static_cast<float>(next() % 300)};
      if (next() % 13 == 0) p.behaviour = static_cast<int32_t>(next() % 8);
      if (next() % 17 == 0) p.object = static_cast<int32_t>(next() % 500);
    }
    snapshotReplicatedFields();
    if (beforeUpdate) beforeUpdate(frame);
    BitStream s;
    player.maxPacketSize = frame % 5 == 0 ? 1400 : 150;
    if (frame % 5 == 0) {
      for (int32_t i = 0; i < 10500 / 20; ++i) s.writeInt(0, 20);
    }
    SentPacketRecord& record = player.takePacketRecord();
    record.sequence = static_cast<uint32_t>(gNetworkFrame);
    writeWorldUpdate(1, s, record);
    for (int32_t k = 0; k < s.length(); ++k) fold((s.data()[k / 8] >> (k % 8)) & 1);
    fold(static_cast<uint64_t>(s.length()));
    fold(static_cast<uint64_t>(player.worldUpdateCursors[0]));
    if (frame % 3 != 2) toAcknowledge.push_back(record.sequence);
    if (toAcknowledge.size() > 2) {
      const int64_t ack = toAcknowledge.front();
      toAcknowledge.erase(toAcknowledge.begin());
      player.processAcks(&ack, 1);
    }
  }
  return digest;
}

// The digest the world update gave for this world when it looked at every
// party cell of every update; the bits must not change with how it finds
// its candidates.
constexpr uint64_t kScriptedWorldDigest = 4357806950261967765ull;

TEST_F(Replication, AScriptedWorldSendsTheBitsItAlwaysSent) {
  const uint64_t examined = worldUpdatePartyCellsExamined();
  EXPECT_EQ(runScriptedWorld(*game_), kScriptedWorldDigest);
  EXPECT_GT(worldUpdatePartyCellsExamined(), examined);
}

// The same world with the player's pending list dropped before every
// update (each one looks at every cell), or the table's change log emptied
// as its trim does: the same bits.
TEST_F(Replication, AnUpdateThatLooksAtEveryCellSendsTheSameBits) {
  EXPECT_EQ(runScriptedWorld(*game_, [](int32_t) { player(1).pendingPartySerial = 0; }), kScriptedWorldDigest);
}

TEST_F(Replication, AnUpdateBehindTheTrimmedChangeLogSendsTheSameBits) {
  EXPECT_EQ(runScriptedWorld(*game_,
                             [](int32_t frame) {
                               if (frame % 7 != 3) return;
                               ReplicationTable& t = gNetServer.partyTable;
                               t.changeLogStart += t.changeLog.size();
                               t.changeLog.clear();
                             }),
            kScriptedWorldDigest);
}

// Twenty parties near the players that move every frame, beside 200 or
// 2,000 parties far away that stand still: once the far ones are
// acknowledged, an update looks at the same cells and sends the same bits
// whatever their number.
TEST_F(Replication, PartiesThatStandStillAddNoWorkToAnUpdate) {
  struct Run {
    uint64_t examined = 0;
    std::vector<std::string> bits;
  };
  const auto run = [this](int32_t farAway) {
    TearDown();
    SetUp();
    std::vector<Party*> near;
    for (int32_t i = 0; i < 20; ++i) near.push_back(&addParty());
    for (int32_t i = 0; i < farAway; ++i) {
      addParty().position = {400.0f + static_cast<float>(i % 50), 400.0f + static_cast<float>(i / 50), 0.0f, 0.0f};
    }
    player(1).maxPacketSize = 1400;
    snapshotReplicatedFields();
    // Everything sent and acknowledged.
    for (int32_t k = 0; k < 1000; ++k) {
      snapshotReplicatedFields();
      BitStream s;
      const SentPacketRecord& record = update(s);
      if (record.cells.empty()) break;
      acknowledge(record);
    }
    Run r;
    const uint64_t before = worldUpdatePartyCellsExamined();
    for (int32_t frame = 0; frame < 30; ++frame) {
      for (Party* p : near) p->position[0] += 0.5f;
      snapshotReplicatedFields();
      BitStream s;
      const SentPacketRecord& record = update(s);
      r.bits.push_back(replBits(s));
      if (frame % 2 == 0) acknowledge(record);
    }
    r.examined = worldUpdatePartyCellsExamined() - before;
    return r;
  };
  const Run few = run(200);
  const Run many = run(2000);
  EXPECT_GT(few.examined, 0u);
  EXPECT_LE(few.examined, 30u * 20u * 4u);
  EXPECT_EQ(many.examined, few.examined);
  EXPECT_EQ(many.bits, few.bits);
  EXPECT_FALSE(few.bits.front().empty());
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

TEST_F(Replication, CampaignUpdatesCarryTheirFieldsBitForBit) {
  const NetworkManager& m = gNetworkManager;
  struct Case {
    const char* name;
    NetMessage message;
    std::vector<ReplField> fields;
  };
  auto build = [](auto fn) {
    NetMessage message;
    fn(message);
    return message;
  };
  const int32_t pb = m.playerBits;
  const Case kCampaignCases[] = {
      {"removed", build([](NetMessage& x) { buildPartyRemoved(x, 4); }), {{1, 1}, {0, 4}, {1, 4}, {5, 17}}},
      {"flags", build([](NetMessage& x) { buildPartyFlags(x, 0, (uint64_t{7} << 32) | 0x80000100u); }),
       {{1, 1}, {0, 4}, {2, 4}, {1, 17}, {0x80000100u, 32}, {7, 32}}},
      {"faction", build([](NetMessage& x) { buildPartyFaction(x, 2, 1); }),
       {{1, 1}, {0, 4}, {3, 4}, {3, 17}, {1, static_cast<int32_t>(m.factionBits)}}},
      {"name", build([](NetMessage& x) { buildPartyName(x, 1, EngineString("Ox")); }),
       {{1, 1}, {0, 4}, {4, 4}, {2, 17}, {2, 16}, {'O', 8}, {'x', 8}}},
      {"prepend", build([](NetMessage& x) { buildPartyPrependStack(x, 3, 0, 12); }),
       {{1, 1}, {0, 4}, {7, 4}, {4, 17}, {1, static_cast<int32_t>(m.troopBits)}, {12, 17}}},
      {"clear", build([](NetMessage& x) { buildPartyClearMembers(x, 3); }), {{1, 1}, {0, 4}, {8, 4}, {4, 17}}},
      {"wounded", build([](NetMessage& x) { buildPartyStackWounded(x, 3, 2, 9); }),
       {{1, 1}, {0, 4}, {9, 4}, {4, 17}, {2, 9}, {9, 17}}},
      {"count", build([](NetMessage& x) { buildPartyStackCount(x, 3, 511, 100000); }),
       {{1, 1}, {0, 4}, {10, 4}, {4, 17}, {511, 9}, {100000, 17}}},
      {"reorder", build([](NetMessage& x) { buildPartyReorderStacks(x, 3); }), {{1, 1}, {0, 4}, {11, 4}, {4, 17}}},
      {"remove stack", build([](NetMessage& x) { buildPartyRemoveStack(x, 3, 1); }),
       {{1, 1}, {0, 4}, {12, 4}, {4, 17}, {1, 9}}},
      {"swap", build([](NetMessage& x) { buildPartySwapStacks(x, 3, 1, 6); }),
       {{1, 1}, {0, 4}, {13, 4}, {4, 17}, {1, 9}, {6, 9}}},
      {"detached", build([](NetMessage& x) { buildPartyDetached(x, -1); }), {{1, 1}, {0, 4}, {15, 4}, {0, 17}}},
      {"event removed", build([](NetMessage& x) { buildMapEventRemoved(x, 6); }), {{1, 1}, {1, 4}, {1, 4}, {7, 17}}},
      {"party event", build([](NetMessage& x) { buildPartyMapEvent(x, 5, 2); }),
       {{1, 1}, {1, 4}, {2, 4}, {6, 17}, {3, 17}}},
      {"party left event", build([](NetMessage& x) { buildPartyMapEvent(x, 5, -1); }),
       {{1, 1}, {1, 4}, {2, 4}, {6, 17}, {0, 17}}},
      {"player party", build([](NetMessage& x) { buildPlayerParty(x, 2, 8); }),
       {{1, 1}, {1, 4}, {3, 4}, {3, pb}, {9, 17}}},
      {"player without party", build([](NetMessage& x) { buildPlayerParty(x, 0, -1); }),
       {{1, 1}, {1, 4}, {3, 4}, {1, pb}, {0, 17}}},
  };
  for (const Case& c : kCampaignCases) {
    EXPECT_EQ(c.message.kind, 24) << c.name;
    EXPECT_EQ(replBits(c.message), replBits(c.fields)) << c.name;
  }
}

TEST_F(Replication, ALongPartyNameGoesAsItsFirst255Characters) {
  NetMessage message;
  buildPartyName(message, 0, EngineString(std::string(300, 'n').c_str()));
  BitStream s = message.payloadStream();
  s.readInt(9 + 17);
  EXPECT_EQ(s.readInt(16), 255);
  EXPECT_EQ(message.bitLength, 9 + 17 + 16 + 255 * 8);
}

// The campaign's changes reach every ready player through the installed
// sinks; a not-replicated party's troop and setting changes reach nobody.
class CampaignSending : public Replication {
 protected:
  void SetUp() override {
    Replication::SetUp();
    savedMode_ = gNetworkMode;
    gNetworkMode = 5;
    installCampaignMessageSending();
    for (int32_t i = 0; i < 3; ++i) player(i).outgoingMessages.clear();
  }
  void TearDown() override {
    setPartyMessageSink(nullptr);
    setCampaignEventSink(nullptr);
    gNetworkMode = savedMode_;
    Replication::TearDown();
  }
  // (group, sub-kind) of each campaign update queued on the slot.
  static std::vector<std::pair<int32_t, int32_t>> queued(int32_t slot) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const NetMessage& m : player(slot).outgoingMessages) {
      if (m.kind != 24) continue;
      BitStream s = m.payloadStream();
      s.readInt(1);
      const int32_t group = s.readInt(4);
      out.emplace_back(group, s.readInt(4));
    }
    return out;
  }
  int32_t savedMode_ = 0;
};

TEST_F(CampaignSending, PartyChangesGoToReadyPlayersUnlessThePartyIsNotReplicated) {
  using Sub = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    uint64_t flags;
    Sub want;
  };
  for (const Case& c : {Case{0, Sub{{0, 6}, {0, 2}, {0, 3}, {0, 13}, {0, 1}}},
                        Case{party_flag::kNotReplicated, Sub{{0, 1}}}}) {
    Party& p = addParty(c.flags);
    const int32_t id = game_->parties.nextNewId() - 1;
    p.addUniqueStack(0, 3, 0, 0);
    queuePartyMessage(p, PartyMessage::kFlags, 1, 0);
    sendPartyFaction(id, 1);
    sendPartySwapStacks(id, 0, 0);
    queueCampaignEventMessage(CampaignEventMessage::kPartyRemoved, id);
    EXPECT_EQ(queued(1), c.want) << c.flags;
    EXPECT_TRUE(queued(2).empty());  // not ready
    player(1).outgoingMessages.clear();
  }
}

TEST_F(CampaignSending, EventsOfEveryPartyAndMapEventGoToReadyPlayers) {
  addParty(party_flag::kNotReplicated);
  const int32_t event = game_->mapEvents.allocate();
  queueCampaignEventMessage(CampaignEventMessage::kPartyCreated, 0);
  queueCampaignEventMessage(CampaignEventMessage::kPartyAttached, 0, 3);
  queueCampaignEventMessage(CampaignEventMessage::kPartyDetached, 0);
  queueCampaignEventMessage(CampaignEventMessage::kMapEventCreated, event);
  queueCampaignEventMessage(CampaignEventMessage::kPartyJoinedEvent, 0, event);
  queueCampaignEventMessage(CampaignEventMessage::kPartyLeftEvent, 0);
  queueCampaignEventMessage(CampaignEventMessage::kMapEventEnded, event);
  queueCampaignEventMessage(CampaignEventMessage::kPartyCreated, 77);  // no such party: nothing
  const std::vector<std::pair<int32_t, int32_t>> want = {{0, 0}, {0, 14}, {0, 15}, {1, 0}, {1, 2}, {1, 2}, {1, 1}};
  EXPECT_EQ(queued(1), want);
  EXPECT_TRUE(queued(2).empty());
}

TEST_F(CampaignSending, SetPlayerPartyHandsThePartyOverAndTellsEveryone) {
  Party& a = addParty();
  Party& b = addParty();
  gNetServer.localPlayerSlot = 0;
  setPlayerParty(1, 0);
  EXPECT_EQ(player(1).party, 0);
  EXPECT_EQ(a.ownerPlayer, 1);
  EXPECT_EQ(a.controlMode, 0);
  setPlayerParty(1, 1);
  EXPECT_EQ(a.ownerPlayer, -1);
  EXPECT_EQ(a.controlMode, 1);
  EXPECT_EQ(b.ownerPlayer, 1);
  setPlayerParty(0, 0);
  EXPECT_EQ(a.controlMode, 2);
  EXPECT_EQ(game_->mainPartyId, 0);
  setPlayerParty(0, -1);
  EXPECT_EQ(a.ownerPlayer, -1);
  EXPECT_EQ(game_->mainPartyId, 0);
  const std::vector<std::pair<int32_t, int32_t>> want(4, {1, 3});
  EXPECT_EQ(queued(1), want);
}

}  // namespace
