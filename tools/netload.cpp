// A load tester:
//   netload --port P --clients N --seconds S
//           [--server-folder DIR [--server-args "ARGS"]] [--server-log FILE]
//           [--player-bits B] [--no-join] [--widths F,T,I,P,S[,SKIN,TEMPLATE]]
// Runs N clients in one process for S seconds against the server on
// 127.0.0.1:P. Each has its own socket on its own loopback address
// (127.0.0.2 upward; clients that share one when N > 253 get distinct
// connection values); they open about 20 a second, and each sends about 30
// packets a second with its acknowledgements, a ping each second, and
// answers the server's pings. Traffic stays within 127/8, every loop is
// bounded in count and time.
//
// With --server-folder, frame_timed_server (from netload's own folder) is
// copied beside tolvark-server in DIR and started there with ARGS; its
// console is given `start` once it is ready, read for the "Frame step:"
// lines and asked for "stats" at the end. With --server-log, a running frame_timed_server's log file is read
// instead.
// A DIR whose server runs already (another process holds its folder lock)
// is refused at once, naming that process; a started server that ends
// before it answers ends netload with its output.
//
// Each client joins once its slot is open (name "Load<i>", the widths from
// DIR/Modules/Heartland or --widths) and reports the mission loaded; with
// --server-folder the server is first given `set_port P` and
// `set_max_players 250 250`.
// --no-join keeps the clients connecting.
//
// A joined client sends a chat line to everybody every 5 s (not in the last
// 3 s of the run) and counts the chat lines it receives from the others:
// "chat delivered: N of M, duplicates: D", where M counts, per line sent,
// the other clients that had reported the mission loaded at least 1 s
// before, N how many of those received it, and D the lines a client
// received twice in different server frames. At the end every client sends
// the leave message (kind 19).
//
// Reports: slots opened, "joined: N" and "refused: N", "unexpected drops: N" (a second
// connectionAccepted, not a repeat of the first, or 3 s without a server
// ping for a client that kept sending), ping percentiles, bytes per second both ways, the server's
// stats lines, and "frame-step ratio: X" (the worst p99 / frame budget).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client_protocol.h"
#include "core/server_folder_lock.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace {

double nowSeconds() { return static_cast<double>(platform::monotonicNanos()) / 1e9; }

struct Client {
  client::Connection connection;
  bool opened = false;
  int32_t accepted = 0;
  // The frame in which the server first sent this client's
  // connectionAccepted; its repeats (until acknowledged) carry the same.
  int64_t acceptedFrame = -1;
  double nextSend = 0.0;
  double lastOwnPing = 0.0;
  double pingSentAt = -1.0;
  double lastServerPing = 0.0;
  bool dropCounted = false;
  // 0 not asked, 1 asked, 2 accepted (mission loaded to report), 3 done,
  // 4 refused.
  int32_t joinStep = 0;
  double joinAskedAt = 0.0;
  // When the mission-loaded report went, the next chat line and how many
  // went; the chat messages seen (server frame, text) and the lines.
  double joinedAt = 0.0;
  double nextChat = 0.0;
  int32_t chatsSent = 0;
  std::set<std::pair<int64_t, std::string>> chatFrames;
  std::set<std::string> chatLines;
};

// The server started by netload: its pid and its console pipes.
struct ServerProcess {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string output;

  bool start(const std::string& folder, const std::string& args) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const fs::path tool = self.parent_path() / "frame_timed_server";
    // Absolute: the child changes into the folder before it starts it.
    const fs::path target = fs::absolute(fs::path(folder) / "frame_timed_server", ec);
    fs::copy_file(tool, target, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "netload: cannot copy %s: %s\n", tool.c_str(), ec.message().c_str());
      return false;
    }
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      dup2(fromChild[1], 2);
      close(toChild[1]);
      close(fromChild[0]);
      std::vector<std::string> words = {target.string()};
      size_t at = 0;
      while (at < args.size()) {
        const size_t end = args.find(' ', at);
        const std::string w = args.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!w.empty()) words.push_back(w);
        if (end == std::string::npos) break;
        at = end + 1;
      }
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      if (chdir(folder.c_str()) != 0) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in = toChild[1];
    out = fromChild[0];
    fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
    return pid > 0;
  }
  void pump() {
    char buffer[4096];
    for (int i = 0; i < 64 && out >= 0; ++i) {
      const ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
    }
  }
  // True once the server has ended (it is then reaped).
  bool ended() {
    if (pid <= 0) return true;
    if (waitpid(pid, nullptr, WNOHANG) != pid) return false;
    pid = -1;
    pump();
    return true;
  }
  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (in >= 0 && write(in, text.data(), text.size()) < 0) return;
  }
  void stop() {
    if (pid <= 0) return;
    send("quit");
    for (int i = 0; i < 1000; ++i) {
      pump();
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      platform::sleepMillis(10);
    }
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    pump();
  }
};

// The worst p99 / budget of the "Frame step:" lines in the text.
double frameStepRatio(const std::string& text, int32_t& windows) {
  double worst = -1.0;
  windows = 0;
  size_t at = 0;
  while ((at = text.find("Frame step: p50 ", at)) != std::string::npos) {
    double p50 = 0.0;
    double p99 = 0.0;
    double max = 0.0;
    int frames = 0;
    double budget = 0.0;
    if (std::sscanf(text.c_str() + at,
                    "Frame step: p50 %lf ms, p99 %lf ms, max %lf ms over %d frames (budget %lf ms)",
                    &p50, &p99, &max, &frames, &budget) == 5 &&
        budget > 0.0) {
      worst = std::max(worst, p99 / budget);
      ++windows;
    }
    at += 16;
  }
  return worst;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int usage() {
  std::fprintf(stderr,
               "usage: netload --port P --clients N --seconds S [--server-folder DIR "
               "[--server-args \"ARGS\"]] [--server-log FILE] [--player-bits B]\n"
               "       [--no-join] [--widths F,T,I,P,S[,SKIN,TEMPLATE]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  int32_t count = 0;
  double seconds = 0.0;
  int32_t playerBits = 8;
  std::string folder;
  std::string serverArgs;
  std::string serverLog;
  bool joining = true;
  std::string widthsText;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--no-join") {
      joining = false;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (key == "--widths") {
      widthsText = value;
    } else if (key == "--port") {
      port = std::atoi(value);
    } else if (key == "--clients") {
      count = std::atoi(value);
    } else if (key == "--seconds") {
      seconds = std::atof(value);
    } else if (key == "--player-bits") {
      playerBits = std::atoi(value);
    } else if (key == "--server-folder") {
      folder = value;
    } else if (key == "--server-args") {
      serverArgs = value;
    } else if (key == "--server-log") {
      serverLog = value;
    } else {
      return usage();
    }
  }
  if (port <= 0 || port > 65535 || count <= 0 || count > 4000 || seconds <= 0.0 ||
      seconds > 3600.0) {
    return usage();
  }
  signal(SIGPIPE, SIG_IGN);
  client::Widths widths;
  if (joining) {
    if (!widthsText.empty()) {
      client::parseWidths(widthsText, widths);
    } else if (folder.empty() || !client::widthsFromModuleFolder(folder + "/Modules/Heartland", widths)) {
      std::fprintf(stderr, "netload: give --widths (or --server-folder with Modules/Heartland) to join, or --no-join\n");
      return 2;
    }
  }

  // One server folder runs one server: a folder whose server runs is not
  // started in again (that start would end at once).
  if (!folder.empty()) {
    if (const int64_t holder = serverFolderLockHolder(folder); holder > 0) {
      std::fprintf(stderr,
                   "netload: a server already runs in the server folder %s (process %lld): stop it, or give "
                   "another folder\n",
                   folder.c_str(), static_cast<long long>(holder));
      return 1;
    }
  }
  ServerProcess server;
  if (!folder.empty() && !server.start(folder, serverArgs)) return 1;

  platform::SocketAddress target;
  target.ip[0] = 127;
  target.ip[3] = 1;
  target.port = static_cast<uint16_t>(port);

  // Wait (at most 60 s) until a probe client gets its slot: the server opens
  // its port at the first mission start.
  if (!folder.empty()) {
    const double until = nowSeconds() + 60.0;
    bool up = false;
    bool started = false;
    while (!up && nowSeconds() < until) {
      // The console command `start` opens the game port once loading is done.
      if (!started && server.output.find("Ready!") != std::string::npos) {
        server.send("set_port " + std::to_string(port));
        if (joining) server.send("set_max_players 250 250");
        server.send("start");
        started = true;
      }
      client::Connection probe;
      platform::SocketAddress local;
      local.ip[0] = 127;
      local.ip[3] = 1;
      if (probe.open(local, target, 4001, playerBits)) {
        probe.sendGamePacket();
        for (int i = 0; i < 50 && !up; ++i) {
          platform::sleepMillis(10);
          client::ServerPacket packet;
          while (probe.receive(packet)) {
            if (!packet.connectionLevel) up = true;
          }
        }
      }
      server.pump();
      if (server.ended()) {
        std::fprintf(stderr, "netload: the server ended before it answered:\n%s", server.output.c_str());
        return 1;
      }
    }
    if (!up) {
      std::fprintf(stderr, "netload: the server did not answer within 60 s\n");
      server.stop();
      std::fprintf(stderr, "%s", server.output.c_str());
      return 1;
    }
    // The probe's slot times out (3 s) before it could be reused.
    platform::sleepMillis(3500);
  }

  // Only the frame-step windows logged while the clients run count.
  const std::string logPath = !folder.empty() ? folder + "/zvk_log.txt" : serverLog;
  const size_t logMark = logPath.empty() ? 0 : readFile(logPath).size();

  std::vector<std::unique_ptr<Client>> clients;
  for (int32_t i = 0; i < count; ++i) clients.push_back(std::make_unique<Client>());
  std::vector<double> pings;
  int32_t opened = 0;
  int32_t drops = 0;
  int32_t joined = 0;
  int32_t refused = 0;
  int64_t chatDuplicates = 0;
  // Every chat line sent: its sender, when, and the text as receivers
  // print it.
  struct ChatLine {
    int32_t sender;
    double sentAt;
    std::string seen;
  };
  std::vector<ChatLine> chatSent;
  uint64_t loops = 0;
  const double start = nowSeconds();
  const double end = start + seconds;
  const uint64_t maxLoops = static_cast<uint64_t>(seconds * 20000.0) + 1000;

  while (nowSeconds() < end && loops++ < maxLoops) {
    const double now = nowSeconds();
    for (int32_t i = 0; i < count; ++i) {
      Client& c = *clients[static_cast<size_t>(i)];
      if (!c.opened) {
        if (now < start + 0.05 * i) continue;
        platform::SocketAddress local;
        local.ip[0] = 127;
        local.ip[3] = static_cast<uint8_t>(2 + i % 253);
        if (!c.connection.open(local, target, 1 + i, playerBits)) {
          std::fprintf(stderr, "netload: cannot open client %d\n", i);
          return 1;
        }
        c.opened = true;
        c.nextSend = now;
        c.lastOwnPing = now;
        c.lastServerPing = now;
      }
      if (now >= c.nextSend) {
        BitStream messages;
        int32_t messageCount = 0;
        if (joining && c.accepted > 0 && (c.joinStep == 0 || (c.joinStep == 1 && now - c.joinAskedAt > 1.0))) {
          client::writeJoinRequest(messages, "Load" + std::to_string(i), "", 100000 + static_cast<uint64_t>(i),
                                   1200, widths);
          messageCount = 1;
          c.joinStep = 1;
          c.joinAskedAt = now;
        } else if (c.joinStep == 2) {
          client::writeMissionLoaded(messages, widths);
          messageCount = 1;
          c.joinStep = 3;
          c.joinedAt = now;
          c.nextChat = now + 1.0 + 0.02 * (i % 200);
        } else if (c.joinStep == 3 && now >= c.nextChat && now < end - 3.0) {
          const std::string line = "Load" + std::to_string(i) + " line " + std::to_string(c.chatsSent);
          client::writeChat(messages, line);
          messageCount = 1;
          ++c.chatsSent;
          c.nextChat += 5.0;
          chatSent.push_back({i, now, "chat: slot " + std::to_string(c.connection.slot) + " \"" + line + "\""});
        }
        c.connection.sendGamePacket(messageCount > 0 ? &messages : nullptr, messageCount);
        c.nextSend += 1.0 / 30.0;
        if (c.nextSend < now) c.nextSend = now + 1.0 / 30.0;
      }
      if (now - c.lastOwnPing >= 1.0) {
        c.connection.sendConnectionPacket(1);
        c.pingSentAt = now;
        c.lastOwnPing = now;
      }
      client::ServerPacket packet;
      for (int k = 0; k < 64 && c.connection.receive(packet, joining ? &widths : nullptr); ++k) {
        if (packet.connectionLevel) {
          if (packet.connectionBit == 1) {
            c.connection.sendConnectionPacket(0);
            c.lastServerPing = now;
            c.dropCounted = false;
          } else if (packet.connectionBit == 0 && c.pingSentAt >= 0.0) {
            pings.push_back((now - c.pingSentAt) * 1000.0);
            c.pingSentAt = -1.0;
          }
          continue;
        }
        for (const client::ServerMessageSeen& m : packet.messages) {
          if (m.kind == client::kJoinAnswer && c.joinStep == 1) {
            c.joinStep = m.value < 0 ? 2 : 4;
            if (m.value < 0) {
              ++joined;
            } else {
              ++refused;
              if (refused <= 5) std::fprintf(stderr, "netload: client %d: %s\n", i, m.text.c_str());
            }
          }
          if (m.kind == client::kChat) {
            const int64_t sentFrame = int64_t{packet.sequence} - m.delta;
            if (!c.chatFrames.insert({sentFrame, m.text}).second) continue;  // carried again
            if (!c.chatLines.insert(m.text).second) ++chatDuplicates;
            continue;
          }
          if (m.kind != client::kConnectionAccepted) continue;
          const int64_t frame = int64_t{packet.sequence} - m.delta;
          if (joining) c.connection.slot = m.value;
          if (c.accepted == 0) {
            ++opened;
          } else if (frame != c.acceptedFrame) {
            ++drops;
          }
          ++c.accepted;
          c.acceptedFrame = frame;
        }
      }
      if (!c.dropCounted && now - c.lastServerPing > 3.0) {
        ++drops;
        c.dropCounted = true;
      }
    }
    server.pump();
    platform::sleepMillis(1);
  }
  const double elapsed = nowSeconds() - start;
  for (const std::unique_ptr<Client>& c : clients) {
    if (!c->opened) continue;
    BitStream messages;
    client::writeLeave(messages);
    c->connection.sendGamePacket(&messages, 1);
  }

  uint64_t bytesOut = 0;
  uint64_t bytesIn = 0;
  for (const std::unique_ptr<Client>& c : clients) {
    bytesOut += c->connection.bytesOut;
    bytesIn += c->connection.bytesIn;
  }
  std::sort(pings.begin(), pings.end());
  const auto percentile = [&](double q) {
    if (pings.empty()) return 0.0;
    const size_t i = std::min(pings.size() - 1, static_cast<size_t>(q * (pings.size() - 1) + 0.5));
    return pings[i];
  };
  std::printf("clients: %d for %.1f s\n", count, elapsed);
  std::printf("slots opened: %d\n", opened);
  std::printf("unexpected drops: %d\n", drops);
  if (joining) std::printf("joined: %d, refused: %d\n", joined, refused);
  int64_t chatExpected = 0;
  int64_t chatDelivered = 0;
  for (const ChatLine& line : chatSent) {
    for (int32_t j = 0; j < count; ++j) {
      const Client& other = *clients[static_cast<size_t>(j)];
      if (j == line.sender || other.joinStep != 3 || line.sentAt - other.joinedAt < 1.0) continue;
      ++chatExpected;
      if (other.chatLines.count(line.seen) != 0) ++chatDelivered;
    }
  }
  if (joining) {
    std::printf("chat delivered: %lld of %lld, duplicates: %lld\n", static_cast<long long>(chatDelivered),
                static_cast<long long>(chatExpected), static_cast<long long>(chatDuplicates));
  }
  std::printf("ping ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f over %zu samples\n",
              percentile(0.5), percentile(0.9), percentile(0.99),
              pings.empty() ? 0.0 : pings.back(), pings.size());
  std::printf("clients' bytes per second: sent %.0f, received %.0f\n",
              static_cast<double>(bytesOut) / elapsed, static_cast<double>(bytesIn) / elapsed);

  std::string text;
  if (!folder.empty()) {
    const size_t mark = server.output.size();
    server.send("stats");
    for (int i = 0; i < 200; ++i) {
      platform::sleepMillis(10);
      server.pump();
      if (server.output.find(" - Download", mark) != std::string::npos) break;
    }
    for (const char* key : {" - Clients:", " - Upload:", " - Download:"}) {
      const size_t at = server.output.find(key, mark);
      if (at != std::string::npos) {
        std::printf("server stats:%s\n",
                    server.output.substr(at + 2, server.output.find('\n', at) - at - 2).c_str());
      }
    }
  }
  if (!logPath.empty()) {
    const std::string log = readFile(logPath);
    text = log.size() > logMark ? log.substr(logMark) : std::string();
  }
  int32_t windows = 0;
  const double ratio = frameStepRatio(text, windows);
  if (windows > 0) {
    std::printf("frame-step ratio: %.3f (worst of %d windows)\n", ratio, windows);
  } else {
    std::printf("frame-step ratio: unknown (no \"Frame step:\" line read)\n");
  }
  server.stop();
  return 0;
}
