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

// The limit counts characters, not bytes, so a sequence of several bytes is not split at the cut.
// The result is a copy that no longer depends on the text passed in.
std::string ogpCut(std::string_view text, int32_t characters) {
  return std::string(utf8Prefix(text, characters));
}

// The answer's integer encodings (net/ogp_layout.md) into out; the number of
// bytes (at most 5).
size_t ogpUnsignedBytes(uint32_t v, uint8_t* out) {
  // The first byte tells the form: up to 253 it is the value itself, while 254 and 255 announce
  // two or four bytes, low byte first. So 300 becomes 254, 44, 1, and 254 itself has to take the
  // long form: 254, 254, 0.
  if (v < 254) {
    out[0] = static_cast<uint8_t>(v);
    return 1;
  }
  // 65535 already goes to the five-byte form, as it does in writeOgpUnsigned.
  if (v < 65535) {
    out[0] = 254;
    out[1] = static_cast<uint8_t>(v);
    out[2] = static_cast<uint8_t>(v >> 8);
    return 3;
  }
  out[0] = 255;
  for (int k = 0; k < 4; ++k) out[1 + k] = static_cast<uint8_t>(v >> (8 * k));
  return 5;
}
// The signed form uses the bytes 128 and 129 as its markers. Read as int8_t these are -128 and
// -127, which is why the one-byte range stops at -126: -1 is the byte 255, but -127 becomes 128,
// 0x81, 0xFF.
size_t ogpSignedBytes(int32_t v, uint8_t* out) {
  if (v >= -126 && v <= 127) {
    out[0] = static_cast<uint8_t>(static_cast<int8_t>(v));
    return 1;
  }
  // -32768 is outside this range and takes five bytes.
  if (v >= -32767 && v <= 32767) {
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
    out[0] = 128;
    out[1] = static_cast<uint8_t>(u);
    out[2] = static_cast<uint8_t>(u >> 8);
    return 3;
  }
  const auto u = static_cast<uint32_t>(v);
  out[0] = 129;
  for (int k = 0; k < 4; ++k) out[1 + k] = static_cast<uint8_t>(u >> (8 * k));
  return 5;
}
// Seven bits a byte, lowest first, with the top bit set while more follow; readOgpBits reads the
// same form. 300 becomes 0xAC, 0x02. A full 32-bit value needs five bytes, the size of the
// callers' buffers.
size_t ogpBitsBytes(uint32_t v, uint8_t* out) {
  size_t n = 0;
  // The body runs before the test so that 0 still gives one byte.
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out[n++] = byte;
  } while (v != 0);
  return n;
}

bool ogpIsAscii(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: there a byte from 0x80 up would be negative and pass
    // for ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The answer's integer fields, for a class that takes their bytes with
// putBytes(bytes, n).
template <class Self>
class OgpIntegerFields {
 public:
  void unsignedValue(uint32_t v) {
    uint8_t bytes[5];
    // The bytes are built first and handed over in one call, so that a value is one field: the
    // encoder records one end for it, and the reply writer takes it whole or not at all.
    self().putBytes(bytes, ogpUnsignedBytes(v, bytes));
  }
  void signedValue(int32_t v) {
    uint8_t bytes[5];
    self().putBytes(bytes, ogpSignedBytes(v, bytes));
  }
  void bits(uint32_t v) {
    uint8_t bytes[5];
    self().putBytes(bytes, ogpBitsBytes(v, bytes));
  }

 private:
  // The cast is only valid when Self derives from OgpIntegerFields<Self>, as both classes below
  // do. The call to putBytes is thereby bound at compile time, without a virtual function.
  Self& self() { return static_cast<Self&>(*this); }
};

// Appends fields to a list encoded ahead.
class OgpFieldEncoder : public OgpIntegerFields<OgpFieldEncoder> {
 public:
  OgpFieldEncoder(OgpEncodedFields& fields, bool utf8) : f_(fields), utf8_(utf8) {}

  // The text and a NUL: UTF-8 as it is, or one Latin-1 byte a character.
  void text(std::string_view text) {
    std::vector<uint8_t>& b = f_.bytes;
    const size_t at = b.size();
    // Room for the longest case, one byte out for each byte in plus the NUL. Latin-1 can only be
    // shorter, and the list is cut back to the true length below. The pointer is taken after the
    // resize because growing may move the bytes.
    b.resize(at + text.size() + 1);
    auto* out = b.data() + at;
    if (utf8_ || ogpIsAscii(text)) {
      // An empty view may have a null data pointer, which memcpy must not be given.
      if (!text.empty()) std::memcpy(out, text.data(), text.size());
      out[text.size()] = 0;
    } else {
      const int32_t n = utf8ToLatin1(text, reinterpret_cast<char*>(out), static_cast<int32_t>(text.size() + 1));
      // For a two-byte character such as U+00E9 the list grew by 3 bytes, n is 1, and 2 bytes
      // stay: the character and its NUL.
      b.resize(at + static_cast<size_t>(n) + 1);
    }
    // The end of field k is the start of field k + 1. Every field must record exactly one end, or
    // all later indexes into the list would be off.
    f_.ends.push_back(static_cast<uint32_t>(b.size()));
  }
  // One field of these bytes.
  void putBytes(const uint8_t* bytes, size_t n) {
    f_.bytes.insert(f_.bytes.end(), bytes, bytes + n);
    f_.ends.push_back(static_cast<uint32_t>(f_.bytes.size()));
  }

 private:

  // The list belongs to the caller and must outlive the encoder.
  OgpEncodedFields& f_;
  bool utf8_;
};

// The fields of the answer's fixed parts, in the list of facts.
enum OgpFact : size_t {
  // The values are indexes into the ends of the encoded facts, so their order must be the order in
  // which encodeAnswer appends them.
  kOgpFactGameName,
  kOgpFactServerName,
  kOgpFactModuleName,
  kOgpFactModuleVersion,
  kOgpFactPort,
  kOgpFactPassword,
  kOgpFactMapName,
  kOgpFactMapFile,
  kOgpFactNextMapName,
  kOgpFactNextMapFile,
  kOgpFactGameType,
  // Per team (4): name, score, player count.
  kOgpFactTeams,
  // Twelve team fields come before the add-on: team t starts at kOgpFactTeams + 3 * t, so with
  // kOgpFactTeams at 11 the add-on starts at 23.
  kOgpFactAddOnShortName = kOgpFactTeams + 4 * 3,
  kOgpFactAddOnLongName,
  kOgpFactAddOnVersion,
  kOgpFactSlots,
  kOgpFactReservedSlots,
  kOgpFactBots,
  kOgpFactCount
};

// A player's fields in the players' list, in the order of their bits.
constexpr size_t kOgpPlayerFields = 11;
// This checks the number of fields, not their order. buildReply looks for the field of bit k at
// place k of a player, so encodeAnswer has to append them in bit order.
static_assert(ogp_player_field::kAll == (1u << kOgpPlayerFields) - 1);

// Writes into the answer while fields fit; the first field that does not
// fit ends the answer there. Fields are copied from the lists encoded ahead
// into a scratch buffer of the answer's largest size.
class OgpReplyWriter : public OgpIntegerFields<OgpReplyWriter> {
 public:
  // The scratch buffer must hold kMaxAnswerBytes and stay alive until finish has copied from it.
  explicit OgpReplyWriter(uint8_t* scratch)
      : begin_(scratch), at_(scratch), end_(scratch + OgpServer::kMaxAnswerBytes) {}
  // Appends what was written to out.
  void finish(OgpDatagram& out) const { out.insert(out.end(), begin_, at_); }

  // Fields first..last-1 of a list, as many as fit, in order.
  void fields(const OgpEncodedFields& f, size_t first, size_t last) {
    // The empty range has to leave here: with last at 0, the index last - 1 below would wrap
    // around.
    if (full_ || first >= last) return;
    const uint32_t from = first == 0 ? 0 : f.ends[first - 1];
    uint32_t to = f.ends[last - 1];
    const auto room = static_cast<size_t>(end_ - at_);
    if (to - from > room) {
      // Up to the end of the last field that fits.
      full_ = true;
      const auto begin = f.ends.begin() + static_cast<std::ptrdiff_t>(first);
      // The ends only grow, so a binary search finds the first field that ends past the room. With
      // ends 5, 9, 20, first at 0 and 12 bytes of room it finds 20, and the copy stops at 9.
      const auto it = std::upper_bound(begin, f.ends.begin() + static_cast<std::ptrdiff_t>(last),
                                       from + static_cast<uint32_t>(room));
      // When even the first field is too long, nothing is copied.
      to = it == begin ? from : *(it - 1);
    }
    if (to != from) std::memcpy(at_, f.bytes.data() + from, to - from);
    at_ += to - from;
  }
  void field(const OgpEncodedFields& f, size_t k) { fields(f, k, k + 1); }
  // A field of these bytes when it fits.
  void putBytes(const uint8_t* bytes, size_t n) {
    // A field that does not fit also closes the writer to shorter ones after it. Otherwise a later
    // field would stand where the client expects the missing one.
    if (full_ || static_cast<size_t>(end_ - at_) < n) {
      full_ = true;
      return;
    }
    std::memcpy(at_, bytes, n);
    at_ += n;
  }

 private:
  bool full_ = false;
  uint8_t* begin_;
  uint8_t* at_;
  uint8_t* end_;
};

}  // namespace

void OgpServer::encodeAnswer(bool utf8) {
  const OgpSnapshot& s = snapshot_;
  EncodedAnswer& e = encoded_[utf8 ? 1 : 0];
  // The encoding is made when an answer first needs it after a new snapshot, separately for
  // Latin-1 and UTF-8, so a form nobody asks for costs nothing.
  if (e.snapshotSerial != snapshotSerial_) {
    e.snapshotSerial = snapshotSerial_;
    e.facts.clear();
    OgpFieldEncoder facts(e.facts, utf8);
    // Facts are appended even when the snapshot lacks them, as empty texts, because the OgpFact
    // indexes are fixed. buildReply leaves the absent ones out through its masks.
    facts.text(s.gameName);
    facts.text(s.serverName);
    facts.text(s.moduleName);
    facts.text(s.moduleVersion);
    facts.unsignedValue(s.port);
    facts.unsignedValue(s.password ? 1 : 0);
    facts.text(s.mapName);
    facts.text(s.mapFile);
    facts.text(s.nextMapName);
    facts.text(s.nextMapFile);
    facts.text(s.gameType);
    for (const OgpSnapshot::Team& t : s.teams) {
      facts.text(t.name);
      facts.signedValue(t.score);
      facts.unsignedValue(t.players);
    }
    facts.text("YOT2");
    facts.text("Yotcraft 2");
    facts.text("5.1146.0");
    facts.unsignedValue(s.slots);
    facts.unsignedValue(s.reservedSlots);
    facts.unsignedValue(s.bots);

    e.players.clear();
    OgpFieldEncoder players(e.players, utf8);
    for (const OgpSnapshot::Player& p : s.players) {
      // Each player takes exactly kOgpPlayerFields entries, so player p starts at entry p * 11.
      players.text(p.name);
      players.text(p.skin);
      players.text(p.troop);
      players.signedValue(p.score);
      players.signedValue(p.kills);
      players.signedValue(p.deaths);
      players.unsignedValue(p.ping);
      players.unsignedValue(p.slot);
      players.unsignedValue(p.team);
      players.unsignedValue(p.id);
      players.bits(p.alive ? 0 : ogp_player_status::kDead);
    }
  }
  // The rules have a counter of their own: they stay encoded across snapshots until setScriptFacts
  // sees them change.
  if (e.rulesGeneration != s.rulesGeneration) {
    e.rulesGeneration = s.rulesGeneration;
    e.rules.clear();
    OgpFieldEncoder rules(e.rules, utf8);
    for (const OgpSnapshot::Rule& r : s.rules) {
      rules.text(r.name);
      rules.text(r.value);
    }
  }
}

// Reads the masks of the query, brings the snapshot up to date, then appends the answer to
// payload. It returns false for a query that ends inside a mask, before payload or the snapshot is
// touched.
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
  // Unknown parts are dropped before the masks are read, so no mask is expected for them. Bytes
  // after the last mask read are ignored.
  parts &= ogp_part::kAll;
  if ((parts & ogp_part::kServer) != 0) {
    if (!readOgpBits(body, length, pos, serverFields)) return false;
    // The map mask comes directly after the server mask, and only when the map was asked for.
    if ((serverFields & ogp_server_field::kMap) != 0 &&
        !readOgpBits(body, length, pos, mapFields)) {
      return false;
    }
  }
  // The remaining masks follow in the order of the part bits. Rules have none: they are sent
  // whole.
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

  // This has to come before the cache test, which compares with the second of the current
  // snapshot.
  snapshot(second);
  // The same query within one snapshot gets the same answer: a copy.
  const uint32_t key[] = {parts,        serverFields, mapFields,   teamFields,
                          playerFields, addOnFields,  limitFields, utf8 ? 1u : 0u};
  // Only the last answer is kept. The key holds the masks as the client sent them, copied before
  // they are narrowed below to the fields that exist.
  if (replySecond_ == snapshot_.second && std::equal(std::begin(key), std::end(key), replyKey_)) {
    payload.insert(payload.end(), replyCache_.begin(), replyCache_.end());
    return true;
  }
  // Whatever payload already held lies before this offset and is kept out of the cache.
  const size_t start = payload.size();
  const OgpSnapshot& s = snapshot_;
  encodeAnswer(utf8);
  const EncodedAnswer& e = encoded_[utf8 ? 1 : 0];
  const OgpEncodedFields& facts = e.facts;
  if (replyScratch_ == nullptr) replyScratch_ = std::make_unique<uint8_t[]>(kMaxAnswerBytes);
  OgpReplyWriter w(replyScratch_.get());
  // The answer repeats the masks, narrowed to what follows, so that the client can tell which
  // fields to read.
  w.bits(parts);

  if ((parts & ogp_part::kServer) != 0) {
    uint32_t have = ogp_server_field::kAll;
    if (!s.hasModuleVersion) have &= ~ogp_server_field::kModVersion;
    serverFields &= have;
    w.bits(serverFields);
    if ((serverFields & ogp_server_field::kGameName) != 0) w.field(facts, kOgpFactGameName);
    if ((serverFields & ogp_server_field::kServerName) != 0) w.field(facts, kOgpFactServerName);
    if ((serverFields & ogp_server_field::kModName) != 0) w.field(facts, kOgpFactModuleName);
    // The game mode is answered with the same fact as the mod name.
    if ((serverFields & ogp_server_field::kGameMode) != 0) w.field(facts, kOgpFactModuleName);
    if ((serverFields & ogp_server_field::kModVersion) != 0) w.field(facts, kOgpFactModuleVersion);
    if ((serverFields & ogp_server_field::kPort) != 0) w.field(facts, kOgpFactPort);
    if ((serverFields & ogp_server_field::kPassword) != 0) w.field(facts, kOgpFactPassword);
    // The map's own mask and fields stand in the middle of the server part, after the password.
    if ((serverFields & ogp_server_field::kMap) != 0) {
      uint32_t haveMap = 0;
      if (s.hasMapName) haveMap |= ogp_map_field::kName;
      if (s.hasMapFile) haveMap |= ogp_map_field::kFile;
      if (s.hasNextMapName) haveMap |= ogp_map_field::kNextName;
      if (s.hasNextMapFile) haveMap |= ogp_map_field::kNextFile;
      if (s.hasGameType) haveMap |= ogp_map_field::kGameType;
      mapFields &= haveMap;
      w.bits(mapFields);
      if ((mapFields & ogp_map_field::kName) != 0) w.field(facts, kOgpFactMapName);
      if ((mapFields & ogp_map_field::kFile) != 0) w.field(facts, kOgpFactMapFile);
      if ((mapFields & ogp_map_field::kNextName) != 0) w.field(facts, kOgpFactNextMapName);
      if ((mapFields & ogp_map_field::kNextFile) != 0) w.field(facts, kOgpFactNextMapFile);
      if ((mapFields & ogp_map_field::kGameType) != 0) w.field(facts, kOgpFactGameType);
    }
  }
  if ((parts & ogp_part::kTeams) != 0) {
    uint32_t have = ogp_team_field::kAll;
    // The mask holds for all four teams at once, so the name bit stays if at least one team has a
    // name. Teams without one then send an empty text.
    if (std::none_of(std::begin(s.teams), std::end(s.teams),
                     [](const OgpSnapshot::Team& t) { return t.hasName; })) {
      have &= ~ogp_team_field::kName;
    }
    teamFields &= have;
    w.bits(teamFields);
    w.unsignedValue(4);
    for (size_t t = 0; t < 4; ++t) {
      const size_t team = kOgpFactTeams + 3 * t;
      if ((teamFields & ogp_team_field::kName) != 0) w.field(facts, team);
      if ((teamFields & ogp_team_field::kScore) != 0) w.field(facts, team + 1);
      if ((teamFields & ogp_team_field::kPlayerCount) != 0) w.field(facts, team + 2);
    }
  }
  if ((parts & ogp_part::kPlayers) != 0) {
    playerFields &= ogp_player_field::kAll;
    w.bits(playerFields);
    // The count comes before the list and is the full one, even when the writer runs out of room
    // among the players.
    w.unsignedValue(static_cast<uint32_t>(s.players.size()));
    const size_t count = s.players.size();
    if (playerFields == ogp_player_field::kAll) {
      // Every field of every player: the list as it is.
      w.fields(e.players, 0, count * kOgpPlayerFields);
    } else if (playerFields != 0) {
      for (size_t p = 0; p < count; ++p) {
        // Picks single fields by index: for player 2, score (bit 3) is entry 2 * 11 + 3 = 25.
        const size_t first = p * kOgpPlayerFields;
        for (size_t k = 0; k < kOgpPlayerFields; ++k) {
          if ((playerFields & (1u << k)) != 0) w.field(e.players, first + k);
        }
      }
    }
  }
  if ((parts & ogp_part::kRules) != 0) {
    w.unsignedValue(static_cast<uint32_t>(s.rules.size()));
    // Two entries a rule, name and value. Without rules the range is empty and only the count 0 is
    // sent.
    w.fields(e.rules, 0, e.rules.ends.size());
  }
  if ((parts & ogp_part::kAddOns) != 0) {
    addOnFields &= ogp_addon_field::kAll;
    w.bits(addOnFields);
    w.unsignedValue(1);
    if ((addOnFields & ogp_addon_field::kShortName) != 0) w.field(facts, kOgpFactAddOnShortName);
    if ((addOnFields & ogp_addon_field::kLongName) != 0) w.field(facts, kOgpFactAddOnLongName);
    if ((addOnFields & ogp_addon_field::kVersion) != 0) w.field(facts, kOgpFactAddOnVersion);
  }
  if ((parts & ogp_part::kLimits) != 0) {
    limitFields &= ogp_limit_field::kAll;
    w.bits(limitFields);
    if ((limitFields & ogp_limit_field::kSlots) != 0) w.field(facts, kOgpFactSlots);
    if ((limitFields & ogp_limit_field::kReserved) != 0) w.field(facts, kOgpFactReservedSlots);
    if ((limitFields & ogp_limit_field::kBots) != 0) w.field(facts, kOgpFactBots);
  }
  w.finish(payload);
  replySecond_ = snapshot_.second;
  std::copy(std::begin(key), std::end(key), replyKey_);
  // The stored answer may be one that was cut at the size limit; a repeated query gets the same
  // cut.
  replyCache_.assign(payload.begin() + static_cast<std::ptrdiff_t>(start), payload.end());
  return true;
}

// Gathers the facts at most once for a run of calls with the same second. The test is for a
// different second, not a later one, so a clock set back also brings a new snapshot.
void OgpServer::snapshot(int64_t second) {
  // Held while the snapshot is built, so that its parts come from one state. The mutex is
  // recursive: a thread that already holds it can call this.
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

  // Gives the scene's id with ".sco" added. Without a game, or with an index out of range such as
  // a negative pending scene, it returns false and leaves the text empty.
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
  // With 250 private places and 200 public ones, 50 are reserved. The lower bound of 0 keeps a
  // negative difference from becoming a huge unsigned number.
  s.reservedSlots =
      static_cast<uint32_t>(std::max(gNetServer.maxPrivatePlayers - gNetServer.maxPlayers, 0));
  // Bots are human agents under AI control; this server has no agents.
  s.bots = 0;

  for (int32_t t = 0; t < 4; ++t) {
    OgpSnapshot::Team& team = s.teams[t];
    team.score = gNetServer.teams[t][3];
    const int32_t faction = gNetServer.teams[t][4];
    // Only the first two teams can get a faction's name; all four carry a score.
    if (t < 2 && gGame != nullptr && faction >= 0 &&
        faction < static_cast<int32_t>(gGame->factions.size())) {
      team.hasName = true;
      team.name = ogpCut(gGame->factions[static_cast<size_t>(faction)].name.view(), 64);
    }
  }

  // Connected, ready players in slot order, without the server's own.
  const size_t cap = static_cast<size_t>(
      std::clamp(gNetServer.numConnected, 0, static_cast<int32_t>(kMaxPlayers)));
  // The loop ends at the connected count as well as at the end of the slots, so the list cannot
  // outgrow that count.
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
    // The field is unsigned, so a negative ping is sent as 0.
    p.ping = static_cast<uint32_t>(std::max<int32_t>(player.ping, 0));
    p.slot = static_cast<uint32_t>(slot);
    p.team = static_cast<uint32_t>(std::max(player.team, 0));
    p.id = static_cast<uint32_t>(player.uniqueId());
    p.alive = player.hasAgent != 0 && player.agent >= 0;
    if (player.team >= 0 && player.team < 4) ++s.teams[player.team].players;
    s.players.push_back(std::move(p));
  }

  {
    // setScriptFacts replaces these members under the same lock, so the flag, the name and the
    // rules read here belong together.
    std::lock_guard<std::mutex> guard(factsLock_);
    s.hasNextMapName = hasNextMapName_;
    s.nextMapName = nextMapName_;
    // Rules unchanged since the last snapshot move over instead of being
    // copied.
    s.rulesGeneration = rulesGeneration_;
    if (snapshot_.rulesGeneration == rulesGeneration_) {
      // This empties the rules of the old snapshot, so nothing may read them before it is replaced
      // below.
      s.rules = std::move(snapshot_.rules);
    } else {
      s.rules = rules_;
    }
  }
  snapshot_ = std::move(s);
  // Tells encodeAnswer that both encodings of the facts and players are out of date.
  ++snapshotSerial_;
}

// Runs the hook scripts at most once a second while the server is running; force skips both
// conditions. The results wait in the members until the next snapshot takes them.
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
    // Cleared first so that an old text is not taken for a scene name when the hook writes none.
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
    // Set again before each run: a script that leaves the trigger result alone has no option at
    // this index, and that ends the list.
    gTriggerResult = kNoServerOption;
    runHookScript(kHookGetServerOption, gameType, index);
    // Read before the text script runs, since that script may change the trigger result too.
    const int64_t value = gTriggerResult;
    if (value == kNoServerOption) break;
    OgpSnapshot::Rule rule;
    // The longest 64-bit value has 20 characters with its sign, so it fits with the NUL.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    rule.value = digits;
    gStringRegisters[0].clear();
    const int32_t toText = gHookScripts[kHookServerOptionToString];
    // The script gets the value cut to 32 bits, while the digits above keep all 64. Without this
    // script the rule is still listed, with an empty name.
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
  // The counter moves only when the rules differ. While it stands still, snapshot can move the old
  // rules on and encodeAnswer can keep their bytes.
  if (rules != rules_) {
    rules_ = std::move(rules);
    ++rulesGeneration_;
  }
}
