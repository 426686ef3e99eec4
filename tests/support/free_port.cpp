#include "support/free_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Machine-wide, like the ports themselves: every test process of every user
// and every clone reserves in the same folder.
constexpr const char* kPortLockFolder = "/tmp/tolvark-test-ports";

// The lowest port of the kernel's ephemeral range (32768 by default).
uint16_t ephemeralRangeStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  if (!(range >> low) || low <= 12000 || low > 65535) low = 32768;
  return static_cast<uint16_t>(low);
}

// Whether a socket of the type can be bound to the port on every interface
// (no SO_REUSEADDR: a port still lingering after a close counts as taken).
bool portBindable(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The folder of the port locks, made once, open to every user (sticky, so
// no one removes another's files).
void makePortLockFolder() {
  if (::mkdir(kPortLockFolder, 0777) == 0) {
    ::chmod(kPortLockFolder, 01777);
  } else if (errno != EEXIST) {
    throw std::runtime_error(std::string("freeServerPort: cannot make ") + kPortLockFolder + ": " +
                             std::strerror(errno));
  }
}

// Takes the port's lock without waiting: the descriptor that holds it, or
// -1 when another process holds it. The descriptor is never closed, so the
// lock lasts until this process ends; it is not passed to the programs the
// test starts (the lock is this process's, and the servers under test see
// no descriptors of the tests).
int lockPortFile(uint16_t port) {
  const std::string path = std::string(kPortLockFolder) + "/" + std::to_string(port);
  // Read-only, so that a file made by another user (mode 0644) still locks.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    throw std::runtime_error("freeServerPort: cannot open " + path + ": " + std::strerror(errno));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

uint16_t freeServerPort() {
  static std::mutex lock;
  static std::set<uint16_t> given;
  const std::lock_guard<std::mutex> guard(lock);
  makePortLockFolder();
  // A fresh seed on every call: a forked test process does not repeat its
  // parent's draws.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(12000, ephemeralRangeStart() - 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint16_t port = static_cast<uint16_t>(pick(random));
    if (given.count(port) != 0) continue;
    const int held = lockPortFile(port);
    if (held < 0) continue;
    // Checked under the lock: the port is free now and no other test
    // process can take it from here on.
    if (portBindable(SOCK_STREAM, port) && portBindable(SOCK_DGRAM, port)) {
      given.insert(port);
      return port;
    }
    ::close(held);
  }
  throw std::runtime_error("freeServerPort: no free port found in 1000 tries");
}
