// The status answer's cost on the main thread against the sends it feeds.
//
//   BM_AnswerAndTenSends  one buildServerStatsAnswer (the ServerStats
//                         document through TinyXML-2, the header) and its
//                         bytes sent to ten loopback TCP connections
//   BM_TenSends           ten sends of the same bytes to the same
//                         connections
//
// The receivers are drained outside the timing. At the end the ratio of the
// two is printed (aim: at most 2, the document costs no more than the sends).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "base/paths.h"
#include "net/network_services.h"
#include "net/status_answer.h"
#include "platform/sockets.h"
#include "times_reporter.h"

namespace {

constexpr int kStatusBenchClients = 10;

// Ten connected pairs: the server's accepted ends and the clients' ends.
struct StatusBenchConnections {
  StatusBenchConnections() {
    platform::SocketAddress local;
    local.ip[0] = 127;
    local.ip[3] = 1;
    listener = platform::openTcpSocket();
    platform::bindSocket(listener, local);
    platform::listenSocket(listener);
    platform::localAddress(listener, local);
    for (int i = 0; i < kStatusBenchClients; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in in{};
      in.sin_family = AF_INET;
      in.sin_port = htons(local.port);
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in);
      clients.push_back(fd);
      platform::SocketAddress peer;
      platform::SocketHandle accepted = platform::kInvalidSocket;
      while (accepted == platform::kInvalidSocket) {
        accepted = platform::acceptConnection(listener, peer);
      }
      servers.push_back(accepted);
    }
  }
  ~StatusBenchConnections() {
    for (int fd : clients) ::close(fd);
    for (platform::SocketHandle s : servers) platform::closeSocket(s);
    platform::closeSocket(listener);
  }
  void drain() {
    char buffer[65536];
    for (int fd : clients) {
      while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
  }
  platform::SocketHandle listener = platform::kInvalidSocket;
  std::vector<int> clients;
  std::vector<platform::SocketHandle> servers;
};

void setUpStatusServer() {
  resetNetworkState();
  gModuleName.assign("Heartland");
  gNetServer.serverName.assign("Mill & Keep");
  gNetServer.currentMap = 4;
  gNetServer.currentMissionTemplate = 2;
  gNetServer.numConnected = 12;
}

void sendToAll(StatusBenchConnections& c, const EngineString& answer) {
  for (platform::SocketHandle s : c.servers) {
    benchmark::DoNotOptimize(platform::sendStream(
        s, reinterpret_cast<const uint8_t*>(answer.data()), answer.length()));
  }
}

void BM_AnswerAndTenSends(benchmark::State& state) {
  setUpStatusServer();
  StatusBenchConnections connections;
  for (auto _ : state) {
    const EngineString answer = buildServerStatsAnswer();
    sendToAll(connections, answer);
    state.PauseTiming();
    connections.drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AnswerAndTenSends)->Unit(benchmark::kMicrosecond);

void BM_TenSends(benchmark::State& state) {
  setUpStatusServer();
  StatusBenchConnections connections;
  const EngineString answer = buildServerStatsAnswer();
  for (auto _ : state) {
    sendToAll(connections, answer);
    state.PauseTiming();
    connections.drain();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TenSends)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_support::printRatio("status answer and ten sends vs ten sends",
                            reporter.ratio("BM_AnswerAndTenSends", "BM_TenSends"), 2);
  benchmark::Shutdown();
  return 0;
}
