// The start and stop of the network server: the sockets, the server's own
// player, the network server thread and the announce thread, and the
// shutdown that the server thread runs on its way out.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/log.h"
#include "net/master_server.h"
#include "net/messages_session.h"
#include "net/network_services.h"
#include "net/rcon_server.h"
#include "net/ogp_server.h"
#include "net/sockets.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "settings/config.h"

namespace {

// Both threads' stacks.
constexpr size_t kNetworkThreadStackBytes = 0x75000;

std::atomic<bool> gRunning{false};
std::unique_ptr<platform::NativeThread> gServerThread;
std::unique_ptr<platform::NativeThread> gAnnounceThread;

// The network server thread waits on its sockets and this signal.
platform::WakeSignal& serverThreadWake() {
  static platform::WakeSignal wake;
  return wake;
}

// The announce thread's pause between passes, cut short by the stop or by
// a queued ban (gAnnounceWakeRequested, under gAnnounceWaitLock).
std::mutex gAnnounceWaitLock;
std::condition_variable gAnnounceWait;
bool gAnnounceWakeRequested = false;

// The longest wait of the network server thread: the status clients are
// served once a second.
constexpr double kLongestServerWait = 1.0;
// The shortest: a pass whose due send failed (would block) tries again
// after this, not at once.
constexpr int64_t kShortestServerWaitNanos = 1000000;

void applyThreadAffinity() {
  if (!bThreadedNetwork) platform::pinCurrentThreadToFirstProcessor();
}

// Moves the pending bans out in one step under the lock and reports them
// to the master server.
void reportPendingBans() {
  std::vector<uint64_t> keys;
  std::vector<uint8_t> temporary;
  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    keys = std::move(gNetServer.pendingBanKeys);
    temporary = std::move(gNetServer.pendingBanTemporary);
    gNetServer.pendingBanKeys.clear();
    gNetServer.pendingBanTemporary.clear();
  }
  if (!keys.empty()) reportBans(keys, temporary);
}

// One pass: datagrams, status clients, the OGP request, pings and
// keep-alives. Gives the game socket to wait on and how long the thread
// may wait before the next pass has something to do.
struct PassResult {
  // The game socket, then the status listener and clients.
  platform::SocketHandle sockets[kStatusClientSlots + 2];
  size_t socketCount = 0;
  int64_t waitNanos = 0;
};

PassResult serverPass() {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  PassResult result;
  result.waitNanos = static_cast<int64_t>(kLongestServerWait * 1e9);
  if (gNetworkManager.sockets == nullptr) return result;
  int32_t taken = 0;
  while (taken < 1000 && receiveDatagram(*gNetworkManager.sockets, false) >= 1) ++taken;
  gNetworkManager.serveStatusClients();
  if (gOgpServer != nullptr) gOgpServer->poll();
  const double now = queryAppTimer(kAppTimerAppTime);
  sendPingsAndKeepAlives(*gNetworkManager.sockets, now);
  // A full batch leaves datagrams waiting: the next pass comes at once.
  if (taken >= 1000) {
    result.waitNanos = 0;
    return result;
  }
  result.sockets[result.socketCount++] = gNetworkManager.sockets->udp;
  double next = nextPingOrKeepAliveTime(now, now + kLongestServerWait);
  result.socketCount +=
      gNetworkManager.statusWaitSockets(result.sockets + result.socketCount, now, next);
  result.waitNanos = std::max(kShortestServerWaitNanos,
                              static_cast<int64_t>(std::ceil((next - now) * 1e9)));
  return result;
}

// Passes until the running flag is cleared, each followed by a sleep on the
// game socket until a datagram comes, the main thread wakes it, or the next
// ping, keep-alive or status service is due.
void networkServerThreadMain() {
  platform::setCurrentThreadName("Net Server");
  applyThreadAffinity();
  while (gRunning.load(std::memory_order_acquire)) {
    const PassResult pass = serverPass();
    if (pass.waitNanos > 0 && gRunning.load(std::memory_order_acquire)) {
      platform::waitForReadable(pass.sockets, pass.socketCount, &serverThreadWake(),
                                pass.waitNanos);
    }
  }
  gNetworkManager.shutdown();
}

// Waits 100 ms, or less when the running flag is cleared or a ban is queued
// meanwhile. Without a master server to talk to (the address never
// resolves), a pass has nothing to do but take the queued bans over: the
// thread then waits a second (or until a ban is queued, or the stop)
// instead of waking ten times a second on an idle server; a master address
// set meanwhile is taken up within that second.
void announcePause() {
  std::unique_lock<std::mutex> lock(gAnnounceWaitLock);
  const auto woken = [] { return !gRunning.load(std::memory_order_acquire) || gAnnounceWakeRequested; };
  const auto pause = masterServerEnabled() ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
  gAnnounceWait.wait_for(lock, pause, woken);
  gAnnounceWakeRequested = false;
}

void networkAnnounceThreadMain() {
  platform::setCurrentThreadName("Net Announce");
  applyThreadAffinity();
  while (gRunning.load(std::memory_order_acquire)) {
    announcePause();
    if (!gRunning.load(std::memory_order_acquire)) break;
    if (gNetworkManager.addToGameServersList != 0) {
      reportPendingBans();
      gNetHost.announce();
    } else {
      gNetHost.remove();
    }
  }
  // The last removal; the network's reset of the announce time waits for it
  // (NetworkManager::shutdown leaves it to this thread).
  gNetHost.removeAt(queryAppTimer(kAppTimerAppTime), true);
  const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetHost.lastAnnounceTime = -1000.0;
}

// Opens a slot for the server's own player and connects it.
int32_t connectLocalPlayer() {
  const uint8_t none[4] = {0, 0, 0, 0};
  const double now = queryAppTimer(kAppTimerAppTime);
  const int32_t slot = gNetServer.pickFreeSlot(-1, none, 0, now);
  if (slot < 0) return -1;
  gNetServer.players[static_cast<size_t>(slot)].connect(3, 0, EngineString("SERVER"), 0, -1,
                                                        FaceKeys(), 0, 0, now);
  return slot;
}

void openStatusListener(ServerSockets& sockets) {
  platform::setReuseAddress(sockets.tcp, 1);
  SocketAddress any;
  any.port = gNetHost.gamePort;
  // The status answer is optional: a listener that cannot be had leaves the
  // game socket running, and the operator is told.
  if (platform::bindSocket(sockets.tcp, any) && platform::listenSocket(sockets.tcp)) {
    platform::setNonBlocking(sockets.tcp);
  } else {
    const int32_t code = platform::lastSocketError();
    logWarningOnConsole("Status answer: error %d while binding socket%s", code,
                        socketFailureCause(code, "TCP", any.port).c_str());
  }
  gNetworkManager.closeStatusClients();
}

}  // namespace

bool networkRunning() { return gRunning.load(std::memory_order_acquire); }

void wakeNetworkServerThread() { serverThreadWake().notify(); }

bool startNetworkServer() {
  gRunning.store(true, std::memory_order_release);
  gNetworkManager.starting = 0;

  auto sockets = std::make_unique<ServerSockets>();
  SocketAddress local;
  std::copy(std::begin(gNetHost.address), std::end(gNetHost.address), local.ip);
  local.port = gNetHost.gamePort;
  if (!openServerSockets(*sockets, local)) {
    gRunning.store(false, std::memory_order_release);
    return false;
  }
  // The port in use is the one told (get_port, OGP, the status answer's
  // listener): the system picks one for port 0.
  SocketAddress bound;
  if (platform::localAddress(sockets->udp, bound) && bound.port != gNetHost.gamePort) {
    gNetHost.gamePort = bound.port;
    sockets->local.port = bound.port;
  }
  if (bHttpServerQueries) openStatusListener(*sockets);
  if (gOgpServer != nullptr) gOgpServer->start();

  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    gNetworkManager.sockets = sockets.release();
    gNetServer.resetPlayers();
    gNetServer.applyPendingMission();

    const int32_t slot = connectLocalPlayer();
    gNetServer.localPlayerSlot = slot;
    logInfo("%s", bAdvancedLogFormat
                      ? "start"
                      : "SERVER has joined the game with ID: 0 and has administrator rights.");
    --gNetServer.numConnected;
    if (slot >= 0) {
      NetPlayer& own = gNetServer.players[static_cast<size_t>(slot)];
      own.team = 3;
      own.ready = 1;
    }
    gNetworkManager.protocolBuild = kProtocolBuild;
  }

  gServerThread = std::make_unique<platform::NativeThread>();
  gAnnounceThread = std::make_unique<platform::NativeThread>();
  gServerThread->start(&networkServerThreadMain, kNetworkThreadStackBytes);
  gAnnounceThread->start(&networkAnnounceThreadMain, kNetworkThreadStackBytes);
  return true;
}

void wakeAnnounceThread() {
  std::lock_guard<std::mutex> lock(gAnnounceWaitLock);
  gAnnounceWakeRequested = true;
  gAnnounceWait.notify_all();
}

void stopNetworkThreads() {
  gRunning.store(false, std::memory_order_release);
  wakeNetworkServerThread();
  {
    std::lock_guard<std::mutex> lock(gAnnounceWaitLock);
    gAnnounceWait.notify_all();
  }
  if (gServerThread != nullptr) {
    while (gServerThread->running()) platform::sleepMillis(1);
    gServerThread->join();
    gServerThread.reset();
  }
  if (gAnnounceThread != nullptr) {
    gAnnounceThread->join();
    gAnnounceThread.reset();
  }
}

void NetworkManager::shutdown() {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (sockets == nullptr) return;

  int32_t told = 0;
  const size_t limit = std::min(gNetServer.players.size(), static_cast<size_t>(
                                                              std::max(iNumPlayersLimit, 0)));
  for (size_t slot = 1; slot < limit; ++slot) {
    if (gNetServer.players[slot].state == NetPlayer::kFree) continue;
    gNetServer.disconnectForShutdown(static_cast<int32_t>(slot));
    ++told;
  }

  if (told > 0) {
    // Keep the passes running for 1.5 s so that the message gets out.
    const double start = queryAppTimer(kAppTimerAppTime);
    double last = start;
    while (true) {
      const double now = queryAppTimer(kAppTimerAppTime);
      if (now - start >= 1.5) break;
      receiveDatagrams(*sockets, false);
      if (gOgpServer != nullptr) gOgpServer->poll();
      gNetHost.receiveClientPackets();
      gNetHost.pruneExpiredPlayerEntries();
      gNetHost.sendPlayerPackets();
      platform::sleepMillis(40);
      const double after = queryAppTimer(kAppTimerAppTime);
      advanceGameClock(kServerClock, static_cast<float>(after - last));
      last = after;
    }
  }

  closeServerSockets(*sockets);
  if (gRconServer != nullptr) gRconServer->stop();
  if (gOgpServer != nullptr) gOgpServer->stop();
  delete sockets;
  sockets = nullptr;

  for (NetPlayer& player : gNetServer.players) player.reset();
  gNetServer.numConnected = 0;
  gNetServer.numConnectingOrConnected = 0;
  gNetServer.localPlayerSlot = -1;
  // While the announce thread runs, its last removal still needs the time;
  // it clears it itself.
  if (gAnnounceThread == nullptr || !gAnnounceThread->running()) {
    gNetHost.lastAnnounceTime = -1000.0;
  }
  closeStatusClients();
}
