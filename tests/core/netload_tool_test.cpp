// The load tester: its counts of the chat, the pings and the resident size
// (tools/netload_counts.h), and the tool as a developer runs it against a
// server folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/allocator_figure.h"
#include "support/server_process.h"
#include "support/tool_run.h"
#include "tools/netload_counts.h"

namespace fs = std::filesystem;

namespace {

using netload::ChatInbox;
using netload::ChatLedger;

// Four clients: 0 and 1 join at 0 s, 2 at 10 s, 3 (the sender) at 0 s; 4
// never joins.
struct ChatWorld {
  ChatLedger ledger{5};
  ChatInbox inbox[5];
  ChatWorld() {
    for (int32_t c : {0, 1, 3}) ledger.joined(c, 0.0);
    ledger.joined(2, 10.0);
    for (int32_t c = 0; c < 4; ++c) inbox[c].open(ledger);
  }
  ChatInbox::Outcome arrive(int32_t receiver, int32_t sender, int32_t line, uint32_t frame) {
    return inbox[receiver].received(ledger, receiver, ledger.joinedAt(receiver), sender, line, frame);
  }
};

TEST(NetloadCounts, EachArrivalOfAChatLineIsJudgedByItsSenderWindowAndItsSendTime) {
  ChatWorld w;
  // Sent at 5 s: expected at 0 and 1 (2 joined after it, 3 sent it, 4 never
  // joined).
  EXPECT_EQ(w.ledger.sent(3, 0, 5.0), 2);
  // At 10 s: 2 has joined just then, not 1 s before.
  EXPECT_EQ(w.ledger.sent(3, 1, 10.0), 2);
  EXPECT_EQ(w.ledger.sent(3, 2, 15.0), 3);
  EXPECT_EQ(w.ledger.sent(3, 3, 20.0), 3);

  struct Step {
    int32_t receiver, sender, line;
    uint32_t frame;
    ChatInbox::Outcome outcome;
  };
  const Step steps[] = {
      {0, 3, 0, 100, ChatInbox::kDelivered},
      {0, 3, 0, 100, ChatInbox::kCarriedAgain},  // another packet of its first frame
      {0, 3, 0, 101, ChatInbox::kDuplicate},     // sent again in another frame
      {2, 3, 0, 100, ChatInbox::kUnexpected},    // joined after the line went
      {0, 3, 3, 200, ChatInbox::kDelivered},     // out of order within the window
      {0, 3, 1, 180, ChatInbox::kDelivered},
      {0, 3, 2, 190, ChatInbox::kDelivered},
      {0, 3, 1, 205, ChatInbox::kDuplicate},
      {0, 3, 0, 100, ChatInbox::kCarriedAgain},
      {2, 3, 1, 180, ChatInbox::kUnexpected},  // sent at 10 s: joined at 10 s, less than 1 s before
      {2, 3, 2, 190, ChatInbox::kDelivered},
      {3, 3, 2, 190, ChatInbox::kUnexpected},  // its own line
      {3, 3, 2, 191, ChatInbox::kDuplicate},
      {1, 4, 0, 100, ChatInbox::kIgnored},  // a sender that never joined
      {4, 3, 0, 100, ChatInbox::kIgnored},  // a receiver that never joined
  };
  for (const Step& s : steps) {
    EXPECT_EQ(w.arrive(s.receiver, s.sender, s.line, s.frame), s.outcome)
        << "receiver " << s.receiver << ", line " << s.line << ", frame " << s.frame;
  }
  EXPECT_EQ(w.inbox[0].delivered, 4);
  EXPECT_EQ(w.inbox[0].duplicates, 2);
  EXPECT_EQ(w.inbox[2].delivered, 1);
  EXPECT_EQ(w.inbox[3].duplicates, 1);
}

TEST(NetloadCounts, LinesPastTheWindowOrTheLedgerAreLateNeverDeliveredOrDuplicate) {
  ChatWorld w;
  for (int32_t line = 0; line <= 70; ++line) w.ledger.sent(3, line, 5.0 + line);
  // The receiver saw line 70 first: line 6 lies 64 lines back.
  EXPECT_EQ(w.arrive(0, 3, 70, 700), ChatInbox::kDelivered);
  EXPECT_EQ(w.arrive(0, 3, 7, 70), ChatInbox::kDelivered);
  EXPECT_EQ(w.arrive(0, 3, 7, 71), ChatInbox::kDuplicate);
  EXPECT_EQ(w.arrive(0, 3, 6, 60), ChatInbox::kLate);
  // Another receiver's first line is one whose send time the ledger has
  // given up (it keeps the last 64).
  EXPECT_EQ(w.arrive(1, 3, 6, 60), ChatInbox::kLate);
  EXPECT_EQ(w.arrive(1, 3, 7, 70), ChatInbox::kDelivered);
  // A window that moves by more than its length forgets everything.
  w.ledger.sent(3, 200, 300.0);
  EXPECT_EQ(w.arrive(1, 3, 200, 2000), ChatInbox::kDelivered);
  EXPECT_EQ(w.arrive(1, 3, 7, 70), ChatInbox::kLate);
  EXPECT_EQ(w.inbox[0].late + w.inbox[1].late, 3);
}

// An hour of 100 clients chatting every 5 s, each line arriving at every
// other client once and a tenth of them a second time in another frame: the
// counts are exact and the heap does not grow by a byte while the lines
// arrive.
TEST(NetloadCounts, AnHourOfChatIsCountedExactlyInMemoryThatDoesNotGrow) {
  constexpr int32_t kClients = 100;
  constexpr int32_t kLines = 720;
  ChatLedger ledger(kClients);
  std::vector<ChatInbox> inboxes(kClients);
  for (int32_t c = 0; c < kClients; ++c) {
    ledger.joined(c, 0.0);
    inboxes[static_cast<size_t>(c)].open(ledger);
  }
  const size_t heapBefore = allocatorHeldBytes();
  int64_t expected = 0;
  int64_t sentTwice = 0;
  for (int32_t line = 0; line < kLines; ++line) {
    for (int32_t sender = 0; sender < kClients; ++sender) {
      expected += ledger.sent(sender, line, 5.0 + 5.0 * line);
      const auto frame = static_cast<uint32_t>(line * 450 + sender);
      for (int32_t r = 0; r < kClients; ++r) {
        ChatInbox& inbox = inboxes[static_cast<size_t>(r)];
        inbox.received(ledger, r, 0.0, sender, line, frame);
        inbox.received(ledger, r, 0.0, sender, line, frame);  // carried again
        if ((line + sender + r) % 10 == 0) {
          inbox.received(ledger, r, 0.0, sender, line, frame + 30);
          ++sentTwice;
        }
      }
    }
  }
  const size_t heapAfter = allocatorHeldBytes();
  int64_t delivered = 0;
  int64_t duplicates = 0;
  int64_t late = 0;
  for (const ChatInbox& inbox : inboxes) {
    delivered += inbox.delivered;
    duplicates += inbox.duplicates;
    late += inbox.late;
  }
  EXPECT_EQ(expected, int64_t{kClients} * (kClients - 1) * kLines);
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(duplicates, sentTwice);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(heapAfter, heapBefore) << "the counts grew with the lines received";
}

TEST(NetloadCounts, PingPercentilesMatchTheSortedSamplesToTheBucketWidth) {
  std::mt19937 engine(7);
  std::lognormal_distribution<double> spread(1.0, 1.5);
  std::vector<double> samples;
  netload::PingHistogram histogram;
  for (int i = 0; i < 200000; ++i) {
    const double ms = std::min(spread(engine), 59000.0);
    samples.push_back(ms);
    histogram.add(ms);
  }
  std::sort(samples.begin(), samples.end());
  for (const double q : {0.5, 0.9, 0.99, 0.999}) {
    const double exact = samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1) + 0.5)];
    const double width = exact < 100.0 ? 0.01 : 1.0;
    EXPECT_NEAR(histogram.percentile(q), exact, width) << "q " << q;
  }
  EXPECT_EQ(histogram.max(), samples.back());
  EXPECT_EQ(histogram.count(), samples.size());
  netload::PingHistogram none;
  EXPECT_EQ(none.percentile(0.5), 0.0);
}

// The resident size read from /proc/PID/status against the kernel's other
// account of it (/proc/PID/statm, in pages), before and after 64 MiB are
// touched.
TEST(NetloadCounts, TheResidentSizeIsTheKernels) {
  const auto statmKiB = [] {
    std::ifstream in("/proc/self/statm");
    long size = 0;
    long resident = 0;
    in >> size >> resident;
    return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE) / 1024;
  };
  const int64_t before = netload::residentKiB(getpid());
  EXPECT_NEAR(static_cast<double>(before), static_cast<double>(statmKiB()), 2048.0);
  std::vector<char> touched(64 << 20);
  for (size_t i = 0; i < touched.size(); i += 4096) touched[i] = 1;
  const int64_t after = netload::residentKiB(getpid());
  EXPECT_NEAR(static_cast<double>(after), static_cast<double>(statmKiB()), 2048.0);
  EXPECT_GE(after - before, 60 * 1024) << touched[4096];
  EXPECT_GE(netload::procStatusKiB(getpid(), "VmHWM"), after);
  // A process that is gone.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(netload::residentKiB(child), -1);
}

// The kernel's drops at a full receive buffer, read for one socket by its
// port and by its inode: every datagram sent over loopback that the socket
// cannot read was dropped there.
TEST(NetloadCounts, ReceiveBufferDropsAreTheDatagramsThatNeverArrived) {
  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(sender, 0);
  const int small = 4096;
  ASSERT_EQ(setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
  struct stat info {};
  ASSERT_EQ(fstat(receiver, &info), 0);
  const std::vector<uint64_t> inodes = {static_cast<uint64_t>(info.st_ino)};
  EXPECT_EQ(netload::udpDrops(ntohs(address.sin_port), inodes).ofInodes, 0);

  constexpr int kSent = 500;
  const char datagram[100] = {};
  for (int i = 0; i < kSent; ++i) {
    ASSERT_EQ(sendto(sender, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(sizeof datagram));
  }
  int arrived = 0;
  char buffer[200];
  while (recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT) > 0) ++arrived;
  ASSERT_LT(arrived, kSent) << "a 4 KB buffer holds fewer than 500 datagrams";
  const netload::UdpDrops drops = netload::udpDrops(ntohs(address.sin_port), inodes);
  EXPECT_EQ(drops.ofInodes, kSent - arrived);
  EXPECT_EQ(drops.onPort, kSent - arrived);
  EXPECT_EQ(drops.portSockets, 1);
  close(sender);
  close(receiver);
}

class NetloadTool : public ServerFolderTest {
 protected:
  using Run = ToolRun;
  Run run(const std::vector<std::string>& options) {
    return runTool((fs::path(TOLVARK_BINARY_DIR) / "tools" / "netload").string(), options, dir_.path());
  }
  // The first number after `key` on a line of the text; -1 when none.
  static double figure(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1.0;
    return std::atof(text.c_str() + at + key.size());
  }
  void SetUp() override {
    ServerFolderTest::SetUp();
    if (!fs::exists(fs::path(TOLVARK_BINARY_DIR) / "tools" / "netload")) GTEST_SKIP() << "netload is not built";
  }
};

TEST_F(NetloadTool, RefusesRunsLongerThanADayAndOtherBadOptions) {
  const std::vector<std::vector<std::string>> refused = {
      {"--port", "7250", "--clients", "1", "--seconds", "86401", "--no-join"},
      {"--port", "7250", "--clients", "1", "--seconds", "0", "--no-join"},
      {"--port", "7250", "--clients", "1", "--seconds", "5", "--no-join", "--threads", "0"},
      {"--port", "7250", "--clients", "1", "--seconds", "5", "--no-join", "--report-every", "0.5"},
      {"--port", "7250", "--clients", "1", "--seconds", "5", "--no-join", "--server-cpus", "six"},
  };
  for (const std::vector<std::string>& options : refused) {
    const Run r = run(options);
    EXPECT_EQ(r.status, 2) << options[5] << r.out;
    EXPECT_NE(r.err.find("usage: netload"), std::string::npos) << r.err;
  }
}

// Three clients join, chat and leave: every line reaches the two others
// once, and the report gives the server's resident size at the start, at
// the joins' peak, after them and at the end, and netload's own.
TEST_F(NetloadTool, ThreeClientsChatAndTheReportGivesEveryResidentSize) {
  const int port = 24000 + static_cast<int>(getpid() % 8000);
  const Run r = run({"--port", std::to_string(port), "--clients", "3", "--seconds", "14", "--server-folder",
                     root_, "--report-every", "4", "--threads", "2"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("joined: 3, refused: 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("unexpected drops: 0\n"), std::string::npos) << r.out;
  std::smatch chat;
  ASSERT_TRUE(std::regex_search(r.out, chat, std::regex("chat delivered: (\\d+) of (\\d+), duplicates: 0\n")))
      << r.out;
  EXPECT_EQ(chat[1], chat[2]);
  // Each of the 3 clients sends a line every 5 s to the two others: the
  // second line of each reaches both (the first may leave less than 1 s
  // after a neighbour joined).
  EXPECT_GE(std::stoi(chat[2]), 6) << r.out;
  EXPECT_NE(r.out.find("chat late (past the 64-line window): 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("receive buffer drops: server 0, clients 0\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("at (4|8|12) s: server resident size [0-9.]+ MB, netload resident "
                                                  "size [0-9.]+ MB, joined 3, unexpected drops 0, chat delivered")))
      << r.out;
  const double start = figure(r.out, "server resident size at the start: ");
  const double peak = figure(r.out, "server resident size peak during the joins: ");
  const double after = figure(r.out, "server resident size after the joins: ");
  const double end = figure(r.out, "server resident size at the end: ");
  // A server with the demo module holds some MB; none of the figures is 0
  // or a count of KiB.
  for (const double mb : {start, peak, after, end}) {
    EXPECT_GT(mb, 4.0) << r.out;
    EXPECT_LT(mb, 2000.0) << r.out;
  }
  EXPECT_GE(peak, start) << r.out;
  EXPECT_GE(peak, after) << r.out;
  EXPECT_NE(r.out.find("(at 14 s, the end: the joins did not settle)"), std::string::npos) << r.out;
  const double own = figure(r.out, "netload peak resident size: ");
  EXPECT_GT(own, 1.0) << r.out;
  EXPECT_LT(own, 300.0) << r.out;
}

}  // namespace
