// The test helper that gives servers under test their ports: two test
// processes running side by side must never be given the same port while
// both may still bind it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "support/free_port.h"

namespace {

constexpr int kPortsPerPicker = 400;

struct PortPicker {
  pid_t pid = -1;
  int results = -1;  // the ports it was given, two bytes each
};

// Forks a process that waits for the start (end of file on `start`), asks
// for kPortsPerPicker ports, sends them and keeps them (stays alive) until
// end of file on `hold`.
PortPicker forkPortPicker(int start, int hold, const std::vector<int>& othersToClose) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    for (int fd : othersToClose) ::close(fd);
    char byte;
    while (::read(start, &byte, 1) > 0) {
    }
    try {
      for (int i = 0; i < kPortsPerPicker; ++i) {
        const uint16_t port = freeServerPort();
        if (::write(out[1], &port, sizeof port) != sizeof port) ::_exit(2);
      }
    } catch (...) {
      ::_exit(3);
    }
    while (::read(hold, &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(out[1]);
  return {pid, out[0]};
}

// Reads the picker's ports until it has sent them all or the deadline
// passes.
std::set<uint16_t> readPickedPorts(const PortPicker& picker,
                                   std::chrono::steady_clock::time_point deadline) {
  std::set<uint16_t> ports;
  std::vector<uint8_t> bytes;
  while (bytes.size() < kPortsPerPicker * sizeof(uint16_t)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{picker.results, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) break;
    uint8_t chunk[512];
    const ssize_t got = ::read(picker.results, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint16_t port;
    std::copy_n(&bytes[i], 2, reinterpret_cast<uint8_t*>(&port));
    ports.insert(port);
  }
  return ports;
}

std::vector<uint16_t> portsInBoth(const std::set<uint16_t>& a, const std::set<uint16_t>& b) {
  std::vector<uint16_t> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both;
}

}  // namespace

// Three processes started at once each take 400 ports and hold them. A
// check that only binds and closes hands out the same port to two of them
// (about eight times in such a run); every port must go to one process
// only. The test process itself takes none: a port's lock is held until
// its process ends, and 400 held descriptors would stay with the tests that
// run after this one in the same process.
TEST(FreeServerPort, ProcessesAskingAtOnceNeverShareAPortTheyHold) {
  int start[2];
  int hold[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(hold), 0);
  const PortPicker first = forkPortPicker(start[0], hold[0], {start[1], hold[1]});
  const PortPicker second = forkPortPicker(start[0], hold[0], {start[1], hold[1], first.results});
  const PortPicker third =
      forkPortPicker(start[0], hold[0], {start[1], hold[1], first.results, second.results});
  ::close(start[0]);
  ::close(hold[0]);
  ::close(start[1]);  // all three start now
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::set<uint16_t> firstPorts = readPickedPorts(first, deadline);
  const std::set<uint16_t> secondPorts = readPickedPorts(second, deadline);
  const std::set<uint16_t> thirdPorts = readPickedPorts(third, deadline);
  ::close(hold[1]);  // all may end now
  for (const PortPicker& picker : {first, second, third}) {
    ASSERT_GT(picker.pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(picker.pid, &status, 0), picker.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(picker.results);
  }
  EXPECT_EQ(firstPorts.size(), static_cast<size_t>(kPortsPerPicker));
  EXPECT_EQ(secondPorts.size(), static_cast<size_t>(kPortsPerPicker));
  EXPECT_EQ(thirdPorts.size(), static_cast<size_t>(kPortsPerPicker));
  EXPECT_EQ(portsInBoth(firstPorts, secondPorts), std::vector<uint16_t>{});
  EXPECT_EQ(portsInBoth(firstPorts, thirdPorts), std::vector<uint16_t>{});
  EXPECT_EQ(portsInBoth(secondPorts, thirdPorts), std::vector<uint16_t>{});
}
