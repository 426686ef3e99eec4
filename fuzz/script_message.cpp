// A client's script message (kind 22, sub-kind 0) of arbitrary bits,
// delivered to a hook-58 script that reads every field kind in turn: an
// integer of each width 1..32, a text, a local and a wide position, a local
// and a wide frame, again and again. The first input byte gives the bit at
// which the message starts (0..7) in the packet made of the other bytes,
// so that the message may end before the packet does.
//
// Properties: nothing crashes; the script's reads stop at the message's
// length, so the cursor after the delivery is the message's start plus its
// length (at most the packet's end), whatever the script read; the current
// network buffer is cleared again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/operation_families.h"
#include "fuzz_input.h"
#include "net/bit_stream.h"
#include "net/messages_script.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/operation.h"
#include "script/scripts_table.h"
#include "settings/config.h"

namespace {

void appendScriptMessageReads(StatementBlock& body) {
  const int64_t global = makeOperand(kTagGlobalVariable, 0);
  for (int32_t bits = 1; bits <= 32; ++bits) body.append(op::network_buffer_read_int, {global, bits});
  body.append(op::network_buffer_read_string, {0});
  body.append(op::network_buffer_read_position, {1, 1});
  body.append(op::network_buffer_read_position, {2, 0});
  body.append(op::network_buffer_read_frame, {3, 1});
  body.append(op::network_buffer_read_frame, {4, 0});
  body.append(op::network_buffer_read_int, {global, 0});
}

void setUpScriptMessageHook() {
  static bool done = false;
  if (done) return;
  done = true;
  installOperationFamilies();
  bBreakTolvarkCompatibility = true;
  gScripts.resize(1);
  gScripts[0].name = "yot_multiplayer_message_received";
  gScripts[0].body.name = "Script [0] yot_multiplayer_message_received";
  for (int32_t round = 0; round < 8; ++round) appendScriptMessageReads(gScripts[0].body);
  gHookScripts[kHookMultiplayerMessageReceived] = 0;
}

// The 12-bit length after the sub-kind at `start`, read bit by bit from the
// bytes; 0 when the packet does not hold it.
int32_t declaredScriptMessageLength(const uint8_t* bytes, int32_t bits, int32_t start) {
  if (start + 16 > bits) return 0;
  int32_t length = 0;
  for (int32_t k = 0; k < 12; ++k) {
    const int32_t bit = start + 4 + k;
    length |= ((bytes[bit / 8] >> (bit % 8)) & 1) << k;
  }
  return length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1024) return 0;
  setUpScriptMessageHook();
  const int32_t start = data[0] & 7;
  const int32_t bits = static_cast<int32_t>((size - 1) * 8);
  // The dispatcher delivers a message only after reading its sub-kind.
  if (start + 4 > bits) return 0;
  BitStream packet;
  packet.assignBits(data + 1, bits);
  packet.setCursor(start);
  packet.readInt(4);
  deliverScriptMessage(packet, 1, 1, 0);

  int64_t end = int64_t{start} + declaredScriptMessageLength(data + 1, bits, start);
  if (end > bits) end = bits;
  fuzz::require(packet.cursor() == end, "the cursor ends at the message's start plus its length");
  fuzz::require(packet.cursor() <= packet.length(), "the cursor stays within the packet");
  fuzz::require(gCurrentScriptMessageStream == nullptr, "the current network buffer is cleared");
  return 0;
}
