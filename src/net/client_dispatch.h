// The dispatcher of client messages inside a game packet. Until the client
// message handlers exist every kind takes the unknown-kind path: the kind
// and delta are read and the warning "Unknown network event (index: %d,
// type: %d, prev type: %d)" is logged; the rest of the packet is then read
// from wherever the cursor stands.
#pragma once

#include <cstdint>

class BitStream;
struct ClientStateRecord;

// Reads message `index` of the packet of `slot` (sequence in packet.tag; h0
// the highest sequence before this packet; w the delta width).
void dispatchClientMessage(int32_t slot, BitStream& packet, int32_t h0, int32_t w,
                           ClientStateRecord& record, int32_t index);
// Reads message `index` as dispatchClientMessage does and acts on nothing:
// the receive pass walks a packet's messages with it to find the state block
// and check that the packet is whole before anything of it is applied. Both
// read a message through the same reader, so they always agree on its end.
void skipClientMessage(BitStream& packet, int32_t w);
// Forgets the previous kind (one value for the whole server).
void resetClientMessageDispatch();
