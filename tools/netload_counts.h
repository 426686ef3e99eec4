// What netload counts while it runs, in memory that depends on the number of
// clients and never on the time run or the lines received:
//   - ChatLedger: per client, when it joined, its order among the joined
//     and the send times of its last kLedgerLines chat lines (shared by every
//     worker thread: atomics);
//   - ChatInbox: per receiving client, a window of the last 64 line numbers
//     of each sender (a bit each) and the frames of the last 8, with its
//     counts of lines delivered, duplicates and lines too late to judge;
//   - PingHistogram: ping times in fixed buckets (10 us up to 100 ms, 1 ms
//     up to 60 s);
//   - residentKiB: a process's resident size from /proc/PID/status.
// A chat line is "Load<i> line <n>": sender i's n-th line.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace netload {

// Send times kept per sender: 64 lines at one line each 5 s is 320 s.
inline constexpr int32_t kLedgerLines = 64;
// A receiver tells duplicates within the last 64 lines of each sender, and
// a line carried again in its first frame within the last 8.
inline constexpr int32_t kWindowLines = 64;
inline constexpr int32_t kFrameLines = 8;
// At most this many clients join (the player bits allow 1023 slots).
inline constexpr int32_t kMaxJoined = 1024;

class ChatLedger {
 public:
  explicit ChatLedger(int32_t clients)
      : clients_(clients),
        joinedAt_(std::make_unique<std::atomic<double>[]>(static_cast<size_t>(clients))),
        order_(std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(clients))),
        lines_(std::make_unique<Line[]>(static_cast<size_t>(clients) * kLedgerLines)) {
    for (int32_t i = 0; i < clients; ++i) {
      joinedAt_[static_cast<size_t>(i)].store(kNever, std::memory_order_relaxed);
      order_[static_cast<size_t>(i)].store(-1, std::memory_order_relaxed);
    }
  }

  int32_t clients() const { return clients_; }
  // How many clients may join (the windows a receiver keeps).
  int32_t joinCapacity() const { return std::min(clients_, kMaxJoined); }

  // Client `client` reported the mission loaded at `at` (seconds); false
  // when more than joinCapacity() clients joined (it then counts nothing).
  bool joined(int32_t client, double at) {
    const int32_t order = nextOrder_.fetch_add(1, std::memory_order_relaxed);
    if (order >= joinCapacity()) return false;
    order_[static_cast<size_t>(client)].store(order, std::memory_order_relaxed);
    joinedAt_[static_cast<size_t>(client)].store(at, std::memory_order_release);
    return true;
  }
  double joinedAt(int32_t client) const {
    return joinedAt_[static_cast<size_t>(client)].load(std::memory_order_acquire);
  }
  int32_t order(int32_t client) const {
    if (client < 0 || client >= clients_) return -1;
    return order_[static_cast<size_t>(client)].load(std::memory_order_relaxed);
  }

  // Line `line` of `client` goes out at `at`. Returns the receivers it is
  // expected at: the other clients that reported the mission loaded at
  // least 1 s before.
  int64_t sent(int32_t client, int32_t line, double at) {
    Line& slot = lines_[index(client, line)];
    slot.sentAt.store(at, std::memory_order_relaxed);
    slot.line.store(line, std::memory_order_release);
    int64_t expected = 0;
    for (int32_t j = 0; j < clients_; ++j) {
      if (j != client && joinedAt(j) <= at - 1.0) ++expected;
    }
    return expected;
  }
  // When line `line` of `client` went out; false when it is no longer (or
  // not) among the sender's last kLedgerLines.
  bool sentAt(int32_t client, int32_t line, double& at) const {
    if (client < 0 || client >= clients_ || line < 0) return false;
    const Line& slot = lines_[index(client, line)];
    if (slot.line.load(std::memory_order_acquire) != line) return false;
    at = slot.sentAt.load(std::memory_order_relaxed);
    return true;
  }

  static constexpr double kNever = 1e300;

 private:
  struct Line {
    std::atomic<int32_t> line{-1};
    std::atomic<double> sentAt{0.0};
  };
  size_t index(int32_t client, int32_t line) const {
    return static_cast<size_t>(client) * kLedgerLines + static_cast<size_t>(line % kLedgerLines);
  }

  int32_t clients_;
  std::unique_ptr<std::atomic<double>[]> joinedAt_;
  std::unique_ptr<std::atomic<int32_t>[]> order_;
  std::unique_ptr<Line[]> lines_;
  std::atomic<int32_t> nextOrder_{0};
};

// One receiving client's view of the chat (used by one thread).
class ChatInbox {
 public:
  // Sizes the windows; until then (the client has not joined) every line
  // is ignored.
  void open(const ChatLedger& ledger) {
    windows_.assign(static_cast<size_t>(ledger.joinCapacity()), Window());
  }

  // What one arrival was.
  enum Outcome {
    kIgnored,      // not a line of a joined sender, or this inbox is not open
    kCarriedAgain, // seen before, in the same first frame
    kDuplicate,    // seen before, in another frame
    kLate,         // past the window or the ledger
    kUnexpected,   // first seen, sent less than 1 s after the receiver joined (or its own)
    kDelivered,    // first seen, expected
  };

  // Line `line` of `sender` arrived in a message first sent in server frame
  // `frame`, at the receiver `self`, which joined at `joinedAt`.
  Outcome received(const ChatLedger& ledger, int32_t self, double joinedAt, int32_t sender, int32_t line,
                uint32_t frame) {
    const int32_t order = ledger.order(sender);
    if (order < 0 || static_cast<size_t>(order) >= windows_.size() || line < 0) return kIgnored;
    Window& w = windows_[static_cast<size_t>(order)];
    const size_t slot = static_cast<size_t>(line % kFrameLines);
    if (line > w.highest) {
      const int64_t shift = int64_t{line} - w.highest;
      w.seen = (w.highest < 0 || shift >= kWindowLines) ? 0 : (w.seen << shift);
      w.seen |= 1;
      w.highest = line;
      w.frames[slot] = frame;
    } else {
      const int32_t distance = w.highest - line;
      if (distance >= kWindowLines) {
        ++late;
        return kLate;
      }
      const uint64_t bit = uint64_t{1} << distance;
      if ((w.seen & bit) != 0) {
        // The same message in another packet of its first frame is the
        // server carrying it again; in another frame it is sent twice.
        if (distance < kFrameLines && w.frames[slot] == frame) return kCarriedAgain;
        ++duplicates;
        return kDuplicate;
      }
      w.seen |= bit;
      if (distance < kFrameLines) w.frames[slot] = frame;
    }
    if (sender == self) return kUnexpected;
    double sentAt = 0.0;
    if (!ledger.sentAt(sender, line, sentAt)) {
      ++late;
      return kLate;
    }
    if (joinedAt > sentAt - 1.0) return kUnexpected;
    ++delivered;
    return kDelivered;
  }

  int64_t delivered = 0;
  int64_t duplicates = 0;
  // Lines past the window (or the ledger) when they arrived: neither
  // counted delivered nor duplicate.
  int64_t late = 0;

 private:
  struct Window {
    int32_t highest = -1;
    uint32_t frames[kFrameLines] = {};
    uint64_t seen = 0;
  };
  std::vector<Window> windows_;
};

// Reads "Load<i> line <n>" out of the text of a chat line; false for any
// other text.
inline bool parseChatLine(const std::string& text, int32_t& sender, int32_t& line) {
  char tail = 0;
  return std::sscanf(text.c_str(), "Load%d line %d%c", &sender, &line, &tail) == 2;
}

class PingHistogram {
 public:
  void add(double ms) {
    ++count_;
    max_ = std::max(max_, ms);
    counts_[bucket(ms)]++;
  }
  void merge(const PingHistogram& other) {
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
    for (size_t i = 0; i < kBuckets; ++i) counts_[i] += other.counts_[i];
  }
  uint64_t count() const { return count_; }
  double max() const { return max_; }
  // The middle of the bucket that holds the q-th fraction of the samples
  // (0 without samples).
  double percentile(double q) const {
    if (count_ == 0) return 0.0;
    const uint64_t target = std::min(count_ - 1, static_cast<uint64_t>(q * static_cast<double>(count_ - 1) + 0.5));
    uint64_t seen = 0;
    for (size_t i = 0; i < kBuckets; ++i) {
      seen += counts_[i];
      if (seen > target) return std::min(middle(i), max_);
    }
    return max_;
  }

 private:
  static constexpr size_t kFine = 10000;    // 10 us each up to 100 ms
  static constexpr size_t kCoarse = 59900;  // 1 ms each up to 60 s
  static constexpr size_t kBuckets = kFine + kCoarse + 1;
  static size_t bucket(double ms) {
    if (!(ms >= 0.0)) return 0;
    if (ms < 100.0) return static_cast<size_t>(ms * 100.0);
    return std::min(kFine + static_cast<size_t>(ms - 100.0), kBuckets - 1);
  }
  static double middle(size_t i) {
    if (i < kFine) return (static_cast<double>(i) + 0.5) / 100.0;
    return 100.0 + static_cast<double>(i - kFine) + 0.5;
  }

  uint64_t count_ = 0;
  double max_ = 0.0;
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(kBuckets, 0);
};

// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); -1 when the
// process or the field is gone.
inline int64_t procStatusKiB(long pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size());
  }
  return -1;
}
inline int64_t residentKiB(long pid) { return procStatusKiB(pid, "VmRSS"); }

// The kernel's count of datagrams dropped at full receive buffers
// (/proc/net/udp, the last column), summed over the IPv4 UDP sockets bound
// to `port` (any process's) and over those whose inode is in `inodes`.
struct UdpDrops {
  int64_t onPort = 0;
  int64_t ofInodes = 0;
  int32_t portSockets = 0;
};
inline UdpDrops udpDrops(uint16_t port, const std::vector<uint64_t>& inodes, const char* table = "/proc/net/udp") {
  UdpDrops drops;
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
    char local[64] = {};
    unsigned long long inode = 0;
    long long dropped = 0;
    char fields[12][64] = {};
    if (std::sscanf(line.c_str(), " %63s %63s %63s %63s %63s %63s %63s %63s %63s %llu %63s %63s %lld", fields[0],
                    local, fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], &inode,
                    fields[8], fields[9], &dropped) != 13) {
      continue;
    }
    const char* colon = std::strchr(local, ':');
    const unsigned long localPort = colon != nullptr ? std::strtoul(colon + 1, nullptr, 16) : 0;
    if (localPort == port) {
      drops.onPort += dropped;
      ++drops.portSockets;
    }
    if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) drops.ofInodes += dropped;
  }
  return drops;
}

}  // namespace netload
