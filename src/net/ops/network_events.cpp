// Script events across the network. This program is always the server, so
// the events a client would send to the server (388-393) go at once to the
// server's own message hook (hook 39) with the local slot as the sender;
// 394-399 queue an event message on one player, which the send pass carries
// later. Every operation of the family succeeds.
#include <cstdint>
#include <mutex>

#include "base/engine_string.h"
#include "module/ops/text_operand.h"
#include "net/id_checks.h"
#include "net/messages_script.h"
#include "net/net_message.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/dispatch.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/text_registers.h"

namespace {

// Runs hook 39 as if the server's own slot had sent the event and `count`
// values (operands 2 .. count + 1); missing values are 0.
void deliverNetworkEventToServer(const OperationFrame& f, int32_t count) {
  int32_t values[4] = {0, 0, 0, 0};
  for (int32_t k = 0; k < count; ++k) values[k] = f.i(k + 2);
  runHookScript6(kHookReceiveNetworkMessage, gNetServer.localPlayerSlot, f.i(1), values[0], values[1],
                 values[2], values[3]);
}

void opSendMessageToServer(OperationFrame& f) { deliverNetworkEventToServer(f, 0); }
void opSendIntToServer(OperationFrame& f) { deliverNetworkEventToServer(f, 1); }
void opSend2IntToServer(OperationFrame& f) { deliverNetworkEventToServer(f, 2); }
void opSend3IntToServer(OperationFrame& f) { deliverNetworkEventToServer(f, 3); }
void opSend4IntToServer(OperationFrame& f) { deliverNetworkEventToServer(f, 4); }

// The text of operand 2, expanded, becomes string register 0 before the hook
// runs; a refused id runs nothing.
void opSendStringToServer(OperationFrame& f) {
  if (!storeTextOperand(f, 2, gStringRegisters[0])) return;
  deliverNetworkEventToServer(f, 0);
}

// The player of operand 1 when it passes the id check and is not the
// server's own slot 0 (which is sent nothing); null otherwise.
NetPlayer* networkEventTarget(int32_t slot) {
  if (!checkPlayerId(slot) || slot == 0) return nullptr;
  return &gNetServer.players[static_cast<size_t>(slot)];
}

// Queues an event with `count` values (operands 3 .. count + 2). The
// builders write the event number in 7 bits, so numbers above 127 lose
// their high bits on the wire.
void sendNetworkEventToPlayer(const OperationFrame& f, int32_t count) {
  NetPlayer* player = networkEventTarget(f.i(1));
  if (player == nullptr) return;
  NetMessage message;
  if (count == 0) {
    buildScriptEvent(message, f.i(2));
  } else {
    int32_t values[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < count; ++k) values[k] = f.i(k + 3);
    buildScriptEventInts(message, f.i(2), values, count);
  }
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  player->queueIfReady(message);
}

void opSendMessageToPlayer(OperationFrame& f) { sendNetworkEventToPlayer(f, 0); }
void opSendIntToPlayer(OperationFrame& f) { sendNetworkEventToPlayer(f, 1); }
void opSend2IntToPlayer(OperationFrame& f) { sendNetworkEventToPlayer(f, 2); }
void opSend3IntToPlayer(OperationFrame& f) { sendNetworkEventToPlayer(f, 3); }
void opSend4IntToPlayer(OperationFrame& f) { sendNetworkEventToPlayer(f, 4); }

// The player is checked before the text; string register 0 stays as it was.
void opSendStringToPlayer(OperationFrame& f) {
  const int32_t slot = f.i(1);
  if (!checkPlayerId(slot)) return;
  EngineString text;
  if (!readTextOperand(f, 3, text)) return;
  if (slot == 0) return;
  NetMessage message;
  buildScriptEventString(message, f.i(2), text);
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  gNetServer.players[static_cast<size_t>(slot)].queueIfReady(message);
}

constexpr OperationRow kNetworkEventRows[] = {
    {op::send_message_to_server, opSendMessageToServer},
    {op::send_int_to_server, opSendIntToServer},
    {op::send_2_int_to_server, opSend2IntToServer},
    {op::send_3_int_to_server, opSend3IntToServer},
    {op::send_4_int_to_server, opSend4IntToServer},
    {op::send_string_to_server, opSendStringToServer},
    {op::send_message_to_player, opSendMessageToPlayer},
    {op::send_int_to_player, opSendIntToPlayer},
    {op::send_2_int_to_player, opSend2IntToPlayer},
    {op::send_3_int_to_player, opSend3IntToPlayer},
    {op::send_4_int_to_player, opSend4IntToPlayer},
    {op::send_string_to_player, opSendStringToPlayer},
};

}  // namespace

void installNetworkEventOperations() { installOperationFamily("network_events", kNetworkEventRows); }
