// A load tester:
//   netload --port P --clients N --seconds S
//           [--server-folder DIR [--server-args "ARGS"]] [--server-log FILE]
//           [--player-bits B] [--no-join] [--widths F,T,I,P,S[,SKIN,TEMPLATE]]
//           [--threads T] [--report-every R] [--server-cpus LIST]
// Runs N clients in one process for S seconds (at most 86,400: a day)
// against the server on 127.0.0.1:P. Each has its own socket on its own
// loopback address (127.0.0.2 upward; clients that share one when N > 253
// get distinct connection values); they open about 20 a second, and each
// sends about 30 packets a second with its acknowledgements, a ping each
// second, and answers the server's pings. Traffic stays within 127/8, every
// loop is bounded in count and time.
//
// T worker threads (default: one per 128 clients, at most 4) each serve
// their share of the clients (client i goes to thread i % T): they send
// when a client's packet is due and otherwise wait on their clients'
// sockets (epoll, at most 1 ms), taking every datagram that waits. A client
// reads only what it counts (the world-update lists are left unread), and
// nothing netload keeps grows with the time run or the lines received: the
// chat is counted in per-sender windows (see tools/netload_counts.h), the
// pings in a histogram (percentiles to 10 us below 100 ms, to 1 ms above).
//
// With --server-folder, frame_timed_server (from netload's own folder) is
// copied beside tolvark-server in DIR and started there with ARGS; its
// console is given `start` once it is ready, read for the "Frame step:"
// lines and asked for "stats" at the end. With --server-log, a running frame_timed_server's log file is read
// instead.
// --server-cpus LIST ("6", "6,7", "4-5") runs the started server, all its
// threads, on those processors only (netload itself keeps the ones it was
// given: run it under taskset for a core of its own).
// A DIR whose server runs already (another process holds its folder lock)
// is refused at once, naming that process; a started server that ends
// before it answers ends netload with its output.
//
// Each client joins once its slot is open (name "Load<i>", the widths from
// DIR/Modules/Heartland or --widths) and reports the mission loaded; with
// --server-folder the server is first given `set_port P` and
// `set_max_players 250 250`. The server's own player holds slot 0: for N
// clients to get a slot the server's iNumPlayersLimit must be at least
// N + 1 (the default 250 leaves the 250th client without one, which then
// counts as an unexpected drop).
// --no-join keeps the clients connecting.
//
// A joined client sends a chat line to everybody every 5 s (not in the last
// 3 s of the run) and counts the chat lines it receives from the others:
// "chat delivered: N of M, duplicates: D", where M counts, per line sent,
// the other clients that had reported the mission loaded at least 1 s
// before, N how many of those received it, and D the lines a client
// received twice in different server frames (a line carried again in
// another packet of its first frame is not one). A receiver tells
// duplicates within each sender's last 64 lines (320 s) and knows the send
// times of each sender's last 64: a line that arrives later than that is
// neither delivered nor a duplicate but counted in
// "chat late (past the 64-line window): L". At the end every client sends
// the leave message (kind 19).
//
// Reports: slots opened, "joined: N" and "refused: N", "unexpected drops: N" (a second
// connectionAccepted, not a repeat of the first, or 3 s without a server
// ping for a client that kept sending), ping percentiles, bytes per second both ways, the server's
// stats lines, and "frame-step ratio: X" (the worst p99 / frame budget).
// "receive buffer drops: server N, clients M" gives the kernel's count of
// datagrams dropped because a receive buffer was full (/proc/net/udp), at
// the sockets bound to port P (the server did not read in time: a client
// packet lost, with its acknowledgements and any chat line in it, which
// netload's clients send once) and at the clients' sockets (netload did not
// read in time), counted over the sockets' lives.
// With --server-folder also the started server's resident size (VmRSS of
// /proc/PID/status, sampled every 0.1 s until the joins are over):
//   "server resident size at the start: X MB" (before the first client),
//   "server resident size peak during the joins: X MB",
//   "server resident size after the joins: X MB (at T s)" (30 s after the
//     last client was answered, or at the end of a run too short for that:
//     "(at T s, the end: the joins did not settle)"),
//   "server resident size at the end: X MB" (before the leave messages),
// and, always, "netload peak resident size: X MB" (its own VmHWM) and
// "netload CPU time: U s user, S s system (P % of one core)" (all its
// threads, from the start).
// With --report-every R (seconds), a line every R s while the clients run:
//   "at T s: server resident size X MB, netload resident size Y MB, joined J,
//    unexpected drops D, chat delivered N of M, duplicates U"
// (the server's figure "unknown" without --server-folder).
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_protocol.h"
#include "core/server_folder_lock.h"
#include "netload_counts.h"
#include "platform/clock.h"
#include "platform/sockets.h"

namespace {

double nowSeconds() { return static_cast<double>(platform::monotonicNanos()) / 1e9; }

struct Client {
  int32_t index = 0;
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
  // went; the chat lines received, counted.
  double joinedAt = 0.0;
  double nextChat = 0.0;
  int32_t chatsSent = 0;
  netload::ChatInbox inbox;
};

// The server started by netload: its pid and its console pipes.
struct ServerProcess {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  std::string output;

  // cpus: the processors the server may run on ("6", "6,7", "4-5"; empty:
  // those netload may run on).
  bool start(const std::string& folder, const std::string& args, const std::string& cpus = "") {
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
      if (!cpus.empty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        size_t at = 0;
        while (at < cpus.size()) {
          char* end = nullptr;
          const long first = std::strtol(cpus.c_str() + at, &end, 10);
          long last = first;
          if (*end == '-') last = std::strtol(end + 1, &end, 10);
          for (long c = first; c <= last && c >= 0 && c < CPU_SETSIZE; ++c) CPU_SET(static_cast<int>(c), &set);
          at = static_cast<size_t>(end - cpus.c_str()) + 1;
        }
        // Every thread the server makes inherits the set.
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
      }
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

// Accumulates the worst p99 / budget of "Frame step:" lines.
void frameStepLine(const std::string& line, double& worst, int32_t& windows) {
  const size_t at = line.find("Frame step: p50 ");
  if (at == std::string::npos) return;
  double p50 = 0.0;
  double p99 = 0.0;
  double max = 0.0;
  int frames = 0;
  double budget = 0.0;
  if (std::sscanf(line.c_str() + at,
                  "Frame step: p50 %lf ms, p99 %lf ms, max %lf ms over %d frames (budget %lf ms)", &p50,
                  &p99, &max, &frames, &budget) == 5 &&
      budget > 0.0) {
    worst = std::max(worst, p99 / budget);
    ++windows;
  }
}

// The file's size (0 when it cannot be read).
uint64_t fileSize(const std::string& path) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

int usage() {
  std::fprintf(stderr,
               "usage: netload --port P --clients N --seconds S [--server-folder DIR "
               "[--server-args \"ARGS\"]] [--server-log FILE] [--player-bits B]\n"
               "       [--no-join] [--widths F,T,I,P,S[,SKIN,TEMPLATE]] [--threads T] [--report-every R]\n"
               "       [--server-cpus LIST]\n");
  return 2;
}

double megabytes(int64_t kib) { return static_cast<double>(kib) / 1024.0; }

// What every worker reads, and the counts they share.
struct Run {
  int32_t count = 0;
  int32_t playerBits = 8;
  bool joining = true;
  client::Widths widths;
  platform::SocketAddress target;
  double start = 0.0;
  double end = 0.0;
  uint64_t maxLoops = 0;
  std::unique_ptr<netload::ChatLedger> ledger;
  std::atomic<int32_t> opened{0};
  std::atomic<int32_t> drops{0};
  std::atomic<int32_t> joined{0};
  std::atomic<int32_t> refused{0};
  std::atomic<int64_t> chatExpected{0};
  std::atomic<int64_t> chatDelivered{0};
  std::atomic<int64_t> chatDuplicates{0};
  std::atomic<int64_t> chatLate{0};
  // When the last client was answered (joined or refused; opened with
  // --no-join), for the resident size after the joins.
  std::atomic<double> lastAnswer{0.0};
  std::atomic<bool> failed{false};
};

// One worker thread's clients.
struct Worker {
  std::vector<std::pair<int32_t, Client*>> clients;
  netload::PingHistogram pings;
};

// The text between the first and the last double quote of a chat line as
// the protocol reader prints it ("chat: slot S \"TEXT\"").
std::string quoted(const std::string& text) {
  const size_t open = text.find('"');
  const size_t close = text.rfind('"');
  if (open == std::string::npos || close <= open) return std::string();
  return text.substr(open + 1, close - open - 1);
}

void answered(Run& run) {
  const int32_t n = run.joining ? run.joined.load() + run.refused.load() : run.opened.load();
  if (n >= run.count) run.lastAnswer.store(nowSeconds());
}

void handlePackets(Run& run, int32_t i, Client& c, netload::PingHistogram& pings, double now) {
  client::ServerPacket packet;
  for (int k = 0; k < 512 && c.connection.receive(packet, run.joining ? &run.widths : nullptr); ++k) {
    if (packet.connectionLevel) {
      if (packet.connectionBit == 1) {
        c.connection.sendConnectionPacket(0);
        c.lastServerPing = now;
        c.dropCounted = false;
      } else if (packet.connectionBit == 0 && c.pingSentAt >= 0.0) {
        pings.add((now - c.pingSentAt) * 1000.0);
        c.pingSentAt = -1.0;
      }
      continue;
    }
    for (const client::ServerMessageSeen& m : packet.messages) {
      if (m.kind == client::kJoinAnswer && c.joinStep == 1) {
        c.joinStep = m.value < 0 ? 2 : 4;
        if (m.value < 0) {
          ++run.joined;
        } else {
          if (++run.refused <= 5) std::fprintf(stderr, "netload: client %d: %s\n", i, m.text.c_str());
        }
        answered(run);
      }
      if (m.kind == client::kChat) {
        int32_t sender = -1;
        int32_t line = -1;
        if (c.joinStep != 3 || !netload::parseChatLine(quoted(m.text), sender, line)) continue;
        const auto frame = static_cast<uint32_t>(int64_t{packet.sequence} - m.delta);
        switch (c.inbox.received(*run.ledger, i, c.joinedAt, sender, line, frame)) {
          case netload::ChatInbox::kDelivered: run.chatDelivered.fetch_add(1, std::memory_order_relaxed); break;
          case netload::ChatInbox::kDuplicate: run.chatDuplicates.fetch_add(1, std::memory_order_relaxed); break;
          case netload::ChatInbox::kLate: run.chatLate.fetch_add(1, std::memory_order_relaxed); break;
          default: break;
        }
        continue;
      }
      if (m.kind != client::kConnectionAccepted) continue;
      const int64_t frame = int64_t{packet.sequence} - m.delta;
      if (run.joining) c.connection.slot = m.value;
      if (c.accepted == 0) {
        ++run.opened;
        if (!run.joining) answered(run);
      } else if (frame != c.acceptedFrame) {
        ++run.drops;
      }
      ++c.accepted;
      c.acceptedFrame = frame;
    }
  }
}

void sendDue(Run& run, int32_t i, Client& c, double now) {
  if (now >= c.nextSend) {
    BitStream messages;
    int32_t messageCount = 0;
    if (run.joining && c.accepted > 0 && (c.joinStep == 0 || (c.joinStep == 1 && now - c.joinAskedAt > 1.0))) {
      client::writeJoinRequest(messages, "Load" + std::to_string(i), "", 100000 + static_cast<uint64_t>(i), 1200,
                               run.widths);
      messageCount = 1;
      c.joinStep = 1;
      c.joinAskedAt = now;
    } else if (c.joinStep == 2) {
      client::writeMissionLoaded(messages, run.widths);
      messageCount = 1;
      c.joinStep = 3;
      c.joinedAt = now;
      if (run.ledger->joined(i, now)) c.inbox.open(*run.ledger);
      c.nextChat = now + 1.0 + 0.02 * (i % 200);
    } else if (c.joinStep == 3 && now >= c.nextChat && now < run.end - 3.0) {
      const std::string line = "Load" + std::to_string(i) + " line " + std::to_string(c.chatsSent);
      client::writeChat(messages, line);
      messageCount = 1;
      run.chatExpected.fetch_add(run.ledger->sent(i, c.chatsSent, now), std::memory_order_relaxed);
      ++c.chatsSent;
      c.nextChat += 5.0;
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
}

void workerMain(Run& run, Worker& worker) {
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) {
    run.failed = true;
    return;
  }
  std::vector<epoll_event> events(256);
  uint64_t loops = 0;
  while (!run.failed.load(std::memory_order_relaxed) && loops++ < run.maxLoops) {
    double now = nowSeconds();
    if (now >= run.end) break;
    double nextDue = now + 0.001;
    for (auto& [i, client] : worker.clients) {
      Client& c = *client;
      if (!c.opened) {
        if (now < run.start + 0.05 * i) continue;
        platform::SocketAddress local;
        local.ip[0] = 127;
        local.ip[3] = static_cast<uint8_t>(2 + i % 253);
        if (!c.connection.open(local, run.target, 1 + i, run.playerBits)) {
          std::fprintf(stderr, "netload: cannot open client %d\n", i);
          run.failed = true;
          break;
        }
        c.connection.readWorldUpdates = false;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = &c;
        epoll_ctl(ep, EPOLL_CTL_ADD, c.connection.handle(), &e);
        c.opened = true;
        c.nextSend = now;
        c.lastOwnPing = now;
        c.lastServerPing = now;
      }
      sendDue(run, i, c, now);
      nextDue = std::min(nextDue, c.nextSend);
      if (!c.dropCounted && now - c.lastServerPing > 3.0) {
        ++run.drops;
        c.dropCounted = true;
      }
    }
    now = nowSeconds();
    const int timeout = nextDue > now ? 1 : 0;
    const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), timeout);
    now = nowSeconds();
    for (int k = 0; k < n; ++k) {
      Client* c = static_cast<Client*>(events[static_cast<size_t>(k)].data.ptr);
      handlePackets(run, c->index, *c, worker.pings, now);
    }
  }
  close(ep);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t port = 0;
  int32_t count = 0;
  double seconds = 0.0;
  int32_t playerBits = 8;
  int32_t threads = 0;
  double reportEvery = 0.0;
  std::string folder;
  std::string serverArgs;
  std::string serverLog;
  bool joining = true;
  std::string widthsText;
  std::string serverCpus;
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
    } else if (key == "--server-cpus") {
      serverCpus = value;
      if (serverCpus.empty() || serverCpus.find_first_not_of("0123456789,-") != std::string::npos) return usage();
    } else if (key == "--threads") {
      threads = std::atoi(value);
      if (threads <= 0 || threads > 64) return usage();
    } else if (key == "--report-every") {
      reportEvery = std::atof(value);
      if (!(reportEvery >= 1.0 && reportEvery <= 86400.0)) return usage();
    } else {
      return usage();
    }
  }
  if (port <= 0 || port > 65535 || count <= 0 || count > 4000 || !(seconds > 0.0) || seconds > 86400.0) {
    return usage();
  }
  if (threads == 0) threads = std::min(4, (count + 127) / 128);
  threads = std::min(threads, count);
  signal(SIGPIPE, SIG_IGN);
  Run run;
  run.count = count;
  run.playerBits = playerBits;
  run.joining = joining;
  if (joining) {
    if (!widthsText.empty()) {
      client::parseWidths(widthsText, run.widths);
    } else if (folder.empty() || !client::widthsFromModuleFolder(folder + "/Modules/Heartland", run.widths)) {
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
  if (!folder.empty() && !server.start(folder, serverArgs, serverCpus)) return 1;

  platform::SocketAddress& target = run.target;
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
  const uint64_t logMark = logPath.empty() ? 0 : fileSize(logPath);

  const bool watchServer = !folder.empty() && server.pid > 0;
  const int64_t startKiB = watchServer ? netload::residentKiB(server.pid) : -1;
  int64_t peakKiB = startKiB;
  int64_t afterJoinsKiB = -1;
  double afterJoinsAt = 0.0;

  std::vector<std::unique_ptr<Client>> clients;
  for (int32_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<Client>());
    clients.back()->index = i;
  }
  run.ledger = std::make_unique<netload::ChatLedger>(count);
  std::vector<Worker> workers(static_cast<size_t>(threads));
  for (int32_t i = 0; i < count; ++i) {
    workers[static_cast<size_t>(i % threads)].clients.push_back({i, clients[static_cast<size_t>(i)].get()});
  }
  run.start = nowSeconds();
  run.end = run.start + seconds;
  run.maxLoops = static_cast<uint64_t>(seconds * 20000.0) + 1000;
  std::vector<std::thread> running;
  for (Worker& w : workers) running.emplace_back(workerMain, std::ref(run), std::ref(w));

  // The main thread reads the server's console, samples its resident size
  // (every 0.1 s until the joins are over) and prints the reports.
  double nextReport = run.start + reportEvery;
  while (nowSeconds() < run.end && !run.failed.load()) {
    platform::sleepMillis(100);
    const double now = nowSeconds();
    server.pump();
    // The console's text is kept only as far as the start-up and the end
    // need it.
    if (server.output.size() > (1u << 20)) server.output.erase(0, server.output.size() - (1u << 16));
    if (watchServer && afterJoinsKiB < 0) {
      const int64_t kib = netload::residentKiB(server.pid);
      peakKiB = std::max(peakKiB, kib);
      const double last = run.lastAnswer.load();
      if (last > 0.0 && now >= last + 30.0) {
        afterJoinsKiB = kib;
        afterJoinsAt = now - run.start;
      }
    }
    if (reportEvery > 0.0 && now >= nextReport) {
      nextReport += reportEvery;
      char serverText[64] = "unknown";
      if (watchServer) std::snprintf(serverText, sizeof serverText, "%.1f MB", megabytes(netload::residentKiB(server.pid)));
      std::printf("at %.0f s: server resident size %s, netload resident size %.1f MB, joined %d, unexpected drops %d, "
                  "chat delivered %lld of %lld, duplicates %lld\n",
                  now - run.start, serverText, megabytes(netload::residentKiB(getpid())), run.joined.load(),
                  run.drops.load(), static_cast<long long>(run.chatDelivered.load()),
                  static_cast<long long>(run.chatExpected.load()), static_cast<long long>(run.chatDuplicates.load()));
      std::fflush(stdout);
    }
  }
  for (std::thread& t : running) t.join();
  if (run.failed.load()) return 1;
  const double elapsed = nowSeconds() - run.start;
  const int64_t endKiB = watchServer ? netload::residentKiB(server.pid) : -1;
  bool settled = true;
  if (watchServer && afterJoinsKiB < 0) {
    afterJoinsKiB = endKiB;
    afterJoinsAt = elapsed;
    settled = false;
    peakKiB = std::max(peakKiB, endKiB);
  }
  // Datagrams the kernel dropped at full receive buffers: at the server's
  // game socket (it did not read in time) and at the clients' (netload did
  // not).
  std::vector<uint64_t> inodes;
  for (const std::unique_ptr<Client>& c : clients) {
    struct stat info {};
    if (c->opened && fstat(c->connection.handle(), &info) == 0) inodes.push_back(static_cast<uint64_t>(info.st_ino));
  }
  std::sort(inodes.begin(), inodes.end());
  const netload::UdpDrops udp = netload::udpDrops(static_cast<uint16_t>(port), inodes);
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
  netload::PingHistogram pings;
  for (const Worker& w : workers) pings.merge(w.pings);
  std::printf("clients: %d for %.1f s\n", count, elapsed);
  std::printf("slots opened: %d\n", run.opened.load());
  std::printf("unexpected drops: %d\n", run.drops.load());
  if (joining) std::printf("joined: %d, refused: %d\n", run.joined.load(), run.refused.load());
  if (joining) {
    std::printf("chat delivered: %lld of %lld, duplicates: %lld\n", static_cast<long long>(run.chatDelivered.load()),
                static_cast<long long>(run.chatExpected.load()), static_cast<long long>(run.chatDuplicates.load()));
    std::printf("chat late (past the 64-line window): %lld\n", static_cast<long long>(run.chatLate.load()));
  }
  std::printf("ping ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f over %llu samples\n", pings.percentile(0.5),
              pings.percentile(0.9), pings.percentile(0.99), pings.max(),
              static_cast<unsigned long long>(pings.count()));
  std::printf("receive buffer drops: server %lld, clients %lld\n", static_cast<long long>(udp.onPort),
              static_cast<long long>(udp.ofInodes));
  std::printf("clients' bytes per second: sent %.0f, received %.0f\n",
              static_cast<double>(bytesOut) / elapsed, static_cast<double>(bytesIn) / elapsed);
  if (watchServer) {
    std::printf("server resident size at the start: %.1f MB\n", megabytes(startKiB));
    std::printf("server resident size peak during the joins: %.1f MB\n", megabytes(peakKiB));
    std::printf("server resident size after the joins: %.1f MB (at %.0f s%s)\n", megabytes(afterJoinsKiB),
                afterJoinsAt, settled ? "" : ", the end: the joins did not settle");
    std::printf("server resident size at the end: %.1f MB\n", megabytes(endKiB));
  }
  std::printf("netload peak resident size: %.1f MB\n", megabytes(netload::procStatusKiB(getpid(), "VmHWM")));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
  const double system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
  std::printf("netload CPU time: %.1f s user, %.1f s system (%.0f %% of one core)\n", user, system,
              (user + system) / elapsed * 100.0);
  std::fflush(stdout);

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
  // The log's lines of the run, read one at a time (a day's log is large).
  double ratio = -1.0;
  int32_t windows = 0;
  if (!logPath.empty()) {
    std::ifstream log(logPath, std::ios::binary);
    if (fileSize(logPath) >= logMark) log.seekg(static_cast<std::streamoff>(logMark));
    std::string line;
    while (std::getline(log, line)) frameStepLine(line, ratio, windows);
  }
  if (windows > 0) {
    std::printf("frame-step ratio: %.3f (worst of %d windows)\n", ratio, windows);
  } else {
    std::printf("frame-step ratio: unknown (no \"Frame step:\" line read)\n");
  }
  std::fflush(stdout);
  server.stop();
  return 0;
}
