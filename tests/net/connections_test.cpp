// Player slots, their queues and the packets between a client and the
// server: slot choice, packing of queued messages, the receive pass with
// its time-outs, the parsing of client packets and acknowledgements, and the
// send pass. Client packets and expected server packets are written here
// field by field (value, width) from the packet tables and packed by the
// test's own packer, least significant bit first.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "net/messages_session.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "settings/config.h"

namespace {

// Checks the server's slot handling and packet format by writing packets as lists of values with
// bit widths and comparing them with what the network code reads or produces. The helpers build
// client datagrams from such lists; the Connections fixture prepares a server with its own player
// in slot 0, and ReceivePass adds real sockets. Tests open slots, queue messages or received
// packets, and run the receive, send or prune pass with an explicit time, so nearly all waits are
// simulated. Slots, time-outs and the frame number are globals, so SetUp fixes the time-outs and
// loops that reuse a slot must call leave first.
struct Field {
  uint64_t value;
  int32_t bits;
};

// Writes the fields without gaps, lowest bit first, and fills the last byte up with zero bits. For
// example {5, 3} and {1, 2} give the bits 1 0 1 1 0, which is the byte 13.
std::vector<uint8_t> packBytes(const std::vector<Field>& fields) {
  std::vector<uint8_t> out;
  int64_t bit = 0;
  for (const Field& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b, ++bit) {
      // A byte is appended when its first bit is reached, so the result has no spare byte at the
      // end.
      if (static_cast<size_t>(bit / 8) >= out.size()) out.push_back(0);
      if ((f.value >> b) & 1) out[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(1 << (bit % 8));
    }
  }
  return out;
}

// One character for each bit in sending order. Sections that do not start or end on a byte
// boundary can be compared this way, and a failure shows where they part.
std::string connectionBits(const std::vector<Field>& fields) {
  std::string out;
  for (const Field& f : fields) {
    for (int32_t b = 0; b < f.bits; ++b) out += ((f.value >> b) & 1) ? '1' : '0';
  }
  return out;
}

// The same text for a stream, whose length is in bits. The start bit lets a caller skip the fields
// before the section it compares.
std::string connectionBits(const BitStream& s, int32_t from = 0) {
  std::string out;
  for (int32_t k = from; k < s.length(); ++k) out += ((s.data()[k / 8] >> (k % 8)) & 1) ? '1' : '0';
  return out;
}

// The bit pattern, not the numeric value: 1.0f becomes 0x3F800000.
uint64_t floatBits(float v) { return std::bit_cast<uint32_t>(v); }

// A client datagram: the connection header (slot field when slot > 0) and
// the payload from the next whole byte.
std::vector<uint8_t> datagram(int32_t connection, int32_t slot, const std::vector<Field>& payload) {
  const std::vector<uint8_t> body = packBytes(payload);
  // Length, slot flag and connection value take 11 + 1 + 12 = 24 bits. The slot field adds 8, so
  // the header ends on a byte boundary in both forms.
  const int32_t headerBytes = slot > 0 ? 4 : 3;
  // The length counts the header too: a 16-bit payload without a slot field gives 3 + 2 = 5.
  std::vector<Field> header = {{static_cast<uint64_t>(headerBytes + body.size()), 11},
                               {slot > 0 ? 1u : 0u, 1}};
  if (slot > 0) header.push_back({static_cast<uint64_t>(slot + 1), 8});
  header.push_back({static_cast<uint64_t>(connection), 12});
  std::vector<uint8_t> bytes = packBytes(header);
  bytes.resize(static_cast<size_t>(headerBytes), 0);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// The client state block: clock 0, look (0, 1, 0), input 0, the camera
// when given, view value 0.
std::vector<Field> stateBlock(const float* camera = nullptr) {
  // The first two entries are the clock, a 23-bit chunk and a bit saying whether another follows.
  // The test that cuts packets skips exactly these two to put in its own clock, so they must stay
  // first and stay two.
  std::vector<Field> f = {{0, 23}, {0, 1}, {floatBits(0.0f), 32}, {floatBits(1.0f), 32},
                          {floatBits(0.0f), 32}, {0, 32}, {camera != nullptr ? 1u : 0u, 1}};
  if (camera != nullptr) {
    for (int i = 0; i < 3; ++i) f.push_back({floatBits(camera[i]), 32});
  }
  f.push_back({0, 10});
  return f;
}

// A game packet payload: sequence, acks (first 16 bits, then var-uint
// steps below 16), no messages, the state block.
std::vector<Field> gamePayload(uint32_t sequence, std::vector<uint32_t> acks = {},
                               const float* camera = nullptr, int32_t ackCountField = -1) {
  // A non-negative ackCountField is written in place of the real number of acks, so that a test
  // can make the count disagree with the list.
  std::vector<Field> f = {{sequence, 16},
                          {static_cast<uint64_t>(ackCountField >= 0 ? ackCountField
                                                                    : static_cast<int32_t>(acks.size())),
                           5}};
  for (size_t i = 0; i < acks.size(); ++i) {
    if (i == 0) {
      f.push_back({acks[0], 16});
    } else {
      // The step to the previous ack in one 4-bit chunk, with a 0 bit for "no more chunks". The
      // acks must therefore ascend by less than 16: 100, 101 is written as 100 and then 1.
      f.push_back({acks[i] - acks[i - 1], 4});
      f.push_back({0, 1});
    }
  }
  // The message count is sent plus one, so 1 means none. Without acks this is entry 2 of the list,
  // which a later test overwrites by index.
  f.push_back({1, 8});
  f.push_back({0, 4});
  const std::vector<Field> block = stateBlock(camera);
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

// Loopback addresses that differ in their last byte stand for different clients.
SocketAddress addressOf(uint8_t last, uint16_t port) {
  SocketAddress a;
  a.ip[0] = 127;
  a.ip[3] = last;
  a.port = port;
  return a;
}

class Connections : public testing::Test {
 protected:
  // The time-outs are fixed at 3 s for a connecting slot and 20 s for a connected one, and the
  // receive tests step just before and just after them.
  void SetUp() override {
    resetNetworkState();
    savedLimit_ = iNumPlayersLimit;
    savedThreaded_ = bThreadedNetwork;
    savedConnecting_ = fPlayerInfoRequestActivityTimeout;
    savedConnected_ = fClientActivityTimeout;
    iNumPlayersLimit = 8;
    bThreadedNetwork = false;
    fPlayerInfoRequestActivityTimeout = 3.0f;
    fClientActivityTimeout = 20.0f;
    gNetServer.resetPlayers();
    // Slot 0: the server's own player.
    const uint8_t none[4] = {0, 0, 0, 0};
    // The server's own player is placed first, so the clients that tests open start at slot 1.
    ASSERT_EQ(gNetServer.pickFreeSlot(-1, none, 0, 0.0), 0);
    gNetServer.players[0].connect(3, 0, EngineString("SERVER"), 0, -1, FaceKeys(), 0, 0, 0.0);
  }
  void TearDown() override {
    resetNetworkState();
    iNumPlayersLimit = savedLimit_;
    bThreadedNetwork = savedThreaded_;
    fPlayerInfoRequestActivityTimeout = savedConnecting_;
    fClientActivityTimeout = savedConnected_;
  }

  static NetPlayer& player(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }
  // Works from the element's place in the array, so it must be given a player of gNetServer, not
  // one of the local NetPlayer objects some tests use.
  static int32_t slotOf(const NetPlayer& p) {
    return static_cast<int32_t>(&p - gNetServer.players.data());
  }
  // Frees the player's slot and lets every wait pass.
  static void leave(NetPlayer& p) {
    handlePlayerLeave(slotOf(p));
    // 200 s is more than the 180 s and the 50 s a left slot may wait, so the next open in a loop
    // gets the same slot again.
    advanceGameClock(kServerClock, 200.0f);
  }

  // Opens slot `slot`-th free slot for the address as a new connection.
  static NetPlayer& open(uint8_t last, int32_t connection, double now) {
    const SocketAddress a = addressOf(last, 5000);
    // Needs a free slot: pickFreeSlot answers -1 when there is none, and that cannot index the
    // players.
    const int32_t slot = gNetServer.pickFreeSlot(connection, a.ip, a.port, now);
    return player(slot);
  }

  static NetMessage small(uint16_t kind, uint32_t expiry = 0, uint32_t delivery = 0) {
    NetMessage m;
    m.kind = kind;
    m.expiryClass = expiry;
    m.deliveryClass = delivery;
    return m;
  }

  // One packing at network frame `frame` after a 32-bit header.
  static bool pack(NetPlayer& p, uint32_t frame, double now, int32_t& count, BitStream& packet) {
    packet.tag = frame;
    // Stands in for the header, so the message section begins at bit 32, where a test sets its
    // cursor to read it back.
    packet.writeInt(0, 32);
    SentPacketRecord& record = p.takePacketRecord();
    const bool all = p.packMessages(packet, p.oldestQueuedFrame(frame), record, now, count);
    // The record gets the frame number and time of its packet. An acknowledgement finds the record
    // by this sequence, and through its serials the messages to retire.
    record.sequence = frame;
    record.sendTime = now;
    return all;
  }

  int32_t savedLimit_ = 0;
  bool savedThreaded_ = false;
  float savedConnecting_ = 0.0f;
  float savedConnected_ = 0.0f;
};

// --- Records and queues -------------------------------------------------------

TEST_F(Connections, APacketTakes250MessagesAfterTheZeroMarkerAndSetsTheBacklog) {
  NetPlayer& p = open(2, 0x101, 10.0);
  p.setState(NetPlayer::kConnected);
  // One message more than a packet takes. The 251st stays behind, and that sets the backlog.
  for (int i = 0; i < 251; ++i) p.queueMessage(small(3));
  gNetworkFrame = 70000;
  gNetHost.sendPlayerPacketsAt(10.0);
  ASSERT_EQ(p.outgoingDatagrams.size(), 1u);
  EXPECT_EQ(p.backlog, 1);
  // Marker 0, count 250 + 1, W - 1 = 0, then 250 times kind 3 with delta 0.
  std::vector<Field> expected = {{0, 8}, {251, 8}, {0, 4}};
  for (int i = 0; i < 250; ++i) {
    expected.push_back({3, 6});
    expected.push_back({0, 1});
  }
  // A queued datagram has no connection header yet: sequence and acknowledgement take 16 bits
  // each, so the messages start at bit 32. The comparison covers the 20 bits before the list and 7
  // bits a message, and leaves out what follows.
  const std::string section = connectionBits(p.outgoingDatagrams[0], 32);
  EXPECT_EQ(section.substr(0, static_cast<size_t>(20 + 250 * 7)), connectionBits(expected));
  EXPECT_EQ(p.unacknowledgedPackets.back()->serials.size(), 250u);
}

TEST_F(Connections, ExpiryClassesDropSentMessagesAfterTheirTime) {
  struct Case {
    uint32_t expiry;
    double later;
    bool kept;
  };
  // The pairs sit on both sides of a limit counted from the first send: between 0.14 and 0.16 s
  // for class 3, and between 0.59 and 0.61 s for class 1. Class 4 is gone at the next packing, and
  // class 0 stays after 9 s.
  for (const Case c : {Case{3, 10.16, false}, Case{3, 10.14, true}, Case{1, 10.59, true},
                       Case{1, 10.61, false}, Case{4, 10.01, false}, Case{0, 19.0, true}}) {
    NetPlayer p;
    p.queueMessage(small(5, c.expiry));
    int32_t count = 0;
    BitStream first;
    // This first packing stamps the send time the expiry is counted from. The second one drops the
    // message if it is too old.
    pack(p, 100, 10.0, count, first);
    EXPECT_EQ(count, 1);
    BitStream second;
    pack(p, 101, c.later, count, second);
    EXPECT_EQ(p.outgoingMessages.size(), c.kept ? 1u : 0u) << c.expiry << " " << c.later;
  }
}

TEST_F(Connections, DeliveryClassOneWaitsForAnAckOfItsLastFrame) {
  NetPlayer p;
  p.queueMessage(small(12, 0, NetMessage::kDeliveryOnceInFlight));
  int32_t count = 0;
  BitStream a;
  pack(p, 100, 1.0, count, a);
  EXPECT_EQ(count, 1);
  p.highestConfirmedSentPacket = 99;
  BitStream b;
  pack(p, 101, 1.1, count, b);
  EXPECT_EQ(count, 0) << "not repeated while frame 100 may still be acknowledged";
  // Confirmation has reached frame 100 and the message is still queued, so the packet that carried
  // it was not acknowledged. It goes out again as if new, which is why its first frame becomes 102
  // as well.
  p.highestConfirmedSentPacket = 100;
  BitStream c;
  pack(p, 102, 1.2, count, c);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(p.outgoingMessages[0].firstSentFrame, 102u);
  EXPECT_EQ(p.outgoingMessages[0].lastSentFrame, 102u);
}

TEST_F(Connections, AMessageForManyPlayersIsStoredOnceAndEachKeepsItsOwnSendState) {
  // Pointers, because the test follows the same slots through several packings and
  // acknowledgements.
  std::vector<NetPlayer*> ready;
  for (uint8_t last = 2; last <= 4; ++last) {
    NetPlayer& p = open(last, last, 0.0);
    p.connect(1, last, EngineString("P"), 0, -1, FaceKeys(), 0, 0, 0.0);
    p.ready = 1;
    ready.push_back(&p);
  }
  NetMessage first = small(7);
  first.bitLength = 5;
  first.payload[0] = 0x15;
  sendToAllReadyPlayers(first);
  sendToAllReadyPlayers(small(9));
  EXPECT_LE(sizeof(QueuedMessage), 32u) << "an entry, not a copy of the message";
  const NetMessage* shared = &ready[0]->outgoingMessages.at(0).message();
  for (NetPlayer* p : ready) {
    ASSERT_EQ(p->outgoingMessages.size(), 2u);
    EXPECT_EQ(&p->outgoingMessages[0].message(), shared) << "one copy for every queue";
    // Three shares for three ready clients: the server's own slot 0 holds none.
    EXPECT_EQ(p->outgoingMessages[0].shareCount(), 3);
    EXPECT_EQ(p->outgoingMessages[0]->kind, 7);
    EXPECT_EQ(p->outgoingMessages[1]->kind, 9) << "queue order kept";
  }
  // The caller's message may go out of scope after the call, so the queues must not point at it.
  EXPECT_NE(shared, &first) << "the builder's message is copied, not referenced";

  // Sending to one player marks only that player's entry.
  int32_t count = 0;
  BitStream a;
  pack(*ready[0], 100, 1.0, count, a);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ready[0]->outgoingMessages[0].firstSentFrame, 100u);
  EXPECT_EQ(ready[0]->outgoingMessages[0].firstSendTime, 1.0);
  for (size_t k = 1; k < ready.size(); ++k) {
    // Frame 0 and time -1 are the state of an entry that has not been sent yet.
    EXPECT_EQ(ready[k]->outgoingMessages[0].firstSentFrame, 0u) << k;
    EXPECT_EQ(ready[k]->outgoingMessages[0].lastSentFrame, 0u) << k;
    EXPECT_EQ(ready[k]->outgoingMessages[0].firstSendTime, -1.0) << k;
  }
  // The second player's packet carries the message as new: a frame delta of
  // 0 against its own base, and the payload's 5 bits.
  BitStream b;
  // Packed 40 frames after the first player's. The delta is still 0, because it is counted from
  // this player's own queue and not from the frame at which another player was sent the message.
  pack(*ready[1], 140, 2.0, count, b);
  EXPECT_EQ(count, 2);
  b.setCursor(32);
  // The count field is 2 + 1 for the two messages queued above.
  EXPECT_EQ(b.readInt(gNetworkManager.messageCountBits), 3);
  EXPECT_EQ(b.readInt(4), 0) << "one-bit deltas";
  EXPECT_EQ(b.readInt(6), 7);
  EXPECT_EQ(b.readInt(1), 0);
  EXPECT_EQ(b.readInt(5), 0x15);
  EXPECT_EQ(ready[0]->outgoingMessages[0].firstSentFrame, 100u);

  // Acknowledged and emptied queues let go of the shared copy one by one.
  const int64_t acks[] = {100};
  // Frame 100 carried both messages, so this one acknowledgement empties the first queue. The
  // shares fall from 3 to 2, and then to 1 when the second queue is cleared.
  ready[0]->processAcks(acks, 1);
  EXPECT_TRUE(ready[0]->outgoingMessages.empty());
  EXPECT_EQ(ready[1]->outgoingMessages[0].shareCount(), 2);
  ready[1]->outgoingMessages.clear();
  EXPECT_EQ(ready[2]->outgoingMessages[0].shareCount(), 1);
  ready[2]->outgoingMessages.clear();
}

TEST_F(Connections, AMessageQueuedAgainFromItsOwnQueueIsAnEntryOfItsOwn) {
  NetPlayer& p = open(2, 2, 0.0);
  p.queueMessage(small(3));
  // The argument lies inside the queue that is growing, so its content must be taken before the
  // queue moves its entries. Forty rounds make such a move likely. The copies keep the serial but
  // share no storage.
  for (int i = 0; i < 40; ++i) p.queueMessage(p.outgoingMessages[0]);
  ASSERT_EQ(p.outgoingMessages.size(), 41u);
  for (const QueuedMessage& m : p.outgoingMessages) {
    EXPECT_EQ(m->kind, 3);
    EXPECT_EQ(m->serial, p.outgoingMessages[0]->serial);
    EXPECT_EQ(m.shareCount(), 1);
  }
}

TEST_F(Connections, ALeftSlotWaitsWhileAnotherIsReadyAndTheClosestWaitWins) {
  iNumPlayersLimit = 4;
  NetPlayer& first = open(2, 1, 0.0);
  first.connect(1, 7, EngineString("Ann"), 0, -1, FaceKeys(), 0, 0, 0.0);
  ASSERT_EQ(&first, &player(1));
  handlePlayerLeave(1);
  EXPECT_EQ(player(1).state, NetPlayer::kFree);
  EXPECT_EQ(gNetServer.numConnected, 1) << "only the server's own player";
  const SocketAddress a = addressOf(3, 5000);
  EXPECT_EQ(gNetServer.pickFreeSlot(2, a.ip, a.port, 0.0), 2) << "slot 1 waits 180 s";
  EXPECT_EQ(gNetServer.pickFreeSlot(3, a.ip, a.port, 0.0), 3);
  // Slot 3 dropped while connecting waits 50 s, slot 1 still 180 s.
  handlePlayerLeave(3);
  // After this second slot 3 has 49 s left to wait and slot 1 has 179 s. No slot is ready, so the
  // shorter wait is taken first, then the longer one. After that slots 0 to 3 are in use and the
  // answer is -1.
  advanceGameClock(kServerClock, 1.0f);
  EXPECT_EQ(gNetServer.pickFreeSlot(4, a.ip, a.port, 0.0), 3);
  EXPECT_EQ(player(3).connectionValue, 4);
  EXPECT_EQ(gNetServer.pickFreeSlot(5, a.ip, a.port, 0.0), 1);
  EXPECT_EQ(gNetServer.pickFreeSlot(6, a.ip, a.port, 0.0), -1);
  EXPECT_EQ(gNetServer.numConnectingOrConnected, 4);
}

TEST_F(Connections, TheRateGivesTheSendIntervalAndTheBudget) {
  struct Case {
    int32_t rate;
    int32_t average;
    float interval;
    int32_t budget;
  };
  // The budget is the rate times the interval, capped at 1350: 3000 * 0.1 = 300, 100000 / 30 =
  // 3333 cut to 1350, and 3000 * 0.45 = 1350.
  for (const Case c : {Case{3000, 200, 0.1f, 300}, Case{100000, 200, 1.0f / 30.0f, 1350},
                       Case{3000, 20000, 0.45f, 1350}}) {
    NetPlayer p;
    p.uploadLimit = c.rate;
    p.averagePacketSize = c.average;
    p.updateRate();
    EXPECT_NEAR(p.packetSendPeriod, c.interval, 1e-6) << c.rate << " " << c.average;
    EXPECT_EQ(p.maxPacketSize, c.budget) << c.rate << " " << c.average;
  }
}

TEST_F(Connections, KickQueuesTheMessageAndDropsThreeSecondsLater) {
  NetPlayer& p = open(2, 9, 0.0);
  gNetServer.kickPlayer(1);
  // Opening a slot through the helper queues nothing, so the single entry is the kick message.
  ASSERT_EQ(p.outgoingMessages.size(), 1u);
  EXPECT_EQ(p.outgoingMessages[0]->kind, 61);
  EXPECT_EQ(p.disconnecting, 1);
  // The drop timer starts 3 s in the future, which reads as -3 elapsed. That leaves time for the
  // message to go out before the slot is dropped.
  EXPECT_NEAR(p.dropTimer.elapsedSeconds(), -3.0f, 1e-3);
  gNetServer.kickPlayer(1);
  EXPECT_EQ(p.outgoingMessages.size(), 1u) << "a disconnecting player is told once";
}

TEST_F(Connections, AcknowledgementsRemoveExactlyWhatALinearSearchWould) {
  // Serials may repeat in the queue (one message queued twice): each listed
  // serial removes the first queued message that carries it.
  NetPlayer p;
  NetMessage twice = small(1);
  std::vector<NetMessage> messages;
  for (int i = 0; i < 6; ++i) messages.push_back(small(static_cast<uint16_t>(i + 2)));
  for (const NetMessage& m : messages) p.queueMessage(m);
  p.queueMessage(twice);
  p.queueMessage(twice);
  SentPacketRecord& a = p.takePacketRecord();
  a.sequence = 10;
  // The last serial belongs to no queued message and must be passed over without removing
  // anything.
  a.serials = {messages[4].serial, twice.serial, messages[1].serial, 0xFFFFFFFFu};
  SentPacketRecord& b = p.takePacketRecord();
  b.sequence = 11;
  b.serials = {messages[0].serial};
  SentPacketRecord& c = p.takePacketRecord();
  c.sequence = 12;
  c.serials = {messages[5].serial};

  // The expected queue is worked out by plain search on a copy. Of the eight entries, messages 4,
  // 1 and 5 and the first of the two equal ones go. Messages 0, 2 and 3 and the second equal one
  // stay, in that order.
  std::vector<NetMessage> expected(p.outgoingMessages.begin(), p.outgoingMessages.end());
  for (uint32_t serial : {messages[4].serial, twice.serial, messages[1].serial, messages[5].serial}) {
    for (size_t i = 0; i < expected.size(); ++i) {
      if (expected[i].serial == serial) {
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  // 9 and 13 match no record and have no effect. Record 11 is not acknowledged, so it stays and so
  // does its message, while the other two records return to the free list.
  const int64_t acks[] = {9, 10, 12, 13};
  p.processAcks(acks, 4);
  ASSERT_EQ(p.outgoingMessages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(p.outgoingMessages[i]->serial, expected[i].serial) << i;
  }
  ASSERT_EQ(p.unacknowledgedPackets.size(), 1u);
  EXPECT_EQ(p.unacknowledgedPackets[0]->sequence, 11u);
  EXPECT_EQ(p.freePacketRecords.size(), 2u);
}

// --- Receive side -------------------------------------------------------------

TEST_F(Connections, ADatagramOfTwoPacketsIsTwoPacketsAndANewAddressOpensASlot) {
  std::vector<uint8_t> one = datagram(0x2AB, 0, {{1, 16}});
  one.resize(20, 0);
  // After padding, the length must say 20 for the next packet to be found at that offset. Writing
  // byte 0 is enough, as the upper three length bits in byte 1 are already 0.
  one[0] = 20;
  std::vector<uint8_t> two = datagram(0x2AB, 0, {{2, 16}});
  two.resize(30, 0);
  two[0] = 30;
  std::vector<uint8_t> both = one;
  both.insert(both.end(), two.begin(), two.end());
  handleDatagram(nullptr, both.data(), static_cast<int32_t>(both.size()), addressOf(2, 4000),
                 false, 5.0);
  NetPlayer& p = player(1);
  EXPECT_EQ(p.state, NetPlayer::kConnecting);
  EXPECT_EQ(p.connectionValue, 0x2AB);
  EXPECT_EQ(p.port, 4000);
  ASSERT_EQ(p.receivedPackets.size(), 2u);
  EXPECT_EQ(p.receivedPackets[0].byteLength(), 20);
  EXPECT_EQ(p.receivedPackets[1].byteLength(), 30);
  EXPECT_EQ(p.receivedPackets[1].data()[3], 2) << "the second packet starts at byte 20";
  ASSERT_EQ(p.outgoingMessages.size(), 1u);
  EXPECT_EQ(p.outgoingMessages[0]->kind, 54);
  EXPECT_EQ(p.outgoingMessages[0]->payloadStream().readInt(8), 2) << "slot 1 + 1";
  EXPECT_EQ(p.lastReceiveTime, 5.0);
  // The server's own player and the new slot. The second packet of the datagram did not open
  // another one.
  EXPECT_EQ(gNetServer.numConnectingOrConnected, 2);

  // The same address and connection value finds the slot again.
  handleDatagram(nullptr, one.data(), 20, addressOf(2, 4000), false, 6.0);
  EXPECT_EQ(p.receivedPackets.size(), 3u);
  EXPECT_EQ(player(2).state, NetPlayer::kFree);
}

TEST_F(Connections, ASlotFieldIsTakenOnlyWithItsValueFromItsAddress) {
  // Fills slots 1 to 4, so the next connection lands in slot 5.
  for (int i = 0; i < 4; ++i) open(static_cast<uint8_t>(20 + i), 0x300 + i, 0.0);
  NetPlayer& five = open(9, 0x200, 0.0);
  ASSERT_EQ(&five, &player(5));
  struct Case {
    int32_t connection;
    uint8_t last;
    uint16_t port;
    bool taken;
  };
  // A wrong connection value and a wrong address are refused and leave the port and receive time
  // as they were. A new port with both right is accepted, and the slot takes the port over. That
  // row comes last because it changes the slot.
  for (const Case c : {Case{0x201, 9, 5000, false}, Case{0x200, 10, 5000, false},
                       Case{0x200, 9, 6000, true}}) {
    const std::vector<uint8_t> bytes = datagram(c.connection, 5, {{7, 16}});
    const size_t before = five.receivedPackets.size();
    handleDatagram(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()),
                   addressOf(c.last, c.port), false, 1.0);
    EXPECT_EQ(five.receivedPackets.size(), before + (c.taken ? 1 : 0)) << c.connection;
    EXPECT_EQ(five.port, c.taken ? 6000 : 5000);
    EXPECT_EQ(five.lastReceiveTime, c.taken ? 1.0 : 0.0);
  }
  EXPECT_EQ(player(6).state, NetPlayer::kFree) << "a slot field never opens a slot";
}

TEST_F(Connections, OneAddressHoldsAtMostFourConnectingSlots) {
  iNumPlayersLimit = 250;
  gNetServer.resetPlayers();
  const uint8_t none[4] = {0, 0, 0, 0};
  ASSERT_EQ(gNetServer.pickFreeSlot(-1, none, 0, 0.0), 0);
  auto send = [](int32_t connection, uint8_t last, double now) {
    const std::vector<uint8_t> bytes = datagram(connection, 0, {{0, 16}});
    handleDatagram(nullptr, bytes.data(), static_cast<int32_t>(bytes.size()),
                   addressOf(last, 4000), false, now);
  };
  auto connectingFrom = [](uint8_t last) {
    int32_t n = 0;
    for (const NetPlayer& p : gNetServer.players) {
      n += p.state == NetPlayer::kConnecting && p.address[3] == last ? 1 : 0;
    }
    return n;
  };
  // One socket sending 300 connection values.
  for (int32_t c = 0; c < 300; ++c) send(c, 9, 1.0);
  EXPECT_EQ(connectingFrom(9), 4);
  EXPECT_EQ(player(5).state, NetPlayer::kFree);
  for (int32_t slot = 1; slot <= 4; ++slot) {
    EXPECT_EQ(player(slot).connectionValue, slot - 1) << "a fifth value is dropped unanswered";
    EXPECT_EQ(player(slot).outgoingMessages.size(), 1u) << "connectionAccepted, once";
  }
  // A client from another address is accepted.
  send(0x77, 10, 1.5);
  EXPECT_EQ(player(5).state, NetPlayer::kConnecting);
  EXPECT_EQ(player(5).connectionValue, 0x77);
  ASSERT_EQ(player(5).outgoingMessages.size(), 1u);
  EXPECT_EQ(player(5).outgoingMessages[0]->kind, 54);
  // The four still find their own slots.
  send(2, 9, 2.0);
  EXPECT_EQ(player(3).lastReceiveTime, 2.0);
  // Connected slots are not counted: once one connects a new value opens a
  // slot again, and only one.
  player(1).setState(NetPlayer::kConnected);
  // Slots 2, 3 and 4 are still connecting, which leaves room for one more. Value 1000 takes slot 6
  // and brings the number back to four, so 1001 to 1009 are dropped.
  for (int32_t c = 1000; c < 1010; ++c) send(c, 9, 3.0);
  EXPECT_EQ(connectingFrom(9), 4);
  EXPECT_EQ(player(6).connectionValue, 1000);
  EXPECT_EQ(player(7).state, NetPlayer::kFree);
}

TEST_F(Connections, PingsArePongedAndRepliesSampled) {
  NetPlayer& p = open(2, 0x55, 0.0);
  p.lastPingTime = 10.0;
  const std::vector<uint8_t> reply = datagram(0x55, 0, {{0, 16}, {0, 1}});
  handleDatagram(nullptr, reply.data(), static_cast<int32_t>(reply.size()), addressOf(2, 5000),
                 false, 10.25);
  EXPECT_EQ(p.pingSampleCount, 1);
  // The reply came 10.25 - 10.0 s after the ping, a sample of 250 ms.
  EXPECT_EQ(p.pingSampleSum, 250);
  handleDatagram(nullptr, reply.data(), static_cast<int32_t>(reply.size()), addressOf(2, 5000),
                 true, 10.05);
  EXPECT_EQ(p.pingReplyPending, 1) << "the main thread only marks the reply";
  EXPECT_EQ(p.pingSampleCount, 1);
  // Ping replies are used up on arrival and do not reach the queue of game packets.
  EXPECT_TRUE(p.receivedPackets.empty());
}

TEST_F(Connections, TheNetworkThreadSleepsUntilAPingOrKeepAliveFallsDue) {
  // Only the server's own slot: nothing falls due before the latest time.
  EXPECT_EQ(nextPingOrKeepAliveTime(10.0, 11.0), 11.0);

  NetPlayer& p = open(2, 0x55, 0.0);
  p.lastPingTime = 10.2;
  p.lastSendTime = 10.3;
  struct Case {
    int32_t state;
    uint8_t replyPending;
    double latest;
    double next;
  };
  // The ping falls due at 10.2 + 1 = 11.2 and the keep-alive at 10.3 + 0.5 = 10.8. A connected
  // slot wakes for the earlier of the two, and the last row returns the current time, 10.4.
  const Case cases[] = {
      {NetPlayer::kConnecting, 0, 20.0, 11.2},  // a ping a second after the last
      {NetPlayer::kConnected, 0, 20.0, 10.8},   // a keep-alive after 0.5 s of silence
      {NetPlayer::kConnected, 0, 10.5, 10.5},   // the latest time comes first
      {NetPlayer::kConnected, 1, 20.0, 10.4},   // a marked reply is sampled at once
  };
  for (const Case& c : cases) {
    p.state = static_cast<NetPlayer::State>(c.state);
    p.pingReplyPending = c.replyPending;
    EXPECT_DOUBLE_EQ(nextPingOrKeepAliveTime(10.4, c.latest), c.next) << c.state << " " << c.latest;
  }
}

// Adds open server sockets, because the receive pass also reads from the network. Most of these
// tests put packets straight into a slot's queue, and the last one sends a real datagram.
class ReceivePass : public Connections {
 protected:
  void SetUp() override {
    Connections::SetUp();
    // Port 0 lets the system choose a free port, so the tests do not depend on a fixed one.
    ASSERT_TRUE(openServerSockets(sockets_, addressOf(1, 0)));
    gNetworkManager.sockets = &sockets_;
  }
  void TearDown() override {
    // Detached before closing, so the network code holds no pointer to closed sockets while the
    // base fixture resets it.
    gNetworkManager.sockets = nullptr;
    closeServerSockets(sockets_);
    Connections::TearDown();
  }
  // Queues a game packet for the slot as receiveDatagram would.
  static void receive(NetPlayer& p, const std::vector<Field>& payload, double now) {
    const std::vector<uint8_t> bytes = datagram(p.connectionValue, 0, payload);
    BitStream packet;
    packet.setFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()), now);
    p.receivedPackets.push_back(packet);
    // Time-outs are counted from this moment. Without it a late packet in a test would find its
    // slot already timed out.
    p.lastReceiveTime = now;
  }
  ServerSockets sockets_;
};

TEST_F(ReceivePass, SilentSlotsAreFreedAfterTheirTimeOut) {
  NetPlayer& connecting = open(2, 1, 100.0);
  NetPlayer& connected = open(3, 2, 100.0);
  connected.setState(NetPlayer::kConnected);
  // Both slots last received at 100. The connecting one goes after 3 s and the connected one after
  // 20 s, and the steps at 102.9 and 119.9 show that neither goes early.
  gNetHost.receiveClientPacketsAt(102.9);
  EXPECT_EQ(connecting.state, NetPlayer::kConnecting);
  gNetHost.receiveClientPacketsAt(103.01);
  EXPECT_EQ(connecting.state, NetPlayer::kFree);
  EXPECT_NEAR(connecting.freeSince.elapsedSeconds(), -50.0f, 1e-3);
  gNetHost.receiveClientPacketsAt(119.9);
  EXPECT_EQ(connected.state, NetPlayer::kConnected);
  gNetHost.receiveClientPacketsAt(120.01);
  EXPECT_EQ(connected.state, NetPlayer::kFree);
  EXPECT_EQ(gNetServer.receivedThisFrame, 1);
}

TEST_F(ReceivePass, ALoneConnectingSlotTimesOut) {
  // The pass may be skipped when no client slot is in use, so this checks that a single connecting
  // slot, with no connected client beside it, is enough to keep it running.
  NetPlayer& connecting = open(2, 1, 100.0);
  gNetHost.receiveClientPacketsAt(102.9);
  EXPECT_EQ(connecting.state, NetPlayer::kConnecting);
  gNetHost.receiveClientPacketsAt(103.01);
  EXPECT_EQ(connecting.state, NetPlayer::kFree);
}

TEST_F(ReceivePass, ThirtyOneAcksReadAsThirtyAndTheCameraIsClamped) {
  struct Case {
    const char* name;
    int32_t ackField;
    int32_t acks;
    float camera[3];
    float expected[3];
  };
  // The first row sends 30 acks under a count of 31. Reading a 31st would shift the fields behind
  // it and spoil the camera, so the exact camera proves that 30 were read. In the second row x is
  // raised to 0 and y lowered to 1250.
  const Case cases[] = {
      {"31 in the count field", 31, 30, {10.0f, 20.0f, 30.0f}, {10.0f, 20.0f, 30.0f}},
      {"no acks, no messages", 0, 0, {-5.0f, 2000.0f, 7.0f}, {0.0f, 1250.0f, 7.0f}},
  };
  for (const Case& c : cases) {
    NetPlayer& p = open(2, 3, 50.0);
    std::vector<uint32_t> acks;
    for (int32_t i = 0; i < c.acks; ++i) acks.push_back(static_cast<uint32_t>(100 + i));
    receive(p, gamePayload(1, acks, c.camera, c.ackField), 50.0);
    gNetHost.receiveClientPacketsAt(50.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.viewPosition[i], c.expected[i]) << c.name << i;
    EXPECT_TRUE(p.receivedPackets.empty());
    // The 16-bit sequence field is widened to the running frame number: field 1 reads as 65500 +
    // 1.
    EXPECT_EQ(p.highestReceivedPacket, 65501);
    leave(p);
  }
}

TEST_F(ReceivePass, APacketCutAnywhereChangesNothingOfItsSlot) {
  NetPlayer& p = open(2, 3, 50.0);
  // Four frames are in flight, with one message and one record each, so that a wrongly applied
  // acknowledgement would change both counts in the snapshot.
  for (uint32_t frame = 65560; frame < 65564; ++frame) {
    NetMessage message;
    message.firstSentFrame = frame;
    p.queueMessage(message);
    SentPacketRecord& sent = p.takePacketRecord();
    sent.sequence = frame;
    sent.sendTime = 49.0;
    sent.serials.push_back(message.serial);
  }
  gNetworkFrame = 65600;
  p.highestReceivedPacket = 65505;
  // A waiting ping sample, with the last report 50 s ago: the next accepted packet takes it over
  // as the ping. A cut packet must leave both the ping and the sample count alone.
  p.addPingSample(100);
  p.lastPingReportTime = 0.0;
  const float camera[3] = {10.0f, 20.0f, 30.0f};
  // Sequence 7; acks 61 and 61 + 2; two messages (count + 1 = 3) with 1-bit
  // deltas: input flags (32 bits) and a client flag (1 bit); a clock of two
  // chunks; then the rest of the state block.
  std::vector<Field> body = {{7, 16}, {2, 5},  {61, 16}, {2, 4},  {0, 1},  {3, 8},
                             {0, 4},  {1, 6},  {0, 1},   {0x55, 32}, {15, 6}, {0, 1},
                             {1, 1},  {9, 23}, {1, 1},   {5, 23}, {0, 1}};
  const std::vector<Field> block = stateBlock(camera);
  // Leaves out the block's own clock, since the body already ends with a two-chunk one. The
  // payload comes to 149 + 235 = 384 bits, exactly 48 bytes, so losing even the last byte loses
  // real data and not padding.
  body.insert(body.end(), block.begin() + 2, block.end());
  const std::vector<uint8_t> whole = datagram(p.connectionValue, 0, body);
  struct Slot {
    int32_t highestReceived, highestConfirmed;
    uint64_t clock;
    float view[3];
    int16_t ping;
    int32_t samples;
    size_t unacknowledged, queued;
    bool operator==(const Slot&) const = default;
  };
  auto snapshot = [&] {
    return Slot{p.highestReceivedPacket, p.highestConfirmedSentPacket, p.clientClock,
                {p.viewPosition[0], p.viewPosition[1], p.viewPosition[2]}, p.ping,
                p.pingSampleCount, p.unacknowledgedPackets.size(), p.outgoingMessages.size()};
  };
  const Slot before = snapshot();
  // Every cut of the packet, from inside its header to its last byte: the
  // length field says the cut length, so the packet is taken in as sent.
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    // The low eight bits of the length are in byte 0 and the upper three in the low bits of byte
    // 1. The mask keeps the rest of byte 1, the slot flag and part of the connection value. A cut
    // to one byte has no byte 1 to patch.
    bytes[0] = static_cast<uint8_t>(cut);
    if (cut > 1) bytes[1] = static_cast<uint8_t>((bytes[1] & 0xF8) | ((cut >> 8) & 7));
    BitStream packet;
    packet.setFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()), 50.0);
    p.receivedPackets.push_back(packet);
    p.lastReceiveTime = 50.0;
    gNetHost.receiveClientPacketsAt(50.0);
    EXPECT_TRUE(snapshot() == before) << "cut to " << cut << " of " << whole.size() << " bytes";
  }
  // The whole packet is applied.
  BitStream packet;
  packet.setFromBytes(whole.data(), static_cast<int32_t>(whole.size()), 50.0);
  p.receivedPackets.push_back(packet);
  gNetHost.receiveClientPacketsAt(50.0);
  EXPECT_EQ(p.highestReceivedPacket, 65507);
  // The acks 61 and 63 mean frames 65561 and 65563. The higher one is remembered, and their two
  // records are gone.
  EXPECT_EQ(p.highestConfirmedSentPacket, 65563);
  // The first clock chunk holds the low 23 bits and the second the bits above them. The sum is
  // then moved up by 6 bits.
  EXPECT_EQ(p.clientClock, ((uint64_t{5} << 23) | 9) << 6);
  EXPECT_EQ(p.viewPosition[2], 30.0f);
  EXPECT_EQ(p.unacknowledgedPackets.size(), before.unacknowledged - 2);
  EXPECT_EQ(p.ping, 100);
}

TEST_F(ReceivePass, AMessageCountOfZeroReadsTheStateBlockRightAfterW) {
  NetPlayer& p = open(2, 3, 50.0);
  const float camera[3] = {1.0f, 2.0f, 3.0f};
  std::vector<Field> payload = gamePayload(1, {}, camera);
  // The field holds the count plus one, so 0 would mean minus one message. It must be read as no
  // messages, and the camera comes out right only if nothing is skipped or read in between.
  payload[2].value = 0;  // the message count field
  receive(p, payload, 50.0);
  gNetHost.receiveClientPacketsAt(50.0);
  EXPECT_EQ(p.viewPosition[2], 3.0f);
}

TEST_F(ReceivePass, APingReportIsTakenAfterFiveOrFifteenSeconds) {
  struct Case {
    int32_t sample;
    double at;
    int16_t reported;
  };
  // The ping stands at 20. An average of 60 replaces it after 5.5 s but not after 4.5 s. An
  // average of 40 is closer and is still ignored at 6 s, but is taken at 15.5 s.
  for (const Case c : {Case{40, 6.0, 20}, Case{40, 15.5, 40}, Case{60, 5.5, 60}, Case{60, 4.5, 20}}) {
    NetPlayer& p = open(2, 3, 0.0);
    p.ping = 20;
    p.lastPingReportTime = 0.0;
    p.pingSampleSum = c.sample * 2;
    p.pingSampleCount = 2;
    receive(p, gamePayload(1), c.at);
    gNetHost.receiveClientPacketsAt(c.at);
    EXPECT_EQ(p.ping, c.reported) << c.sample << " at " << c.at;
    leave(p);
  }
}

// --- Send side ----------------------------------------------------------------

TEST_F(Connections, AConnectedPlayerGetsAPacketEachInterval) {
  NetPlayer& p = open(2, 3, 10.0);
  p.setState(NetPlayer::kConnected);
  p.packetSendPeriod = 0.05f;
  std::vector<double> sentAt;
  // One second in steps of 10 ms with a period of 50 ms: about 21 packets. A packet can leave only
  // on a step, hence the tolerance of one step in the gaps.
  for (int i = 0; i <= 100; ++i) {
    const double t = 10.0 + 0.01 * i;
    const size_t before = p.outgoingDatagrams.size();
    gNetHost.sendPlayerPacketsAt(t);
    if (p.outgoingDatagrams.size() > before) sentAt.push_back(t);
  }
  ASSERT_GE(sentAt.size(), 3u);
  // The first packet after a long gap may be followed by one catch-up.
  for (size_t i = 2; i < sentAt.size(); ++i) {
    EXPECT_NEAR(sentAt[i] - sentAt[i - 1], 0.05, 0.0101) << i;
  }
  EXPECT_GE(sentAt.size(), 20u);
  EXPECT_LE(sentAt.size(), 22u);
  // Nothing was received yet: the acknowledgement field is 1.
  EXPECT_EQ(p.outgoingDatagrams[0].data()[2], 1);
  EXPECT_EQ(p.outgoingDatagrams[0].data()[3], 0);
}

TEST_F(Connections, TheBacklogIntervalFollowsThePing) {
  struct Case {
    int16_t ping;
    double interval;
  };
  // With a backlog the wait is the send period itself at a ping of 40, and 0.1 s at a ping of 200.
  for (const Case c : {Case{40, 0.05}, Case{200, 0.1}}) {
    NetPlayer& p = open(2, 3, 10.0);
    p.setState(NetPlayer::kConnected);
    p.packetSendPeriod = 0.05f;
    p.backlog = 1;
    p.ping = c.ping;
    p.sendMark = 20.0;
    // Looks 5 ms before the interval ends and 1 ms after it, counted from the send mark of 20.0.
    gNetHost.sendPlayerPacketsAt(20.0 + c.interval - 0.005);
    EXPECT_TRUE(p.outgoingDatagrams.empty()) << c.ping;
    gNetHost.sendPlayerPacketsAt(20.0 + c.interval + 0.001);
    EXPECT_EQ(p.outgoingDatagrams.size(), 1u) << c.ping;
    leave(p);
  }
}

// The passes over the slots are skipped while no slot but the server's own
// is in use; the counts of connecting and connected slots decide.
TEST_F(Connections, ClientSlotsAreInUseWhileASlotOtherThanTheServersOwnIs) {
  EXPECT_FALSE(gNetServer.clientSlotsInUse()) << "only the server's own player";
  NetPlayer& p = open(2, 3, 10.0);
  EXPECT_TRUE(gNetServer.clientSlotsInUse()) << "connecting";
  p.setState(NetPlayer::kConnected);
  EXPECT_TRUE(gNetServer.clientSlotsInUse()) << "connected";
  handlePlayerLeave(slotOf(p));
  EXPECT_FALSE(gNetServer.clientSlotsInUse()) << "left";
  // Without the server's own player (stopped), any used slot counts.
  player(0).reset();
  EXPECT_FALSE(gNetServer.clientSlotsInUse());
  // The total is 1 here, the same as with just the server's own player, but the answer differs.
  // The check must know whether slot 0 is among the slots in use.
  player(5).setState(NetPlayer::kConnecting);
  EXPECT_TRUE(gNetServer.clientSlotsInUse()) << "slot 5 alone";
  player(5).reset();
  gNetServer.resetPlayers();
  EXPECT_FALSE(gNetServer.clientSlotsInUse()) << "after a reset";
}

// A connecting slot is a client slot in use: alone beside the server's own
// player it gets its answer, and loses its old records, as ever.
TEST_F(Connections, ALoneConnectingSlotIsServedBySendAndPrune) {
  NetPlayer& p = open(2, 3, 10.0);
  p.queueMessage(small(3));
  gNetHost.sendPlayerPacketsAt(10.0);
  ASSERT_EQ(p.outgoingDatagrams.size(), 1u);
  ASSERT_EQ(p.unacknowledgedPackets.size(), 1u);
  // 3.5 s after the send the record is past its three seconds. It is dropped and counted as a
  // failed send.
  gNetHost.pruneExpiredPlayerEntriesAt(13.5);
  EXPECT_TRUE(p.unacknowledgedPackets.empty());
  EXPECT_EQ(p.packetSendsFailed, 1);
}

TEST_F(Connections, AConnectingPlayerWithNothingQueuedGetsNoPacket) {
  NetPlayer& p = open(2, 3, 10.0);
  p.outgoingMessages.clear();
  gNetHost.sendPlayerPacketsAt(10.0);
  EXPECT_TRUE(p.outgoingDatagrams.empty());
  EXPECT_TRUE(p.unacknowledgedPackets.empty());
  // The record taken for the packet goes back to the free list, and the send mark and counter stay
  // as they were, so a message queued next need not wait for an interval.
  EXPECT_EQ(p.freePacketRecords.size(), 1u);
  EXPECT_EQ(p.sendMark, 0.0);
  EXPECT_EQ(p.packetSends, 0);
}

TEST_F(Connections, AnAckWithinThreeSecondsRetiresItsMessagesAndALaterOneNothing) {
  struct Case {
    double ackAt;
    size_t left;
    int32_t lost;
  };
  for (const Case c : {Case{12.0, 0, 0}, Case{14.0, 1, 1}}) {
    NetPlayer& p = open(2, 3, 10.0);
    p.setState(NetPlayer::kConnected);
    p.outgoingMessages.clear();
    p.queueMessage(small(5));
    gNetworkFrame = 70000;
    gNetHost.sendPlayerPacketsAt(10.0);
    ASSERT_EQ(p.unacknowledgedPackets.size(), 1u);
    // Pruning runs before the acknowledgement. After 2 s the record is still there and the message
    // is retired. After 4 s it has been pruned and counted as lost, so the same acknowledgement
    // finds nothing and the message stays queued to be sent again.
    gNetHost.pruneExpiredPlayerEntriesAt(c.ackAt);
    const int64_t ack = 70000;
    p.processAcks(&ack, 1);
    EXPECT_EQ(p.outgoingMessages.size(), c.left) << c.ackAt;
    EXPECT_EQ(p.packetSendsFailed, c.lost) << c.ackAt;
    leave(p);
  }
}

TEST_F(Connections, APlayerIsQueuedToLeaveWhenItsOldestMessageIs8000FramesOld) {
  for (const uint32_t age : {7999u, 8000u}) {
    NetPlayer& p = open(2, 3, 10.0);
    p.setState(NetPlayer::kConnected);
    gNetworkFrame = 100000;
    p.queueMessage(small(5));
    // Sets the entry as if it had been sent that many frames ago without an acknowledgement.
    p.outgoingMessages[0].firstSentFrame = 100000 - age;
    p.outgoingMessages[0].lastSentFrame = 100000 - age;
    p.outgoingMessages[0].firstSendTime = 9.0;
    gNetServer.leaveQueue.clear();
    gNetHost.sendPlayerPacketsAt(10.0);
    // At 8000 frames the slot is put into the leave queue and gets no packet in this pass. At 7999
    // it is served as usual.
    EXPECT_EQ(gNetServer.leaveQueue.size(), age == 8000u ? 1u : 0u) << age;
    EXPECT_EQ(p.outgoingDatagrams.size(), age == 8000u ? 0u : 1u) << age;
    leave(p);
  }
}

TEST_F(Connections, DeferredMessagesGoOutAfterTheirDeadlineAndMarkTheSlot) {
  NetPlayer& p = open(2, 3, 10.0);
  p.outgoingMessages.clear();
  p.queueDeferred(small(6), 10.0);
  // Nothing goes out after 0.1 s, but the message does after 0.25 s. Sending it marks the slot as
  // disconnecting with the same 3 s timer a kick uses.
  gNetHost.sendPlayerPacketsAt(10.1);
  EXPECT_TRUE(p.outgoingDatagrams.empty());
  gNetHost.sendPlayerPacketsAt(10.25);
  EXPECT_EQ(p.outgoingDatagrams.size(), 1u);
  EXPECT_EQ(p.disconnecting, 1);
  EXPECT_NEAR(p.dropTimer.elapsedSeconds(), -3.0f, 1e-3);
}

// A whole exchange over loopback: the client's first packet opens slot 1,
// and the next send pass answers with connectionAccepted, byte for byte.
TEST_F(ReceivePass, TheFirstPacketIsAnsweredWithConnectionAccepted) {
  const platform::SocketHandle client = platform::openUdpSocket();
  SocketAddress clientAddress = addressOf(1, 0);
  ASSERT_TRUE(platform::bindSocket(client, clientAddress));
  // The client was bound to port 0 as well, so both addresses are read back to learn the ports the
  // system chose.
  platform::localAddress(client, clientAddress);
  SocketAddress server;
  platform::localAddress(sockets_.udp, server);

  // Length 28, no slot field, connection 0x123; sequence 1, no acks, count
  // field 1 (no messages), W - 1 = 0, a state block of zeros but the look
  // direction's y, 1.0f (0x3F800000 from payload bit 89: bits 112-118 set).
  std::vector<uint8_t> first = {0x1C, 0x30, 0x12, 0x01, 0x00, 0x20};
  first.resize(28, 0);
  first[3 + 14] = 0x7F;
  // Checks the packing helpers against bytes written by hand, so an error in the helpers cannot
  // hide behind an equal error in an expectation built with them.
  ASSERT_EQ(first, datagram(0x123, 0, gamePayload(1)));
  platform::sendDatagram(client, &server, first.data(), 28);
  // Delivery over loopback is not immediate, so the pass is repeated for up to about a second. The
  // time handed in stays at 1.0, so no time-out can run meanwhile.
  for (int i = 0; i < 1000 && player(1).state == NetPlayer::kFree; ++i) {
    platform::sleepMillis(1);
    gNetHost.receiveClientPacketsAt(1.0);
  }
  ASSERT_EQ(player(1).state, NetPlayer::kConnecting);
  EXPECT_EQ(player(1).highestReceivedPacket, 65501);

  gNetworkFrame = 65500;
  gNetHost.sendPlayerPacketsAt(1.0);
  std::vector<uint8_t> buffer(4096);
  int32_t n = 0;
  for (int i = 0; i < 1000 && n <= 0; ++i) {
    SocketAddress from;
    bool truncated = false;
    n = platform::receiveDatagram(client, buffer.data(), 4096, from, truncated);
    if (n <= 0) platform::sleepMillis(1);
  }
  // A failed receive may leave n negative, and as a size that would be enormous. With 0 the
  // comparison below simply fails.
  buffer.resize(static_cast<size_t>(std::max(n, 0)));
  // Header: 15 bytes, no slot field, 0x123. Sequence 65500 (wire 0xFFDC),
  // ack 1, count 2, W - 1 0, kind 54 + delta 0 + slot 2, clock 0 (24 bits),
  // no agent, two empty lists.
  const std::vector<uint8_t> expected = {0x0F, 0x30, 0x12, 0xDC, 0xFF, 0x01, 0x00, 0x02,
                                         0x60, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(buffer, expected);
  platform::closeSocket(client);
}

}  // namespace
