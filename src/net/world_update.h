// The world update that ends every packet to a ready player: the replicated
// party and player values the player has not acknowledged since they last
// changed, ranked and cut to the player's packet budget.
//
// Wire form, two lists, parties (table 2) then players (table 1):
//   per written cell: var-uint (cell index - previous index) modulo 2^32,
//   the previous index starting at -1 | the field's bits
//   end of a list: var-uint 0
// Field bits, party table (4 cells a party):
//   0 position, 1 move target (x, y, 0): 3 x 17 of trunc((v + 500) / 0.01)
//   2 behaviour (4) | 3 object + 1 (17)
// Field bits, player table (2 cells a slot): 0 score (13) | 1 ping (10)
//
// A list starts at the player's cursor for its table and walks the slots in
// turn, wrapping; it stops once the stream holds 10800 bits, with the cursor
// left at the slot it stopped in, so that the next packet starts there.
#pragma once

#include <cstdint>

class BitStream;
struct NetPlayer;
struct ReplicationCellState;
struct SentPacketRecord;

// A list writer stops once the stream holds this many bits.
inline constexpr int32_t kWorldUpdateStopBits = 10800;
// The candidate store of one world update; collection stops when it is full.
inline constexpr int32_t kMaxWorldUpdateCandidates = 10000;

// Selects and writes the player's world update (both lists), appending the
// (table, cell) pairs written to the record. Called by the send pass.
void writeWorldUpdate(int32_t slot, BitStream& stream, SentPacketRecord& record);

// The party cells the world updates of this process have looked at, for
// tests: a player's update looks at the cells stamped and not acknowledged
// since its last one, and at every cell only when its states are new.
uint64_t worldUpdatePartyCellsExamined();

// The two list writers over the cells already marked selected.
void writeCampaignWorldUpdate(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                              int32_t cellCount, int32_t slotCount);
void writePlayerWorldUpdate(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                            int32_t cellCount, int32_t slotCount);

// The priority factors. Staleness with L the last sent frame and C the
// change stamp: when L < C, min(C - L, 30)^4; else with k = frame - L - 3,
// min(L - C, 200), times min(k, 99)^2 when k >= 1.
float replicationStaleness(const ReplicationCellState& state, uint32_t stamp, uint32_t frame);
// 1 for a party in use with none of the disabled, static and not-replicated
// flags; else 0.
float partyRelevance(int32_t partyId);
