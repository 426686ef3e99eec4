// Asynchronous HTTP requests of the scripts and their completion queue.
//
// This server has no HTTP client yet: startUrlRequest makes no connection
// and puts the request on the completion queue as failed, as if its worker
// could not start, so that the next dispatch (each frame, or the script
// operation that dispatches at once) runs its failure script with (0, 0).
#include <deque>
#include <memory>
#include <mutex>

#include "base/engine_string.h"
#include "net/network_services.h"
#include "script/hook_scripts.h"

namespace {

struct HttpRequest {
  EngineString url;
  EngineString response;
  bool raw = false;
  bool succeeded = false;
  int32_t successScript = -1;
  int32_t failureScript = -1;
  int32_t timeoutMs = -1;
  EngineString userAgent;
  bool post = false;
  EngineString postData;
};

// Recursive: a script that the dispatch runs may dispatch again.
std::recursive_mutex gCompletedLock;
std::deque<std::unique_ptr<HttpRequest>> gCompleted;

}  // namespace

void startUrlRequest(const EngineString& url, int32_t successScript, int32_t failureScript,
                     bool raw, int32_t timeoutMs, const EngineString& userAgent, bool post,
                     const EngineString& postData) {
  auto request = std::make_unique<HttpRequest>();
  request->url = url;
  request->raw = raw;
  request->successScript = successScript;
  request->failureScript = failureScript;
  request->timeoutMs = timeoutMs;
  request->userAgent = userAgent;
  request->post = post;
  request->postData = postData;
  request->succeeded = false;
  const std::lock_guard<std::recursive_mutex> lock(gCompletedLock);
  gCompleted.push_back(std::move(request));
}

void dispatchUrlResponses() {
  const std::lock_guard<std::recursive_mutex> lock(gCompletedLock);
  while (!gCompleted.empty()) {
    const std::unique_ptr<HttpRequest> request = std::move(gCompleted.front());
    gCompleted.pop_front();
    if (!request->succeeded && request->failureScript >= 0) {
      runScript2(0, 0, request->failureScript);
    }
  }
}
