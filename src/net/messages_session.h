// Server messages of the session: game rules, server information, the
// connection and join answers, scene-object file chunks, shutdown and kick.
// Each builder fills a freshly built NetMessage; the caller queues it.
// Widths named after gNetworkManager's fields (playerBits, factionBits) are
// those computeFieldBitWidths set.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "net/net_message.h"

// kind 1 ServerMessage::gameRules
//   [bBreakTolvarkCompatibility: variant 0 (1 bit)]
//   | control block direction (1) | ghost mode (2) | combat speed (3)
//   [bBreakTolvarkCompatibility: rule 4 (1) | rule 5 (1)]
// 6 bits, 9 with bBreakTolvarkCompatibility.
void buildGameRules(NetMessage& message, int32_t controlBlockDirection, int32_t ghostMode,
                    int32_t combatSpeed, int32_t rule4, int32_t rule5);

// kind 24 ExtensionEvent::extensionFlags
//   variant 1 (1) | group 8 (4) | five server flags (1 each)
void buildExtensionFlags(NetMessage& message, const uint8_t flags[5]);

// The fields of a server-information answer that the dispatcher gathers.
struct ServerInfoFields {
  EngineString serverName;
  // module.ini compatible_multiplayer_version_no; sent as (value + 10) |
  // 0x2000 with bBreakTolvarkCompatibility.
  int32_t multiplayerVersion = 0;
  int32_t moduleVersion = 0;
  EngineString moduleName;
  int32_t scene = -1;
  EngineString sceneName;
  int32_t gameType = -1;
  EngineString gameTypeName;
  int32_t connectedPlayers = 0;
  int32_t maxPrivatePlayers = 0;
  bool passwordSet = false;
  // Application times: when the request arrived and now.
  double requestTime = 0.0;
  double now = 0.0;
};

// kind 53 ServerMessage::serverInfo (expiry class 2)
//   server name str(50) | multiplayer version (14) | module version (14)
//   | module name str(50) | scene (16) | scene name str(50) | game type (16)
//   | game type name str(50) | connected + 1 (playerBits)
//   | maxPrivatePlayers + 1 (playerBits) | password set (1) | 1 (1)
//   | options: per option 1 (1) + value (32) | 1 + network mode 5 ? 1 : 0 (32)
//   | 1 + 1146 (32) | 1 + 0xBEEFCAFE (32) | 0 (1)
//   | answer time (10: r(seconds, 0.001), at most 1.0 s) | 0 (64)
// The options come from hook 40 (game type, index) while it sets a result;
// the list stops at the last option that leaves room for the rest.
void buildServerInfo(NetMessage& message, const ServerInfoFields& fields);
// kind 56 ServerMessage::serverInfoBrief (expiry class 2): as serverInfo up
// to the options, then 0 (1) | answer time (10); no fixed entries and no
// trailing 64 bits.
void buildServerInfoBrief(NetMessage& message, const ServerInfoFields& fields);

// kind 54 ServerMessage::connectionAccepted: slot + 1 (playerBits)
void buildConnectionAccepted(NetMessage& message, int32_t slot);
// kind 55 ServerMessage::serverShutdown: no payload
void buildServerShutdown(NetMessage& message);
// kind 61 ServerMessage::kicked: no payload
void buildKicked(NetMessage& message);

// kind 62 ServerMessage::sceneObjectChunk (expiry class 4)
//   chunk index + 1 (16) | with data: byte count (10) + bytes
//                        | without: count (10: 0 or the given size)
void buildSceneObjectChunk(NetMessage& message, int32_t index, const uint8_t* data,
                           int32_t size);

// kind 63 ServerMessage::joinRefused: variant 0 (1) | reason (32)
void buildJoinRefused(NetMessage& message, int32_t reason);

struct JoinAcceptedFields {
  int32_t player = 0;
  int32_t accessLevel = 0;
  int32_t scene = -1;
  int32_t missionSeed = 0;
  int32_t missionTemplate = -1;
  int32_t faction1 = -1;
  int32_t faction2 = -1;
  int32_t clientValue = 0;
  EngineString welcomeMessage;
};

// kind 63 ServerMessage::joinAccepted
//   variant 1 (1) | player + 1 (playerBits) | access level (2) | scene (16)
//   | mission seed (32) | mission template (16) | faction 1 (factionBits)
//   | faction 2 (factionBits) | client value (32) | scene content checksum
//   (64, 0) | scene object checksum (64, 0) | scene string id str(50), empty
//   | welcome message str(400)
void buildJoinAccepted(NetMessage& message, const JoinAcceptedFields& fields);
