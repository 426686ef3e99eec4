/*
 * Decodes a connecting client's two messages and carries out what they ask. The read functions
 * turn bits into plain fields without touching player state; handleJoinRequest then runs its
 * checks in a fixed order, stops at the first refusal and connects the slot only when all have
 * passed. handleMissionLoaded later marks the player ready, sends its join state and tells the
 * ready players. Both handlers change gNetServer under gNetworkLock, and wrong passwords are
 * remembered by address in gNetHost, so they count across slots.
 */
#include "net/join_handshake.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/base_settings.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "campaign/game.h"
#include "mission/group.h"
#include "mission/mission.h"
#include "net/bans.h"
#include "net/bit_stream.h"
#include "net/messages_players.h"
#include "net/messages_script.h"
#include "net/messages_session.h"
#include "net/network_services.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kRefusedSlots = 2;
constexpr int32_t kRefusedPublicSlotsFull = 3;
constexpr int32_t kRefusedPassword = 4;
constexpr int32_t kRefusedNameInUse = 7;
constexpr int32_t kRefusedBannedOrName = 11;
constexpr int32_t kRefusedNotCampaignClient = 12;
constexpr int32_t kRefusedWidths = 14;

constexpr int32_t kWidthsFromVersion = 61;
constexpr int32_t kCampaignBitFromVersion = 1121;
constexpr int32_t kMaxNameLength = 50;

constexpr int32_t kAccessRegular = 1;
constexpr int32_t kAccessPrivate = 2;
constexpr int32_t kAccessAdministrator = 3;

// Password guessing: this many wrong passwords from one address within the
// window block it for the window.
constexpr int32_t kPasswordFailuresAllowed = 5;
constexpr double kPasswordWindowSeconds = 10.0;

// The simple triggers a newly loaded player runs.
constexpr int32_t kPlayerJoinedTriggerEvent = -15;

bool listening(const NetPlayer& player) {
  return player.disconnecting == 0 && player.state != NetPlayer::kFree;
}

// Messages to a free or disconnecting slot are dropped silently, so callers need no check of their
// own.
void queueJoinMessage(NetPlayer& player, const NetMessage& message) {
  if (listening(player)) player.queueMessage(message);
}

// Only queues the answer: the slot is neither freed nor disconnected here.
void refuse(NetPlayer& player, int32_t code) {
  NetMessage message;
  buildJoinRefused(message, code);
  queueJoinMessage(player, message);
}

// Searches by the four address bytes. The result points into gNetHost.passwordFailures, so use it
// before that list changes again.
NetHost::PasswordFailure* passwordFailureOf(const uint8_t address[4], bool create) {
  for (NetHost::PasswordFailure& f : gNetHost.passwordFailures) {
    if (std::memcmp(f.address, address, 4) == 0) return &f;
  }
  if (!create) return nullptr;
  NetHost::PasswordFailure& f = gNetHost.passwordFailures.emplace_back();
  std::memcpy(f.address, address, 4);
  return &f;
}

bool passwordGuessingBlocked(const uint8_t address[4], double now) {
  // Asks without creating, so a mere check leaves no record behind.
  const NetHost::PasswordFailure* f = passwordFailureOf(address, false);
  return f != nullptr && now < f->blockedUntil;
}

void countWrongPassword(const uint8_t address[4], double now) {
  // Records whose window and block have both run out say nothing any more:
  // dropping them keeps the list to the addresses of the last few seconds,
  // however many addresses have ever typed a wrong password.
  std::erase_if(gNetHost.passwordFailures, [now](const NetHost::PasswordFailure& f) {
    return now - f.firstTime > kPasswordWindowSeconds && now >= f.blockedUntil;
  });
  NetHost::PasswordFailure* f = passwordFailureOf(address, true);
  // The window runs from its first wrong password and does not slide: failures at 0 s and 11 s do
  // not add up. A count of 0 also starts a window, whatever firstTime holds.
  if (now - f->firstTime > kPasswordWindowSeconds || f->count == 0) {
    f->firstTime = now;
    f->count = 0;
  }
  // Failures at 0, 1, 2, 3 and 4 s reach five, so the address is blocked until 14 s and counting
  // starts afresh after that.
  if (++f->count >= kPasswordFailuresAllowed) {
    f->blockedUntil = now + kPasswordWindowSeconds;
    f->count = 0;
  }
}

const char* accessLevelName(int32_t level) {
  switch (level) {
    case kAccessPrivate: return "vip";
    case kAccessAdministrator: return "admin";
    default: return "regular";
  }
}

void logJoin(const NetPlayer& player, int32_t level, int32_t version) {
  if (!bLogConnects) return;
  const EngineString address = bLogIPs ? ipv4ToText(player.address) : EngineString();
  if (bAdvancedLogFormat) {
    const char c = cLogSeparatorChar;
    // With bLogIPs off the address is empty but its separators stay, so the later fields keep
    // their positions.
    logInfo("connect%c%s%c%s%c%d%c%s%c%d%c%s", c, player.name.c_str(), c, address.c_str(), c,
            player.uniqueId(), c, accessLevelName(level), c, version, c,
            player.displayName(false).c_str());
    return;
  }
  EngineString line;
  line.appendFormat("%s has joined the game with ID: %d", player.name.c_str(), player.uniqueId());
  if (bLogIPs) line.appendFormat(" and IP: %s", address.c_str());
  if (version > 0) line.appendFormat(" and YOT2: %d", version);
  if (level == kAccessAdministrator) line.appendCString(" and has administrator rights.");
  logInfo("%s", line.c_str());
}

// Step 6: the A-Z lower-cased name against the connected players that have
// no stored name.
bool nameInUse(const char* name) {
  EngineString lower(name);
  lower.toLowerAscii();
  for (const NetPlayer& other : gNetServer.players) {
    // Compared with a lowered copy, so "Bob" clashes with "bOB".
    if (other.state == NetPlayer::kConnected && other.nameFlag == 0 &&
        other.lowerCaseName == lower) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool readClientText(BitStream& packet, char* buffer, int32_t size) {
  if (!packet.hasBits(16)) return packet.readString(buffer, size);
  const int32_t start = packet.cursor();
  const int64_t count = packet.readInt(16);
  // The count must stay below size to leave a byte for the NUL: a 50-byte buffer takes at most 49.
  // The cursor then goes back to the length, which readString reads again.
  if (count < size && packet.hasBits(count * 8)) {
    packet.setCursor(start);
    return packet.readString(buffer, size);
  }
  // Too long for the buffer (or cut): the buffer stays as it was and the
  // bytes present are passed over, so that the fields after it are read
  // from their place.
  const int64_t bits = std::min<int64_t>(count * 8, packet.length() - packet.cursor());
  // A count of 60 moves on 480 bits, or to the packet's end when fewer are left.
  packet.setCursor(packet.cursor() + static_cast<int32_t>(bits));
  return false;
}

// Expects out freshly default-initialised: the extension fields are set only when the packet
// carries them, and a text that cannot be read keeps its old contents.
void readJoinRequest(BitStream& packet, JoinRequestFields& out) {
  const NetworkManager& m = gNetworkManager;
  out.value = packet.readInt(32);
  out.key = packet.readUInt64();
  const int32_t nameStart = packet.cursor();
  const bool nameRead = readClientText(packet, out.name, JoinRequestFields::kTextBuffer);
  // A missing length field does not count as too long, but a name cut off by the packet's end
  // does.
  out.nameTooLong = !nameRead && packet.length() - nameStart >= 16;
  readClientText(packet, out.password, JoinRequestFields::kTextBuffer);
  {
    BitStream::FieldReader r(packet);
    // The width has to match what the client wrote, or each field after this one is read from the
    // wrong bits.
    out.skin = r.readInt(bBreakTolvarkCompatibility ? m.skinBits : 1);
    // The wire value is one higher, so 0 arrives as -1, the field's default.
    out.banner = r.readInt(10) - 1;
  }
  for (uint64_t& word : out.faceKeys.words) word = packet.readUInt64();
  {
    BitStream::FieldReader r(packet);
    out.optionA = r.readInt(2);
    out.optionB = static_cast<uint8_t>(r.readInt(1));
  }
  const uint64_t magic = packet.readUInt64();
  if (magic == JoinRequestFields::kExtensionMagic) {
    BitStream::FieldReader r(packet);
    out.extensionVersion = r.readInt(11);
    if (out.extensionVersion >= kWidthsFromVersion) {
      out.hasWidths = true;
      for (int32_t& width : out.widths) width = r.readInt(5);
    }
    // Versions 61 to 1120 send widths but no campaign bit; campaignClient stays false and
    // handleJoinRequest refuses them with code 12 even when the widths agree.
    if (out.extensionVersion >= kCampaignBitFromVersion) out.campaignClient = r.readInt(1) != 0;
    return;
  }
  // Without the extension: a byte count and that many bytes, ignored; a
  // count beyond the packet skips only what is there.
  const int64_t count = packet.readInt(11);
  const int64_t bits = std::min<int64_t>(count * 8, packet.length() - packet.cursor());
  if (bits > 0) packet.setCursor(packet.cursor() + static_cast<int32_t>(bits));
}

void readMissionLoaded(BitStream& packet, MissionLoadedFields& out) {
  // The faction fields have no width of their own in the message: they are read with this server's
  // factionBits, one of the widths handleJoinRequest compares.
  const int32_t factionBits = gNetworkManager.factionBits;
  out.sceneChecksum = packet.readUInt64();
  out.sceneObjectChecksum = packet.readUInt64();
  BitStream::FieldReader r(packet);
  out.seed = r.readInt(32);
  out.missionTemplate = r.readInt(16);
  out.factions[0] = r.readInt(factionBits);
  out.factions[1] = r.readInt(factionBits);
}

bool isValidName(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    // Explicit ASCII ranges keep the result independent of the locale and refuse bytes above 127.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '*' || c == '[' || c == ']' || c == '~';
    if (!ok) return false;
  }
  return true;
}

void handleJoinRequest(int32_t slot, const JoinRequestFields& f, double now) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  const NetServer& server = gNetServer;
  const NetworkManager& m = gNetworkManager;
  // The player's id is the low 24 bits of the key: 0x12000007 gives 7. Bans and stored names are
  // looked up by it.
  const int32_t uniqueId = static_cast<int32_t>(f.key & 0xFFFFFF);

  const bool banned = isBanned(uniqueId);
  if (f.hasWidths) {
    // The order must be that of JoinRequestFields::widths, since memcmp compares the values by
    // position.
    const int32_t ours[5] = {m.factionBits, m.troopBits, m.itemKindBits, m.scenePropBits, m.soundBits};
    if (std::memcmp(ours, f.widths, sizeof ours) != 0) return refuse(player, kRefusedWidths);
  }
  if (!f.campaignClient) {
    NetMessage announcement;
    buildScriptEventString(announcement, iMultiplayerEventForAnnounce,
                           lookupLanguageString(EngineString("ui_server_for_yot2_campaign")));
    queueJoinMessage(player, announcement);
    return refuse(player, kRefusedNotCampaignClient);
  }
  if (banned || f.nameTooLong || std::strlen(f.name) >= static_cast<size_t>(kMaxNameLength) || !isValidName(f.name)) {
    return refuse(player, kRefusedBannedOrName);
  }
  // Comes before the comparisons, so during a block even a right password is refused, and such a
  // request does not prolong the block.
  if (passwordGuessingBlocked(player.address, now)) return refuse(player, kRefusedPassword);
  int32_t level = kAccessRegular;
  // Passwords are tried from the highest access down. One left empty on the server is out of use:
  // without a gamePassword, a text that matches neither of the others gives regular access and is
  // not counted as wrong.
  if (!server.adminPassword.empty() && server.adminPassword.matches(f.password)) {
    level = kAccessAdministrator;
  } else if (!server.privatePassword.empty() && server.privatePassword.matches(f.password)) {
    level = kAccessPrivate;
  } else if (!server.gamePassword.empty() && !server.gamePassword.matches(f.password)) {
    countWrongPassword(player.address, now);
    return refuse(player, kRefusedPassword);
  }
  if (nameInUse(f.name)) return refuse(player, kRefusedNameInUse);
  const int32_t connected = server.numConnected;
  // Administrators get in whatever the count. With maxPlayers 60, maxPrivatePlayers 64 and 62
  // connected, a regular player is refused while a private one gets in.
  const bool slotFree = level == kAccessAdministrator ||
                        (level == kAccessRegular && connected < server.maxPlayers) ||
                        (level == kAccessPrivate && connected < server.maxPrivatePlayers);
  if (!slotFree) {
    // Code 3 goes to a regular player when the two limits differ, as with 60 and 64; equal limits
    // or private access give code 2.
    const bool noPublicRefusal = level != kAccessRegular || server.maxPlayers == server.maxPrivatePlayers;
    return refuse(player, noPublicRefusal ? kRefusedSlots : kRefusedPublicSlotsFull);
  }

  player.connect(level, f.key, EngineString(f.name), f.skin, f.banner, f.faceKeys, f.optionA, f.optionB,
                 now);
  // There may be no mission, or one with fewer groups than slots, so both are tested before the
  // slot's group is reset.
  if (gMission != nullptr && slot < gMission->groupCount()) gMission->groupAt(slot).reset(slot);
  if (const EngineString* mapped = gNetHost.idToName.find(uniqueId)) {
    // nameInUse passes over players with this flag, so the name sent by a player with a stored one
    // stays open to others.
    player.nameFlag = 1;
    player.storedName = *mapped;
  }
  logJoin(player, level, f.extensionVersion);
  player.clientBuild = f.extensionVersion;
  JoinAcceptedFields accepted;
  accepted.player = slot;
  accepted.accessLevel = level;
  accepted.scene = server.currentMap;
  accepted.missionSeed = server.missionSeed;
  accepted.missionTemplate = server.currentMissionTemplate;
  accepted.faction1 = server.teams[0][4];
  accepted.faction2 = server.teams[1][4];
  accepted.clientValue = player.clientValue;
  accepted.welcomeMessage = server.welcomeMessage;
  NetMessage message;
  buildJoinAccepted(message, accepted);
  queueJoinMessage(player, message);
  gNetHost.bringAnnouncementForward(level == kAccessAdministrator, now);
}

void handleMissionLoaded(int32_t slot, const MissionLoadedFields& /*fields*/) {
  {
    // The lock is held for this block only and let go before the triggers run. A slot out of range
    // returns from the whole function, so no trigger runs for it.
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    if (slot < 0 || static_cast<size_t>(slot) >= gNetServer.players.size()) return;
    NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
    // Set before the broadcast to ready players, so the new player is among those who receive it.
    // Its join state is queued first and so goes ahead of that message.
    player.ready = 1;
    sendJoinState(slot);
    PlayerJoinedFields joined;
    joined.player = slot;
    joined.displayName = player.displayName(false);
    joined.skin = player.skin;
    joined.banner = player.banner;
    for (size_t i = 0; i < 4; ++i) joined.faceKeys[i] = player.faceKeys.words[i];
    joined.team = player.team;
    joined.troop = player.troop;
    NetMessage message;
    buildPlayerJoined(message, joined);
    sendToAllReadyPlayers(message);
  }
  // Trigger parameter 1 is the array's first value.
  gTriggerParams[0] = slot;
  if (gGame != nullptr) gGame->simpleTriggers.tick(kPlayerJoinedTriggerEvent);
}
