// The dispatcher of client messages inside a game packet. A message is a
// 6-bit kind, a W-bit frame delta and the kind's fields; its frame is the
// packet's sequence (packet.tag) minus the delta, and it is new when that
// frame is above h0, the highest sequence the player had sent before this
// packet. Every known kind's fields are always read in full, whether or not
// the message is acted on, so that the packet's later messages stay aligned.
//
// Kinds (fields; action, new messages only):
//   0 mission loaded (net/join_handshake.h), connected players
//   1 input flags (32): ORed into the client state record
//   2 pick up item (14), 3 drop item (2 bits - 1 from extension version 61,
//     else hand -1), 14 order position (position 17), 16 use prop (14, 1):
//     the player's agent's actions (nothing while players have no agents)
//   4 client value (10; the player's agent, when valid, gets its
//     client-value flag), 5 client options (2, 1), 15 client flag (1)
//   6..10 script event (7) with 0..4 values (32 each), 11 with a string
//     (300) into string register 0: hook 39 with (slot, event, a, b, c, d)
//   12 team chat, 13 chat: string (300); ignored when the player is
//     chat-muted or the text holds '<' or '>'
//   17 join request (net/join_handshake.h), any state
//   18 / 20 server info / brief request: reply slot (16), any state
//   19 leave: onto the leave queue, any state
//   21 scene object request: scene (16), chunk (16 bits - 1), any state
//   22 extension message, only with bBreakTolvarkCompatibility: sub-kind
//     (4); sub-kind 0 is a script message (deliverScriptMessage)
//   23 campaign party order, only from extension version 1126: sub-kind
//     (4); 0: behaviour (4), target party (17 bits - 1), map position; 1:
//     map position (administrators only)
// An unknown kind logs "Unknown network event (index: %d, type: %d, prev
// type: %d)" (at most 10 a second per slot) and ends the packet's messages:
// nothing after it can be read from the right place.
#pragma once

#include <cstdint>

class BitStream;
class EngineString;
struct ClientStateRecord;

// Reads message `index` of the packet of `slot` (sequence in packet.tag; h0
// the highest sequence before this packet; w the delta width) and acts on
// it. False for an unknown kind: the caller stops the packet's messages.
bool dispatchClientMessage(int32_t slot, BitStream& packet, int32_t h0, int32_t w,
                           ClientStateRecord& record, int32_t index);
// Reads one message as dispatchClientMessage does and acts on nothing: the
// receive pass walks a packet's messages with it to find the state block
// and check that the packet is whole before anything of it is applied. Both
// read a message through the same reader, so they always agree on its end.
// False for an unknown kind.
bool skipClientMessage(BitStream& packet, int32_t w, const ClientStateRecord& record);
// Forgets the previous kind (one value for the whole server) and the
// warning counts.
void resetClientMessageDispatch();

// The chat handlers the chat messages reach (net/chat_and_leave.h).
void handleTeamChatMessage(int32_t slot, const EngineString& text);
void handleChatMessage(int32_t slot, const EngineString& text);
