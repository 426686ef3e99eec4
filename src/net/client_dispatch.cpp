/*
 * Decodes one client message from a packet's bit stream and carries it out for the slot that sent
 * it. Reading and acting are separate halves: readClientMessage moves the cursor over the message
 * and fills a ClientMessageFields, and actOn then works from those fields, so a message that is
 * old or refused costs nothing but its reading. dispatchClientMessage runs both halves and
 * skipClientMessage just the first. The previous kind and the warning windows outlive a packet and
 * stay until resetClientMessageDispatch clears them.
 */
#include "net/client_dispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text_utils.h"
#include "base/vector.h"
#include "platform/file_gate.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "module/module_files.h"
#include "module/scene.h"
#include "net/bit_stream.h"
#include "net/join_handshake.h"
#include "net/messages_script.h"
#include "net/messages_session.h"
#include "net/network_services.h"
#include "script/hook_scripts.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "settings/module_ini.h"

namespace {

// The values are the kind numbers in the packet. Kinds 7 to 9 have no name here because the
// default branches treat 6 to 10 as one range.
enum ClientKind : int32_t {
  kMissionLoaded = 0,
  kInputFlags = 1,
  kPickUpItem = 2,
  kDropItem = 3,
  kClientValue = 4,
  kClientOptions = 5,
  kScriptEvent = 6,
  kScriptEventInts4 = 10,
  kScriptEventString = 11,
  kTeamChat = 12,
  kChat = 13,
  kOrderPosition = 14,
  kClientFlag = 15,
  kUseProp = 16,
  kJoinRequest = 17,
  kServerInfoRequest = 18,
  kLeave = 19,
  kServerInfoBriefRequest = 20,
  kSceneObjectRequest = 21,
  kExtensionMessage = 22,
  kCampaignPartyOrder = 23,
};

constexpr int32_t kDropHandFromVersion = 61;
constexpr int32_t kPartyOrdersFromVersion = 1126;
constexpr int32_t kDispatchTextBuffer = 300;
constexpr int32_t kSceneChunkBytes = 450;
// This and kChunkNoFile are passed in place of a byte count, with no data. Both lie above
// kSceneChunkBytes, so they can't be confused with the size of a real chunk.
constexpr int32_t kChunkPastEnd = 512;
constexpr int32_t kChunkNoFile = 513;
constexpr int32_t kDispatchAccessAdministrator = 3;
// Unknown-kind warnings a slot may log per second.
constexpr int32_t kUnknownWarningsPerSecond = 10;

// The kind of the previous message handled, across all packets.
int32_t gPreviousKind = -1;

// A negative start means that the slot has not opened a window yet.
struct UnknownWarningWindow {
  double start = -1.0;
  int32_t count = 0;
};
std::vector<UnknownWarningWindow> gUnknownWarnings;

// The fields of one message as read from the packet.
struct ClientMessageFields {
  int32_t kind = 0;
  int32_t delta = 0;
  // Entries that a kind does not read stay 0, so a script event of kind 7, which has one value,
  // reaches its hook with the other three as 0.
  int32_t values[5] = {0, 0, 0, 0, 0};
  char text[kDispatchTextBuffer] = {};
  Vector3 position{};
  Vector2 mapPosition{};
  // Kind 22: the cursor just after the sub-kind.
  int32_t afterSubKind = 0;
  JoinRequestFields join;
  MissionLoadedFields loaded;
};

// Reads the kind, the delta and every field of the kind; false (after the
// kind and delta) for an unknown kind.
bool readClientMessage(BitStream& packet, int32_t w, int32_t version, ClientMessageFields& m) {
  {
    // The inner block ends the FieldReader before the packet is read directly again below.
    BitStream::FieldReader r(packet);
    m.kind = r.readInt(6);
    m.delta = r.readInt(w);
  }
  int32_t* v = m.values;
  switch (m.kind) {
    case kMissionLoaded: readMissionLoaded(packet, m.loaded); return true;
    case kInputFlags: v[0] = packet.readInt(32); return true;
    case kPickUpItem: v[0] = packet.readInt(14); return true;
    // Two bits less 1 give a hand from -1 to 2. An older client sends no such field, and reading
    // one would take bits from the next message.
    case kDropItem: v[0] = version >= kDropHandFromVersion ? packet.readInt(2) - 1 : -1; return true;
    case kClientValue: v[0] = packet.readInt(10); return true;
    case kClientOptions: {
      BitStream::FieldReader r(packet);
      v[0] = r.readInt(2);
      v[1] = r.readInt(1);
      return true;
    }
    case kScriptEventString:
      v[0] = packet.readInt(7);
      readClientText(packet, m.text, kDispatchTextBuffer);
      return true;
    case kTeamChat:
    case kChat: readClientText(packet, m.text, kDispatchTextBuffer); return true;
    case kOrderPosition: m.position = packet.readPosition(17, 0.01f, -50.0f); return true;
    case kClientFlag: v[0] = packet.readInt(1); return true;
    case kUseProp: {
      BitStream::FieldReader r(packet);
      v[0] = r.readInt(14);
      v[1] = r.readInt(1);
      return true;
    }
    case kJoinRequest: readJoinRequest(packet, m.join); return true;
    case kServerInfoRequest:
    case kServerInfoBriefRequest: v[0] = packet.readInt(16); return true;
    case kLeave: return true;
    case kSceneObjectRequest: {
      BitStream::FieldReader r(packet);
      v[0] = r.readInt(16);
      // A sent 0 becomes -1, which asks for the scene's text; a sent 1 is chunk 0 of the scene's
      // file.
      v[1] = r.readInt(16) - 1;
      return true;
    }
    case kExtensionMessage: {
      if (!bBreakTolvarkCompatibility) return true;
      const int32_t subKindStart = packet.cursor();
      v[0] = packet.readInt(4);
      m.afterSubKind = packet.cursor();
      // For other sub-kinds nothing is read after the sub-kind, and the cursor stays there.
      if (v[0] != 0) return true;
      // A script message ends at the sub-kind's start plus its 12-bit
      // length in bits, within the packet; the delivery puts the cursor
      // there too. A length shorter than the head just read (or a packet
      // cut inside it) never steps the cursor back onto read bits.
      const int64_t length = packet.readInt(12);
      // With the sub-kind at bit 100, the 4 and 12 bits read end at 116. A length of 64 moves the
      // cursor to 164; a length of 10 would give 110 and is raised to 116.
      const int64_t end = std::clamp<int64_t>(int64_t{subKindStart} + length, packet.cursor(), packet.length());
      packet.setCursor(static_cast<int32_t>(end));
      return true;
    }
    case kCampaignPartyOrder:
      // An older client's order counts as a known kind but has no fields read, so values stay 0;
      // actOn repeats the version test for that reason.
      if (version < kPartyOrdersFromVersion) return true;
      v[0] = packet.readInt(4);
      if (v[0] == 0) {
        {
          BitStream::FieldReader r(packet);
          v[1] = r.readInt(4);
          v[2] = r.readInt(17) - 1;
        }
        m.mapPosition = packet.readMapPosition(0.01f, -500.0f);
      } else if (v[0] == 1) {
        m.mapPosition = packet.readMapPosition(0.01f, -500.0f);
      }
      return true;
    default:
      // The number of values is the kind less 6: kind 8 reads its event into v[0] and two values
      // into v[1] and v[2]. Kind 10 fills v[4], the last entry of the array.
      if (m.kind >= kScriptEvent && m.kind <= kScriptEventInts4) {
        BitStream::FieldReader r(packet);
        v[0] = r.readInt(7);
        for (int32_t i = 1; i <= m.kind - kScriptEvent; ++i) v[i] = r.readInt(32);
        return true;
      }
      return false;
  }
}

bool warningAllowed(int32_t slot, double now) {
  // Without a slot there is no window to count in, so the warning is let through.
  if (slot < 0) return true;
  if (gUnknownWarnings.size() <= static_cast<size_t>(slot)) gUnknownWarnings.resize(static_cast<size_t>(slot) + 1);
  UnknownWarningWindow& w = gUnknownWarnings[static_cast<size_t>(slot)];
  // A window opens at the slot's first warning and lasts one second from then. A clock that has
  // stepped back also opens a new one, as the old start would otherwise block the slot until the
  // clock caught up.
  if (w.start < 0.0 || now - w.start >= 1.0 || now < w.start) {
    w.start = now;
    w.count = 0;
  }
  // The count is compared before it is raised, so 0 to 9 pass and the eleventh warning in a window
  // is the first refused.
  return w.count++ < kUnknownWarningsPerSecond;
}

void answerServerInfo(NetPlayer& player, int32_t replySlot, bool brief, double requestTime) {
  // A reply slot at or above the player limit gets no answer, and the player's record is left
  // untouched.
  if (replySlot >= iNumPlayersLimit) return;
  player.slotField = replySlot;
  // Messages still waiting in this list are discarded before the reply is queued.
  player.outgoingMessages.clear();
  const NetServer& s = gNetServer;
  ServerInfoFields f;
  f.serverName = s.serverName;
  f.multiplayerVersion = gCompatibleMultiplayerVersionNo;
  f.moduleVersion = gModuleVersion;
  f.moduleName = gModuleName;
  f.scene = s.currentMap;
  f.sceneName = s.mapName;
  f.gameType = s.currentMissionTemplate;
  f.gameTypeName = s.gameTypeName;
  f.connectedPlayers = s.numConnected;
  f.maxPrivatePlayers = s.maxPrivatePlayers;
  // The reply states only whether a password is set, not the password.
  f.passwordSet = !s.gamePassword.empty();
  f.requestTime = requestTime;
  // One clock reading serves both the reply's field and the queueing below.
  f.now = queryAppTimer(kAppTimerAppTime);
  NetMessage message;
  if (brief) {
    buildServerInfoBrief(message, f);
  } else {
    buildServerInfo(message, f);
  }
  player.queueDeferred(message, f.now);
}

void answerSceneObjectRequest(NetPlayer& player, int32_t sceneId, int32_t chunk) {
  // The scene number comes from the packet, so it is checked against the scene count before the
  // lookup, and the result is still tested for null.
  if (gGame == nullptr || sceneId < 0 || sceneId >= gGame->numScenes()) return;
  const Scene* scene = gGame->scene(sceneId);
  if (scene == nullptr) return;
  NetMessage message;
  if (chunk < 0) {
    const EngineString text = scene->toText();
    // The text is cut to 449 bytes to leave room for the closing zero, which the cleared buffer
    // supplies and the length + 1 below includes. A text of 600 bytes thus goes out as 450.
    const int32_t length = std::min(static_cast<int32_t>(text.length()), kSceneChunkBytes - 1);
    uint8_t buffer[kSceneChunkBytes] = {};
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(length));
    buildSceneObjectChunk(message, -1, buffer, length + 1);
    player.queueUnlessDisconnecting(message);
    return;
  }
  // The packet only picks a scene by number; the file name is built from that scene's own id.
  EngineString fileName("SceneObj\\");
  fileName.appendCString(scene->id.c_str());
  fileName.appendCString(".sco");
  const EngineString path = moduleFilePath(fileName.c_str());
  // The module's scene object file, opened as the module's (through the
  // file gate): its bytes go to the client.
  const platform::ReadableFile opened = openGameFile(path.view());
  platform::GatedFile gated{opened.fd, opened.size, 0};
  FILE* file = platform::streamOfGated(gated, "rb");
  // The client still gets an answer when the file can't be opened: the no-file mark instead of
  // data.
  if (file == nullptr) {
    warnFileRefusal();
    buildSceneObjectChunk(message, chunk, nullptr, kChunkNoFile);
    player.queueUnlessDisconnecting(message);
    return;
  }
  uint8_t bytes[kSceneChunkBytes];
  size_t count = 0;
  // For a file of 1000 bytes, chunks 0 and 1 are full, chunk 2 starts at byte 900 and holds 100,
  // and chunk 3 reads nothing and is answered as past the end. A failed seek leaves count at 0 and
  // gets the same answer.
  if (std::fseek(file, static_cast<long>(chunk) * kSceneChunkBytes, SEEK_SET) == 0) {
    count = std::fread(bytes, 1, sizeof bytes, file);
  }
  std::fclose(file);
  if (count > 0) {
    buildSceneObjectChunk(message, chunk, bytes, static_cast<int32_t>(count));
  } else {
    buildSceneObjectChunk(message, chunk, nullptr, kChunkPastEnd);
  }
  player.queueUnlessDisconnecting(message);
}

bool chatTextAllowed(const NetPlayer& player, const char* text) {
  // A refused text is dropped before the chat handler, so it spends nothing of the sender's chat
  // allowance.
  return player.chatMuted == 0 && std::strchr(text, '<') == nullptr && std::strchr(text, '>') == nullptr;
}

// values[0] is the sub-kind, values[1] the behaviour and values[2] the target party, -1 for none.
// Other sub-kinds do nothing, and so does a move order from a player below administrator.
void applyPartyOrder(const NetPlayer& player, const ClientMessageFields& m) {
  if (gGame == nullptr) return;
  if (m.values[0] == 0) {
    gGame->applyPartyBehaviourOrder(player.party, m.values[1], m.values[2], m.mapPosition);
  } else if (m.values[0] == 1 && player.privilegeLevel == kDispatchAccessAdministrator) {
    gGame->applyPartyMoveOrder(player.party, m.mapPosition);
  }
}

// Acts on a read message of a connected or connecting slot.
void actOn(int32_t slot, NetPlayer& player, BitStream& packet, ClientStateRecord& record,
           ClientMessageFields& m, int32_t frame, int32_t h0) {
  const bool isNew = frame > h0;
  const bool connected = player.state == NetPlayer::kConnected;
  int32_t* v = m.values;
  // This first switch holds the kinds that do not need a connected player, or that judge their age
  // themselves; all others fall through to the stricter test below it.
  switch (m.kind) {
    case kJoinRequest:
      if (isNew) handleJoinRequest(slot, m.join, packet.time);
      return;
    case kServerInfoRequest:
    case kServerInfoBriefRequest:
      if (isNew) answerServerInfo(player, v[0], m.kind == kServerInfoBriefRequest, packet.time);
      return;
    case kLeave:
      // The slot is only queued, so the player's record is not reset in the middle of the packet's
      // messages.
      if (isNew) gNetServer.leaveQueue.push_back(slot);
      return;
    case kSceneObjectRequest:
      if (isNew) answerSceneObjectRequest(player, v[0], v[1]);
      return;
    case kExtensionMessage:
      // The script message is delivered from just after its sub-kind; an
      // old one only skips to its end again.
      if (connected && bBreakTolvarkCompatibility && v[0] == 0) {
        // The reader has already put the cursor at the message's end. It is saved and restored
        // around the delivery, so the next message starts there wherever the delivery stops.
        const int32_t end = packet.cursor();
        packet.setCursor(m.afterSubKind);
        // Newness is not tested here; the delivery gets frame and h0 to judge it.
        deliverScriptMessage(packet, slot, frame, h0);
        packet.setCursor(end);
      }
      return;
    default: break;
  }
  if (!isNew || !connected) return;
  switch (m.kind) {
    case kMissionLoaded: handleMissionLoaded(slot, m.loaded); return;
    // The bits are added to those already in the record, so several input messages build on each
    // other instead of the last one replacing the rest.
    case kInputFlags: record.inputFlags |= static_cast<uint32_t>(v[0]); return;
    case kClientValue:
      player.clientValue = v[0];
      // The player's agent notes that its player has sent a client value.
      if (gMission != nullptr && gMission->isValidAgentId(player.agent)) {
        gMission->agent(player.agent).clientValueFlag = 1;
      }
      return;
    case kClientOptions:
      player.clientOptionA = v[0];
      player.clientOptionB = static_cast<uint8_t>(v[1]);
      return;
    case kClientFlag: player.clientFlag = static_cast<uint8_t>(v[0]); return;
    case kScriptEventString:
      // The hook takes only integers, so the text travels in string register 0 and must be there
      // before the hook runs.
      gStringRegisters[0].assignCString(m.text);
      runHookScript6(kHookReceiveNetworkMessage, slot, v[0], 0, 0, 0, 0);
      return;
    case kTeamChat:
      if (chatTextAllowed(player, m.text)) handleTeamChatMessage(slot, EngineString(m.text));
      return;
    case kChat:
      if (chatTextAllowed(player, m.text)) handleChatMessage(slot, EngineString(m.text));
      return;
    case kCampaignPartyOrder:
      // Without this test, the unread fields of an older client would all be 0 and pass for a
      // behaviour order with behaviour 0 and party 0.
      if (record.extensionVersion >= kPartyOrdersFromVersion) applyPartyOrder(player, m);
      return;
    case kPickUpItem:
      // The mission checks both ids before it touches a slot.
      if (gMission != nullptr) gMission->pickUpItemObject(player.agent, v[0]);
      return;
    case kDropItem:
      if (gMission != nullptr && gMission->isValidAgentId(player.agent)) {
        gMission->agent(player.agent).dropWieldedItem(v[0]);
      }
      return;
    case kOrderPosition:
      // Only this order asks for a living agent here; dropping an item and using a prop ask only
      // for a valid one.
      if (gMission != nullptr && gMission->isValidAgentId(player.agent) &&
          gMission->agent(player.agent).isAlive()) {
        gMission->agent(player.agent).orderHoldAtPosition(m.position);
      }
      return;
    case kUseProp:
      // The mission checks the object id and whether the agent may use it.
      if (gMission != nullptr && gMission->isValidAgentId(player.agent)) {
        gMission->agent(player.agent).startUsingProp(v[0], v[1] != 0);
      }
      return;
    default:
      if (m.kind >= kScriptEvent && m.kind <= kScriptEventInts4) {
        runHookScript6(kHookReceiveNetworkMessage, slot, v[0], v[1], v[2], v[3], v[4]);
      }
      return;
  }
}

}  // namespace

bool dispatchClientMessage(int32_t slot, BitStream& packet, int32_t h0, int32_t w,
                           ClientStateRecord& record, int32_t index) {
  ClientMessageFields m;
  const bool known = readClientMessage(packet, w, record.extensionVersion, m);
  if (!known) {
    if (warningAllowed(slot, packet.time)) {
      // For the packet's first message the log shows -1, because the remembered kind then belongs
      // to an earlier packet.
      logWarning("Unknown network event (index: %d, type: %d, prev type: %d)", index, m.kind,
                 index != 0 ? gPreviousKind : -1);
    }
    gPreviousKind = m.kind;
    return false;
  }
  // A delta beyond the sequence names no frame: the message is read and
  // left alone.
  const int64_t sequence = static_cast<int32_t>(packet.tag);
  // Returning true lets the caller go on with the packet, since the fields have been read and the
  // cursor stands at the next message.
  if (sequence < m.delta) return true;
  // Sequence 105 with delta 3 is frame 102: new when h0 is 101, already seen when h0 is 102.
  const int32_t frame = static_cast<int32_t>(sequence - m.delta);
  if (slot >= 0 && static_cast<size_t>(slot) < gNetServer.players.size()) {
    NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
    // A message for a free or out-of-range slot is read but not acted on, and still counts as
    // handled.
    if (player.state != NetPlayer::kFree) actOn(slot, player, packet, record, m, frame, h0);
  }
  gPreviousKind = m.kind;
  return true;
}

// How many bits a message takes depends on record.extensionVersion, so this pass and the dispatch
// agree only while that version stays the same between them.
bool skipClientMessage(BitStream& packet, int32_t w, const ClientStateRecord& record) {
  ClientMessageFields m;
  return readClientMessage(packet, w, record.extensionVersion, m);
}

void resetClientMessageDispatch() {
  gPreviousKind = -1;
  gUnknownWarnings.clear();
}

