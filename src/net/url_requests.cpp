// Asynchronous HTTP requests of the scripts and their completion queue.
//
// startUrlRequest hands a request to a worker thread, which makes it (never
// with TLS: an asynchronous request always goes out as plain HTTP) and puts
// it on the completion queue; dispatchUrlResponses, on the main thread,
// runs the success or failure script of each finished request.
//
// Bounds: at most kMaxRunningUrlRequests run at once and kMaxWaitingUrlRequests
// wait for a worker; a request beyond those fails at once. Workers are
// detached: requests still running at shutdown are not waited for, so the
// queues are never destroyed.
//
// A request's texts are made while the script runs, and its worker makes
// the request (libcurl's blocks and the response) inside a script memory
// scope of its own: all of it is on the script memory account until the
// request is dispatched. A request the account cannot hold is refused, a
// response it cannot hold fails the request.
#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/engine_string.h"
#include "net/http_client.h"
#include "net/network_services.h"
#include "net/url_response.h"
#include "platform/script_memory.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/text_registers.h"

namespace {

constexpr size_t kMaxRunningUrlRequests = 32;
constexpr size_t kMaxWaitingUrlRequests = 1024;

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

using UrlRequestQueue = std::deque<std::unique_ptr<HttpRequest>>;

// Recursive: a script that the dispatch runs may dispatch again.
std::recursive_mutex& completedLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}
UrlRequestQueue& completedRequests() {
  static auto* queue = new UrlRequestQueue;
  return *queue;
}

// Requests waiting for a worker, and the number of workers running.
std::mutex& workLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
UrlRequestQueue& waitingRequests() {
  static auto* queue = new UrlRequestQueue;
  return *queue;
}
size_t gRunningUrlWorkers = 0;

void completeRequest(std::unique_ptr<HttpRequest> request) {
  const std::lock_guard<std::recursive_mutex> lock(completedLock());
  completedRequests().push_back(std::move(request));
}

// Makes one request, as the script's (inside a script memory scope), and
// queues it as completed (outside it: the queue is the host's, bounded by
// the request counts).
void urlRequestWorker(std::unique_ptr<HttpRequest> request) {
  {
    const ScriptMemoryScope script;
    try {
      request->succeeded = httpRequest(request->url, request->response, request->post,
                                       request->postData, false, request->userAgent,
                                       request->timeoutMs) == 0;
    } catch (const std::bad_alloc&) {
      request->succeeded = false;
    }
    if (!request->succeeded) request->response = EngineString();
  }
  completeRequest(std::move(request));
}

// A worker's body: its first request, then whatever waits, until nothing does.
void urlWorkerLoop(std::unique_ptr<HttpRequest> first) {
  std::unique_ptr<HttpRequest> request = std::move(first);
  while (request != nullptr) {
    urlRequestWorker(std::move(request));
    const std::lock_guard<std::mutex> lock(workLock());
    if (waitingRequests().empty()) {
      --gRunningUrlWorkers;
      return;
    }
    request = std::move(waitingRequests().front());
    waitingRequests().pop_front();
  }
}

void failUrlRequestAtOnce(std::unique_ptr<HttpRequest> request) {
  request->succeeded = false;
  completeRequest(std::move(request));
}

}  // namespace

void startUrlRequest(const EngineString& url, int32_t successScript, int32_t failureScript,
                     bool raw, int32_t timeoutMs, const EngineString& userAgent, bool post,
                     const EngineString& postData) {
  std::unique_ptr<HttpRequest> request;
  try {
    request = std::make_unique<HttpRequest>();
    request->url = url;
    request->userAgent = userAgent;
    request->postData = postData;
  } catch (const std::bad_alloc&) {
    reportScriptError("not enough script memory for the URL request");
    return;
  }
  request->raw = raw;
  request->successScript = successScript;
  request->failureScript = failureScript;
  request->timeoutMs = timeoutMs;
  request->post = post;

  // The queues and the worker are the host's: never refused.
  const HostMemoryScope host;
  std::unique_lock<std::mutex> lock(workLock());
  if (gRunningUrlWorkers >= kMaxRunningUrlRequests) {
    if (waitingRequests().size() >= kMaxWaitingUrlRequests) {
      lock.unlock();
      failUrlRequestAtOnce(std::move(request));
      return;
    }
    waitingRequests().push_back(std::move(request));
    return;
  }
  ++gRunningUrlWorkers;
  lock.unlock();
  HttpRequest* pending = request.release();
  try {
    std::thread([pending] { urlWorkerLoop(std::unique_ptr<HttpRequest>(pending)); }).detach();
  } catch (const std::system_error&) {
    // No thread: the request fails at once.
    {
      const std::lock_guard<std::mutex> relock(workLock());
      --gRunningUrlWorkers;
    }
    failUrlRequestAtOnce(std::unique_ptr<HttpRequest>(pending));
  }
}

bool urlRequestsOutstanding() {
  {
    const std::lock_guard<std::mutex> lock(workLock());
    if (gRunningUrlWorkers > 0 || !waitingRequests().empty()) return true;
  }
  const std::lock_guard<std::recursive_mutex> lock(completedLock());
  return !completedRequests().empty();
}

void dispatchUrlResponses() {
  const std::lock_guard<std::recursive_mutex> lock(completedLock());
  UrlRequestQueue& queue = completedRequests();
  while (!queue.empty()) {
    const std::unique_ptr<HttpRequest> request = std::move(queue.front());
    queue.pop_front();
    bool delivered = false;
    if (request->succeeded && request->successScript >= 0) {
      UrlResponseCounts counts;
      // The answer goes to the script's registers, where scripts keep and
      // refill it: the script's memory, on the account, though the frame
      // dispatches it with no script running. The raw answer keeps its
      // block (charged while the worker made it).
      try {
        const ScriptMemoryScope script;
        if (request->raw) {
          gStringRegisters[0] = std::move(request->response);
        } else {
          counts = splitUrlResponse(request->response.view(), gRegisters, gStringRegisters);
        }
        delivered = true;
      } catch (const std::bad_alloc&) {
        reportScriptError("not enough script memory for the URL response");
      }
      if (delivered) runScript2(counts.integers, counts.strings, request->successScript);
    }
    if (delivered) continue;
    if (request->failureScript >= 0 && (!request->succeeded || request->successScript >= 0)) {
      runScript2(0, 0, request->failureScript);
    }
  }
}
