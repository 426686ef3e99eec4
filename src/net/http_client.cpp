// The HTTP request routine over libcurl. Each call uses an easy handle of
// its own, so requests on several threads never share state; the library's
// global set-up runs once, before the first request.
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "base/log.h"
#include "platform/script_memory.h"
#include "script/text_limits.h"
#include "settings/config.h"

namespace {

// libcurl allocates through the accounted C functions
// (platform/script_memory.h): what it takes while it makes a script's
// request (on the request's worker thread, inside the request's scope) is on
// the script memory account, and a refusal is its out-of-memory error.
char* accountedCurlStrdup(const char* text) {
  const size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(accountedMalloc(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init_mem(CURL_GLOBAL_DEFAULT, accountedMalloc, accountedFree, accountedRealloc, accountedCurlStrdup,
                         accountedCalloc);
  });
}

// Bytes a host name (with an optional ":port") may hold; anything else
// ('@', '?', '#', blanks, ...) would make libcurl read the URL differently.
bool isHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
}

struct HttpBody {
  EngineString* out = nullptr;
  size_t taken = 0;
};

size_t appendHttpBody(char* bytes, size_t size, size_t count, void* user) {
  auto* body = static_cast<HttpBody*>(user);
  const size_t n = size * count;
  // Past the cap, or past what the script memory account takes, libcurl
  // ends the request with a write error (nothing may unwind through it).
  if (n > static_cast<size_t>(kMaxScriptTextBytes) - body->taken) return 0;
  try {
    body->out->appendBytes(bytes, static_cast<int32_t>(n));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  body->taken += n;
  return n;
}

long httpMillis(int32_t value) { return std::max<long>(value, 0); }

}  // namespace

HttpTarget splitHttpUrl(std::string_view url) {
  const size_t slashes = url.find("//");
  const size_t hostStart = slashes == std::string_view::npos ? 0 : slashes + 2;
  const size_t hostEnd = url.find('/', hostStart);
  HttpTarget target;
  if (hostEnd == std::string_view::npos) {
    target.host = url.substr(hostStart);
  } else {
    target.host = url.substr(hostStart, hostEnd - hostStart);
    target.path = url.substr(hostEnd + 1);
  }
  return target;
}

int32_t httpRequest(const EngineString& url, EngineString& response, bool post,
                    const EngineString& postData, bool secure, const EngineString& userAgent,
                    int32_t timeoutMs, int32_t* status) {
  if (status != nullptr) *status = 0;
  const HttpTarget target = splitHttpUrl(url.view());
  if (target.host.empty() || !std::all_of(target.host.begin(), target.host.end(), isHostByte)) {
    return kHttpBadUrl;
  }
  // The texts first: past this point nothing throws before the handle is
  // cleaned up.
  const std::string address = std::string(secure ? "https://" : "http://") +
                              std::string(target.host) + "/" + std::string(target.path);
  const std::string agent = userAgent.empty() ? sUserAgent.str() : userAgent.str();
  initCurlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  // libcurl has one time-out for the name look-up and the connection
  // together, and one for the whole transfer.
  long resolve = httpMillis(iResolveTimeout);
  long connect = httpMillis(iConnectTimeout);
  long send = httpMillis(iSendTimeout);
  long receive = httpMillis(iReceiveTimeout);
  if (timeoutMs != -1) resolve = connect = send = receive = httpMillis(timeoutMs);

  HttpBody body{&response, 0};
  curl_slist* headers = nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, resolve + connect);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, resolve + connect + send + receive);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendHttpBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (post) {
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(postData.length()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, postData.length() > 0 ? postData.c_str() : "");
  }
  const CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK && status != nullptr) {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    *status = static_cast<int32_t>(code);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return static_cast<int32_t>(result);
}

EngineString fetchUrl(const EngineString& url, bool secure) {
  const int64_t attempts = int64_t{std::max(iMaxNumRetries, 0)} + 1;
  int32_t error = 0;
  for (int64_t k = 0; k < attempts; ++k) {
    EngineString response;
    int32_t status = 0;
    error = httpRequest(url, response, false, EngineString(), secure, EngineString(), -1, &status);
    if (error == 0 && status >= 200 && status <= 299) return response;
    // A refused status counts as that attempt's error.
    if (error == 0) error = status;
  }
  logWarning("Failed to open %s URL %s (%d)", secure ? "HTTPS" : "HTTP", url.c_str(), error);
  return EngineString("ERROR");
}
