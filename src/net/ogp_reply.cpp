// The answer to an OGP default query and the snapshot it is built from.
#include <algorithm>
#include <climits>
#include <cstring>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/paths.h"
#include "base/version.h"
#include "campaign/game.h"
#include "module/face.h"
#include "net/network_services.h"
#include "net/ogp_fields.h"
#include "net/ogp_server.h"
#include "platform/clock.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/module_ini.h"

namespace {

// A trigger result that no option script leaves: the option list ends.
constexpr int64_t kNoServerOption = INT64_MIN;

std::string ogpCut(std::string_view text, int32_t characters) {
  return std::string(utf8Prefix(text, characters));
}

// Writes fields into the answer while they fit; the first field that does
// not fit ends the answer there. Each field is written straight into a
// scratch buffer of the answer's largest size.
class OgpReplyWriter {
 public:
  OgpReplyWriter(uint8_t* scratch, bool utf8)
      : utf8_(utf8), begin_(scratch), at_(scratch), end_(scratch + OgpServer::kMaxAnswerBytes) {}
  // Appends what was written to out.
  void finish(OgpDatagram& out) const { out.insert(out.end(), begin_, at_); }

  void text(std::string_view text) {
    if (utf8_ || isAscii(text)) {
      if (!room(text.size() + 1)) return;
      std::memcpy(at_, text.data(), text.size());
      at_ += text.size();
      *at_++ = 0;
      return;
    }
    // One Latin-1 byte per character, never more bytes than the UTF-8 text
    // has: when that fits, convert in place; else count first.
    if (!full_ && static_cast<size_t>(end_ - at_) >= text.size() + 1) {
      const auto size = static_cast<int32_t>(text.size() + 1);
      at_ += utf8ToLatin1(text, reinterpret_cast<char*>(at_), size) + 1;
      return;
    }
    if (!room(static_cast<size_t>(utf8Length(text)) + 1)) return;
    at_ += utf8ToLatin1(text, reinterpret_cast<char*>(at_), static_cast<int32_t>(end_ - at_)) + 1;
  }
  void unsignedValue(uint32_t v) {
    if (v < 254) {
      if (!room(1)) return;
      *at_++ = static_cast<uint8_t>(v);
    } else if (v < 65535) {
      if (!room(3)) return;
      at_[0] = 254;
      at_[1] = static_cast<uint8_t>(v);
      at_[2] = static_cast<uint8_t>(v >> 8);
      at_ += 3;
    } else {
      if (!room(5)) return;
      at_[0] = 255;
      for (int k = 0; k < 4; ++k) at_[1 + k] = static_cast<uint8_t>(v >> (8 * k));
      at_ += 5;
    }
  }
  void signedValue(int32_t v) {
    if (v >= -126 && v <= 127) {
      if (!room(1)) return;
      *at_++ = static_cast<uint8_t>(static_cast<int8_t>(v));
    } else if (v >= -32767 && v <= 32767) {
      if (!room(3)) return;
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
      at_[0] = 128;
      at_[1] = static_cast<uint8_t>(u);
      at_[2] = static_cast<uint8_t>(u >> 8);
      at_ += 3;
    } else {
      if (!room(5)) return;
      const auto u = static_cast<uint32_t>(v);
      at_[0] = 129;
      for (int k = 0; k < 4; ++k) at_[1 + k] = static_cast<uint8_t>(u >> (8 * k));
      at_ += 5;
    }
  }
  void bits(uint32_t v) {
    uint8_t bytes[5];
    size_t n = 0;
    do {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      if (v != 0) byte |= 0x80;
      bytes[n++] = byte;
    } while (v != 0);
    if (!room(n)) return;
    std::memcpy(at_, bytes, n);
    at_ += n;
  }

 private:
  static bool isAscii(std::string_view text) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
  }
  // Whether n more bytes fit; once a field did not, nothing more is written.
  bool room(size_t n) {
    if (full_ || static_cast<size_t>(end_ - at_) < n) {
      full_ = true;
      return false;
    }
    return true;
  }

  bool utf8_;
  bool full_ = false;
  uint8_t* begin_;
  uint8_t* at_;
  uint8_t* end_;
};

}  // namespace

bool OgpServer::buildReply(const uint8_t* body, size_t length, bool utf8, int64_t second,
                           OgpDatagram& payload) {
  size_t pos = 0;
  uint32_t parts = 0;
  uint32_t serverFields = 0;
  uint32_t mapFields = 0;
  uint32_t teamFields = 0;
  uint32_t playerFields = 0;
  uint32_t addOnFields = 0;
  uint32_t limitFields = 0;
  if (!readOgpBits(body, length, pos, parts)) return false;
  parts &= ogp_part::kAll;
  if ((parts & ogp_part::kServer) != 0) {
    if (!readOgpBits(body, length, pos, serverFields)) return false;
    if ((serverFields & ogp_server_field::kMap) != 0 &&
        !readOgpBits(body, length, pos, mapFields)) {
      return false;
    }
  }
  if ((parts & ogp_part::kTeams) != 0 && !readOgpBits(body, length, pos, teamFields)) return false;
  if ((parts & ogp_part::kPlayers) != 0 && !readOgpBits(body, length, pos, playerFields)) {
    return false;
  }
  if ((parts & ogp_part::kAddOns) != 0 && !readOgpBits(body, length, pos, addOnFields)) {
    return false;
  }
  if ((parts & ogp_part::kLimits) != 0 && !readOgpBits(body, length, pos, limitFields)) {
    return false;
  }

  snapshot(second);
  // The same query within one snapshot gets the same answer: a copy.
  const uint32_t key[] = {parts,        serverFields, mapFields,   teamFields,
                          playerFields, addOnFields,  limitFields, utf8 ? 1u : 0u};
  if (replySecond_ == snapshot_.second && std::equal(std::begin(key), std::end(key), replyKey_)) {
    payload.insert(payload.end(), replyCache_.begin(), replyCache_.end());
    return true;
  }
  const size_t start = payload.size();
  const OgpSnapshot& s = snapshot_;
  if (replyScratch_ == nullptr) replyScratch_ = std::make_unique<uint8_t[]>(kMaxAnswerBytes);
  OgpReplyWriter w(replyScratch_.get(), utf8);
  w.bits(parts);

  if ((parts & ogp_part::kServer) != 0) {
    uint32_t have = ogp_server_field::kAll;
    if (!s.hasModuleVersion) have &= ~ogp_server_field::kModVersion;
    serverFields &= have;
    w.bits(serverFields);
    if ((serverFields & ogp_server_field::kGameName) != 0) w.text(s.gameName);
    if ((serverFields & ogp_server_field::kServerName) != 0) w.text(s.serverName);
    if ((serverFields & ogp_server_field::kModName) != 0) w.text(s.moduleName);
    if ((serverFields & ogp_server_field::kGameMode) != 0) w.text(s.moduleName);
    if ((serverFields & ogp_server_field::kModVersion) != 0) w.text(s.moduleVersion);
    if ((serverFields & ogp_server_field::kPort) != 0) w.unsignedValue(s.port);
    if ((serverFields & ogp_server_field::kPassword) != 0) w.unsignedValue(s.password ? 1 : 0);
    if ((serverFields & ogp_server_field::kMap) != 0) {
      uint32_t haveMap = 0;
      if (s.hasMapName) haveMap |= ogp_map_field::kName;
      if (s.hasMapFile) haveMap |= ogp_map_field::kFile;
      if (s.hasNextMapName) haveMap |= ogp_map_field::kNextName;
      if (s.hasNextMapFile) haveMap |= ogp_map_field::kNextFile;
      if (s.hasGameType) haveMap |= ogp_map_field::kGameType;
      mapFields &= haveMap;
      w.bits(mapFields);
      if ((mapFields & ogp_map_field::kName) != 0) w.text(s.mapName);
      if ((mapFields & ogp_map_field::kFile) != 0) w.text(s.mapFile);
      if ((mapFields & ogp_map_field::kNextName) != 0) w.text(s.nextMapName);
      if ((mapFields & ogp_map_field::kNextFile) != 0) w.text(s.nextMapFile);
      if ((mapFields & ogp_map_field::kGameType) != 0) w.text(s.gameType);
    }
  }
  if ((parts & ogp_part::kTeams) != 0) {
    uint32_t have = ogp_team_field::kAll;
    if (std::none_of(std::begin(s.teams), std::end(s.teams),
                     [](const OgpSnapshot::Team& t) { return t.hasName; })) {
      have &= ~ogp_team_field::kName;
    }
    teamFields &= have;
    w.bits(teamFields);
    w.unsignedValue(4);
    for (const OgpSnapshot::Team& t : s.teams) {
      if ((teamFields & ogp_team_field::kName) != 0) w.text(t.name);
      if ((teamFields & ogp_team_field::kScore) != 0) w.signedValue(t.score);
      if ((teamFields & ogp_team_field::kPlayerCount) != 0) w.unsignedValue(t.players);
    }
  }
  if ((parts & ogp_part::kPlayers) != 0) {
    playerFields &= ogp_player_field::kAll;
    w.bits(playerFields);
    w.unsignedValue(static_cast<uint32_t>(s.players.size()));
    for (const OgpSnapshot::Player& p : s.players) {
      if ((playerFields & ogp_player_field::kName) != 0) w.text(p.name);
      if ((playerFields & ogp_player_field::kSkin) != 0) w.text(p.skin);
      if ((playerFields & ogp_player_field::kTroop) != 0) w.text(p.troop);
      if ((playerFields & ogp_player_field::kScore) != 0) w.signedValue(p.score);
      if ((playerFields & ogp_player_field::kKills) != 0) w.signedValue(p.kills);
      if ((playerFields & ogp_player_field::kDeaths) != 0) w.signedValue(p.deaths);
      if ((playerFields & ogp_player_field::kPing) != 0) w.unsignedValue(p.ping);
      if ((playerFields & ogp_player_field::kSlot) != 0) w.unsignedValue(p.slot);
      if ((playerFields & ogp_player_field::kTeam) != 0) w.unsignedValue(p.team);
      if ((playerFields & ogp_player_field::kId) != 0) w.unsignedValue(p.id);
      if ((playerFields & ogp_player_field::kStatus) != 0) {
        w.bits(p.alive ? 0 : ogp_player_status::kDead);
      }
    }
  }
  if ((parts & ogp_part::kRules) != 0) {
    w.unsignedValue(static_cast<uint32_t>(s.rules.size()));
    for (const OgpSnapshot::Rule& r : s.rules) {
      w.text(r.name);
      w.text(r.value);
    }
  }
  if ((parts & ogp_part::kAddOns) != 0) {
    addOnFields &= ogp_addon_field::kAll;
    w.bits(addOnFields);
    w.unsignedValue(1);
    if ((addOnFields & ogp_addon_field::kShortName) != 0) w.text("YOT2");
    if ((addOnFields & ogp_addon_field::kLongName) != 0) w.text("Yotcraft 2");
    if ((addOnFields & ogp_addon_field::kVersion) != 0) w.text("5.1146.0");
  }
  if ((parts & ogp_part::kLimits) != 0) {
    limitFields &= ogp_limit_field::kAll;
    w.bits(limitFields);
    if ((limitFields & ogp_limit_field::kSlots) != 0) w.unsignedValue(s.slots);
    if ((limitFields & ogp_limit_field::kReserved) != 0) w.unsignedValue(s.reservedSlots);
    if ((limitFields & ogp_limit_field::kBots) != 0) w.unsignedValue(s.bots);
  }
  w.finish(payload);
  replySecond_ = snapshot_.second;
  std::copy(std::begin(key), std::end(key), replyKey_);
  replyCache_.assign(payload.begin() + static_cast<std::ptrdiff_t>(start), payload.end());
  return true;
}

void OgpServer::snapshot(int64_t second) {
  const std::lock_guard<std::recursive_mutex> networkLock(gNetworkLock);
  if (second == snapshot_.second) return;
  OgpSnapshot s;
  s.second = second;
  s.gameName = ogpCut(kProgramTitle, 32);
  s.serverName = ogpCut(gNetServer.serverName.view(), 256);
  s.moduleName = ogpCut(gModuleName.view(), 32);
  s.hasModuleVersion = gModuleVersion > 0;
  if (s.hasModuleVersion) s.moduleVersion = std::to_string(gModuleVersion);
  s.port = gNetHost.gamePort;
  s.password = !gNetServer.gamePassword.empty();

  const auto sceneFile = [](int32_t scene, std::string& out) {
    if (gGame == nullptr || scene < 0 || scene >= static_cast<int32_t>(gGame->scenes.size())) {
      return false;
    }
    out = std::string(gGame->scenes[static_cast<size_t>(scene)].id.view()) + ".sco";
    return true;
  };
  s.hasMapName = !gNetServer.mapName.empty();
  s.mapName = std::string(gNetServer.mapName.view());
  s.hasMapFile = sceneFile(gNetServer.currentMap, s.mapFile);
  s.hasNextMapFile = sceneFile(gNetServer.pendingScene, s.nextMapFile);
  s.hasGameType = !gNetServer.gameTypeName.empty();
  s.gameType = std::string(gNetServer.gameTypeName.view());

  s.slots = static_cast<uint32_t>(std::max(gNetServer.maxPrivatePlayers, 0));
  s.reservedSlots =
      static_cast<uint32_t>(std::max(gNetServer.maxPrivatePlayers - gNetServer.maxPlayers, 0));
  // Bots are human agents under AI control; this server has no agents.
  s.bots = 0;

  for (int32_t t = 0; t < 4; ++t) {
    OgpSnapshot::Team& team = s.teams[t];
    team.score = gNetServer.teams[t][3];
    const int32_t faction = gNetServer.teams[t][4];
    if (t < 2 && gGame != nullptr && faction >= 0 &&
        faction < static_cast<int32_t>(gGame->factions.size())) {
      team.hasName = true;
      team.name = ogpCut(gGame->factions[static_cast<size_t>(faction)].name.view(), 64);
    }
  }

  // Connected, ready players in slot order, without the server's own.
  const size_t cap = static_cast<size_t>(
      std::clamp(gNetServer.numConnected, 0, static_cast<int32_t>(kMaxPlayers)));
  for (size_t slot = 0; slot < gNetServer.players.size() && s.players.size() < cap; ++slot) {
    const NetPlayer& player = gNetServer.players[slot];
    if (static_cast<int32_t>(slot) == gNetServer.localPlayerSlot) continue;
    if (player.state != NetPlayer::kConnected || player.ready == 0) continue;
    OgpSnapshot::Player p;
    p.name = ogpCut(player.displayName(false).view(), 64);
    if (player.skin >= 0 && player.skin < static_cast<int32_t>(gFace.skins.size())) {
      p.skin = ogpCut(gFace.skins[static_cast<size_t>(player.skin)].id.view(), 64);
    }
    if (gGame != nullptr && player.troop >= 0 &&
        player.troop < static_cast<int32_t>(gGame->troops.size())) {
      p.troop = ogpCut(gGame->troops[static_cast<size_t>(player.troop)].name.view(), 64);
    }
    p.score = player.score;
    p.kills = player.kills;
    p.deaths = player.deaths;
    p.ping = static_cast<uint32_t>(std::max<int32_t>(player.ping, 0));
    p.slot = static_cast<uint32_t>(slot);
    p.team = static_cast<uint32_t>(std::max(player.team, 0));
    p.id = static_cast<uint32_t>(player.uniqueId());
    p.alive = player.hasAgent != 0 && player.agent >= 0;
    if (player.team >= 0 && player.team < 4) ++s.teams[player.team].players;
    s.players.push_back(std::move(p));
  }

  {
    std::lock_guard<std::mutex> guard(factsLock_);
    s.hasNextMapName = hasNextMapName_;
    s.nextMapName = nextMapName_;
    s.rules = rules_;
  }
  snapshot_ = std::move(s);
}

void OgpServer::refreshScriptFacts(bool force) {
  const int64_t second = platform::unixTimeSeconds();
  if (!force && (state_.load() != kRunning || second == factsSecond_)) return;
  factsSecond_ = second;
  // The hooks leave their texts in string register 0 and their values in
  // the trigger result; both are put back afterwards.
  const EngineString savedText(gStringRegisters[0]);
  const int64_t savedResult = gTriggerResult;

  bool hasNext = false;
  std::string next;
  if (gNetServer.pendingScene >= 0) {
    gStringRegisters[0].clear();
    if (gHookScripts[kHookGetSceneName] >= 0) {
      runHookScript(kHookGetSceneName, gNetServer.pendingScene, 0);
      hasNext = !gStringRegisters[0].empty();
      next = ogpCut(gStringRegisters[0].view(), 64);
    }
  }

  std::vector<OgpSnapshot::Rule> rules;
  const int32_t gameType = gNetServer.currentMissionTemplate;
  for (int32_t index = 0; index < kMaxRules && gHookScripts[kHookGetServerOption] >= 0; ++index) {
    gTriggerResult = kNoServerOption;
    runHookScript(kHookGetServerOption, gameType, index);
    const int64_t value = gTriggerResult;
    if (value == kNoServerOption) break;
    OgpSnapshot::Rule rule;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    rule.value = digits;
    gStringRegisters[0].clear();
    const int32_t toText = gHookScripts[kHookServerOptionToString];
    if (toText >= 0) runScript3(gameType, index, static_cast<int32_t>(value), toText);
    rule.name = ogpCut(gStringRegisters[0].view(), 64);
    rules.push_back(std::move(rule));
  }

  gStringRegisters[0].assign(savedText);
  gTriggerResult = savedResult;
  setScriptFacts(hasNext, std::move(next), std::move(rules));
}

void OgpServer::setScriptFacts(bool hasNextMapName, std::string nextMapName,
                               std::vector<OgpSnapshot::Rule> rules) {
  std::lock_guard<std::mutex> guard(factsLock_);
  hasNextMapName_ = hasNextMapName;
  nextMapName_ = std::move(nextMapName);
  rules_ = std::move(rules);
}
