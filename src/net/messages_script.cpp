/*
 * Builds the chat, script event, order and script-defined messages, and takes a script message
 * apart on arrival. The length of a script message is up to the module, so its builders check the
 * size first and return a bool. On the receiving end deliverScriptMessage points the two globals
 * at the stream while the hook script runs, then puts the former values back.
 */
#include "net/messages_script.h"

#include "base/log.h"
#include "net/bit_stream.h"
#include "net/messages_common.h"
#include "net/network_services.h"
#include "script/hook_scripts.h"

BitStream* gCurrentScriptMessageStream = nullptr;
int32_t gCurrentScriptMessageEnd = 0;

namespace {

constexpr int32_t kScriptKindVariants = 1;
constexpr int32_t kKindTeamChat = 32;
constexpr int32_t kKindChat = 33;
constexpr int32_t kKindScriptEvent = 34;
constexpr int32_t kKindScriptEventInt = 35;
constexpr int32_t kKindScriptEventString = 39;
constexpr int32_t kKindOrderAnnounced = 40;

void buildChatKind(NetMessage& message, int32_t kind, int32_t sender, const EngineString& text) {
  BitStream s;
  wire::id(s, sender, gNetworkManager.playerBits);
  s.writeString(text, 300);
  message.deliveryClass = NetMessage::kDeliveryOnceInFlight;
  wire::finish(message, kind, s);
}

}  // namespace

void buildTeamChat(NetMessage& message, int32_t sender, const EngineString& text) {
  buildChatKind(message, kKindTeamChat, sender, text);
}

void buildChat(NetMessage& message, int32_t sender, const EngineString& text) {
  buildChatKind(message, kKindChat, sender, text);
}

void buildScriptEvent(NetMessage& message, int32_t event) {
  BitStream s;
  s.writeInt(event, 7);
  wire::finish(message, kKindScriptEvent, s);
}

void buildScriptEventInts(NetMessage& message, int32_t event, const int32_t* values,
                          int32_t count) {
  // The clamp keeps the kind computed below within 35 to 38: three values give 35 + 3 - 1 = 37,
  // while an unclamped 5 would give 39, the string event. A count of 0 still sends one value.
  if (count < 1) count = 1;
  if (count > 4) count = 4;
  BitStream s;
  s.writeInt(event, 7);
  for (int32_t i = 0; i < count; ++i) s.writeInt(values != nullptr ? values[i] : 0, 32);
  wire::finish(message, kKindScriptEventInt + count - 1, s);
}

void buildScriptEventString(NetMessage& message, int32_t event, const EngineString& text) {
  BitStream s;
  s.writeInt(event, 7);
  s.writeString(text, 300);
  wire::finish(message, kKindScriptEventString, s);
}

void buildOrderAnnounced(NetMessage& message, int32_t player, int32_t kind,
                         const int32_t* entries, int32_t count) {
  if (count < 0) count = 0;
  // 31 is the most the 5-bit count can hold; later entries are dropped. With a count of 0 the
  // entries pointer is not read.
  if (count > 31) count = 31;
  BitStream s;
  wire::id(s, player, gNetworkManager.playerBits);
  s.writeInt(kind, 5);
  s.writeInt(count, 5);
  for (int32_t i = 0; i < count; ++i) s.writeInt(entries[i], 32);
  message.deliveryClass = NetMessage::kDeliveryOnceInFlight;
  wire::finish(message, kKindOrderAnnounced, s);
}

namespace {

// Whether a script message of `length` bits (from its sub-kind on) fits the
// 12-bit length field and the payload after the variant bit; warns if not.
bool scriptMessageFits(int32_t id, int32_t length) {
  // The variant bit lies outside the counted length, hence the 1 added. With 510 payload bytes,
  // 4080 bits, the longest length is 4079, below the 4095 the field could hold.
  if (length > 0xFFF || 1 + length > NetMessage::kPayloadBits) {
    logWarning("Script message %d of %d bits does not fit in a network message; not sent", id,
               length);
    return false;
  }
  return true;
}

}  // namespace

bool buildScriptMessage(NetMessage& message, int32_t id, const BitStream& fields) {
  // Sub-kind, length field and id come before the script's own bits.
  const int32_t length = 4 + 12 + 8 + fields.length();
  // Comes before the message is touched, so a refusal leaves it as it was. One 32-bit script field
  // gives a length of 24 + 32 = 56.
  if (!scriptMessageFits(id, length)) return false;
  BitStream s;
  s.writeInt(1, 1);
  s.writeInt(0, 4);
  s.writeInt(length, 12);
  s.writeInt(id, 8);
  s.appendBits(fields);
  return wire::finish(message, kScriptKindVariants, s);
}

bool buildScriptMessageFromBuffer(NetMessage& message, int32_t id, const BitStream& buffer) {
  if (!scriptMessageFits(id, buffer.length())) return false;
  BitStream s;
  s.writeInt(1, 1);
  s.appendBits(buffer);
  return wire::finish(message, kScriptKindVariants, s);
}

void deliverScriptMessage(BitStream& stream, int32_t player, int32_t a, int32_t b) {
  BitStream* const outerStream = gCurrentScriptMessageStream;
  const int32_t outerEnd = gCurrentScriptMessageEnd;
  // The length counts from the sub-kind, 4 bits behind the cursor, so the start is taken before
  // the next read moves it. With the cursor at 5 and a length of 56, the message runs from bit 1
  // to 57.
  const int32_t start = stream.cursor() - 4;
  const int32_t length = stream.readInt(12);
  int64_t end = int64_t{start} + length;
  if (end > stream.length()) end = stream.length();
  if (end < 0) end = 0;
  gCurrentScriptMessageStream = &stream;
  gCurrentScriptMessageEnd = static_cast<int32_t>(end);
  if (a > b) {
    const int32_t id = stream.readInt(8);
    runHookScript(kHookMultiplayerMessageReceived, player, id);
  }
  // The hook script may have emptied the stream (a script's own buffer).
  if (end > stream.length()) end = stream.length();
  // Skips what the script left unread, or steps back if it read too far, so the next read starts
  // at the message's end. When a is not above b, this passes over the id and the body.
  if (stream.cursor() != end) stream.setCursor(static_cast<int32_t>(end));
  gCurrentScriptMessageStream = outerStream;
  gCurrentScriptMessageEnd = outerEnd;
}
