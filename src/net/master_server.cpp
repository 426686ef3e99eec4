/*
 * Keeps the server listed on a master server through HTTP requests and passes on bans. An
 * announcement is a ping whose answer carries a token, then a confirmation that returns the token;
 * the port parameter and the announcement time are stored after both succeed, and a later removal
 * depends on them. lastAnnounceTime is read and written under gNetworkLock, but no function here
 * holds that lock itself while a request runs, so a slow answer does not block its other users.
 * Announcing and removing share one retry time.
 */
#include "net/master_server.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "base/clocks.h"
#include "base/log.h"
#include "base/paths.h"
#include "net/http_client.h"
#include "net/network_services.h"
#include "settings/config.h"
#include "script/extension_context.h"

namespace {

constexpr double kAnnouncePeriod = 300.0;
constexpr double kMasterRetryDelay = 60.0;
constexpr int32_t kMaxBanReportFailures = 10;

// The port parameter of the last successful announcement: the removal
// names the port the server was listed with, also when it runs after the
// sockets are closed (the announce thread's last removal at shutdown).
// Used by the announce thread only.
EngineString& announcedPortParameter() {
  // Never deleted, so the string outlives static destruction and a late removal can still read it.
  static auto* parameter = new EngineString;
  return *parameter;
}

bool isRefusal(const EngineString& answer) {
  return answer.equals("ERROR") || answer.equals("-1") || answer.empty();
}

// "&gametype=bm" / "&gametype=sk" for the two modules that have a game
// type on the master server, else empty.
const char* gameTypeParameter() {
  if (gModuleName.equals("Brassmoor")) return "&gametype=bm";
  if (gModuleName.equals("Skaldhaven")) return "&gametype=sk";
  return "";
}

}  // namespace

// Reduces the host to a bare name before testing it: "example.INVALID.:80" loses the port, then
// the final dot, and matches without regard to case, so the result is false. The host "myinvalid"
// gives true, because the tail must be the whole name or follow a dot.
bool masterServerEnabled() {
  const HttpTarget target = splitHttpUrl(gExtensionContext.masterServerBaseUrl.view());
  std::string_view host = target.host.substr(0, target.host.find(':'));
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return false;
  constexpr std::string_view kInvalid = "invalid";
  if (host.size() < kInvalid.size()) return true;
  const std::string_view tail = host.substr(host.size() - kInvalid.size());
  const bool invalidTail = std::equal(tail.begin(), tail.end(), kInvalid.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
  });
  return !(invalidTail && (host.size() == kInvalid.size() ||
                           host[host.size() - kInvalid.size() - 1] == '.'));
}

void configureMasterServer() {
  // Must come before the test below, which reads the context and not the setting.
  gExtensionContext.masterServerBaseUrl.assign(sMasterServerUrl);
  if (masterServerEnabled()) {
    logInfo("Master server: %s", gExtensionContext.masterServerBaseUrl.c_str());
  } else {
    logInfo("Master server: no address; not announced");
  }
}

EngineString masterServerRequest(const char* type, const EngineString& parameters, bool secure) {
  // Nothing is put between the pieces, so the base must bring its own final slash and the
  // parameters their leading '&'.
  EngineString url(gExtensionContext.masterServerBaseUrl);
  url.appendCString("handlerservers.ashx?type=");
  url.appendCString(type);
  if (!parameters.empty()) url.append(parameters);
  return fetchUrl(url, secure);
}

void reportBans(const std::vector<uint64_t>& keys, const std::vector<uint8_t>& temporary) {
  if (!masterServerEnabled()) return;
  int32_t failures = 0;
  // Entries are paired by index; a surplus in the longer vector is not sent.
  const size_t count = std::min(keys.size(), temporary.size());
  size_t k = 0;
  while (k < count) {
    EngineString parameters;
    parameters.appendFormat("&key=%lld&temp=%d", static_cast<long long>(keys[k]),
                            temporary[k] != 0 ? 1 : 0);
    if (masterServerRequest("addban", parameters, false).equals("ERROR")) {
      // k stays where it is on "ERROR" and a success clears the count, so ten failures in a row
      // all concern the same ban.
      if (++failures >= kMaxBanReportFailures) return;
      continue;
    }
    failures = 0;
    ++k;
  }
}

EngineString NetHost::portParameter() const {
  EngineString parameter;
  const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  // Without open sockets, or on port 7240, the request names no port; port 7241 gives
  // "&port=7241".
  if (gNetworkManager.sockets == nullptr || gamePort == 7240) return parameter;
  parameter.appendFormat("&port=%u", static_cast<unsigned>(gamePort));
  return parameter;
}

void NetHost::announce() { announceAt(queryAppTimer(kAppTimerAppTime)); }

void NetHost::announceAt(double now) {
  if (!masterServerEnabled() || now < masterRetryTime) return;
  {
    const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    if (now - lastAnnounceTime <= kAnnouncePeriod) return;
  }
  // Taken once, so that the ping, the confirmation and the stored removal port agree even if the
  // sockets close in between.
  const EngineString port = portParameter();
  EngineString parameters(gameTypeParameter());
  parameters.append(port);
  const EngineString answer = masterServerRequest("ping", parameters, false);
  if (isRefusal(answer)) {
    logInfo("Error while trying to ping master server: %s", answer.c_str());
    // Holds back an ordinary removal too, as removeAt tests the same time.
    masterRetryTime = now + kMasterRetryDelay;
    return;
  }
  const int32_t bar = answer.findChar('|', 0);
  // The token is the text before the first '|': "123|abc" gives "123". Without a bar the whole
  // answer is the token.
  EngineString token(answer);
  if (bar >= 0) token.setLength(bar);
  EngineString confirm(gameTypeParameter());
  confirm.appendCString("&rand=");
  confirm.append(token);
  confirm.append(port);
  if (isRefusal(masterServerRequest("confirmping", confirm, false))) {
    masterRetryTime = now + kMasterRetryDelay;
    return;
  }
  announcedPortParameter().assign(port);
  const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  // The period counts from the start of this attempt, not from the last answer.
  lastAnnounceTime = now;
}

void NetHost::remove() { removeAt(queryAppTimer(kAppTimerAppTime), false); }

void NetHost::removeAt(double now, bool final) {
  if (!masterServerEnabled() || (!final && now < masterRetryTime)) return;
  {
    const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    // Zero or less stands for not listed, so there is nothing to remove.
    if (lastAnnounceTime <= 0.0) return;
  }
  if (masterServerRequest("remove", announcedPortParameter(), false).equals("ERROR")) {
    logInfo("Error while trying to remove from master server");
    masterRetryTime = now + kMasterRetryDelay;
    return;
  }
  const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  // Marks the server as unlisted for the test above and as overdue for announceAt.
  lastAnnounceTime = -1000.0;
}

// Makes the next announcement due just over 10 or 40 s from now, and never later than it already
// was. At now = 1000 with administrator set, 1000 - 300 + 10 = 710, so announceAt goes ahead once
// the time passes 1010; a stored 650 is kept, being due already. The retry delay after a failure
// still applies.
void NetHost::bringAnnouncementForward(bool administrator, double now) {
  const std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  lastAnnounceTime =
      std::min(lastAnnounceTime, now - kAnnouncePeriod + (administrator ? 10.0 : 40.0));
}
