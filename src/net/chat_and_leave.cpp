/*
 * Relays chat from one player slot to the others and clears up a slot when its player goes. A chat
 * message first spends from the sender's allowance, then passes the hook script and the callback,
 * which answer through the shared gTriggerResult and gTriggerResultString, and is then printed,
 * logged and queued receiver by receiver under the recipient rules. The chat and leave handlers
 * hold the recursive gNetworkLock for their whole run, so code they call on the same thread may
 * take it again. A leave uses the player's name, agent and party before it resets the slot record,
 * and that order has to stay.
 */
#include "net/chat_and_leave.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "mission/agent.h"
#include "mission/mission.h"
#include "net/client_dispatch.h"
#include "net/messages_players.h"
#include "net/messages_script.h"
#include "net/network_services.h"
#include "platform/console_output.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

ChatCallback gChatCallback = nullptr;

constexpr int32_t kSpectatorTeam = 2;
// The leave triggers' event.
constexpr int32_t kPlayerLeftTriggerEvent = -29;
// The chat relay allowance of one sender.
constexpr float kChatBurst = 10.0f;
constexpr float kChatPerSecond = 5.0f;

// A negative iNumPlayersLimit is raised to 0 before the cast, since as a size_t it would become a
// huge number and no longer limit anything.
size_t chatSlotLimit() {
  return std::min(gNetServer.players.size(), static_cast<size_t>(std::max(iNumPlayersLimit, 0)));
}

bool validSlot(int32_t slot) { return slot >= 0 && static_cast<size_t>(slot) < gNetServer.players.size(); }

// The index is not checked here; callers pass the slot through validSlot first.
const NetPlayer& chatPlayer(int32_t slot) { return gNetServer.players[static_cast<size_t>(slot)]; }

bool connectedAndReady(const NetPlayer& p) { return p.state == NetPlayer::kConnected && p.ready != 0; }

// The text without control bytes, for the console and the log.
std::string printable(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    // The byte is compared as unsigned: where char is signed, bytes from 0x80 up, such as those of
    // UTF-8 letters, would be negative and be dropped as control bytes.
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b >= 0x20 && b != 0x7F) out += *c;
  }
  return out;
}

// Takes one message from the sender's allowance; false (with one warning a
// second) when it is spent.
bool takeChatAllowance(NetPlayer& sender, int32_t slot, double now) {
  // A negative time means that no message has been counted yet, so the first one starts the clock
  // and gains nothing for time passed.
  if (sender.chatAllowanceTime < 0.0) sender.chatAllowanceTime = now;
  const double elapsed = std::max(0.0, now - sender.chatAllowanceTime);
  // With 0.5 left and 0.2 s gone, the sender gains 1.0, has 1.5, and keeps 0.5 after this message.
  // A clock that steps back counts as no time, and the cap stops a long silence from saving up
  // more than the burst.
  sender.chatAllowance = std::min(kChatBurst, sender.chatAllowance + static_cast<float>(elapsed) * kChatPerSecond);
  sender.chatAllowanceTime = now;
  if (sender.chatAllowance >= 1.0f) {
    sender.chatAllowance -= 1.0f;
    return true;
  }
  const int64_t second = static_cast<int64_t>(std::floor(now));
  // Refusals at 12.1 and 12.9 share second 12 and log once; one at 13.0 logs again.
  if (sender.chatWarnedSecond != second) {
    sender.chatWarnedSecond = second;
    logWarning("Chat from player %d dropped: more than 5 messages a second", slot);
  }
  return false;
}

// The separated form takes the bare text because the name and channel have fields of their own,
// while line already holds the name and any state prefix.
void logChatLine(const NetPlayer& sender, bool teamChat, const std::string& line, const std::string& shown) {
  if (!(teamChat ? bLogTeamChat : bLogChat)) return;
  if (bAdvancedLogFormat) {
    const char c = cLogSeparatorChar;
    logInfo("chat%c%s%c%s%c%s", c, printable(sender.name.c_str()).c_str(), c, teamChat ? "team" : "all", c,
            shown.c_str());
  } else {
    logInfo("%s", line.c_str());
  }
}

void logLeave(const NetPlayer& player) {
  if (!bLogDisconnects) return;
  // The address stays empty when IPs are not logged, and the separated form still writes the empty
  // field, so its columns keep their places.
  const EngineString address = bLogIPs ? ipv4ToText(player.address) : EngineString();
  if (bAdvancedLogFormat) {
    const char c = cLogSeparatorChar;
    logInfo("disconnect%c%s%c%s%c%d", c, player.name.c_str(), c, address.c_str(), c, player.uniqueId());
    return;
  }
  EngineString line;
  line.appendFormat("%s has left the game with ID: %d", player.name.c_str(), player.uniqueId());
  if (bLogIPs) line.appendFormat(" and IP: %s", address.c_str());
  logInfo("%s", line.c_str());
}

}  // namespace

ChatCallback setChatCallback(ChatCallback callback) {
  const ChatCallback previous = gChatCallback;
  gChatCallback = callback;
  return previous;
}

bool playerHasLivingAgent(int32_t slot) {
  if (!validSlot(slot) || gMission == nullptr) return false;
  const int32_t agent = chatPlayer(slot).agent;
  // The id is checked before the lookup because a slot may hold no agent (-1 after a leave).
  return gMission->isValidAgentId(agent) && gMission->agent(agent).isAlive();
}

bool teamChatRecipientAllowed(int32_t sender, int32_t receiver) {
  if (!validSlot(sender) || !validSlot(receiver)) return false;
  const NetPlayer& to = chatPlayer(receiver);
  if (!connectedAndReady(to)) return false;
  const int32_t team = chatPlayer(sender).team;
  // The team is held to 0..7 before it is passed to teamRelation.
  if (to.team != team || team < 0 || team > 7) return false;
  if (gMission == nullptr || gMission->teamRelation(team, team) != 1) return false;
  // Of the four combinations only one is refused: a sender without a living agent writing to a
  // receiver who has one.
  return playerHasLivingAgent(sender) || !playerHasLivingAgent(receiver);
}

bool chatRecipientAllowed(int32_t sender, int32_t receiver) {
  if (!validSlot(sender) || !validSlot(receiver)) return false;
  if (!connectedAndReady(chatPlayer(receiver))) return false;
  return playerHasLivingAgent(sender) || !playerHasLivingAgent(receiver);
}

void handleChatMessageAt(int32_t slot, const EngineString& text, bool teamChat, double now) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (!validSlot(slot)) return;
  NetPlayer& sender = gNetServer.players[static_cast<size_t>(slot)];
  // A flood is dropped before any script runs for it.
  if (!takeChatAllowance(sender, slot, now)) return;
  // Both results are cleared for each message, so an answer left by an earlier trigger can't
  // suppress this one or replace its text.
  gTriggerResult = 0;
  gTriggerResultString.clear();
  if (gHookScripts[kHookChatMessageReceived] >= 0) {
    gStringRegisters[0].assign(text);
    runHookScript(kHookChatMessageReceived, slot, teamChat ? 1 : 0);
  }
  // The callback runs even when the hook has already set a non-zero result. The test comes after
  // both, so what counts is the value that stands at the end.
  if (gChatCallback != nullptr) gChatCallback(teamChat, slot, std::string_view(text.c_str(), text.length()));
  if (gTriggerResult != 0) return;

  const std::string shown = printable(gTriggerResultString.length() > 0 ? gTriggerResultString.c_str() : text.c_str());
  std::string line;
  // The team is tested first, because a spectator without a living agent would otherwise be marked
  // as dead.
  if (sender.team == kSpectatorTeam) {
    line = "*" + printable(lookupLanguageString(EngineString("ui_capital_spec")).c_str()) + "* ";
  } else if (!playerHasLivingAgent(slot)) {
    line = "*" + printable(lookupLanguageString(EngineString("ui_capital_dead")).c_str()) + "* ";
  }
  line += "[" + printable(sender.name.c_str()) + "] " + shown;
  if (gNetHost.broadcastChat != 0) consoleWrite((teamChat ? "[T]" : "") + line + "\n");
  logChatLine(sender, teamChat, line, shown);

  NetMessage message;
  if (teamChat) {
    buildTeamChat(message, slot, text);
  } else {
    buildChat(message, slot, text);
  }
  const size_t limit = chatSlotLimit();
  MessageFanOut fanOut(message);
  // The loop starts at 1, so slot 0 is never queued a copy.
  for (size_t r = 1; r < limit; ++r) {
    NetPlayer& receiver = gNetServer.players[r];
    // The disconnecting mark is tested here because the recipient rules look only at the state and
    // the ready mark.
    if (receiver.disconnecting != 0 || !connectedAndReady(receiver)) continue;
    const int32_t to = static_cast<int32_t>(r);
    if (teamChat ? teamChatRecipientAllowed(slot, to) : chatRecipientAllowed(slot, to)) fanOut.queueTo(receiver);
  }
}

void handleTeamChatMessage(int32_t slot, const EngineString& text) {
  handleChatMessageAt(slot, text, true, queryAppTimer(kAppTimerAppTime));
}

void handleChatMessage(int32_t slot, const EngineString& text) {
  handleChatMessageAt(slot, text, false, queryAppTimer(kAppTimerAppTime));
}

void handlePlayerLeave(int32_t slot) {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (!validSlot(slot)) return;
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  // A slot that never became connected, or is no longer so, is only reset and given the shorter
  // delay: no log line, trigger or message to the other players.
  if (player.state != NetPlayer::kConnected) {
    player.reset();
    player.freeSince.resetWithDelay(50.0f);
    return;
  }
  logLeave(player);
  // The parameter must be set before the tick, which runs the triggers that read it.
  gTriggerParams[0] = slot;  // trigger parameter 1
  if (gGame != nullptr) gGame->simpleTriggers.tick(kPlayerLeftTriggerEvent);
  // The agent is killed while the record still names it; the id is cleared only afterwards.
  killPlayerAgent(player);
  player.agent = -1;
  Party* party = gGame == nullptr ? nullptr : gGame->parties.find(player.party);
  if (party != nullptr) {
    party->ownerPlayer = -1;
    party->controlMode = 1;
  }
  player.party = -1;
  player.reset();
  player.freeSince.resetWithDelay(180.0f);
  NetMessage left;
  buildPlayerLeft(left, slot);
  sendToAllReadyPlayers(left);
  std::vector<ReplicationCell>& cells = gNetServer.playerTable.cells;
  for (size_t f = 0; f < 2; ++f) {
    // Each slot owns two neighbouring cells, so slot 5 clears cells 10 and 11. The table's size is
    // checked separately because it need not match the player list.
    const size_t cell = static_cast<size_t>(slot) * 2 + f;
    if (cell < cells.size()) {
      cells[cell].value = 0;
      cells[cell].stamp = 0;
    }
  }
}
