// The remote console on an ephemeral loopback port: packets against bytes
// written by hand, authentication, commands and their replies, the limits
// of packet size and client count, slow and silent clients, refused
// authentications, and what the log shows of secrets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "net/network_services.h"
#include "net/rcon_server.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/tcp_client.h"
#include "support/temp_dir.h"

namespace {

// The test's clock for the server's time-outs: seconds set by the test.
std::atomic<double> gRconFakeSeconds{100.0};
double rconFakeClock() { return gRconFakeSeconds.load(); }

std::atomic<int32_t> gRconCommandsRun{0};

// The fake dispatcher: "get_port" and "long N" (N characters, 'a' to 'z'
// over and over); everything else has an empty reply.
void rconTestRunner(EngineString& reply, const EngineString& line) {
  ++gRconCommandsRun;
  reply.clear();
  const std::string text = line.str();
  if (text == "get_port") {
    reply.assignCString("Server port is 7240");
  } else if (text.rfind("long ", 0) == 0) {
    const int n = std::stoi(text.substr(5));
    for (int i = 0; i < n; ++i) reply.appendChar(static_cast<char>('a' + i % 26));
  }
}

std::vector<uint8_t> le32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

// A packet as a client writes it.
std::vector<uint8_t> rconWire(int32_t id, int32_t type, const std::string& body) {
  std::vector<uint8_t> bytes = le32(static_cast<int32_t>(10 + body.size()));
  for (int32_t v : {id, type}) {
    const std::vector<uint8_t> word = le32(v);
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

struct RconReply {
  int32_t id = 0;
  int32_t type = -99;
  std::string body;
  bool operator==(const RconReply&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RconReply& r) {
  return out << "{id " << r.id << ", type " << r.type << ", " << r.body.size() << " bytes}";
}

int32_t readLe32At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                              static_cast<uint32_t>(b[at + 3]) << 24);
}

// Reads one answer; type -99 when none came. Checks that the size is
// 10 + body and that both terminators are zero.
RconReply readRcon(TcpClient& client) {
  RconReply reply;
  const std::vector<uint8_t> head = client.receive(4);
  if (head.size() < 4) return reply;
  const int32_t size = readLe32At(head, 0);
  EXPECT_GE(size, 10);
  const std::vector<uint8_t> rest = client.receive(static_cast<size_t>(size));
  if (rest.size() < static_cast<size_t>(size)) return reply;
  reply.id = readLe32At(rest, 0);
  reply.type = readLe32At(rest, 4);
  reply.body.assign(rest.begin() + 8, rest.end() - 2);
  EXPECT_EQ(rest[rest.size() - 2], 0);
  EXPECT_EQ(rest[rest.size() - 1], 0);
  return reply;
}

// A client that sends the same bytes over and over and never reads (its
// receive buffer kept small), on a thread of its own, until it is stopped,
// the server closes the connection, or 30 s have passed.
class RconFlooder {
 public:
  RconFlooder(uint16_t port, uint8_t fromHost, std::vector<uint8_t> chunk)
      : chunk_(std::move(chunk)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + fromHost);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    thread_ = std::thread([this] { flood(); });
  }
  ~RconFlooder() {
    stop();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Waits (20 s at most) until a send has found no room for 200 ms: the
  // other side reads nothing more.
  bool waitBlocked() { return waitFor([this] { return blocked_; }); }
  // Waits (20 s at most) until the flood has ended; true when it ended
  // because the other side closed the connection.
  bool waitClosedByPeer() { return waitFor([this] { return ended_; }) && closedByPeer_; }
  // Whether the flood still goes on.
  bool flooding() {
    std::lock_guard<std::mutex> guard(lock_);
    return !ended_;
  }
  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  template <typename Condition>
  bool waitFor(Condition condition) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), condition);
  }
  void note(bool& flag) {
    std::lock_guard<std::mutex> guard(lock_);
    flag = true;
    changed_.notify_all();
  }
  void flood() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t at = 0;
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_) break;
      }
      pollfd p{fd_, POLLOUT, 0};
      const int ready = ::poll(&p, 1, 200);
      if (ready == 0) {
        note(blocked_);
        continue;
      }
      const ssize_t n = ready < 0 ? -1
                                  : ::send(fd_, chunk_.data() + at, chunk_.size() - at,
                                           MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) {
        note(closedByPeer_);
        break;
      }
      at = (at + static_cast<size_t>(n)) % chunk_.size();
    }
    note(ended_);
  }

  std::vector<uint8_t> chunk_;
  int fd_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool blocked_ = false;
  bool ended_ = false;
  bool closedByPeer_ = false;
};

// Packets of type 0 (each answered) back to back.
std::vector<uint8_t> rconFloodChunk() {
  std::vector<uint8_t> chunk;
  for (int i = 0; i < 1000; ++i) {
    const std::vector<uint8_t> packet = rconWire(1, 0, "");
    chunk.insert(chunk.end(), packet.begin(), packet.end());
  }
  return chunk;
}

class Rcon : public testing::Test {
 protected:
  void SetUp() override {
    resetNetworkState();
    gLog.open(EngineString((dir_.path() + "/engine_log.txt").c_str()), false, true, false);
    gRconFakeSeconds = 100.0;
    gRconCommandsRun = 0;
    setRconCommandRunner(&rconTestRunner);
  }
  void TearDown() override {
    if (server_ != nullptr) server_->stop();
    server_.reset();
    setRconCommandRunner(nullptr);
    gLog.close();
  }
  void start(const char* password, int64_t authResponseGapNanos = kRconAuthResponseGapNanos) {
    server_ = std::make_unique<RconServer>(0, EngineString(password));
    server_->setClock(&rconFakeClock);
    server_->setAuthResponseGap(authResponseGapNanos);
    server_->start();
  }
  // A client from the loopback address 127.0.0.fromHost.
  std::unique_ptr<TcpClient> connect(uint8_t fromHost = 1) {
    auto client = std::make_unique<TcpClient>(server_->boundPort(), fromHost);
    EXPECT_TRUE(client->connected());
    return client;
  }
  // Sends the right password with the id: the empty answer, then the
  // acceptance.
  static void logIn(TcpClient& client, int32_t id) {
    client.send(rconWire(id, 3, "secret"));
    EXPECT_EQ(readRcon(client), (RconReply{id, 0, ""}));
    EXPECT_EQ(readRcon(client), (RconReply{id, 2, ""}));
  }
  // A client that has authenticated.
  std::unique_ptr<TcpClient> authenticated(uint8_t fromHost = 1) {
    std::unique_ptr<TcpClient> client = connect(fromHost);
    logIn(*client, 1);
    return client;
  }
  // The answer to a type 0 packet: what comes next shows that nothing else
  // was sent before it.
  static RconReply marker(TcpClient& client, int32_t id) {
    client.send(rconWire(id, 0, ""));
    return readRcon(client);
  }
  // Waits until the server counts n clients.
  // Waits until the server holds n clients: its thread takes a connection
  // in when it is scheduled, which a busy machine may put off for seconds
  // (a generous limit only guards against a hang).
  void waitForClients(int32_t n) {
    const int64_t end = platform::monotonicNanos() + kHangGuardNanos;
    while (server_->clientCount() != n && platform::monotonicNanos() < end) platform::sleepMillis(1);
    EXPECT_EQ(server_->clientCount(), n);
  }
  static constexpr int64_t kHangGuardNanos = 120'000'000'000;
  // Waits until n clients have answers that wait for them to read. A flood
  // fills what the system holds for the connection first, and the system
  // grows that room to megabytes: seconds of 18-byte answers, and once on a
  // busy machine more than the flood's half minute. Each client's room on
  // the server's side is fixed at 64 KiB here instead: filled within a
  // second, and still far more than the few kilobytes that a client which
  // reads nothing lets through afterwards, so the answers go on waiting (a
  // smaller room drains and fills again, and each new wait starts the send
  // time-out over).
  bool waitForClientsWaitingToSend(int32_t n) {
    for (int i = 0; i < 60000 && server_->clientsWaitingToSend() != n; ++i) {
      fixClientsSendRoom();
      platform::sleepMillis(1);
    }
    return server_->clientsWaitingToSend() == n;
  }
  void fixClientsSendRoom() {
    const int room = 65536;
    for (platform::SocketHandle socket : server_->clientSockets()) {
      ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    }
  }
  std::string log() const { return readFile(dir_.path() + "/engine_log.txt"); }

  TempDir dir_;
  std::unique_ptr<RconServer> server_;
};

TEST(RconPackets, BuiltAndParsedAgainstBytesByHand) {
  struct RconBuildCase {
    int32_t id;
    int32_t type;
    const char* body;
    int32_t length;
    std::vector<uint8_t> wire;
  };
  const RconBuildCase cases[] = {
      {7, 2, "", 0, {0x0A, 0, 0, 0, 0x07, 0, 0, 0, 0x02, 0, 0, 0, 0, 0}},
      {-1, 2, "", 0, {0x0A, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0}},
      {0x01020304, 0, "hi", 0,
       {0x0C, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 'h', 'i', 0, 0}},
      // A body of given length may hold zero bytes.
      {5, 0, "\x00\x01\x00\x00", 4,
       {0x0E, 0, 0, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 0, 0}},
  };
  for (const RconBuildCase& c : cases) {
    std::vector<uint8_t> out(kRconMaxWireBytes + 2, 0xEE);
    const int32_t n = RconServer::buildPacket(out.data(), c.id, c.type, c.body, c.length);
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, c.wire) << c.id;
  }

  const std::vector<uint8_t> wire = {0x0F, 0, 0, 0, 0x2A, 0, 0, 0, 0x03, 0, 0,
                                     0,    'p', 'a', 's', 's', 0,  0,    0};
  const RconPacket p = RconServer::parsePacket(wire.data());
  EXPECT_EQ(p.size, 15);
  EXPECT_EQ(p.id, 42);
  EXPECT_EQ(p.type, 3);
  EXPECT_STREQ(p.body, "pass\0");

  // A body longer than a packet may carry is cut to 4086 bytes.
  const std::string big(5000, 'x');
  std::vector<uint8_t> out(kRconMaxWireBytes + 2);
  EXPECT_EQ(RconServer::buildPacket(out.data(), 1, 0, big.c_str(), 5000), 4100);
  EXPECT_EQ(readLe32At(out, 0), 4096);
}

TEST(RconPackets, PasswordArgumentsAreMaskedInTheLog) {
  struct RconMaskCase {
    const char* line;
    const char* logged;
  };
  const RconMaskCase cases[] = {
      {"set_pass_admin secret", "set_pass_admin ****"},
      {"set_pass abc", "set_pass ****"},
      {"SET_PASS_PRIVATE two words", "SET_PASS_PRIVATE ****"},
      {"  set_pass_admin   x  ", "set_pass_admin ****"},
      // The dispatcher trims each word: a tab before the blank still sets
      // the password, so the mask covers it.
      {"set_pass_admin\t secret", "set_pass_admin ****"},
      {"Set_Pass\r\n secret", "Set_Pass ****"},
      // A tab separates words as a blank does: the password command, masked
      // however its words are separated.
      {"set_pass_admin\tsecret", "set_pass_admin ****"},
      {"\tSet_Pass_Admin\t\tsecret\t", "Set_Pass_Admin ****"},
      {"set_pass\vsecret", "set_pass ****"},
      {"set_pass_private \t \f secret", "set_pass_private ****"},
      // Another byte glued to the word (a non-breaking space, a unit
      // separator, a comma): still the password command's line.
      {"set_pass_admin\xc2\xa0secret", "set_pass_admin ****"},
      {"set_pass\x1fsecret", "set_pass ****"},
      {"set_pass_private,secret", "set_pass_private ****"},
      // Any bytes before the word (a byte-order mark, a non-breaking space,
      // DEL, a control byte): still the password command's line.
      {"\xef\xbb\xbfset_pass_admin secret", "set_pass_admin ****"},
      {"\xc2\xa0Set_Pass secret", "Set_Pass ****"},
      {"\x7fset_pass_private\tsecret", "set_pass_private ****"},
      {"\x1b\x01 set_pass_admin secret", "set_pass_admin ****"},
      // Glued to more of a name: another word, no password command.
      {"set_pass_adminsecret x", "set_pass_adminsecret x"},
      {"set_password x", "set_password x"},
      {"set_pass", "set_pass"},
      {"set_password x", "set_password x"},
      {"get_port", "get_port"},
  };
  for (const RconMaskCase& c : cases) {
    EXPECT_EQ(rconCommandTextForLog(EngineString(c.line)).str(), c.logged) << c.line;
  }
  const std::string longLine(3000, 'k');
  EXPECT_EQ(rconCommandTextForLog(EngineString(longLine.c_str())).str(), std::string(1024, 'k'));
}

TEST_F(Rcon, AWrongPasswordIsDeclinedWithIdMinusOne) {
  start("secret");
  std::unique_ptr<TcpClient> client = connect();
  client->send(rconWire(9, 3, "Secret"));
  EXPECT_EQ(readRcon(*client), (RconReply{9, 0, ""}));
  EXPECT_EQ(readRcon(*client), (RconReply{-1, 2, ""}));
  // Not authenticated: the command gets one empty answer and does not run.
  client->send(rconWire(10, 2, "get_port"));
  EXPECT_EQ(readRcon(*client), (RconReply{10, 0, ""}));
  EXPECT_EQ(marker(*client, 11), (RconReply{11, 0, std::string("\x00\x01\x00\x00", 4)}));
  EXPECT_EQ(gRconCommandsRun, 0);
  const std::string text = log();
  EXPECT_NE(text.find("RCON server: Auth request: Declined"), std::string::npos);
  EXPECT_NE(text.find("RCON server: Accepted connection from 127.0.0.1:"), std::string::npos);
  EXPECT_EQ(text.find("Secret"), std::string::npos);
}

TEST_F(Rcon, CommandsRunAfterAuthenticationAndLongRepliesComeInPieces) {
  start("secret");
  std::unique_ptr<TcpClient> client = authenticated();
  client->send(rconWire(20, 2, "get_port"));
  EXPECT_EQ(readRcon(*client), (RconReply{20, 0, "Server port is 7240"}));

  client->send(rconWire(21, 2, "long 9000"));
  std::string joined;
  for (size_t expected : {4086u, 4086u, 828u}) {
    const RconReply piece = readRcon(*client);
    EXPECT_EQ(piece.id, 21);
    EXPECT_EQ(piece.type, 0);
    EXPECT_EQ(piece.body.size(), expected);
    joined += piece.body;
  }
  EXPECT_EQ(joined.size(), 9000u);
  EXPECT_EQ(joined.substr(8990), "uvwxyzabcd");  // 8990 = 26 x 345 + 20
  // An empty reply is one empty answer; a type the server does not know
  // gets none.
  client->send(rconWire(22, 2, "nothing"));
  EXPECT_EQ(readRcon(*client), (RconReply{22, 0, ""}));
  client->send(rconWire(23, 7, "what"));
  EXPECT_EQ(marker(*client, 24), (RconReply{24, 0, std::string("\x00\x01\x00\x00", 4)}));

  // Every client authenticates again after the password changes.
  server_->setPassword(EngineString("other"));
  server_->deauthenticateAll();
  client->send(rconWire(25, 2, "get_port"));
  EXPECT_EQ(readRcon(*client), (RconReply{25, 0, ""}));
  EXPECT_EQ(gRconCommandsRun, 3);
}

TEST_F(Rcon, SizesOutsideTenTo4096CloseTheConnection) {
  start("secret");
  for (int32_t size : {4097, 9, -1, 0x7FFFFFFF}) {
    std::unique_ptr<TcpClient> client = connect();
    const std::vector<uint8_t> field = le32(size);
    std::vector<uint8_t> bytes(16, 0);
    std::copy(field.begin(), field.end(), bytes.begin());
    client->send(bytes);
    EXPECT_TRUE(client->closedByServer()) << size;
  }
  // The largest packet is answered.
  std::unique_ptr<TcpClient> client = authenticated();
  client->send(rconWire(3, 2, std::string(4086, 'z')));
  EXPECT_EQ(readRcon(*client), (RconReply{3, 0, ""}));
}

TEST_F(Rcon, TheEleventhClientIsClosedWithTheLimitLine) {
  start("secret");
  // Six authenticated clients and four that are not: every slot is held,
  // and fewer than half by clients that are not authenticated.
  std::vector<std::unique_ptr<TcpClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(i < 6 ? authenticated() : connect());
    waitForClients(i + 1);
  }
  std::unique_ptr<TcpClient> eleventh = connect();
  EXPECT_TRUE(eleventh->closedByServer());
  EXPECT_NE(log().find("RCON server: Connection from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log().find(" dropped from server because reached limit of clients"),
            std::string::npos);
  // The first ten are still served.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(marker(*clients[static_cast<size_t>(i)], i),
              (RconReply{i, 0, std::string("\x00\x01\x00\x00", 4)}));
  }
}

// Ten clients that never log in and send a command every 5 s: at most five
// are held at once, each is closed 10 s after it connected whatever it
// sends, and the operator logs in meanwhile.
TEST_F(Rcon, ClientsThatNeverLogInCannotKeepTheOperatorOut) {
  start("secret");
  std::vector<std::unique_ptr<TcpClient>> holders;
  for (int i = 0; i < 10; ++i) {
    holders.push_back(connect());
    // Answered: the server has taken it (and closed the oldest beyond five).
    EXPECT_EQ(marker(*holders.back(), i), (RconReply{i, 0, std::string("\x00\x01\x00\x00", 4)}));
  }
  waitForClients(5);
  for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(holders[i]->closedByServer()) << i;
  EXPECT_NE(log().find("RCON server: Connection from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log().find(" closed to make room: not authenticated"), std::string::npos);

  gRconFakeSeconds = 105.0;
  for (size_t i = 5; i < 10; ++i) {
    holders[i]->send(rconWire(30, 2, "get_port"));
    EXPECT_EQ(readRcon(*holders[i]), (RconReply{30, 0, ""})) << i;
  }
  // The operator takes the slot of the oldest holder and logs in.
  std::unique_ptr<TcpClient> admin = authenticated();
  EXPECT_TRUE(holders[5]->closedByServer());
  admin->send(rconWire(31, 2, "get_port"));
  EXPECT_EQ(readRcon(*admin), (RconReply{31, 0, "Server port is 7240"}));

  // 10 s after they connected the holders go, though they sent at 105.
  gRconFakeSeconds = 110.5;
  for (size_t i = 6; i < 10; ++i) EXPECT_TRUE(holders[i]->closedByServer()) << i;
  waitForClients(1);
  EXPECT_EQ(marker(*admin, 32), (RconReply{32, 0, std::string("\x00\x01\x00\x00", 4)}));
  EXPECT_EQ(gRconCommandsRun, 1);
}

// Wrong passwords from many addresses: while ten were compared within the
// last second, an address that was declined waits, even with the right
// one; an address never declined is compared whatever the others did.
TEST_F(Rcon, TheComparedDeclinesOfASecondHoldBackOnlyAddressesAlreadyDeclined) {
  start("secret");
  int32_t id = 1;
  // Whether the password was accepted.
  const auto answer = [&id](TcpClient& client, const char* password) {
    client.send(rconWire(id, 3, password));
    EXPECT_EQ(readRcon(client), (RconReply{id, 0, ""}));
    const RconReply reply = readRcon(client);
    EXPECT_EQ(reply.type, 2);
    EXPECT_TRUE(reply.id == id || reply.id == -1) << reply.id;
    return reply.id == id++;
  };
  // 3 + 3 + 3 + 1 from four addresses, each below its own lock-out.
  std::vector<std::unique_ptr<TcpClient>> guessers;
  for (uint8_t host = 2; host <= 5; ++host) {
    guessers.push_back(connect(host));
    for (int k = 0; k < (host < 5 ? 3 : 1); ++k) EXPECT_FALSE(answer(*guessers.back(), "guess"));
  }
  gRconFakeSeconds = 100.9;
  // Declined once: the right password is declined unread.
  EXPECT_FALSE(answer(*guessers.back(), "secret"));
  // Never declined: compared, wrong or right.
  std::unique_ptr<TcpClient> newcomer = connect(6);
  EXPECT_FALSE(answer(*newcomer, "guess"));
  std::unique_ptr<TcpClient> admin = connect(7);
  EXPECT_TRUE(answer(*admin, "secret"));
  // A second after the tenth the declined address is compared again.
  gRconFakeSeconds = 101.05;
  EXPECT_TRUE(answer(*guessers.back(), "secret"));
}

// A decline read without comparing counts as the address's latest: while
// the others' wrong passwords keep ten compares within each second, an
// address declined unread 6.5 s ago is still held back, though its last
// compared decline was 15 s ago; once the compares of the second are
// fewer, it is compared again.
TEST_F(Rcon, AnUnreadDeclineCountsAsTheAddressesLatest) {
  start("secret");
  int32_t id = 1;
  const auto answer = [&id](TcpClient& client, const char* password) {
    client.send(rconWire(id, 3, password));
    EXPECT_EQ(readRcon(client), (RconReply{id, 0, ""}));
    const RconReply reply = readRcon(client);
    EXPECT_EQ(reply.type, 2);
    return reply.id == id++;
  };
  // Ten wrong passwords from ten addresses never declined before.
  const auto tenCompared = [&answer, this](uint8_t firstHost) {
    for (uint8_t host = firstHost; host < firstHost + 10; ++host) {
      std::unique_ptr<TcpClient> guesser = connect(host);
      EXPECT_FALSE(answer(*guesser, "guess"));
    }
  };
  // Each try on a connection of its own from 127.0.0.2.
  const auto fromDeclined = [&answer, this](const char* password) {
    std::unique_ptr<TcpClient> client = connect(2);
    return answer(*client, password);
  };
  EXPECT_FALSE(fromDeclined("guess"));  // compared at 100
  gRconFakeSeconds = 108.0;
  tenCompared(10);
  gRconFakeSeconds = 108.5;
  EXPECT_FALSE(fromDeclined("secret"));  // declined unread
  gRconFakeSeconds = 114.8;
  tenCompared(30);
  gRconFakeSeconds = 115.0;
  EXPECT_FALSE(fromDeclined("secret"));  // unread again: 6.5 s after
  gRconFakeSeconds = 116.0;
  EXPECT_TRUE(fromDeclined("secret"));  // the second's compares are gone
}

// 120 addresses each send a wrong password once a second on a connection of
// its own; the operator sends the right one after them each second, and
// logs in each time. The per-address lock-out holds meanwhile, and an
// address already declined is held back once a second's ten compares are
// used up.
TEST_F(Rcon, OneHundredTwentyGuessingAddressesNeverKeepTheOperatorOut) {
  start("secret", 0);
  int32_t accepted = 0;
  int32_t id = 1;
  const auto auth = [this, &id](uint8_t host, const char* password) {
    TcpClient client(server_->boundPort(), host);
    client.send(rconWire(id, 3, password));
    EXPECT_EQ(readRcon(client), (RconReply{id, 0, ""}));
    const RconReply reply = readRcon(client);
    EXPECT_EQ(reply.type, 2);
    return reply.id == id++;
  };
  for (int second = 0; second < 10; ++second) {
    gRconFakeSeconds = 100.0 + second;
    for (int guesser = 0; guesser < 120; ++guesser) {
      EXPECT_FALSE(auth(static_cast<uint8_t>(2 + guesser), "guess"));
    }
    if (second == 9) {
      // The last guesser was compared in the first second only (the ten of
      // each later second come before it): declined since, it is held back
      // now, right password or not.
      EXPECT_FALSE(auth(121, "secret"));
    }
    if (auth(1, "secret")) ++accepted;
  }
  EXPECT_EQ(accepted, 10);
  // The first guessers were compared three times within 10 s: refused.
  gRconFakeSeconds = 110.5;
  EXPECT_FALSE(auth(2, "secret"));
}

// The calling thread's clock that a busy machine does not stretch: the
// monotonic clock less the time the thread has waited, runnable, for a
// processor (the kernel's count, /proc/thread-self/schedstat). Between two
// readings it counts the thread's running and its sleeping (a wait for a
// socket, a poll's time-out), not its turns in the queue.
int64_t unqueuedNanos() {
  long long running = 0;
  long long queued = 0;
  std::ifstream in("/proc/thread-self/schedstat");
  if (!(in >> running >> queued)) queued = 0;
  return platform::monotonicNanos() - queued;
}

// A peer that goes on sending while its connection is closed: the close
// reads a bounded amount for a bounded time and returns while the peer
// still sends (it sends until closed, so a close that waited for its end
// would never return); each bound ends the close well under a second of
// its own time (unqueuedNanos: a busy machine adds its queue's turns to the
// wall clock, not to that).
TEST(RconClose, APeerThatKeepsSendingDoesNotHoldTheClose) {
  const platform::SocketHandle listener = platform::openTcpSocket();
  platform::SocketAddress local;
  local.ip[0] = 127;
  local.ip[3] = 1;
  ASSERT_TRUE(platform::bindSocket(listener, local));
  ASSERT_TRUE(platform::listenSocket(listener));
  platform::localAddress(listener, local);
  RconFlooder peer(local.port, 2, std::vector<uint8_t>(16384, 'x'));
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(platform::waitForReadable(&listener, 1, nullptr, 20'000'000'000));
  platform::SocketAddress from;
  const platform::SocketHandle accepted = platform::acceptConnection(listener, from);
  ASSERT_NE(accepted, platform::kInvalidSocket);
  // The peer fills what the connection holds before the close; the close
  // then ends the flood (the peer learns of it while it still sends).
  ASSERT_TRUE(peer.waitBlocked());
  const int64_t closeStart = unqueuedNanos();
  gracefulClose(accepted);
  const int64_t closeNanos = unqueuedNanos() - closeStart;
  // The close drains for 50 ms at most, far from the peer's end.
  EXPECT_LT(closeNanos, 500'000'000) << closeNanos / 1'000'000 << " ms";
  EXPECT_TRUE(peer.waitClosedByPeer());

  // A peer that neither sends nor closes: the close waits for its end 50 ms
  // at most (the time bound, where the flood above met the byte bound).
  TcpClient silent(local.port, 3);
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(platform::waitForReadable(&listener, 1, nullptr, 20'000'000'000));
  const platform::SocketHandle held = platform::acceptConnection(listener, from);
  ASSERT_NE(held, platform::kInvalidSocket);
  const int64_t heldStart = platform::monotonicNanos();
  const int64_t heldOwnStart = unqueuedNanos();
  gracefulClose(held);
  const int64_t heldNanos = platform::monotonicNanos() - heldStart;
  const int64_t heldOwnNanos = unqueuedNanos() - heldOwnStart;
  EXPECT_GE(heldNanos, 40'000'000) << heldNanos / 1'000'000 << " ms";
  EXPECT_LT(heldOwnNanos, 500'000'000) << heldOwnNanos / 1'000'000 << " ms";
  EXPECT_TRUE(silent.closedByServer());
  platform::closeSocket(listener);
}

// A client that never logs in and sends packets without reading their
// answers: once its answers no longer fit, nothing more is read from it,
// and the thread serves the others; 5 s after its answers were queued it is
// closed, and its close and the server's stop return while it still sends.
TEST_F(Rcon, AClientThatSendsWithoutReadingHoldsNeitherTheThreadNorTheStop) {
  start("secret");
  RconFlooder flooder(server_->boundPort(), 2, rconFloodChunk());
  ASSERT_TRUE(flooder.connected());
  ASSERT_TRUE(waitForClientsWaitingToSend(1));
  std::unique_ptr<TcpClient> admin = authenticated();
  admin->send(rconWire(2, 2, "get_port"));
  EXPECT_EQ(readRcon(*admin), (RconReply{2, 0, "Server port is 7240"}));
  EXPECT_TRUE(flooder.flooding());

  gRconFakeSeconds = 105.5;
  EXPECT_TRUE(flooder.waitClosedByPeer());
  EXPECT_NE(log().find("RCON server: Read error: Connection timed out (10060)"),
            std::string::npos);
  EXPECT_EQ(marker(*admin, 3), (RconReply{3, 0, std::string("\x00\x01\x00\x00", 4)}));

  RconFlooder another(server_->boundPort(), 3, rconFloodChunk());
  ASSERT_TRUE(another.connected());
  ASSERT_TRUE(waitForClientsWaitingToSend(1));
  server_->stop();
  EXPECT_EQ(server_->state(), RconServer::kStopped);
  EXPECT_TRUE(another.waitClosedByPeer());
  EXPECT_TRUE(admin->closedByServer());
}

// A client that never reads and sends its packets a hundred at a time, each
// batch only once the server has read all it sent before: when the server
// is left with answers the client does not take, it holds at most one
// batch unread (1400 bytes), and the client has nothing more to send. An
// orderly close then reads all of it and leaves nothing to end the
// connection with a reset, and its end waits behind the answers the client
// never takes. Whatever closes it while its answers wait (their 5 s, its
// 10 s to log in, the stop), the client learns of it at once: by a reset.
TEST_F(Rcon, AClientClosedWhileItsAnswersWaitLearnsOfItAtOnceWithNothingMoreToSend) {
  struct ClosedWhileWaitingCase {
    const char* name;
    // The clock while the client sends (it connects at 100.0), and when it
    // is closed (0: by the stop).
    double sendingAt;
    double closedAt;
    bool sendTimeOutLogged;
  };
  const ClosedWhileWaitingCase cases[] = {
      {"answers not taken for 5 s", 100.0, 105.5, true},
      {"not logged in within 10 s", 106.0, 110.5, false},
      {"the stop", 100.0, 0.0, false},
  };
  std::vector<uint8_t> batch;
  for (int i = 0; i < 100; ++i) {
    const std::vector<uint8_t> packet = rconWire(1, 0, "");
    batch.insert(batch.end(), packet.begin(), packet.end());
  }
  for (const ClosedWhileWaitingCase& c : cases) {
    SCOPED_TRACE(c.name);
    gRconFakeSeconds = 100.0;
    start("secret");
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Each batch leaves at once, never held back for an acknowledgement.
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_->boundPort());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    waitForClients(1);
    gRconFakeSeconds = c.sendingAt;
    // What the client has sent and the server not yet read: not yet sent
    // from the client's socket, or waiting in the server's (over loopback
    // nothing stays on the way).
    const auto unread = [client, this] {
      int pending = 0;
      ::ioctl(client, SIOCOUTQNSD, &pending);
      int total = pending;
      for (platform::SocketHandle socket : server_->clientSockets()) {
        ::ioctl(socket, SIOCINQ, &pending);
        total += pending;
      }
      return total;
    };
    for (int i = 0; i < 60000 && server_->clientsWaitingToSend() != 1; ++i) {
      fixClientsSendRoom();
      if (unread() == 0) {
        ASSERT_EQ(::send(client, batch.data(), batch.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(batch.size()));
      } else {
        platform::sleepMillis(1);
      }
    }
    ASSERT_EQ(server_->clientsWaitingToSend(), 1);
    // The last batch may have gone out as the server read the end of the
    // one before and found no room for its answer: it reaches the server all
    // the same (nothing of it is read).
    int clientPending = -1;
    const int64_t sentBy = platform::monotonicNanos() + kHangGuardNanos;
    while (clientPending != 0 && platform::monotonicNanos() < sentBy) {
      ::ioctl(client, SIOCOUTQNSD, &clientPending);
      if (clientPending != 0) platform::sleepMillis(1);
    }
    EXPECT_EQ(clientPending, 0);

    const size_t logged = log().size();
    if (c.closedAt > 0.0) {
      gRconFakeSeconds = c.closedAt;
    } else {
      server_->stop();
    }
    // The server's thread closes it when it is next scheduled: on a busy
    // machine that may take seconds (a generous limit only guards against a
    // hang).
    pollfd p{client, POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, static_cast<int>(kHangGuardNanos / 1'000'000)), 1);
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(client, SOL_SOCKET, SO_ERROR, &error, &size);
    EXPECT_EQ(error, ECONNRESET);
    ::close(client);
    waitForClients(0);
    server_->stop();
    EXPECT_EQ(log().find("RCON server: Read error: Connection timed out (10060)", logged) !=
                  std::string::npos,
              c.sendTimeOutLogged);
  }
}

TEST_F(Rcon, ClientSocketsSendWithoutDelay) {
  start("secret");
  std::unique_ptr<TcpClient> a = connect();
  std::unique_ptr<TcpClient> b = authenticated();
  waitForClients(2);
  const std::vector<platform::SocketHandle> sockets = server_->clientSockets();
  ASSERT_EQ(sockets.size(), 2u);
  for (platform::SocketHandle socket : sockets) EXPECT_TRUE(platform::getNoDelay(socket));
}

TEST_F(Rcon, TheAuthResponseComesApartFromTheEmptyResponseAndBeforeAnythingElse) {
  // A gap far longer than the client's wait: the empty response is in, the
  // auth response not yet, when the client reads.
  start("secret", 1000000000LL);
  std::unique_ptr<TcpClient> client = connect();
  std::unique_ptr<TcpClient> other = connect(2);
  std::vector<uint8_t> both = rconWire(4, 3, "secret");
  const std::vector<uint8_t> next = rconWire(5, 0, "");
  both.insert(both.end(), next.begin(), next.end());
  client->send(both);
  platform::sleepMillis(50);
  // One read gives the empty response alone.
  const std::vector<uint8_t> emptyResponse = {10, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(client->receiveOnce(4096), emptyResponse);
  // Other clients are served while the auth response waits.
  EXPECT_EQ(marker(*other, 6), (RconReply{6, 0, std::string("\x00\x01\x00\x00", 4)}));
  // Then the auth response, and only then the answer to the next packet.
  EXPECT_EQ(readRcon(*client), (RconReply{4, 2, ""}));
  EXPECT_EQ(readRcon(*client), (RconReply{5, 0, std::string("\x00\x01\x00\x00", 4)}));
}

TEST_F(Rcon, APacketInPiecesDoesNotHoldUpTheOthers) {
  start("secret");
  std::unique_ptr<TcpClient> slow = connect();
  std::unique_ptr<TcpClient> quick = authenticated();
  const std::vector<uint8_t> wire = rconWire(5, 3, "secret");
  for (size_t i = 0; i < wire.size(); ++i) {
    slow->send(std::vector<uint8_t>{wire[i]});
    // Each piece: the other client is answered meanwhile.
    if (i % 4 == 0) {
      EXPECT_EQ(marker(*quick, static_cast<int32_t>(i)),
                (RconReply{static_cast<int32_t>(i), 0, std::string("\x00\x01\x00\x00", 4)}));
    }
  }
  EXPECT_EQ(readRcon(*slow), (RconReply{5, 0, ""}));
  EXPECT_EQ(readRcon(*slow), (RconReply{5, 2, ""}));
}

TEST_F(Rcon, SilentClientsAreClosed) {
  start("secret");
  std::unique_ptr<TcpClient> stranger = connect();
  std::unique_ptr<TcpClient> admin = authenticated();
  waitForClients(2);
  // Not authenticated 10 s after connecting: closed; the admin stays.
  // Packets do not keep it.
  gRconFakeSeconds = 109.0;
  EXPECT_EQ(marker(*stranger, 7), (RconReply{7, 0, std::string("\x00\x01\x00\x00", 4)}));
  gRconFakeSeconds = 110.5;
  EXPECT_TRUE(stranger->closedByServer());
  waitForClients(1);
  gRconFakeSeconds = 129.0;
  EXPECT_EQ(marker(*admin, 1), (RconReply{1, 0, std::string("\x00\x01\x00\x00", 4)}));
  // 30 s after its last whole packet even an authenticated client goes.
  gRconFakeSeconds = 159.5;
  EXPECT_TRUE(admin->closedByServer());
  waitForClients(0);

  // A client that loses its authentication (the password changed) has 10 s
  // from then to log in again.
  std::unique_ptr<TcpClient> other = authenticated();
  gRconFakeSeconds = 165.0;
  server_->deauthenticateAll();
  gRconFakeSeconds = 174.0;
  EXPECT_EQ(marker(*other, 2), (RconReply{2, 0, std::string("\x00\x01\x00\x00", 4)}));
  gRconFakeSeconds = 175.5;
  EXPECT_TRUE(other->closedByServer());
}

TEST_F(Rcon, ThreeDeclinesRefuseTheAddressForTenSeconds) {
  start("secret");
  std::unique_ptr<TcpClient> client = connect();
  int32_t id = 1;
  for (const char* password : {"a", "b", "c", "secret"}) {
    client->send(rconWire(id, 3, password));
    EXPECT_EQ(readRcon(*client), (RconReply{id, 0, ""}));
    // The right password comes too late: the address is refused.
    EXPECT_EQ(readRcon(*client), (RconReply{-1, 2, ""})) << password;
    ++id;
  }
  gRconFakeSeconds = 105.0;
  client->send(rconWire(id, 3, "secret"));
  EXPECT_EQ(readRcon(*client), (RconReply{id, 0, ""}));
  EXPECT_EQ(readRcon(*client), (RconReply{-1, 2, ""}));
  // The refusal is over; the first connection's 10 s to log in are too, so
  // the address logs in on a new one.
  gRconFakeSeconds = 110.5;
  std::unique_ptr<TcpClient> again = connect();
  logIn(*again, id);
}

TEST_F(Rcon, PasswordCommandsAreLoggedMaskedAndAuthBodiesNever) {
  start("secret");
  std::unique_ptr<TcpClient> client = authenticated();
  client->send(rconWire(2, 2, "set_pass_admin hunter2"));
  EXPECT_EQ(readRcon(*client), (RconReply{2, 0, ""}));
  const std::string text = log();
  EXPECT_NE(text.find("RCON server: Command : set_pass_admin ****\n"), std::string::npos);
  EXPECT_NE(text.find("RCON server: Auth request: Accepted"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(Rcon, StartAndStopLines) {
  start("");
  EXPECT_EQ(server_->state(), RconServer::kStopped);
  EXPECT_NE(log().find("WARNING: RCON server: no password set; not started"), std::string::npos);
  server_->stop();
  EXPECT_EQ(log().find("stopped listening"), std::string::npos);

  start(kDefaultRconPassword);
  EXPECT_NE(server_->boundPort(), 0);
  EXPECT_NE(log().find("RCON server: listening on port 0"), std::string::npos);
  EXPECT_NE(log().find("WARNING: RCON server: the password is the default one"),
            std::string::npos);
  std::unique_ptr<TcpClient> client = connect();
  waitForClients(1);
  server_->stop();
  EXPECT_EQ(server_->state(), RconServer::kStopped);
  EXPECT_EQ(server_->clientCount(), 0);
  EXPECT_TRUE(client->closedByServer());
  EXPECT_NE(log().find("RCON server: stopped listening"), std::string::npos);
}

}  // namespace
