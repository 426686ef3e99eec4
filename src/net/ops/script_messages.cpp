// Script network messages: a module script composes its own message in one
// of the message buffers (net/network_buffers.h), sends it to a player or to
// the server's own handler, and reads the fields of a message that arrives
// while the module's hook 58 script runs. Also a chat line to one player,
// the profile queries and the network-mode test.
//
// The buffer operations (3401, 3402, 3405-3413) need bBreakTolvarkCompatibility:
// without it they report so and write, read and send nothing. The fields
// appended and read back (least significant bit first):
//   integer   the low N bits, N = 1..32
//   text      16-bit length, then the bytes (at most 299)
//   position  x, y, z, each trunc((v - min) / step) in the preset's bits
//   frame     the position, then the quaternion's w, x, y, z, each
//             trunc((c + 1.01) / 0.0005) in 12 bits
// Presets: local (flag not 0) 10 bits from -10 in steps of 0.02; wide
// (flag 0) 17 bits from -50 in steps of 0.01. A value outside a preset's
// range goes out as the low bits of its quantised number.
//
// The reading rows read the message being delivered (the current network
// buffer) and stop at that message's end, never at the end of the packet
// that carries it; a field that is not all there reads as 0.
#include <cstdint>
#include <mutex>

#include "base/engine_string.h"
#include "base/position.h"
#include "base/vector.h"
#include "campaign/game.h"
#include "module/ops/text_operand.h"
#include "net/bit_stream.h"
#include "net/id_checks.h"
#include "net/messages_script.h"
#include "net/net_message.h"
#include "net/network_buffers.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kScriptMessageHeaderBits = 24;
constexpr int32_t kScriptMessageLengthAt = 4;
constexpr int32_t kScriptMessageTextLimit = 300;
constexpr int32_t kScriptMessageIdLimit = 256;
constexpr int32_t kQuaternionBits = 12;
constexpr float kQuaternionMin = -1.01f;
constexpr float kQuaternionStep = 0.0005f;
// Network modes in which the program takes part in a network game.
constexpr int32_t kNetworkModeClient = 4;
constexpr int32_t kNetworkModeServer = 5;

struct PositionPreset {
  int32_t bits;
  float min;
  float step;
};
constexpr PositionPreset kLocalPositionPreset = {10, -10.0f, 0.02f};
constexpr PositionPreset kWidePositionPreset = {17, -50.0f, 0.01f};

const PositionPreset& positionPreset(int32_t localFlag) {
  return localFlag != 0 ? kLocalPositionPreset : kWidePositionPreset;
}

// The buffer of operand k after the register id check; null when refused.
BitStream* messageBufferOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  if (!checkRegisterId(id)) return nullptr;
  return &gNetMessageBuffers[id];
}

// Whether `bits` more bits fit in the buffer; reports the refusal if not.
bool messageBufferHasRoom(const BitStream& buffer, int32_t id, int64_t bits) {
  const int64_t end = (buffer.cursor() > buffer.length() ? buffer.cursor() : buffer.length()) + bits;
  if (end <= kNetBufferMaxBits) return true;
  reportScriptError("Network buffer %d cannot hold %d more bits (at most %d)", id,
                    static_cast<int32_t>(bits), kNetBufferMaxBits);
  return false;
}

// The message being delivered, or null with the uninitialised-buffer report.
BitStream* currentNetworkBuffer() {
  if (gCurrentScriptMessageStream == nullptr) {
    reportScriptError("attempting to get data from uninitialized network buffer");
  }
  return gCurrentScriptMessageStream;
}

// Whether the current message holds `bits` more bits at its cursor.
bool currentMessageHolds(const BitStream& stream, int64_t bits) {
  return bits >= 0 && stream.cursor() + bits <= gCurrentScriptMessageEnd && stream.hasBits(bits);
}

// Overwrites n bits at bit `at` of the buffer, keeping every other bit and
// the length (the stream's writers clear what lies above a field); bits at
// or past the length are left out.
void overwriteBufferBits(BitStream& buffer, int32_t at, uint32_t value, int32_t n) {
  uint8_t* bytes = buffer.data();
  for (int32_t k = 0; k < n; ++k) {
    const int32_t bit = at + k;
    if (bit >= buffer.length()) return;
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    if (((value >> k) & 1u) != 0) {
      bytes[bit >> 3] = static_cast<uint8_t>(bytes[bit >> 3] | mask);
    } else {
      bytes[bit >> 3] = static_cast<uint8_t>(bytes[bit >> 3] & ~mask);
    }
  }
}

// Fills in the length and id fields of a buffer about to be sent (as far
// as its length reaches); false, with a report, for a buffer that the
// 12-bit length field cannot describe.
bool fillScriptMessageHeader(BitStream& buffer, int32_t bufferId, int32_t messageId) {
  const int32_t n = buffer.length();
  if (n > kNetMessageMaxBits) {
    reportScriptError("Network buffer %d holds %d bits; a message carries at most %d", bufferId, n,
                      kNetMessageMaxBits);
    return false;
  }
  overwriteBufferBits(buffer, kScriptMessageLengthAt, static_cast<uint32_t>(n), 12);
  overwriteBufferBits(buffer, kScriptMessageLengthAt + 12, static_cast<uint32_t>(messageId), 8);
  return true;
}

// Runs the module's message hook on the buffer as sent by `player`, from
// its start; the cursor is put back afterwards.
void deliverBufferLocally(BitStream& buffer, int32_t player) {
  const int32_t cursor = buffer.cursor();
  buffer.setCursor(0);
  buffer.readInt(4);
  deliverScriptMessage(buffer, player, 1, 0);
  buffer.setCursor(cursor);
}

// 3400: a chat line from player o2 to player o1 (o4 not 0: chat, else team
// chat). The server's own player is sent nothing.
void opPlayerSendChatMessage(OperationFrame& f) {
  const int32_t to = f.i(1);
  const int32_t from = f.i(2);
  if (!checkPlayerId(to) || !checkPlayerId(from)) return;
  EngineString text;
  if (!readTextOperand(f, 3, text)) return;
  if (to == 0) return;
  NetMessage message;
  if (f.i(4) != 0) {
    buildChat(message, from, text);
  } else {
    buildTeamChat(message, from, text);
  }
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.players[static_cast<size_t>(to)].queueIfReady(message);
}

// 3401: the buffer as a script message to player o1 with id o2; to the
// server's own player it is delivered at once. The buffer keeps its bits.
void opNetworkBufferSendToPlayer(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  const int32_t slot = f.i(1);
  if (!checkPlayerId(slot)) return;
  const int32_t messageId = f.i(2);
  if (messageId < 0 || messageId >= kScriptMessageIdLimit) return;
  BitStream* buffer = messageBufferOperand(f, 3);
  if (buffer == nullptr || !fillScriptMessageHeader(*buffer, f.i(3), messageId)) return;
  if (slot == gNetServer.localPlayerSlot) {
    deliverBufferLocally(*buffer, slot);
    return;
  }
  NetMessage message;
  if (!buildScriptMessageFromBuffer(message, messageId, *buffer)) return;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.players[static_cast<size_t>(slot)].queueIfReady(message);
}

// 3402: the buffer delivered to the server's own handler as player 0's.
void opNetworkBufferSendToServer(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  const int32_t messageId = f.i(1);
  if (messageId < 0 || messageId >= kScriptMessageIdLimit) return;
  BitStream* buffer = messageBufferOperand(f, 2);
  if (buffer == nullptr || !fillScriptMessageHeader(*buffer, f.i(2), messageId)) return;
  deliverBufferLocally(*buffer, 0);
}

// 3403, 3404: the current profile's index (-1 for none) and the count.
void opProfileGetCurrentIndex(OperationFrame& f) { f.store(gProfileList.currentIndex); }
void opProfileGetCount(OperationFrame& f) { f.store(gProfileList.count()); }

// 3405: empties the buffer and writes the 24 zero bits of the header.
void opNetworkBufferClear(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* buffer = messageBufferOperand(f, 1);
  if (buffer == nullptr) return;
  buffer->freeHeapBuffer();
  buffer->writeInt(0, kScriptMessageHeaderBits);
}

// 3406: the expanded text, cut to 299 bytes.
void opNetworkBufferWriteString(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* buffer = messageBufferOperand(f, 1);
  if (buffer == nullptr) return;
  EngineString text;
  if (!readTextOperand(f, 2, text)) return;
  int64_t bytes = text.length();
  if (bytes >= kScriptMessageTextLimit) bytes = kScriptMessageTextLimit - 1;
  if (!messageBufferHasRoom(*buffer, f.i(1), 16 + 8 * bytes)) return;
  buffer->writeString(text, kScriptMessageTextLimit);
}

// 3407: the low N bits of o2, N = o3 (32 when the statement has fewer than
// three operands); an N outside 1..32 appends nothing.
void opNetworkBufferWriteInt(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* buffer = messageBufferOperand(f, 1);
  if (buffer == nullptr) return;
  const int32_t bits = f.operandCount < 3 ? 32 : f.i(3);
  if (bits < 1 || bits > 32) return;
  if (!messageBufferHasRoom(*buffer, f.i(1), bits)) return;
  buffer->writeInt(f.i(2), bits);
}

// 3408: position register o2 as a frame with the preset of o3.
void opNetworkBufferWriteFrame(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* buffer = messageBufferOperand(f, 1);
  if (buffer == nullptr || !checkRegisterId(f.i(2))) return;
  const PositionPreset& preset = positionPreset(f.i(3));
  if (!messageBufferHasRoom(*buffer, f.i(1), 3 * preset.bits + 4 * kQuaternionBits)) return;
  buffer->writeFrame(gPositionRegisters[f.i(2)], preset.bits, preset.step, kQuaternionMin,
                     kQuaternionStep, preset.min);
}

// 3409: the origin of position register o2 with the preset of o3.
void opNetworkBufferWritePosition(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* buffer = messageBufferOperand(f, 1);
  if (buffer == nullptr || !checkRegisterId(f.i(2))) return;
  const PositionPreset& preset = positionPreset(f.i(3));
  if (!messageBufferHasRoom(*buffer, f.i(1), 3 * preset.bits)) return;
  const PaddedVector3& o = gPositionRegisters[f.i(2)].o;
  buffer->writePosition(Vector3{o.x, o.y, o.z}, preset.bits, preset.step, preset.min);
}

// 3410: a text into string register o1. With fewer than 16 bits left, a
// length of 300 or more (its 16 bits are consumed) or fewer bytes left than
// the length (likewise), the register gets the empty text.
void opNetworkBufferReadString(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  EngineString* target = stringRegisterOperand(f, 1);
  if (target == nullptr) return;
  BitStream* stream = currentNetworkBuffer();
  if (stream == nullptr) return;
  if (!currentMessageHolds(*stream, 16)) {
    target->clear();
    return;
  }
  const int32_t count = stream->readInt(16);
  if (count >= kScriptMessageTextLimit || !currentMessageHolds(*stream, int64_t{count} * 8)) {
    target->clear();
    return;
  }
  char text[kScriptMessageTextLimit];
  for (int32_t k = 0; k < count; ++k) text[k] = static_cast<char>(stream->readInt(8));
  target->assignBytes(text, count);
}

// 3411: an integer of N bits (o2, 0 meaning 32): unsigned below 32 bits,
// signed at 32. Stores 0 without a current message, for an N outside 1..32
// and for bits the message does not hold.
void opNetworkBufferReadInt(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  BitStream* stream = currentNetworkBuffer();
  int32_t bits = f.i(2);
  if (bits == 0) bits = 32;
  if (stream == nullptr || bits < 1 || bits > 32 || !currentMessageHolds(*stream, bits)) {
    f.store(0);
    return;
  }
  const uint32_t raw = static_cast<uint32_t>(stream->readInt(bits));
  f.store(bits == 32 ? int64_t{static_cast<int32_t>(raw)} : int64_t{raw});
}

// 3412: position register o1 = a frame with the preset of o2; unchanged
// when the message does not hold the whole frame.
void opNetworkBufferReadFrame(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  if (!checkRegisterId(f.i(1))) return;
  BitStream* stream = currentNetworkBuffer();
  if (stream == nullptr) return;
  const PositionPreset& preset = positionPreset(f.i(2));
  if (!currentMessageHolds(*stream, 3 * preset.bits + 4 * kQuaternionBits)) return;
  stream->readFrame(gPositionRegisters[f.i(1)], preset.bits, preset.step, kQuaternionMin,
                    kQuaternionStep, preset.min);
}

// 3413: the origin of position register o1 = a position with the preset of
// o2 (0, 0, 0 when the message does not hold it); the rotation stays.
void opNetworkBufferReadPosition(OperationFrame& f) {
  if (!checkCompatibilityBreakAllowed()) return;
  if (!checkRegisterId(f.i(1))) return;
  BitStream* stream = currentNetworkBuffer();
  if (stream == nullptr) return;
  const PositionPreset& preset = positionPreset(f.i(2));
  Vector3 v{0.0f, 0.0f, 0.0f};
  if (currentMessageHolds(*stream, 3 * preset.bits)) {
    v = stream->readPosition(preset.bits, preset.step, preset.min);
  }
  PaddedVector3& o = gPositionRegisters[f.i(1)].o;
  o.x = v.x;
  o.y = v.y;
  o.z = v.z;
}

// 3414: the current profile's skin; 0 without a current profile.
void opProfileGetSkin(OperationFrame& f) {
  const int32_t index = gProfileList.currentIndex;
  f.store(index >= 0 && index < gProfileList.count() ? gProfileList.current().skin : 0);
}

void opNoEffect3415(OperationFrame&) {}

// 3416: true when the program runs as a network client or server.
void opIsNetworkGame(OperationFrame& f) {
  f.condition = gNetworkMode == kNetworkModeClient || gNetworkMode == kNetworkModeServer;
}

constexpr OperationRow kScriptMessageRows[] = {
    {op::player_send_chat_message, opPlayerSendChatMessage},
    {op::network_buffer_send_to_player, opNetworkBufferSendToPlayer},
    {op::network_buffer_send_to_server, opNetworkBufferSendToServer},
    {op::profile_get_current_index, opProfileGetCurrentIndex},
    {op::profile_get_count, opProfileGetCount},
    {op::network_buffer_clear, opNetworkBufferClear},
    {op::network_buffer_write_string, opNetworkBufferWriteString},
    {op::network_buffer_write_int, opNetworkBufferWriteInt},
    {op::network_buffer_write_frame, opNetworkBufferWriteFrame},
    {op::network_buffer_write_position, opNetworkBufferWritePosition},
    {op::network_buffer_read_string, opNetworkBufferReadString},
    {op::network_buffer_read_int, opNetworkBufferReadInt},
    {op::network_buffer_read_frame, opNetworkBufferReadFrame},
    {op::network_buffer_read_position, opNetworkBufferReadPosition},
    {op::profile_get_skin, opProfileGetSkin},
    {op::no_effect_3415, opNoEffect3415},
    {op::is_network_game, opIsNetworkGame},
};

}  // namespace

void installScriptMessageOperations() { installOperationFamily("script_messages", kScriptMessageRows); }
