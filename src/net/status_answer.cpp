#include "net/status_answer.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/clocks.h"
#include "base/paths.h"
#include "campaign/game.h"
#include "net/network_services.h"
#include "net/sockets.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "settings/module_ini.h"

namespace {

constexpr char kStatusAnswerHeader[] =
    "HTTP/1.1 200 OK\r\nVersion: HTTP/1.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
    "Content-Length: ";

void addStatusElement(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* root, const char* name,
                      const char* text) {
  tinyxml2::XMLElement* element = doc.NewElement(name);
  element->SetText(text);
  root->InsertEndChild(element);
}

void addStatusNumber(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* root, const char* name,
                     int64_t value) {
  addStatusElement(doc, root, name, EngineString::fromInt64(value).c_str());
}

// String register 0 after the hook ran with (a, 0); empty when the module
// has no such script (never what an earlier script left in the register).
EngineString statusHookName(int32_t hook, int32_t a) {
  gStringRegisters[0].clear();
  runHookScript(hook, a, 0);
  return EngineString(gStringRegisters[0]);
}

EngineString statusDocument() {
  const NetServer& server = gNetServer;
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("ServerStats");
  doc.InsertEndChild(root);
  addStatusElement(doc, root, "Name", server.serverName.c_str());
  addStatusElement(doc, root, "ModuleName", gModuleName.c_str());
  addStatusNumber(doc, root, "MultiplayerVersionNo", gCompatibleMultiplayerVersionNo);
  addStatusNumber(doc, root, "ModuleVersionNo", gModuleVersion);
  addStatusNumber(doc, root, "MapID", server.currentMap);
  addStatusElement(doc, root, "MapName",
                   statusHookName(kHookGetSceneName, server.currentMap).c_str());
  addStatusNumber(doc, root, "MapTypeID", server.currentMissionTemplate);
  addStatusElement(doc, root, "MapTypeName",
                   statusHookName(kHookGetMissionTemplateName, server.currentMissionTemplate)
                       .c_str());
  addStatusNumber(doc, root, "NumberOfActivePlayers", server.numConnected);
  addStatusNumber(doc, root, "MaxNumberOfPlayers", server.maxPlayers);
  addStatusElement(doc, root, "HasPassword", server.gamePassword.empty() ? "No" : "Yes");
  addStatusElement(doc, root, "IsDedicated", "Yes");
  addStatusElement(doc, root, "HasSteamAntiCheat", "No");
  addStatusElement(doc, root, "YOT", "5.1146.0");
  for (int32_t n = 0; n < kMaxStatusModuleSettings; ++n) {
    gTriggerResult = 0;
    if (!runHookScript(kHookGetServerOption, server.currentMissionTemplate, n) ||
        gTriggerResult == 0) {
      break;
    }
    EngineString name("ModuleSetting");
    name.append(EngineString::fromInt(n));
    addStatusNumber(doc, root, name.c_str(), gRegisters[0]);
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  EngineString body;
  body.assignBytes(printer.CStr(), printer.CStrSize() - 1);
  return body;
}

}  // namespace

EngineString buildServerStatsAnswer() {
  if (gGame != nullptr) {
    gTriggerResult = 0;
    gTriggerResultString.clear();
    if (runHookScript(kHookGetServerInfo, 0, 0) && gTriggerResult != 0) {
      return EngineString(gTriggerResultString);
    }
  }
  const EngineString body = statusDocument();
  EngineString answer(kStatusAnswerHeader);
  answer.append(EngineString::fromInt(body.length()));
  answer.appendCString("\r\n\r\n");
  answer.append(body);
  return answer;
}

void NetworkManager::serveStatusClients() { serveStatusClientsAt(queryAppTimer(kAppTimerAppTime)); }

StatusClient* NetworkManager::statusSlotForNewcomer(double now) {
  // An idle slot of an address that holds two yields before one of an
  // address that holds one; among those alike, the one idle longest. A
  // connection just accepted keeps its slot for its request to come.
  StatusClient* idlest = nullptr;
  int32_t idlestHeld = 0;
  for (StatusClient& slot : statusClients) {
    if (slot.socket == platform::kInvalidSocket) return &slot;
    if (slot.requestComplete || now - slot.acceptTime < kStatusGraceSeconds) continue;
    int32_t held = 0;
    for (const StatusClient& other : statusClients) {
      if (other.socket != platform::kInvalidSocket &&
          std::memcmp(other.peer.ip, slot.peer.ip, sizeof slot.peer.ip) == 0) {
        ++held;
      }
    }
    if (idlest == nullptr || held > idlestHeld ||
        (held == idlestHeld &&
         (slot.lastActivity < idlest->lastActivity ||
          (slot.lastActivity == idlest->lastActivity && slot.acceptNumber < idlest->acceptNumber)))) {
      idlest = &slot;
      idlestHeld = held;
    }
  }
  return idlest;
}

void NetworkManager::acceptStatusClients(double now) {
  for (int32_t accepts = 0; accepts < kStatusAcceptsPerPass; ++accepts) {
    // Every slot holds a complete request: the newcomer waits (for the
    // answers of this pass or the next, which free them).
    if (statusSlotForNewcomer(now) == nullptr) return;
    platform::SocketAddress peer;
    const platform::SocketHandle accepted = platform::acceptConnection(sockets->tcp, peer);
    if (accepted == platform::kInvalidSocket) return;
    // An address holds at most two slots: the newcomer takes the place of
    // the one with no complete request, or else of the older one.
    StatusClient* replaced = nullptr;
    int32_t held = 0;
    for (StatusClient& slot : statusClients) {
      if (slot.socket == platform::kInvalidSocket ||
          std::memcmp(slot.peer.ip, peer.ip, sizeof peer.ip) != 0) {
        continue;
      }
      ++held;
      if (replaced == nullptr || (replaced->requestComplete && !slot.requestComplete) ||
          (replaced->requestComplete == slot.requestComplete &&
           slot.acceptNumber < replaced->acceptNumber)) {
        replaced = &slot;
      }
    }
    if (held >= kStatusSlotsPerAddress) closeStatusClient(*replaced);
    // A free slot, or else an idle one (statusSlotForNewcomer).
    StatusClient& slot = *statusSlotForNewcomer(now);
    if (slot.socket != platform::kInvalidSocket) closeStatusClient(slot);
    slot.socket = accepted;
    slot.peer = peer;
    slot.acceptTime = now;
    slot.lastActivity = now;
    slot.acceptNumber = ++statusAccepts;
    ++statusClientCount;
    // What came with the connection: a complete request keeps the slot from
    // the next newcomers until it is answered.
    if (!readStatusRequest(slot, now)) closeStatusClient(slot);
  }
}

bool NetworkManager::readStatusRequest(StatusClient& slot, double now) {
  // Everything waiting (a bounded number of reads), so that the close after
  // the answer finds nothing unread, which would reset the connection and
  // could lose the answer on its way.
  for (int32_t reads = 0; reads < kStatusReadsPerPass; ++reads) {
    slot.lastByteCount = platform::receiveStream(slot.socket, sockets->receiveBuffer,
                                                 ServerSockets::kReceiveBufferBytes);
    if (slot.lastByteCount == 0) return false;
    if (slot.lastByteCount < 0) return true;
    slot.lastActivity = now;
    for (int32_t i = 0; i < slot.lastByteCount && !slot.requestComplete; ++i) {
      const uint8_t byte = sockets->receiveBuffer[i];
      if (byte == '\n') {
        slot.requestComplete = slot.atLineStart;
        slot.atLineStart = true;
      } else if (byte != '\r') {
        slot.atLineStart = false;
      }
    }
  }
  return true;
}

bool NetworkManager::statusAnswerDue(const StatusClient& slot, double now) const {
  return slot.socket != platform::kInvalidSocket &&
         (slot.requestComplete || now - slot.acceptTime >= kStatusQuietSeconds);
}

void NetworkManager::serveStatusClientsAt(double now) {
  if (!bHttpServerQueries || sockets == nullptr) return;
  acceptStatusClients(now);
  // What the clients sent: the request is not read, only where its head
  // ends; a client that has closed frees its slot.
  for (StatusClient& slot : statusClients) {
    if (slot.socket != platform::kInvalidSocket && !readStatusRequest(slot, now)) {
      closeStatusClient(slot);
    }
  }
  bool due = false;
  for (const StatusClient& slot : statusClients) due = due || statusAnswerDue(slot, now);
  if (due && !(statusAnswerTime >= 0.0 && now - statusAnswerTime <= kStatusAnswerSeconds)) {
    // The main thread builds the answer (at most once a second); the
    // clients are answered in the first pass after it is there.
    if (statusAnswerWanted == 0) {
      statusAnswerWanted = 1;
      statusAnswerAskedAt = now;
    }
  } else if (due) {
    // Answered, then closed at once: the slot is free for the next client.
    for (StatusClient& slot : statusClients) {
      if (!statusAnswerDue(slot, now)) continue;
      platform::sendStream(slot.socket, reinterpret_cast<const uint8_t*>(statusAnswer.data()),
                           statusAnswer.length());
      platform::shutdownSending(slot.socket);
      closeStatusClient(slot);
    }
  }
  for (StatusClient& slot : statusClients) {
    if (slot.socket == platform::kInvalidSocket) continue;
    const double age = now - slot.acceptTime;
    if (age > kStatusClientSeconds || (!slot.requestComplete && age > kStatusRequestSeconds)) {
      closeStatusClient(slot);
    }
  }
}

size_t NetworkManager::statusWaitSockets(platform::SocketHandle* out, double now,
                                         double& nextDue) const {
  size_t count = 0;
  if (!bHttpServerQueries || sockets == nullptr) return count;
  bool room = false;
  for (const StatusClient& slot : statusClients) {
    if (slot.socket == platform::kInvalidSocket ||
        (!slot.requestComplete && now - slot.acceptTime >= kStatusGraceSeconds)) {
      room = true;
    }
    if (slot.socket == platform::kInvalidSocket) continue;
    if (!slot.requestComplete && now - slot.acceptTime < kStatusGraceSeconds) {
      nextDue = std::min(nextDue, slot.acceptTime + kStatusGraceSeconds);
    }
    // A complete request waits for the answer (the main thread wakes this
    // thread) or its time-out; another for its bytes, its quiet second or
    // its time-out.
    nextDue = std::min(nextDue, slot.acceptTime + kStatusClientSeconds);
    if (slot.requestComplete) continue;
    out[count++] = slot.socket;
    nextDue = std::min(nextDue, slot.acceptTime + (now - slot.acceptTime < kStatusQuietSeconds
                                                       ? kStatusQuietSeconds
                                                       : kStatusRequestSeconds));
  }
  // New connections only while one of them could have a slot.
  if (room && sockets->tcp != platform::kInvalidSocket) out[count++] = sockets->tcp;
  return count;
}

void NetworkManager::prepareStatusAnswer() {
  if (statusAnswerWanted == 0) return;
  statusAnswerWanted = 0;
  statusAnswer = buildServerStatsAnswer();
  statusAnswerTime = statusAnswerAskedAt;
  wakeNetworkServerThread();
}

void NetworkManager::closeStatusClient(StatusClient& slot) {
  platform::closeSocket(slot.socket);
  slot = StatusClient();
  --statusClientCount;
}

void NetworkManager::closeStatusClients() {
  for (StatusClient& slot : statusClients) {
    if (slot.socket != platform::kInvalidSocket) closeStatusClient(slot);
  }
  statusClientCount = 0;
  statusAnswerWanted = 0;
  statusAnswerTime = -1.0;
}
