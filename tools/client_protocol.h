// The client side of the game protocol, as far as the test client and the
// load tester speak it: the connection header, the client's game packet
// (sequence, acknowledgements, no messages, the state block), the
// connection-level packets (ping, pong) and the reading of server packets
// (sequence, ack, messages, state block, the two world-update lists).
// Written with the project's bit stream, whose layout its golden-byte tests
// pin.
//
// Client game packet payload: sequence (16) | ack count (5) | first ack
// (16) | further acks as var-uint steps | count + 1 (8) | W - 1 (4) |
// state block: clock (time64) | look (3 x 32) | input (32) | camera flag
// (1) | view value (10).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "net/bit_stream.h"
#include "platform/sockets.h"

namespace client {

// ServerMessage::connectionAccepted.
inline constexpr int32_t kConnectionAccepted = 54;
inline constexpr int32_t kPlayerJoined = 3;
inline constexpr int32_t kCampaignUpdate = 24;
inline constexpr int32_t kScriptEventString = 39;
inline constexpr int32_t kJoinAnswer = 63;
inline constexpr int32_t kPlayerLeft = 16;
inline constexpr int32_t kTeamChat = 32;
inline constexpr int32_t kChat = 33;

// The server's protocol widths, as the join request and the join state need
// them (the server computes them from the module's record counts).
struct Widths {
  int32_t faction = 1, troop = 1, itemKind = 1, sceneProp = 1, sound = 1, skin = 1,
          partyTemplate = 1, team = 3;
};

inline int32_t bitsFor(uint32_t v) {
  int32_t n = 1;
  while (v >>= 1) ++n;
  return n;
}

// The record counts of a module folder's text files, as widths: the count
// after each file's three header tokens (sounds.txt version 3: the count
// after its samples). False when a file is missing.
inline bool widthsFromModuleFolder(const std::string& folder, Widths& out) {
  auto countIn = [&](const char* file, bool sounds, int32_t& count) {
    std::ifstream in(folder + "/" + file);
    std::string a, b;
    int32_t version = 0;
    if (!(in >> a >> b >> version >> count)) return false;
    if (sounds && version >= 3) {
      std::string name, flags;
      for (int32_t i = 0; i < count; ++i) in >> name >> flags;
      if (!(in >> count)) return false;
    }
    return true;
  };
  int32_t f = 0, t = 0, i = 0, p = 0, so = 0, sk = 0, pt = 0;
  if (!countIn("factions.txt", false, f) || !countIn("troops.txt", false, t) ||
      !countIn("item_kinds1.txt", false, i) || !countIn("scene_props.txt", false, p) ||
      !countIn("sounds.txt", true, so) || !countIn("skins.txt", false, sk) ||
      !countIn("party_templates.txt", false, pt)) {
    return false;
  }
  auto u = [](int32_t n) { return static_cast<uint32_t>(std::max(n, 0)); };
  out.faction = bitsFor(u(f));
  out.troop = bitsFor(u(t) + 1);
  out.itemKind = bitsFor(u(i) + 1);
  out.sceneProp = bitsFor(u(p));
  out.sound = bitsFor(u(so));
  out.skin = bitsFor(u(sk));
  out.partyTemplate = bitsFor(u(pt));
  return true;
}

// "F,T,I,P,S[,SKIN,TEMPLATE]": faction, troop, item kind, scene prop and
// sound widths, then optionally skin and party template widths.
inline void parseWidths(const std::string& text, Widths& out) {
  int32_t* fields[] = {&out.faction, &out.troop, &out.itemKind, &out.sceneProp,
                       &out.sound, &out.skin, &out.partyTemplate};
  size_t at = 0;
  for (int32_t* field : fields) {
    if (at > text.size()) break;
    *field = std::clamp(std::atoi(text.c_str() + at), 1, 31);
    const size_t comma = text.find(',', at);
    at = comma == std::string::npos ? text.size() + 1 : comma + 1;
  }
}

// Reads a 16-bit length and the text.
inline std::string readText(BitStream& s) {
  const int32_t n = s.readInt(16);
  std::string text;
  for (int32_t i = 0; i < n && s.hasBits(8); ++i) text += static_cast<char>(s.readInt(8));
  return text;
}

inline void writeText(BitStream& s, const std::string& text) {
  s.writeInt(static_cast<int32_t>(text.size()), 16);
  for (char c : text) s.writeInt(static_cast<uint8_t>(c), 8);
}

struct ServerMessageSeen {
  int32_t kind = 0;
  uint32_t delta = 0;
  // The payload as far as this client knows it (the slot for kind 54).
  int32_t value = 0;
  // Kinds this client reads further: a line that describes the message.
  std::string text;
};

// The join request (client message kind 17, delta 0 with W 1): extension
// version `version` with the widths, a campaign client.
inline void writeJoinRequest(BitStream& s, const std::string& name, const std::string& password,
                             uint64_t key, int32_t version, const Widths& w) {
  s.writeInt(17, 6);
  s.writeInt(0, 1);
  s.writeInt(0, 32);
  s.writeInt(static_cast<int32_t>(key & 0xFFFFFFFFu), 32);
  s.writeInt(static_cast<int32_t>(key >> 32), 32);
  writeText(s, name);
  writeText(s, password);
  s.writeInt(0, 1);   // skin
  s.writeInt(0, 10);  // no banner
  for (int i = 0; i < 8; ++i) s.writeInt(0, 32);
  s.writeInt(0, 2);
  s.writeInt(0, 1);
  s.writeInt(0x594F5432, 32);
  s.writeInt(0, 32);
  s.writeInt(version, 11);
  if (version >= 61) {
    for (int32_t width : {w.faction, w.troop, w.itemKind, w.sceneProp, w.sound}) s.writeInt(width, 5);
  }
  if (version >= 1121) s.writeInt(1, 1);
}

// The mission-loaded report (client message kind 0), every value 0.
inline void writeMissionLoaded(BitStream& s, const Widths& w) {
  s.writeInt(0, 6);
  s.writeInt(0, 1);
  for (int i = 0; i < 5; ++i) s.writeInt(0, 32);
  s.writeInt(0, 16);
  s.writeInt(0, w.faction);
  s.writeInt(0, w.faction);
}

// A chat line to everybody (client message kind 13; 12 for team chat).
inline void writeChat(BitStream& s, const std::string& text, bool team = false) {
  s.writeInt(team ? 12 : 13, 6);
  s.writeInt(0, 1);
  writeText(s, text.substr(0, 299));
}

// The leave message (client message kind 19, no fields).
inline void writeLeave(BitStream& s) {
  s.writeInt(19, 6);
  s.writeInt(0, 1);
}

// Reads the payload of the message kinds of the join; false for any other
// kind (the rest of the packet cannot be sized then).
inline bool readJoinMessage(BitStream& s, int32_t playerBits, const Widths& w, ServerMessageSeen& m) {
  char line[400];
  switch (m.kind) {
    case kJoinAnswer: {
      if (s.readInt(1) == 0) {
        m.value = s.readInt(32);
        std::snprintf(line, sizeof line, "joinRefused: code %d", m.value);
        m.text = line;
        return true;
      }
      const int32_t slot = s.readInt(playerBits) - 1;
      const int32_t access = s.readInt(2);
      const int32_t scene = s.readInt(16);
      const int32_t seed = s.readInt(32);
      const int32_t missionTemplate = s.readInt(16);
      s.readInt(w.faction);
      s.readInt(w.faction);
      s.readInt(32);
      for (int i = 0; i < 4; ++i) s.readInt(32);
      readText(s);
      const std::string welcome = readText(s);
      m.value = -1;
      std::snprintf(line, sizeof line, "joinAccepted: slot %d, access %d, scene %d, seed %d, template %d%s%s",
                    slot, access, scene, seed, missionTemplate, welcome.empty() ? "" : ", welcome: ",
                    welcome.c_str());
      m.text = line;
      return true;
    }
    case kScriptEventString: {
      const int32_t event = s.readInt(7);
      m.text = "announcement (event " + std::to_string(event) + "): " + readText(s);
      return true;
    }
    case kTeamChat:
    case kChat: {
      const int32_t player = s.readInt(playerBits) - 1;
      m.value = player;
      m.text = std::string(m.kind == kTeamChat ? "teamChat" : "chat") + ": slot " + std::to_string(player) + " \"" +
               readText(s) + "\"";
      return true;
    }
    case kPlayerLeft: {
      m.value = s.readInt(playerBits) - 1;
      m.text = "playerLeft: slot " + std::to_string(m.value);
      return true;
    }
    case kPlayerJoined: {
      const int32_t player = s.readInt(playerBits) - 1;
      const std::string name = readText(s);
      s.readInt(1);
      s.readInt(10);
      for (int i = 0; i < 8; ++i) s.readInt(32);
      s.readInt(w.team);
      s.readInt(w.troop);
      m.text = "playerJoined: slot " + std::to_string(player) + " \"" + name + "\"";
      return true;
    }
    case kCampaignUpdate: {
      if (s.readInt(1) != 1) return false;
      const int32_t group = s.readInt(4);
      if (group == 8) {
        for (int i = 0; i < 5; ++i) s.readInt(1);
        m.text = "extension flags";
        return true;
      }
      const int32_t sub = s.readInt(4);
      const std::string head = "campaign " + std::to_string(group) + "/" + std::to_string(sub);
      if (group == 0 && sub == 5) {
        m.text = head + " time " + std::to_string(s.readTime64());
        return true;
      }
      if (group == 1 && sub == 3) {
        const int32_t player = s.readInt(playerBits) - 1;
        m.text = head + " player " + std::to_string(player) + " party " + std::to_string(s.readInt(17) - 1);
        return true;
      }
      const int32_t id = s.readInt(17) - 1;
      if (group == 0 && sub == 0) {
        const std::string name = readText(s);
        s.readInt(1);
        const std::string idString = readText(s);
        s.readInt(17);
        s.readInt(17);
        s.readInt(11);
        s.readInt(w.faction);
        s.readInt(w.partyTemplate);
        s.readInt(32);
        s.readInt(32);
        s.readInt(playerBits);
        m.text = head + " party state " + std::to_string(id) + " \"" + name + "\" (" + idString + ")";
        return true;
      }
      if (group == 0 && sub == 6) {
        const int32_t troop = s.readInt(w.troop) - 1;
        const int32_t count = s.readInt(17);
        const int32_t prisoner = s.readInt(1);
        const int32_t wounded = s.readInt(17);
        std::snprintf(line, sizeof line, " add members party %d: troop %d x %d%s, %d wounded", id, troop, count,
                      prisoner != 0 ? " prisoners" : "", wounded);
        m.text = head + line;
        return true;
      }
      if (group == 0 && sub == 14) {
        m.text = head + " party " + std::to_string(id) + " attached to " + std::to_string(s.readInt(17) - 1);
        return true;
      }
      // The updates of a party's settings and troops, and the map events'.
      if (group == 0 && sub == 2) {
        const uint32_t low = static_cast<uint32_t>(s.readInt(32));
        const uint32_t high = static_cast<uint32_t>(s.readInt(32));
        std::snprintf(line, sizeof line, " party %d flags 0x%08x%08x", id, high, low);
        m.text = head + line;
        return true;
      }
      if (group == 0 && sub == 3) {
        m.text = head + " party " + std::to_string(id) + " faction " + std::to_string(s.readInt(w.faction));
        return true;
      }
      if (group == 0 && sub == 4) {
        m.text = head + " party " + std::to_string(id) + " name \"" + readText(s) + "\"";
        return true;
      }
      if (group == 0 && sub == 7) {
        const int32_t troop = s.readInt(w.troop) - 1;
        m.text = head + " party " + std::to_string(id) + " first stack troop " + std::to_string(troop) + " x " +
                 std::to_string(s.readInt(17));
        return true;
      }
      if (group == 0 && (sub == 9 || sub == 10)) {
        const int32_t stack = s.readInt(9);
        m.text = head + " party " + std::to_string(id) + " stack " + std::to_string(stack) +
                 (sub == 9 ? " wounded " : " count ") + std::to_string(s.readInt(17));
        return true;
      }
      if (group == 0 && sub == 12) {
        m.text = head + " party " + std::to_string(id) + " remove stack " + std::to_string(s.readInt(9));
        return true;
      }
      if (group == 0 && sub == 13) {
        const int32_t a = s.readInt(9);
        m.text = head + " party " + std::to_string(id) + " swap stacks " + std::to_string(a) + " and " +
                 std::to_string(s.readInt(9));
        return true;
      }
      if ((group == 0 && (sub == 1 || sub == 8 || sub == 11 || sub == 15)) || (group == 1 && sub == 1)) {
        m.text = head + " " + std::to_string(id);
        return true;
      }
      if (group == 1 && sub == 2) {
        m.text = head + " party " + std::to_string(id) + " map event " + std::to_string(s.readInt(17) - 1);
        return true;
      }
      if (group == 1 && sub == 0) {
        const int32_t battle = s.readInt(1);
        s.readInt(17);
        s.readInt(17);
        const int32_t attacker = s.readInt(17) - 1;
        const int32_t defender = s.readInt(17) - 1;
        m.text = head + " map event " + std::to_string(id) + (battle != 0 ? " battle " : " landing ") +
                 std::to_string(attacker) + " vs " + std::to_string(defender);
        return true;
      }
      return false;
    }
    default: return false;
  }
}

// One entry of a world update: table 2 parties, 1 players.
struct WorldEntry {
  int32_t table = 0;
  uint32_t cell = 0;
  std::string value;
};

struct ServerPacket {
  bool connectionLevel = false;
  // For connection-level packets: 1 ping request, 0 ping reply, -1 keep-alive.
  int32_t connectionBit = -1;
  uint32_t sequence = 0;
  uint32_t ack = 0;
  bool backlog = false;
  int32_t count = 0;
  int32_t width = 0;
  std::vector<ServerMessageSeen> messages;
  // False when a message of a kind this client cannot size stopped the read.
  bool complete = true;
  uint64_t clock = 0;
  int32_t hasAgent = 0;
  // The entry counts of the party and the player list, and the entries.
  uint32_t lists[2] = {0, 0};
  std::vector<WorldEntry> entries;
};

// Reads the two lists of a world update: per entry a var-uint index delta
// from the previous index (from -1, modulo 2^32) and the field's bits; a 0
// delta ends a list.
inline void readWorldUpdate(BitStream& s, ServerPacket& out) {
  for (int32_t list = 0; list < 2; ++list) {
    uint32_t index = 0xFFFFFFFFu;
    uint32_t count = 0;
    while (s.hasBits(5) && count < 100000) {
      const uint32_t delta = s.readVarUInt();
      if (delta == 0) break;
      index += delta;
      WorldEntry e;
      e.table = list == 0 ? 2 : 1;
      e.cell = index;
      char text[96];
      if (list == 0) {
        const uint32_t field = index % 4;
        if (field <= 1) {
          float v[3];
          for (float& c : v) c = static_cast<float>(s.readInt(17)) * 0.01f - 500.0f;
          std::snprintf(text, sizeof text, "party %u %s (%.2f, %.2f, %.2f)", index / 4,
                        field == 0 ? "position" : "move target", v[0], v[1], v[2]);
        } else if (field == 2) {
          std::snprintf(text, sizeof text, "party %u behaviour %d", index / 4, s.readInt(4));
        } else {
          std::snprintf(text, sizeof text, "party %u object %d", index / 4, s.readInt(17) - 1);
        }
      } else if (index % 2 == 0) {
        std::snprintf(text, sizeof text, "player %u score %d", index / 2, s.readInt(13));
      } else {
        std::snprintf(text, sizeof text, "player %u ping %d", index / 2, s.readInt(10));
      }
      e.value = text;
      out.entries.push_back(std::move(e));
      ++count;
    }
    out.lists[list] = count;
  }
}

// Reads one server datagram (its first packet); false when it is not one.
// With worldUpdate false the two world-update lists are left unread.
inline bool readServerPacket(const uint8_t* bytes, int32_t n, int32_t playerBits,
                             ServerPacket& out, const Widths* widths = nullptr, bool worldUpdate = true) {
  BitStream s;
  s.setFromBytes(bytes, n, 0.0);
  if (s.length() < 24) return false;
  s.skipConnectionHeader(playerBits);
  out.sequence = static_cast<uint32_t>(s.readInt(16));
  if (out.sequence == 0) {
    out.connectionLevel = true;
    out.connectionBit = s.hasBits(1) ? s.readInt(1) : -1;
    return true;
  }
  out.ack = static_cast<uint32_t>(s.readInt(16));
  int32_t count = s.readInt(8);
  if (count == 0) {
    out.backlog = true;
    count = s.readInt(8);
  }
  out.count = count - 1;
  out.width = s.readInt(4) + 1;
  for (int32_t i = 0; i < out.count; ++i) {
    ServerMessageSeen m;
    m.kind = s.readInt(6);
    m.delta = static_cast<uint32_t>(s.readInt(out.width));
    if (m.kind == kConnectionAccepted) {
      m.value = s.readInt(playerBits) - 1;
      out.messages.push_back(m);
      continue;
    }
    if (widths != nullptr && readJoinMessage(s, playerBits, *widths, m)) {
      out.messages.push_back(m);
      continue;
    }
    out.messages.push_back(m);
    out.complete = false;
    return true;
  }
  out.clock = s.readTime64();
  out.hasAgent = s.readInt(1);
  if (out.hasAgent != 0) {
    // Clock, camera position (3 x 17), two view values (8 + 10), yaw (10).
    s.readTime64();
    s.readInt(17);
    s.readInt(17);
    s.readInt(17);
    s.readInt(8);
    s.readInt(10);
    s.readInt(10);
  }
  if (worldUpdate) readWorldUpdate(s, out);
  return true;
}

// One client connection over its own UDP socket.
class Connection {
 public:
  ~Connection() { close(); }

  // Binds to `local` (port 0: any) and aims at the server; false on failure.
  bool open(const platform::SocketAddress& local, const platform::SocketAddress& server,
            int32_t connection, int32_t playerBits) {
    socket_ = platform::openUdpSocket();
    if (socket_ == platform::kInvalidSocket) return false;
    if (!platform::bindSocket(socket_, local) || !platform::setNonBlocking(socket_)) {
      close();
      return false;
    }
    server_ = server;
    connection_ = connection & 0xFFF;
    playerBits_ = playerBits;
    return true;
  }
  void close() {
    if (socket_ != platform::kInvalidSocket) platform::closeSocket(socket_);
    socket_ = platform::kInvalidSocket;
  }

  // A game packet with the acknowledgements of the server packets taken
  // since the last one (at most 30), no messages and an empty state block.
  void sendGamePacket(const BitStream* messages = nullptr, int32_t messageCount = 0) {
    BitStream p;
    p.writeSequence(sequence_++);
    std::sort(pendingAcks_.begin(), pendingAcks_.end());
    pendingAcks_.erase(std::unique(pendingAcks_.begin(), pendingAcks_.end()), pendingAcks_.end());
    const size_t n = std::min<size_t>(pendingAcks_.size(), 30);
    const size_t from = pendingAcks_.size() - n;
    p.writeInt(static_cast<int32_t>(n), 5);
    for (size_t i = 0; i < n; ++i) {
      if (i == 0) {
        p.writeSequence(pendingAcks_[from]);
      } else {
        p.writeVarUInt(pendingAcks_[from + i] - pendingAcks_[from + i - 1]);
      }
    }
    pendingAcks_.clear();
    p.writeInt(messageCount + 1, 8);
    p.writeInt(0, 4);
    if (messages != nullptr) {
      BitStream copy = *messages;
      copy.setCursor(0);
      for (int32_t left = copy.length(); left > 0; left -= 32) {
        const int32_t n = std::min(left, 32);
        p.writeInt(copy.readInt(n), n);
      }
    }
    p.writeTime64(0);
    p.writeInt(0, 32);
    p.writeInt(0x3F800000, 32);  // look direction (0, 1, 0)
    p.writeInt(0, 32);
    p.writeInt(0, 32);
    p.writeInt(0, 1);
    p.writeInt(0, 10);
    send(p);
  }
  // A ping request (sequence 0, bit 1) or a ping reply (bit 0).
  void sendConnectionPacket(int32_t bit) {
    BitStream p;
    p.writeInt(0, 16);
    p.writeInt(bit, 1);
    send(p);
  }

  // The next waiting datagram into `out`; false when none waits.
  bool receive(ServerPacket& out, const Widths* widths = nullptr) {
    uint8_t buffer[4096];
    platform::SocketAddress from;
    bool truncated = false;
    const int32_t n = platform::receiveDatagram(socket_, buffer, sizeof buffer, from, truncated);
    if (n <= 0) return false;
    bytesIn += static_cast<uint64_t>(n);
    // Every field as a fresh packet has it, the two vectors keeping their
    // storage.
    out.connectionLevel = false;
    out.connectionBit = -1;
    out.sequence = out.ack = 0;
    out.count = out.width = out.hasAgent = 0;
    out.clock = 0;
    out.backlog = false;
    out.complete = true;
    out.messages.clear();
    out.entries.clear();
    out.lists[0] = out.lists[1] = 0;
    if (!readServerPacket(buffer, n, playerBits_, out, widths, readWorldUpdates)) return true;
    if (!out.connectionLevel) pendingAcks_.push_back(unwrap(out.sequence));
    return true;
  }

  // The socket, for a caller that waits on several (epoll).
  platform::SocketHandle handle() const { return socket_; }

  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  // Whether receive reads the world-update lists into the packet's entries
  // (a load tester that does not look at them saves their reading).
  bool readWorldUpdates = true;
  // The slot named in the header of every packet sent (0: none). A joined
  // player must name it: the server matches a packet without it to a
  // connected slot only in the first seconds after the join.
  int32_t slot = 0;

 private:
  // The full sequence nearest to the highest one seen (wire values wrap
  // into 1..65500).
  uint32_t unwrap(uint32_t wire) {
    if (highest_ == 0) return highest_ = wire;
    const int64_t base = int64_t{highest_} - ((int64_t{highest_} - 1) % 65500 + 1);
    int64_t best = base + wire;
    for (const int64_t c : {base + wire - 65500, base + wire + 65500}) {
      if (c > 0 && std::llabs(c - highest_) < std::llabs(best - highest_)) best = c;
    }
    highest_ = std::max<uint32_t>(highest_, static_cast<uint32_t>(best));
    return static_cast<uint32_t>(best);
  }

  void send(const BitStream& payload) {
    const BitStream image =
        BitStream::withConnectionHeader(payload, static_cast<uint32_t>(connection_), slot, playerBits_);
    const int32_t n = platform::sendDatagram(socket_, &server_, image.data(), image.byteLength());
    if (n > 0) bytesOut += static_cast<uint64_t>(n);
  }

  platform::SocketHandle socket_ = platform::kInvalidSocket;
  platform::SocketAddress server_;
  int32_t connection_ = 0;
  int32_t playerBits_ = 8;
  uint32_t sequence_ = 1;
  uint32_t highest_ = 0;
  std::vector<uint32_t> pendingAcks_;
};

}  // namespace client
