// The status answer: with bHttpServerQueries the server listens on TCP on
// its game port and answers every connection with a small HTTP/1.1 response
// whose body is the XML document ServerStats (names, versions, map, player
// counts, password, the module's settings), or with the whole text a module
// script gives in its place.
//
// Threads: the answer runs module scripts (hooks 37, 38, 40 and 62), which
// belong to the main thread. So the network server thread accepts and
// answers the connections (NetworkManager::serveStatusClients, in each of
// its passes: it wakes for the listener and the clients) and, when a
// client is due and the answer is more than a second old, asks for one;
// the main thread's frame step builds it under gNetworkLock
// (NetworkManager::prepareStatusAnswer) and wakes the network thread, which
// sends that copy to every client due, closing each after its answer. Both
// run under gNetworkLock.
//
// The answer as sent:
//   "HTTP/1.1 200 OK\r\nVersion: HTTP/1.1\r\nContent-Type: text/xml;
//   charset=utf-8\r\nContent-Length: " <body bytes, decimal> "\r\n\r\n" <body>
// The body is printed with a four-blank indent, "\n" line ends and no XML
// declaration:
//   <ServerStats>
//       <Name>..</Name> <ModuleName> <MultiplayerVersionNo> <ModuleVersionNo>
//       <MapID> <MapName> <MapTypeID> <MapTypeName> <NumberOfActivePlayers>
//       <MaxNumberOfPlayers> <HasPassword>Yes|No <IsDedicated>Yes
//       <HasSteamAntiCheat>No <YOT>5.1146.0 <ModuleSetting0> ...
//   </ServerStats>
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "platform/sockets.h"

// One status client slot; free while its socket is kInvalidSocket.
struct StatusClient {
  platform::SocketHandle socket = platform::kInvalidSocket;
  platform::SocketAddress peer;
  int32_t lastByteCount = 0;
  // Application seconds at the accept, and the accept's number (which of
  // two accepted in one pass is the older).
  double acceptTime = 0.0;
  uint64_t acceptNumber = 0;
  // Application seconds at the accept or the last bytes received.
  double lastActivity = 0.0;
  // The client's request is complete: its head has ended with an empty
  // line ("\r\n\r\n", or bare line feeds).
  bool requestComplete = false;
  // The bytes so far end a line (a line feed, perhaps a carriage return
  // after it).
  bool atLineStart = false;
};

inline constexpr int32_t kStatusClientSlots = 10;
// A connection is closed this long after its accept.
inline constexpr double kStatusClientSeconds = 10.0;
// A connection without a complete request is closed this long after its
// accept, so that idle connections do not hold the slots.
inline constexpr double kStatusRequestSeconds = 2.0;
// A connection that has sent no complete request is answered this long
// after its accept.
inline constexpr double kStatusQuietSeconds = 1.0;
// The answer is built at most once in this long and sent while no older.
inline constexpr double kStatusAnswerSeconds = 1.0;
// A connection accepted this recently keeps its slot from newcomers while
// its request is still on the way.
inline constexpr double kStatusGraceSeconds = 0.25;
// The reads of one client in one pass at most.
inline constexpr int32_t kStatusReadsPerPass = 16;
// The slots one address holds at most.
inline constexpr int32_t kStatusSlotsPerAddress = 2;
// The connections accepted at most in one pass.
inline constexpr int32_t kStatusAcceptsPerPass = 64;
// Hook 40 is asked for at most this many module settings: a module whose
// hook answers every number would otherwise never end the document.
inline constexpr int32_t kMaxStatusModuleSettings = 256;

// The answer text, built now: hook 62's text when the game exists and the
// module's hook answers with a non-zero result, else the header and the
// ServerStats document. Runs module scripts: main thread only.
EngineString buildServerStatsAnswer();
