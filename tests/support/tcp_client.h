// A blocking TCP client on the loopback interface for the tests of the
// server's TCP services (the status answer, the remote console). Every wait
// has a generous limit that only guards against a hang.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TcpClient {
 public:
  TcpClient() = default;
  explicit TcpClient(uint16_t port, uint8_t fromHost = 1) { connect(port, fromHost); }
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  TcpClient(TcpClient&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~TcpClient();

  // Connects to 127.0.0.1:port from the loopback address 127.0.0.fromHost
  // (every 127.x.y.z address is the loopback interface's); false when
  // refused.
  bool connect(uint16_t port, uint8_t fromHost = 1);
  bool connected() const { return fd_ >= 0; }
  bool send(const std::vector<uint8_t>& bytes);
  bool send(const std::string& text);
  // Exactly n bytes; fewer when the server closed or nothing came in time.
  std::vector<uint8_t> receive(size_t n);
  // What one read gives (at most n bytes), as a client that reads whatever
  // has come does; empty when the server closed or nothing came in time.
  std::vector<uint8_t> receiveOnce(size_t n);
  // Everything until the server closes its sending side.
  std::string receiveAll();
  // Whether something (bytes, the close) waits to be read now.
  bool readableNow();
  // True when the server has closed the connection (a read gives 0 or a
  // reset) before the limit.
  bool closedByServer();
  // Sends nothing more (the server then reads 0 bytes).
  void shutdownSending();
  void close();

 private:
  int fd_ = -1;
};

// A remote console packet (little-endian size, id and type, the body and two
// zero bytes), and one answer read as "id type body": "none" when it did not
// come whole, "bad size" for a size no answer has.
std::vector<uint8_t> rconPacket(int32_t id, int32_t type, const std::string& body);
std::string rconAnswer(TcpClient& client);
