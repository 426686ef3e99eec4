// The network server on the loopback interface: field widths, socket error
// texts, the sockets and their datagrams, the start with the server's own
// player and the threads, and the stop.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/logger.h"
#include "net/bit_stream.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/free_port.h"
#include "support/temp_dir.h"

namespace {

SocketAddress loopback(uint16_t port) {
  SocketAddress a;
  a.ip[0] = 127;
  a.ip[3] = 1;
  a.port = port;
  return a;
}

// A UDP socket bound to an ephemeral loopback port.
struct Peer {
  Peer() {
    socket = platform::openUdpSocket();
    // Port 0 lets the system pick a free port; localAddress then reads the pick back, so that
    // tests can send to it or expect it as a source.
    platform::bindSocket(socket, loopback(0));
    platform::localAddress(socket, address);
  }
  ~Peer() { platform::closeSocket(socket); }
  void send(const SocketAddress& to, int32_t bytes) const {
    const std::vector<uint8_t> data(static_cast<size_t>(bytes), 0x5A);
    platform::sendDatagram(socket, &to, data.data(), bytes);
  }
  // Waits up to a second for one datagram.
  std::vector<uint8_t> receive() const {
    std::vector<uint8_t> buffer(8192);
    SocketAddress from;
    bool truncated = false;
    for (int i = 0; i < 1000; ++i) {
      const int32_t n = platform::receiveDatagram(socket, buffer.data(), 8192, from, truncated);
      // A result of 0 or less counts as nothing yet and is tried again after 1 ms. After 1000
      // tries the caller gets an empty vector, which fails its comparison with the expected bytes.
      if (n > 0) return std::vector<uint8_t>(buffer.begin(), buffer.begin() + n);
      platform::sleepMillis(1);
    }
    return {};
  }
  platform::SocketHandle socket;
  SocketAddress address;
};


class NetworkServer : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    savedLimit_ = iNumPlayersLimit;
    savedAddress_.assign(sServerAddress);
    savedPort_ = iServerPort;
  }
  void TearDown() override {
    // A failed ASSERT leaves a test early, so threads may still be running here. They have to stop
    // before the state they use is reset and the log is closed.
    stopNetworkThreads();
    resetNetworkState();
    gLog.close();
    iNumPlayersLimit = savedLimit_;
    sServerAddress.assign(savedAddress_);
    iServerPort = savedPort_;
  }
  // Reads the file while gLog still has it open, so it shows only what has been written out by
  // then.
  std::string log() const { return readFile(dir_.path() + "/engine_log.txt"); }

  // Members are destroyed after TearDown has run, so the log file is closed before its directory
  // object goes.
  TempDir dir_;
  int32_t savedLimit_ = 0;
  EngineString savedAddress_;
  int32_t savedPort_ = 0;
};

TEST_F(NetworkServer, FieldWidthsFollowTheSlotLimitAndTheRecordCounts) {
  struct Case {
    int32_t limit;
    int32_t playerBits;
  };
  // The width is that of the limit itself, not of the highest slot: 128 needs 8 bits although
  // slots 0 to 127 would fit in 7. This leaves room for slot + 1, the form in which a datagram
  // header carries the slot.
  for (const Case& c : {Case{250, 8}, Case{127, 7}, Case{1000, 10}, Case{128, 8}, Case{255, 8},
                        Case{256, 9}}) {
    iNumPlayersLimit = c.limit;
    computeFieldBitWidths();
    EXPECT_EQ(gNetworkManager.playerBits, c.playerBits) << c.limit;
  }
  // The empty world: no factions, troops, items, props, sounds, skins.
  const NetworkManager& m = gNetworkManager;
  // A count of 0 still takes one bit, in line with bitsFor(0) below.
  EXPECT_EQ(m.factionBits, 1);
  EXPECT_EQ(m.troopBits, 1);
  EXPECT_EQ(m.itemKindBits, 1);
  EXPECT_EQ(m.teamBits, 3);
  EXPECT_EQ(m.ackCountBits, 5);
  EXPECT_EQ(m.messageCountBits, 8);
  EXPECT_EQ(bitsFor(0), 1);
  EXPECT_EQ(bitsFor(1), 1);
  EXPECT_EQ(bitsFor(2), 2);
  EXPECT_EQ(bitsFor(0xFFFFFFFFu), 32);
}

TEST_F(NetworkServer, SocketErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  // The number stays in the text even when the code is unknown. 10072 lies between codes that have
  // texts but has none itself, so the lookup must not answer with a neighbour's.
  const Case cases[] = {
      {10054, "recv: Connection reset by peer (10054)"},
      {12345, "recv: unknown error (12345)"},
      {10004, "recv: Interrupted system call (10004)"},
      {10048, "recv: Address already in use (10048)"},
      {11004, "recv: No host data of that type was found (11004)"},
      {10067, "recv: Too many processes (10067)"},
      {10072, "recv: unknown error (10072)"},
  };
  for (const Case& c : cases) EXPECT_EQ(socketErrorText("recv", c.code).str(), c.text);
  // A bind refused with EADDRINUSE can thus be reported with the text of the 10048 row above.
  EXPECT_EQ(platform::winsockErrorFromErrno(EADDRINUSE), 10048);
}

TEST_F(NetworkServer, ServerAddressResolution) {
  struct Case {
    const char* text;
    uint8_t ip[4];
  };
  const Case cases[] = {
      {"", {0, 0, 0, 0}},
      {"127.0.0.1", {127, 0, 0, 1}},
      {"localhost", {127, 0, 0, 1}},
      {"no such host.invalid", {0, 0, 0, 0}},
      {"300.1.1.1", {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    sServerAddress.assignCString(c.text);
    const SocketAddress a = resolveServerAddress(7240);
    EXPECT_EQ(a.port, 7240);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.ip[i], c.ip[i]) << c.text;
  }
}

TEST_F(NetworkServer, DatagramsAreCountedAndTooLargeOnesRefused) {
  ServerSockets sockets;
  ASSERT_TRUE(openServerSockets(sockets, loopback(0)));
  SocketAddress bound;
  ASSERT_TRUE(platform::localAddress(sockets.udp, bound));
  EXPECT_EQ(receiveDatagram(sockets, false), 0);  // nothing waiting

  Peer peer;
  peer.send(bound, 100);
  peer.send(bound, 4096);
  peer.send(bound, 4097);
  peer.send(bound, 20);
  // The receive calls below don't wait, so the four datagrams get time to arrive first; otherwise
  // a call could return 0 as it did above.
  platform::sleepMillis(50);
  // 1 for a datagram taken; its length stays with the sockets.
  EXPECT_EQ(receiveDatagram(sockets, false), 1);
  EXPECT_EQ(sockets.receivedLength, 100);
  EXPECT_EQ(sockets.source.port, peer.address.port);
  EXPECT_EQ(receiveDatagram(sockets, false), 1);
  EXPECT_EQ(sockets.receivedLength, 4096);
  // The refused datagram is still taken off the socket, so the next call gets the 20 bytes behind
  // it. Its own 4097 bytes are left out of the total, which is 4216.
  EXPECT_EQ(receiveDatagram(sockets, false), -1);  // did not fit
  EXPECT_EQ(receiveDatagrams(sockets, false), 1);
  EXPECT_EQ(gNetworkManager.bytesReceivedThisSecond, 100 + 4096 + 20);
  closeServerSockets(sockets);
}

TEST_F(NetworkServer, FlushSendsQueuedDatagramsAndKeepAlives) {
  ServerSockets sockets;
  ASSERT_TRUE(openServerSockets(sockets, loopback(0)));
  iNumPlayersLimit = 4;
  gNetServer.resetPlayers();
  // Set by hand, because the header bytes below are written for an 8-bit slot field; a limit of 4
  // would need only 3 bits.
  gNetworkManager.playerBits = 8;
  Peer client;
  NetPlayer& player = gNetServer.players[2];
  player.state = NetPlayer::kConnected;
  player.address[0] = 127;
  player.address[3] = 1;
  player.port = client.address.port;
  player.connectionValue = 0x123;
  player.slotField = 2;
  BitStream payload;
  payload.writeInt(0xAB, 8);
  player.outgoingDatagrams.push_back(payload);

  EXPECT_EQ(flushDatagrams(sockets, 10.0), 0);
  // Count 5, slot flag, slot 2 + 1, connection 0x123, the payload at byte 4.
  EXPECT_EQ(client.receive(), (std::vector<uint8_t>{0x05, 0x38, 0x30, 0x12, 0xAB}));
  EXPECT_TRUE(player.outgoingDatagrams.empty());
  EXPECT_EQ(player.bytesSent, 5);
  EXPECT_EQ(gNetworkManager.bytesSentThisSecond, 5);

  // Nothing queued and 0.5 s of silence: a keep-alive (a 16-bit 0).
  EXPECT_EQ(flushDatagrams(sockets, 10.4), 0);
  // 0.4 s after the last send is too soon, and the unchanged total shows that nothing went out. At
  // 10.6 the silence is 0.6 s, and the count becomes 6: four header bytes and two of payload.
  EXPECT_EQ(player.bytesSent, 5);
  EXPECT_EQ(flushDatagrams(sockets, 10.6), 0);
  EXPECT_EQ(client.receive(), (std::vector<uint8_t>{0x06, 0x38, 0x30, 0x12, 0x00, 0x00}));
  EXPECT_EQ(player.lastSendTime, 10.6);
  closeServerSockets(sockets);
}

TEST_F(NetworkServer, StartTakesSlotZeroForTheServerAndCountsDatagrams) {
  iNumPlayersLimit = 250;
  sServerAddress.assignCString("127.0.0.1");
  iServerPort = freeServerPort();
  initNetwork();
  gNetServer.pendingScene = 2;
  gNetServer.pendingMissionTemplate = 5;
  gNetServer.pendingSeed = 77;
  gNetServer.pendingFactions[0] = 1;
  gNetServer.pendingFactions[1] = 3;
  // This flag marks the values above as waiting; the start copies them into the current mission
  // and clears it.
  gNetServer.pendingMission = 1;
  ASSERT_TRUE(startNetworkServer());
  EXPECT_TRUE(networkRunning());

  {
    // The threads are running now, so the shared state is read under the lock. The end of the
    // block gives it back before the datagram below has to be counted.
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    EXPECT_EQ(gNetServer.localPlayerSlot, 0);
    const NetPlayer& own = gNetServer.players[0];
    EXPECT_EQ(own.name.str(), "SERVER");
    EXPECT_EQ(own.privilegeLevel, 3);
    EXPECT_EQ(own.team, 3);
    EXPECT_EQ(own.ready, 1);
    // The server's own player is counted only in the wider of the two numbers, so a server without
    // clients shows 0 connected.
    EXPECT_EQ(gNetServer.numConnected, 0);
    EXPECT_EQ(gNetServer.numConnectingOrConnected, 1);
    EXPECT_EQ(gNetServer.players.size(), 250u);
    EXPECT_EQ(gNetworkManager.protocolBuild, 1146u);
    EXPECT_EQ(gNetworkFrame, 65500);
    // The pending mission became current.
    EXPECT_EQ(gNetServer.currentMap, 2);
    EXPECT_EQ(gNetServer.currentMissionTemplate, 5);
    EXPECT_EQ(gNetServer.missionSeed, 77);
    EXPECT_EQ(gNetServer.teams[0][4], 1);
    EXPECT_EQ(gNetServer.teams[1][4], 3);
    EXPECT_EQ(gNetServer.pendingMission, 0);
  }
  EXPECT_NE(log().find("SERVER has joined the game with ID: 0 and has administrator rights."),
            std::string::npos);

  // The server thread takes datagrams in and counts their bytes.
  Peer client;
  client.send(loopback(static_cast<uint16_t>(iServerPort)), 300);
  int32_t received = 0;
  for (int i = 0; i < 1000 && received == 0; ++i) {
    // The sleep comes before the lock is taken, so the server thread isn't kept out while the test
    // waits.
    platform::sleepMillis(1);
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    received = gNetworkManager.bytesReceivedThisSecond;
  }
  EXPECT_EQ(received, 300);
  // A time 1.5 s past the last update rolls the counters over without a real wait.
  gNetworkManager.updateTransferRatesAt(gNetworkManager.lastRateUpdate + 1.5);
  EXPECT_EQ(gNetworkManager.bytesReceivedLastSecond, 300);
  EXPECT_EQ(gNetworkManager.bytesReceivedThisSecond, 0);

  stopNetworkThreads();
  EXPECT_FALSE(networkRunning());
  EXPECT_EQ(gNetworkManager.sockets, nullptr);
  EXPECT_EQ(gNetServer.localPlayerSlot, -1);
  EXPECT_EQ(gNetServer.players[0].state, NetPlayer::kFree);

  // The port is free again.
  ServerSockets again;
  EXPECT_TRUE(openServerSockets(again, loopback(static_cast<uint16_t>(iServerPort))));
  closeServerSockets(again);
}

TEST_F(NetworkServer, StartFailsWithNothingStartedWhenThePortIsTaken) {
  Peer squatter;
  sServerAddress.assignCString("127.0.0.1");
  iServerPort = squatter.address.port;
  initNetwork();
  EXPECT_FALSE(startNetworkServer());
  EXPECT_FALSE(networkRunning());
  // A failed start leaves the same state as a stop: no sockets and no local slot.
  EXPECT_EQ(gNetworkManager.sockets, nullptr);
  EXPECT_EQ(gNetServer.localPlayerSlot, -1);
}

TEST_F(NetworkServer, TransferRatesRollOnceASecond) {
  NetworkManager& m = gNetworkManager;
  m.lastRateUpdate = 100.0;
  m.bytesSentThisSecond = 40;
  m.bytesReceivedThisSecond = 60;
  // The difference is exactly 1.0 and the comparison is strict, so nothing moves until 101.01.
  m.updateTransferRatesAt(101.0);  // not more than a second yet
  EXPECT_EQ(m.bytesReceivedLastSecond, 0);
  m.updateTransferRatesAt(101.01);
  EXPECT_EQ(m.bytesSentLastSecond, 40);
  EXPECT_EQ(m.bytesReceivedLastSecond, 60);
  EXPECT_EQ(m.bytesSentThisSecond, 0);
  EXPECT_EQ(m.bytesReceivedThisSecond, 0);
  // The update time becomes the time passed in, not the old one plus a second, so the extra 0.01 s
  // isn't carried over.
  EXPECT_EQ(m.lastRateUpdate, 101.01);
}

TEST_F(NetworkServer, ReplicatedValueWriters) {
  ReplicationTable table{kAgentTable, 28, {}};
  gNetworkFrame = 41;
  setReplicatedValue(table, 1, 2, 7);  // cell 30; the table grows to 31 cells
  ASSERT_EQ(table.cells.size(), 31u);
  EXPECT_EQ(table.cells[3].value, 1);  // new cells take their defaults (slot 0 field 3)
  EXPECT_EQ(table.cells[30].value, 7);
  // Setting a value writes it without a stamp. Only the update function stamps, when the value
  // changes or the last argument forces it, and the stamp is the current frame plus one: 41 gives
  // 42, 50 gives 51.
  EXPECT_EQ(table.cells[30].stamp, 0u);

  updateReplicatedValue(table, 1, 2, 7, false);  // unchanged: no stamp
  EXPECT_EQ(table.cells[30].stamp, 0u);
  updateReplicatedValue(table, 1, 2, 7, true);
  EXPECT_EQ(table.cells[30].stamp, 42u);
  gNetworkFrame = 50;
  updateReplicatedValue(table, 0, 0, 3, false);
  EXPECT_EQ(table.cells[0].value, 3);
  EXPECT_EQ(table.cells[0].stamp, 51u);
  // Slot -1 with field 0 would be cell -28, so the write is dropped and the table keeps its size.
  setReplicatedValue(table, -1, 0, 3);  // refused
  EXPECT_EQ(table.cells.size(), 31u);
}

TEST_F(NetworkServer, NewReplicationCellsTakeTheirFieldDefaults) {
  // Agent fields by default value, 28 and 29 fields a slot; the other
  // tables start at 0.
  for (int32_t perSlot : {28, 29}) {
    ReplicationTable agents{kAgentTable, perSlot, {}};
    growReplicationTable(agents, 2 * perSlot);
    // Two slots show that the defaults repeat by slot and not by a fixed 28: field 3 of slot 1 is
    // cell 31 with 28 fields a slot and cell 32 with 29.
    for (int32_t slot = 0; slot < 2; ++slot) {
      for (int32_t f = 0; f < perSlot; ++f) {
        int32_t want = 0;
        if (f == 3) want = 1;
        if (f == 4 || f == 5) want = -2;
        if (f == 8 || f == 9 || (f >= 18 && f <= 21) || f == 27) want = -1;
        const ReplicationCell& c = agents.cells[static_cast<size_t>(slot * perSlot + f)];
        EXPECT_EQ(c.value, want) << perSlot << " field " << f;
        EXPECT_EQ(c.secondValue, 0);
        EXPECT_EQ(c.vector[0], 0.0f);
        EXPECT_EQ(c.stamp, 0u);
      }
    }
  }
  // Each table is taken by value because the elements of a braced list are const and growing
  // changes the table.
  for (ReplicationTable t : {ReplicationTable{kPlayerTable, 2, {}}, ReplicationTable{kPartyTable, 4, {}}}) {
    growReplicationTable(t, 8);
    for (const ReplicationCell& c : t.cells) EXPECT_EQ(c.value, 0);
  }
}

}  // namespace
