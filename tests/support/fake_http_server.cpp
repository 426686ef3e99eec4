/*
 * Serves canned HTTP answers from one background thread, which takes connections in turn: bytes
 * are gathered until they parse as a whole request, the handler makes the answer, the request is
 * recorded and the reply sent. The listener is bound and its port known before that thread starts,
 * so neither needs the lock. The lock covers the stop flag and the list of requests, which test
 * threads share with the server thread. The handler runs on the server thread without the lock
 * held.
 */
#include "support/fake_http_server.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kFakeHttpWaitNanos = 5'000'000'000;
constexpr size_t kFakeHttpMaxRequestBytes = 1 << 20;

platform::SocketAddress fakeHttpLoopback(uint16_t port) {
  platform::SocketAddress address;
  address.ip[0] = 127;
  address.ip[3] = 1;
  address.port = port;
  return address;
}

// Parses the request once its header and the body its Content-Length
// names have arrived; false while more is to come.
bool parseFakeHttpRequest(const std::string& bytes, FakeHttpRequest& out) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  size_t length = 0;
  // Each call parses from the first byte again, so what an earlier try left behind is cleared;
  // otherwise its header lines would appear twice once the body is complete.
  out = FakeHttpRequest();
  size_t line = 0;
  bool first = true;
  while (line < end) {
    size_t next = bytes.find("\r\n", line);
    if (next == std::string::npos || next > end) next = end;
    const std::string text = bytes.substr(line, next - line);
    if (first) {
      // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from 4:
      // "/a".
      const size_t a = text.find(' ');
      const size_t b = text.find(' ', a + 1);
      out.method = text.substr(0, a);
      out.target = text.substr(a + 1, b - a - 1);
      first = false;
    } else {
      out.headers.push_back(text);
      const std::string_view name = "content-length:";
      if (text.size() > name.size()) {
        std::string lower = text.substr(0, name.size());
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == name) length = std::strtoul(text.c_str() + name.size(), nullptr, 10);
      }
    }
    // After the last header line this lands past end, which ends the loop.
    line = next + 2;
  }
  // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the length stays 0, so the
  // request is complete as soon as its header is.
  if (bytes.size() < end + 4 + length) return false;
  out.body = bytes.substr(end + 4, length);
  return true;
}

// Sends the whole reply on the non-blocking connection, waiting for room
// while its buffer is full; gives up on an error or after the wait limit.
void sendFakeHttpReply(platform::SocketHandle connection, const std::string& reply) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(reply.data());
  const int32_t length = static_cast<int32_t>(reply.size());
  // One deadline covers the whole reply; it does not start again after a partial send.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kFakeHttpWaitNanos);
  int32_t sent = 0;
  while (sent < length) {
    const int32_t n = platform::sendStream(connection, bytes + sent, length - sent);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && platform::lastSocketError() != platform::kSocketWouldBlock) return;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return;
    platform::SocketWaitEntry entry;
    entry.socket = connection;
    entry.forSending = true;
    if (platform::pollSockets(&entry, 1, nullptr, std::chrono::nanoseconds(left).count()) < 0) return;
  }
}

}  // namespace

FakeHttpServer::FakeHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = platform::openTcpSocket();
  platform::setReuseAddress(listener_, 1);
  // Port 0 lets the system choose a free port, which localAddress then reads back.
  platform::bindSocket(listener_, fakeHttpLoopback(0));
  platform::listenSocket(listener_);
  platform::SocketAddress bound;
  platform::localAddress(listener_, bound);
  port_ = bound.port;
  thread_ = std::thread([this] { serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  // The flag is set before the wake-up, so the thread finds it when it looks again. The listener
  // is closed only after the join, as the thread uses it until then.
  stop_.notify();
  thread_.join();
  platform::closeSocket(listener_);
}

std::string FakeHttpServer::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::vector<FakeHttpRequest> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy made under the lock, since the server thread may append while the caller reads.
  return requests_;
}

bool FakeHttpServer::waitForRequests(size_t n) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The result is the condition itself, checked once more at the time-out, so requests that arrive
  // at the last moment still count.
  return answered_.wait_for(guard, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
}

void FakeHttpServer::serve() {
  while (true) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    // A wait that runs out only goes round again; an idle server keeps listening until it is
    // stopped.
    if (!platform::waitForReadable(&listener_, 1, &stop_, kFakeHttpWaitNanos)) continue;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Looked at again because the stop may have come during the wait, and no further connection
      // should be accepted then.
      if (stopping_) return;
    }
    platform::SocketAddress from;
    const platform::SocketHandle connection = platform::acceptConnection(listener_, from);
    if (connection == platform::kInvalidSocket) continue;
    answerOne(connection);
    platform::closeSocket(connection);
  }
}

void FakeHttpServer::answerOne(platform::SocketHandle connection) {
  std::string bytes;
  FakeHttpRequest request;
  uint8_t buffer[4096];
  while (!parseFakeHttpRequest(bytes, request)) {
    // Checked before each read, so the bytes held can pass 1,048,576 by at most one buffer of
    // 4096. A request given up here or below is neither recorded nor answered.
    if (bytes.size() > kFakeHttpMaxRequestBytes) return;
    if (!platform::waitForReadable(&connection, 1, nullptr, kFakeHttpWaitNanos)) return;
    const int32_t n = platform::receiveStream(connection, buffer, sizeof buffer);
    if (n <= 0) return;
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  // Recorded after the handler has seen it and before the answer goes
  // out: a caller that has its answer always finds its request here, and a
  // test that waits for n requests finds what the handler did with them.
  const FakeHttpAnswer answer = handler_(request);
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
  }
  answered_.notify_all();
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Fake\r\nContent-Length: " +
                      std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      answer.body;
  sendFakeHttpReply(connection, reply);
}

uint16_t unusedLoopbackPort() {
  const platform::SocketHandle socket = platform::openTcpSocket();
  platform::bindSocket(socket, fakeHttpLoopback(0));
  platform::SocketAddress bound;
  // Read while the socket is still open: once closed, it has no address to ask for.
  platform::localAddress(socket, bound);
  platform::closeSocket(socket);
  return bound.port;
}
