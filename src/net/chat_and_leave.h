// Chat between players and a player's leaving.
//
// A chat message (team chat, kind 12, or chat to all, kind 13) passes the
// module's chat hook (55) and the Lua chat callback, either of which may
// suppress it (a non-zero trigger result) or change the text that the
// console and the log show (the trigger result string); the players receive
// the text as it was sent, as ServerMessage kind 32 / 33, on every ready
// slot the channel's recipient rule admits, the sender's own included.
//
// Console and log lines: "[<name>] <text>", after "*<ui_capital_spec>* "
// for a spectator (team 2) or "*<ui_capital_dead>* " for a player without a
// living agent; "[T]" before a team line on the console; the short log form
// "chat,<name>,team|all,<text>". Control bytes (CR, LF, ...) are left out of
// the printed and logged line.
//
// Relaying is one copy per receiver, so each sender may relay at most 5
// messages a second with a burst of 10; more are dropped before the hook
// and the callback run, with one warning per sender and second.
#pragma once

#include <cstdint>
#include <string_view>

class EngineString;

// The Lua chat callback (the Lua host installs it): (team chat, slot,
// text); its answer lands in gTriggerResult and gTriggerResultString.
using ChatCallback = void (*)(bool teamChat, int32_t slot, std::string_view text);
// Returns the previous callback; nullptr: none.
ChatCallback setChatCallback(ChatCallback callback);

// The handlers with the time (application seconds) the chat allowance is
// counted at; handleTeamChatMessage and handleChatMessage use the clock.
void handleChatMessageAt(int32_t slot, const EngineString& text, bool teamChat, double now);

// Whether the receiver gets the sender's chat. Both need a connected, ready
// receiver. Team chat: the same team, whose relation to itself is 1 in the
// mission; a sender without a living agent reaches only receivers without
// one. Chat: everyone when the sender has a living agent, else only
// receivers without one.
bool teamChatRecipientAllowed(int32_t sender, int32_t receiver);
bool chatRecipientAllowed(int32_t sender, int32_t receiver);

// The agent of the player's slot is valid, in use and alive.
bool playerHasLivingAgent(int32_t slot);
