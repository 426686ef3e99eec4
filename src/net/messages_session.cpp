/*
 * Builds the messages that open, describe and end a session: game rules, server information,
 * connection and join answers, scene object chunks, kick and shutdown. The two server information
 * kinds share a head and an answer time, and between these lies a flag-led option list that a hook
 * script supplies entry by entry. Since that list has no fixed length, both builders pass the bits
 * their own tail needs, and the list stops early enough to leave them free.
 */
#include "net/messages_session.h"

#include "campaign/game.h"
#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kKindGameRules = 1;
constexpr int32_t kSessionKindExtensionEvent = 24;
constexpr int32_t kKindServerInfo = 53;
constexpr int32_t kKindConnectionAccepted = 54;
constexpr int32_t kKindServerShutdown = 55;
constexpr int32_t kKindServerInfoBrief = 56;
constexpr int32_t kKindKicked = 61;
constexpr int32_t kKindSceneObjectChunk = 62;
constexpr int32_t kKindJoin = 63;

constexpr uint32_t kServerInfoMarker = 0xBEEFCAFEu;

// The fields up to the option list, shared by both server-information kinds.
void writeServerInfoHead(BitStream& s, const ServerInfoFields& f) {
  const int32_t playerBits = gNetworkManager.playerBits;
  s.writeString(f.serverName, 50);
  int32_t version = f.multiplayerVersion;
  // 0x2000 is the top bit of the 14-bit field, so it marks the version without widening it: 1000
  // becomes 1010 and then 9202.
  if (bBreakTolvarkCompatibility) version = (version + 10) | 0x2000;
  {
    BitStream::FieldWriter w(s);
    w.writeInt(version, 14);
    w.writeInt(f.moduleVersion, 14);
  }
  s.writeString(f.moduleName, 50);
  s.writeInt(f.scene, 16);
  s.writeString(f.sceneName, 50);
  s.writeInt(f.gameType, 16);
  s.writeString(f.gameTypeName, 50);
  BitStream::FieldWriter w(s);
  // The two counts use the id encoding as well: 0 connected players travels as 1, and 12 as 13.
  wire::id(w, f.connectedPlayers, playerBits);
  wire::id(w, f.maxPrivatePlayers, playerBits);
  w.writeInt(f.passwordSet ? 1 : 0, 1);
  w.writeInt(1, 1);
}

// Options from hook 40 while it sets a result and `reserve` more bits still
// fit behind the next one.
void writeServerOptions(BitStream& s, int32_t gameType, int32_t reserveBits) {
  for (int32_t index = 0;; ++index) {
    // An entry takes 33 bits, the flag and its value. Testing before the hook runs means the
    // script is not asked for an option that would not fit. With 4080 payload bits and
    // buildServerInfo's reserve of 174, the list stops once the stream is past 3873 bits.
    if (s.length() + 33 + reserveBits > NetMessage::kPayloadBits) return;
    // Cleared for each entry, since a result left from the one before would hide that the script
    // set none, and the list would go on.
    gTriggerResult = 0;
    if (!runHookScript(kHookGetServerOption, gameType, index) || gTriggerResult == 0) return;
    s.writeInt(1, 1);
    s.writeInt(static_cast<int32_t>(gRegisters[0]), 32);
  }
}

// Seconds since the request, at most 1.0, as r(seconds, 0.001) in 10 bits;
// 0 when the request time or the difference is not positive.
void writeAnswerTime(BitStream::FieldWriter& w, const ServerInfoFields& f) {
  double seconds = 0.0;
  if (f.requestTime > 0.0 && f.now - f.requestTime > 0.0) seconds = f.now - f.requestTime;
  if (seconds > 1.0) seconds = 1.0;
  // The cap of 1.0 gives 1000 steps, within the 1023 of 10 bits; a quarter of a second goes as
  // 250.
  w.writeQuantizedFloat(10, 0.001f, static_cast<float>(seconds), 0.0f);
}

}  // namespace

void buildGameRules(NetMessage& message, int32_t controlBlockDirection, int32_t ghostMode,
                    int32_t combatSpeed, int32_t rule4, int32_t rule5) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // The 0 sets the rules apart from the kind 1 messages that start with a 1, such as a skin
    // change. With the setting on, the payload is 9 bits; without it, 6, and rule4 and rule5 are
    // ignored.
    if (bBreakTolvarkCompatibility) s.writeInt(0, 1);
    s.writeInt(controlBlockDirection, 1);
    s.writeInt(ghostMode, 2);
    s.writeInt(combatSpeed, 3);
    if (bBreakTolvarkCompatibility) {
      s.writeInt(rule4, 1);
      s.writeInt(rule5, 1);
    }
  }
  wire::finish(message, kKindGameRules, stream);
}

void buildExtensionFlags(NetMessage& message, const uint8_t flags[5]) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    s.writeInt(1, 1);
    s.writeInt(8, 4);
    // Any nonzero byte becomes a 1, and the array must hold at least five bytes.
    for (int32_t i = 0; i < 5; ++i) s.writeInt(flags[i] != 0 ? 1 : 0, 1);
  }
  wire::finish(message, kSessionKindExtensionEvent, stream);
}

void buildServerInfo(NetMessage& message, const ServerInfoFields& fields) {
  BitStream s;
  writeServerInfoHead(s, fields);
  // Behind the options: three fixed entries, the end bit, the answer time
  // and 64 bits of 0.
  writeServerOptions(s, fields.gameType, 3 * 33 + 1 + 10 + 64);
  {
    BitStream::FieldWriter w(s);
    // The fixed entries have the same form as the script's options, a flag and a 32-bit value, so
    // a reader can take them in the same loop and find them as the last three before the 0 that
    // ends the list.
    w.writeInt(1, 1);
    w.writeInt(gNetworkMode == 5 ? 1 : 0, 32);
    w.writeInt(1, 1);
    w.writeInt(static_cast<int32_t>(kProtocolBuild), 32);
    w.writeInt(1, 1);
    w.writeInt(static_cast<int32_t>(kServerInfoMarker), 32);
    w.writeInt(0, 1);
    writeAnswerTime(w, fields);
    w.writeInt(0, 32);
    w.writeInt(0, 32);
  }
  message.expiryClass = NetMessage::kExpire300ms;
  wire::finish(message, kKindServerInfo, s);
}

void buildServerInfoBrief(NetMessage& message, const ServerInfoFields& fields) {
  BitStream s;
  writeServerInfoHead(s, fields);
  writeServerOptions(s, fields.gameType, 1 + 10);
  {
    BitStream::FieldWriter w(s);
    w.writeInt(0, 1);
    writeAnswerTime(w, fields);
  }
  message.expiryClass = NetMessage::kExpire300ms;
  wire::finish(message, kKindServerInfoBrief, s);
}

void buildConnectionAccepted(NetMessage& message, int32_t slot) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    wire::id(s, slot, gNetworkManager.playerBits);
  }
  wire::finish(message, kKindConnectionAccepted, stream);
}

void buildServerShutdown(NetMessage& message) {
  wire::finish(message, kKindServerShutdown, BitStream());
}

void buildKicked(NetMessage& message) { wire::finish(message, kKindKicked, BitStream()); }

void buildSceneObjectChunk(NetMessage& message, int32_t index, const uint8_t* data,
                           int32_t size) {
  BitStream s;
  if (data != nullptr) {
    s.writeInt(index + 1, 16);
    s.writeBlob(data, size);
  } else {
    // Without data the message carries just the size behind the same index + 1; 10 bits hold sizes
    // up to 1023.
    BitStream::FieldWriter w(s);
    w.writeInt(index + 1, 16);
    w.writeInt(size, 10);
  }
  message.expiryClass = NetMessage::kExpireAfterFirstSend;
  wire::finish(message, kKindSceneObjectChunk, s);
}

void buildJoinRefused(NetMessage& message, int32_t reason) {
  BitStream stream;
  {
    BitStream::FieldWriter s(stream);
    // Refusal and acceptance share a kind; this first bit tells the reader whether a reason or the
    // join data follows.
    s.writeInt(0, 1);
    s.writeInt(reason, 32);
  }
  wire::finish(message, kKindJoin, stream);
}

void buildJoinAccepted(NetMessage& message, const JoinAcceptedFields& f) {
  const NetworkManager& m = gNetworkManager;
  BitStream s;
  {
    BitStream::FieldWriter w(s);
    w.writeInt(1, 1);
    wire::id(w, f.player, m.playerBits);
    w.writeInt(f.accessLevel, 2);
    w.writeInt(f.scene, 16);
    w.writeInt(f.missionSeed, 32);
    w.writeInt(f.missionTemplate, 16);
    w.writeInt(f.faction1, m.factionBits);
    w.writeInt(f.faction2, m.factionBits);
    w.writeInt(f.clientValue, 32);
    // These four words and the empty string below hold places in the layout; leaving one out would
    // shift the welcome message.
    for (int32_t i = 0; i < 4; ++i) w.writeInt(0, 32);
  }
  s.writeString(EngineString(), 50);
  s.writeString(f.welcomeMessage, 400);
  wire::finish(message, kKindJoin, s);
}
