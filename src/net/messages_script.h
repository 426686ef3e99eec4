// Server messages of chat, script events, order announcements and the
// module's own script messages, and the receiving end of a script message.
#pragma once

#include <cstdint>

#include "base/engine_string.h"
#include "net/net_message.h"

class BitStream;

// kind 32 ServerMessage::teamChat (delivery class 1)
//   sender + 1 (playerBits) | text str(300): at most 299 bytes
void buildTeamChat(NetMessage& message, int32_t sender, const EngineString& text);
// kind 33 ServerMessage::chat: as teamChat (delivery class 1)
void buildChat(NetMessage& message, int32_t sender, const EngineString& text);

// kind 34 ServerMessage::scriptEvent: event (7)
void buildScriptEvent(NetMessage& message, int32_t event);
// kinds 35..38 ServerMessage::scriptEventInt, scriptEventInts2, Ints3,
// Ints4: event (7) | count values (32 each); count 1..4 picks the kind
void buildScriptEventInts(NetMessage& message, int32_t event, const int32_t* values,
                          int32_t count);
// kind 39 ServerMessage::scriptEventString: event (7) | text str(300)
void buildScriptEventString(NetMessage& message, int32_t event, const EngineString& text);

// kind 40 ServerMessage::orderAnnounced (delivery class 1)
//   issuing player + 1 (playerBits) | announcement kind (5: 1 an order, 0 a
//   call for attention) | count n (5) | n entries (32 each)
// At most 31 entries travel.
void buildOrderAnnounced(NetMessage& message, int32_t player, int32_t kind,
                         const int32_t* entries, int32_t count);

// kind 1 ServerMessage::scriptMessage
//   variant 1 (1) | sub-kind 0 (4) | length (12: the bits from the sub-kind
//   field on) | message id (8) | the bits the module's script wrote
// False, with a warning and nothing built, when the length field or the
// 510-byte payload cannot hold it.
bool buildScriptMessage(NetMessage& message, int32_t id, const BitStream& fields);

// kind 1 ServerMessage::scriptMessage from a script's message buffer
//   variant 1 (1) | every bit of the buffer (its sub-kind, length and id
//   fields filled in by the caller)
// Refused as buildScriptMessage refuses, with the same warning.
bool buildScriptMessageFromBuffer(NetMessage& message, int32_t id, const BitStream& buffer);

// The stream whose fields the script operations read while a script message
// is being delivered; null otherwise.
extern BitStream* gCurrentScriptMessageStream;
// The bit of that stream where the message being delivered ends: readers
// stop there, never at the stream's own length.
extern int32_t gCurrentScriptMessageEnd;

// Delivers a script message: the stream's cursor stands just after the
// 4-bit sub-kind. Reads the 12-bit length; when a > b reads the 8-bit id and
// runs hook 58 with (player, id); then puts the cursor on the message's end
// (sub-kind start + length, at most the stream's length) when the script
// left it elsewhere. A delivery run from inside another one's hook script
// gives the outer message back to its readers when it ends.
void deliverScriptMessage(BitStream& stream, int32_t player, int32_t a, int32_t b);
