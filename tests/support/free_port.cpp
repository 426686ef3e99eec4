#include "support/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

namespace {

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

}  // namespace

uint16_t freeServerPort() {
  static std::mutex lock;
  static std::set<uint16_t> given;
  static std::mt19937 random(static_cast<uint32_t>(::getpid()) * 2654435761u ^
                             static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::lock_guard<std::mutex> guard(lock);
  std::uniform_int_distribution<int> pick(12000, ephemeralRangeStart() - 1);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint16_t port = static_cast<uint16_t>(pick(random));
    if (given.count(port) != 0) continue;
    if (portBindable(SOCK_STREAM, port) && portBindable(SOCK_DGRAM, port)) {
      given.insert(port);
      return port;
    }
  }
  return 0;
}
