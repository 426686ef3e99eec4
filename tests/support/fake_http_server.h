// A tiny HTTP server on 127.0.0.1 and an ephemeral port for the tests of
// the HTTP client and the master-server announcement: it accepts one
// connection at a time on a thread of its own, reads one request, records
// it, answers with what the handler returns and closes the connection.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"

struct FakeHttpRequest {
  std::string method;
  // The request target as sent ("/handlerservers.ashx?type=ping").
  std::string target;
  // Header lines as sent, without the line ends.
  std::vector<std::string> headers;
  std::string body;
};

struct FakeHttpAnswer {
  int32_t status = 200;
  std::string body;
};

class FakeHttpServer {
 public:
  using Handler = std::function<FakeHttpAnswer(const FakeHttpRequest&)>;

  explicit FakeHttpServer(Handler handler);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string baseUrl() const;
  // The requests answered so far, in arrival order.
  std::vector<FakeHttpRequest> requests() const;
  // Waits until at least n requests were answered (or 30 s passed, so that
  // a failing test ends); true when they were.
  bool waitForRequests(size_t n) const;

 private:
  void serve();
  void answerOne(platform::SocketHandle connection);

  Handler handler_;
  platform::SocketHandle listener_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
  platform::WakeSignal stop_;
  bool stopping_ = false;
  mutable std::mutex lock_;
  mutable std::condition_variable answered_;
  std::vector<FakeHttpRequest> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 on which nothing listens (bound, then closed).
uint16_t unusedLoopbackPort();
