/*
 * Implements a blocking IPv4 stream client around one descriptor, fd_, where -1 means not
 * connected. The reading methods wait in poll before each recv, so a silent server ends a read
 * with what has come so far. Failures show as false or as short results. The two functions at the
 * end build and parse size-prefixed console packets, the second on top of receive.
 */
#include "support/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Only guards against a hang: every wait of a test ends long before.
constexpr int kTcpClientLimitMs = 20000;

// A close by the peer also counts as readable, so the recv that follows can report it as 0. The
// limit starts anew with each call, not once per receive.
bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kTcpClientLimitMs) > 0;
}

}  // namespace

TcpClient::~TcpClient() { close(); }

bool TcpClient::connect(uint16_t port, uint8_t fromHost) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + fromHost);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
    close();
    return false;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
    close();
    return false;
  }
  return true;
}

bool TcpClient::send(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; without it SIGPIPE would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool TcpClient::send(const std::string& text) {
  return send(std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> TcpClient::receive(size_t n) {
  std::vector<uint8_t> bytes(n);
  size_t got = 0;
  while (got < n && waitReadable(fd_)) {
    const ssize_t r = ::recv(fd_, bytes.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // Drops the zero-filled tail, so the size tells the caller how much came; rconAnswer relies on
  // this.
  bytes.resize(got);
  return bytes;
}

std::vector<uint8_t> TcpClient::receiveOnce(size_t n) {
  std::vector<uint8_t> bytes(n);
  const ssize_t r = waitReadable(fd_) ? ::recv(fd_, bytes.data(), n, 0) : 0;
  bytes.resize(r > 0 ? static_cast<size_t>(r) : 0);
  return bytes;
}

std::string TcpClient::receiveAll() {
  std::string text;
  char buffer[4096];
  while (waitReadable(fd_)) {
    const ssize_t r = ::recv(fd_, buffer, sizeof buffer, 0);
    if (r <= 0) break;
    text.append(buffer, static_cast<size_t>(r));
  }
  return text;
}

bool TcpClient::readableNow() {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Bytes still waiting are read and thrown away, because the close shows only after them. Read any
// wanted data first.
bool TcpClient::closedByServer() {
  char buffer[256];
  while (waitReadable(fd_)) {
    const ssize_t r = ::recv(fd_, buffer, sizeof buffer, 0);
    if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
    if (r < 0) return false;
  }
  return false;
}

void TcpClient::shutdownSending() { ::shutdown(fd_, SHUT_WR); }

void TcpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a repeated close harmless: connect and the destructor both call it.
  fd_ = -1;
}

std::vector<uint8_t> rconPacket(int32_t id, int32_t type, const std::string& body) {
  std::vector<uint8_t> bytes;
  // The size counts id, type and the two zero bytes (4 + 4 + 2 = 10) but not itself: the body
  // "list" gives 14, in a packet of 18 bytes.
  for (int32_t v : {static_cast<int32_t>(10 + body.size()), id, type}) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  }
  bytes.insert(bytes.end(), body.begin(), body.end());
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// One answer as "id type body", or "none".
std::string rconAnswer(TcpClient& client) {
  const std::vector<uint8_t> head = client.receive(4);
  if (head.size() < 4) return "none";
  const uint32_t size = head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24;
  // At least 10 bytes keep the fixed indexes and the end() - 2 below within rest.
  if (size < 10 || size > 4096) return "bad size";
  const std::vector<uint8_t> rest = client.receive(size);
  if (rest.size() < size) return "none";
  const int32_t id = static_cast<int32_t>(rest[0] | rest[1] << 8 | rest[2] << 16 | static_cast<uint32_t>(rest[3]) << 24);
  const int32_t type = static_cast<int32_t>(rest[4] | rest[5] << 8 | rest[6] << 16 | static_cast<uint32_t>(rest[7]) << 24);
  return std::to_string(id) + " " + std::to_string(type) + " " + std::string(rest.begin() + 8, rest.end() - 2);
}
