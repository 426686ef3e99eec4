// Bytes from a remote console client as a stream of packets: written into
// one end of a connected socket pair, read by RconServer::handlePacket from
// the other end until the stream ends or the server drops the client. The
// server's password is "pw"; the command runner answers "echo <text>" with
// the text three times over (long replies come in pieces) and every other
// line with nothing.
//
// Property: the bytes the server sends back are whole packets, one after the
// other, each with a size of 10 + its body (10..4096), a known type and two
// zero bytes at its end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "net/rcon_server.h"
#include "platform/sockets.h"

namespace {

void fuzzRconRunner(EngineString& reply, const EngineString& line) {
  reply.clear();
  const std::string text = line.str();
  if (text.rfind("echo ", 0) != 0) return;
  for (int i = 0; i < 3; ++i) reply.appendCString(text.c_str() + 5);
}

int32_t fuzzLe32(const std::string& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint8_t>(b[at]) |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

void drainAnswers(int fd, std::string& answers) {
  char buffer[8192];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return;
    answers.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // within the socket pair's buffer
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  platform::setNonBlocking(ends[0]);
  setRconCommandRunner(&fuzzRconRunner);
  RconServer server(0, EngineString("pw"));
  RconClient client;
  client.socket = ends[0];
  client.peer.ip[0] = 127;
  client.peer.ip[3] = 1;

  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::send(ends[1], data + written, size - written, MSG_NOSIGNAL);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::shutdown(ends[1], SHUT_WR);

  std::string answers;
  // Each turn takes a packet or ends the stream: a bounded number of turns.
  for (size_t turn = 0; turn < size / 4 + 2; ++turn) {
    const bool keep = server.handlePacket(client);
    drainAnswers(ends[1], answers);
    if (!keep) break;
  }
  ::close(ends[0]);
  ::close(ends[1]);

  size_t at = 0;
  while (at < answers.size()) {
    fuzz::require(answers.size() - at >= 14, "an answer is at least 14 bytes");
    const int32_t packetSize = fuzzLe32(answers, at);
    fuzz::require(packetSize >= 10 && packetSize <= 4096, "an answer's size lies in 10..4096");
    fuzz::require(answers.size() - at >= 4 + static_cast<size_t>(packetSize),
                  "an answer is whole");
    const int32_t type = fuzzLe32(answers, at + 8);
    fuzz::require(type == 0 || type == 2, "an answer is a response or an auth response");
    const size_t end = at + 4 + static_cast<size_t>(packetSize);
    fuzz::require(answers[end - 1] == 0 && answers[end - 2] == 0, "two zero bytes end it");
    at = end;
  }
  return 0;
}
