// Outgoing HTTP requests over libcurl: one request routine for the scripts'
// asynchronous requests (net/url_requests.cpp) and the master server's
// synchronous ones (net/master_server.cpp).
//
// Bounds: http and https only, no redirects, certificate checks on, a
// response body above kMaxScriptTextBytes (16 MiB) fails the request.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/engine_string.h"

// The host and path of a request URL, split without reading the scheme: the
// host starts after the first "//" (at the start when there is none) and
// runs to the next '/' or the end; the path is what follows that '/'. A
// port written after the host ("host:8080") is the port to connect to.
struct HttpTarget {
  std::string_view host;
  std::string_view path;
};
HttpTarget splitHttpUrl(std::string_view url);

// The error code of a request refused before any connection: a host that
// is empty or holds bytes no host name has (libcurl's "URL malformed").
inline constexpr int32_t kHttpBadUrl = 3;

// One request: GET, or POST with "Content-Type:
// application/x-www-form-urlencoded" and postData, to the URL's host on
// port 80 (or 443 with TLS when secure; a port in the URL wins). timeoutMs
// -1 takes the four configured time-outs (iResolveTimeout ... iReceiveTimeout),
// else all four are timeoutMs; an empty userAgent is sUserAgent. The body is
// appended to response. Returns 0 on success, whatever the status, else
// libcurl's error number. status (when given) receives the HTTP status.
int32_t httpRequest(const EngineString& url, EngineString& response, bool post,
                    const EngineString& postData, bool secure, const EngineString& userAgent,
                    int32_t timeoutMs, int32_t* status = nullptr);

// A synchronous GET tried up to iMaxNumRetries + 1 times, one right after
// the other, that counts only with a 2xx status; the body of the first such
// answer, or "ERROR" after the warning "Failed to open %s URL %s (%d)"
// ("HTTPS"/"HTTP", the URL, the last error number or HTTP status).
EngineString fetchUrl(const EngineString& url, bool secure);
