// The main loop's pieces on an injected clock: the countdown of a scheduled
// restart or exit, the frame limiter and the frame step.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "core/console.h"
#include "core/server_app.h"
#include "net/bans.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

std::atomic<int64_t> gFakeNanos{1'000'000'000};
// Added to the fake clock at every reading (0: a clock that stands still).
std::atomic<int64_t> gFakeStepNanos{0};

int64_t fakeClock() { return gFakeNanos.fetch_add(gFakeStepNanos) + gFakeStepNanos; }

void advance(double seconds) { gFakeNanos += static_cast<int64_t>(seconds * 1e9); }

class RunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeStepNanos = 0;
    platform::setMonotonicSource(fakeClock);
    initAppTimer();
    queryAppTimer(kAppTimerStart);
  }
  void TearDown() override { platform::setMonotonicSource(nullptr); }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

TEST_F(RunLoop, RestartInSevenMinutesAnnouncesTheThresholdsAndEndsWithCode2) {
  ServerApp app;
  // What the scheduling command leaves: the first threshold found is silent.
  app.restartScheduled = 1;
  app.scheduledDeadline = queryAppTimer(kAppTimerAppTime) + 420.0;
  app.lastAnnouncedThreshold = -2;

  testing::internal::CaptureStdout();
  double waited = 0.0;
  std::vector<std::pair<double, size_t>> announcedAt;
  size_t printed = 0;
  while (app.exitCode == 0 && waited < 500.0) {
    app.countdown();
    const std::string sofar = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    if (!sofar.empty()) announcedAt.emplace_back(waited, ++printed);
    if (app.exitCode != 0) break;
    advance(0.25);
    waited += 0.25;
  }
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(app.exitCode, 2);
  // remaining counts the part second: the stop comes one second after the
  // deadline.
  EXPECT_DOUBLE_EQ(waited, 421.0);
  EXPECT_EQ(app.restartScheduled, 0);
  EXPECT_EQ(app.scheduledDeadline, 0.0);
  EXPECT_EQ(app.lastAnnouncedThreshold, -2);

  // The first announcement: when the remaining time falls below 300 s.
  ASSERT_EQ(announcedAt.size(), 10u);
  EXPECT_GT(announcedAt[0].first, 120.0);
  EXPECT_LE(announcedAt[0].first, 122.0);
}

TEST_F(RunLoop, AnnouncementTexts) {
  ServerApp app;
  app.restartScheduled = 1;
  app.scheduledDeadline = queryAppTimer(kAppTimerAppTime) + 420.0;
  app.lastAnnouncedThreshold = -2;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2000 && app.exitCode == 0; ++i) {
    app.countdown();
    advance(0.25);
  }
  const std::vector<std::string> expected = {
      "Scheduled server restart in 05:00", "Scheduled server restart in 02:00",
      "Scheduled server restart in 01:00", "Scheduled server restart in 00:30",
      "Scheduled server restart in 00:10", "Scheduled server restart in 00:05",
      "Scheduled server restart in 00:04", "Scheduled server restart in 00:03",
      "Scheduled server restart in 00:02", "Scheduled server restart in 00:01"};
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), expected);
}

TEST_F(RunLoop, ScheduledExitUsesTheSameTextAndEndsWithCode1) {
  ServerApp app;
  app.restartScheduled = 0;
  app.scheduledDeadline = queryAppTimer(kAppTimerAppTime) + 3.0;
  app.lastAnnouncedThreshold = -2;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 100 && app.exitCode == 0; ++i) {
    app.countdown();
    advance(0.5);
  }
  // 3 s ahead reads as 4 remaining: the 5 s threshold is passed silently.
  const std::vector<std::string> expected = {
      "Scheduled server restart in 00:04", "Scheduled server restart in 00:03",
      "Scheduled server restart in 00:02", "Scheduled server restart in 00:01"};
  EXPECT_EQ(lines(testing::internal::GetCapturedStdout()), expected);
  EXPECT_EQ(app.exitCode, 1);
}

TEST_F(RunLoop, FrameLimiterNeverLetsAFrameEndEarly) {
  ServerApp app;
  app.minFrameTime = 1.0f / 90.0f;
  // Every reading of the clock moves it on by 0.7 ms.
  gFakeStepNanos = 700'000;
  queryAppTimer(kAppTimerElapsed);
  for (int i = 0; i < 5; ++i) {
    app.waitForFrame();
    EXPECT_GE(app.frameTime, static_cast<double>(app.minFrameTime));
    EXPECT_LT(app.frameTime, static_cast<double>(app.minFrameTime) + 0.002);
  }
}

TEST_F(RunLoop, FrameStepClampsTheClockStepButRecordsTheWholeFrame) {
  ServerApp app;
  const int64_t before = gGameClocks[kServerClock];
  app.frameTime = 0.5;
  app.frameStep();
  EXPECT_EQ(gGameClocks[kServerClock] - before, 10000);
  EXPECT_FLOAT_EQ(app.frameTimes[0], 0.5f);
  EXPECT_EQ(app.frameTimeIndex, 1);

  app.frameTime = 0.01;
  for (int i = 0; i < 99; ++i) app.frameStep();
  EXPECT_EQ(app.frameTimeIndex, 0);
  EXPECT_FLOAT_EQ(app.frameTimes[99], 0.01f);
}

// The ban list that a frame finds due is read one piece a frame and put in
// place whole at its end: a large file never holds up the frame step.
TEST_F(RunLoop, TheFrameStepReadsTheBanListOnePieceAFrame) {
  TempDir dir;
  resetNetworkState();
  writeFile(dir.path() + "/ban_list.txt", "11\n22\n33\n44\n");
  gNetHost.banListFile.assign((dir.path() + "/ban_list.txt").c_str());
  gNetHost.permanentBanIds = {7};
  gNetHost.banListReloadTime = 0.0f;
  setBanListPieceBytes(4);
  ServerApp app;
  app.frameTime = 0.01;
  // 12 bytes: the due frame reads 4, the next two 4 each, the fourth finds
  // the end.
  for (int frame = 1; frame <= 3; ++frame) {
    app.frameStep();
    EXPECT_TRUE(gNetHost.banListReading()) << frame;
    EXPECT_EQ(gNetHost.permanentBanIds, std::vector<int32_t>{7}) << frame;
  }
  app.frameStep();
  EXPECT_FALSE(gNetHost.banListReading());
  EXPECT_EQ(gNetHost.permanentBanIds, (std::vector<int32_t>{11, 22, 33, 44}));
  setBanListPieceBytes(kBanListPieceBytes);
  resetNetworkState();
}

// The frame limiter's wait watches the console's input and the game socket;
// what it found tells the next console step and receive pass whether to ask
// them at all. Each answer is used once: a frame without that wait asks.
TEST_F(RunLoop, TheFrameLimitersWaitTellsTheNextStepsWhatToAsk) {
  resetNetworkState();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  gConsole.open(ends[0]);
  ServerSockets sockets;
  SocketAddress local;
  local.ip[0] = 127;
  local.ip[3] = 1;
  ASSERT_TRUE(openServerSockets(sockets, local));
  ASSERT_TRUE(platform::localAddress(sockets.udp, local));
  gNetworkManager.sockets = &sockets;
  const platform::SocketHandle sender = platform::openUdpSocket();

  ServerApp app;
  app.minFrameTime = 1.0f / 90.0f;
  app.frameTime = 0.01;
  gFakeStepNanos = 700'000;
  queryAppTimer(kAppTimerElapsed);
  app.waitForFrame();
  EXPECT_FALSE(app.consoleInputMayWait) << "nothing typed";
  EXPECT_FALSE(app.datagramsMayWait) << "nothing sent";

  ASSERT_EQ(::write(ends[1], "x", 1), 1);
  const uint8_t datagram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  platform::sendDatagram(sender, &local, datagram, 8);
  pollfd arrived{sockets.udp, POLLIN, 0};
  ASSERT_EQ(::poll(&arrived, 1, 5000), 1);
  app.waitForFrame();
  EXPECT_TRUE(app.consoleInputMayWait);
  EXPECT_TRUE(app.datagramsMayWait);

  // A receive pass told that nothing came leaves the socket to the network
  // thread; the next one, told nothing, asks it.
  const int32_t before = gNetworkManager.bytesReceivedThisSecond;
  app.datagramsMayWait = false;
  app.frameStep();
  EXPECT_EQ(gNetworkManager.bytesReceivedThisSecond, before);
  EXPECT_EQ(::poll(&arrived, 1, 0), 1) << "the datagram still waits";
  EXPECT_TRUE(app.datagramsMayWait) << "used once";
  app.frameStep();
  EXPECT_EQ(gNetworkManager.bytesReceivedThisSecond, before + 8);

  platform::closeSocket(sender);
  gNetworkManager.sockets = nullptr;
  closeServerSockets(sockets);
  gConsole.close();
  ::close(ends[0]);
  ::close(ends[1]);
  resetNetworkState();
}

}  // namespace
