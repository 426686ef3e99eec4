// The replication snapshot and the world update (wire form in
// net/world_update.h).
#include "net/world_update.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/log.h"
#include "campaign/game.h"
#include "campaign/party.h"
#include "net/bit_stream.h"
#include "net/net_player.h"
#include "net/network_services.h"
#include "settings/config.h"

namespace {

// The flags that make a party irrelevant to every player.
constexpr uint64_t kIrrelevantPartyFlags =
    party_flag::kDisabled | party_flag::kStatic | party_flag::kNotReplicated;

// Costs in bits of one written cell, by field.
constexpr int32_t kPartyFieldCosts[4] = {57, 57, 9, 22};
constexpr int32_t kPlayerFieldCosts[2] = {18, 15};
// The score outranks the ping.
constexpr float kScorePriority = 150.0f;
// Position fields: 17 bits of trunc((v + 500) / 0.01).
constexpr float kMapOffset = 500.0f;
constexpr float kMapStep = 0.01f;
constexpr int32_t kMapBits = 17;

struct WorldUpdateCandidate {
  float priority;
  int32_t cost;
  int16_t table;
  uint8_t selected;
  int32_t cell;
};

// One store per thread: the send pass may build packets on the task pool's
// workers, one player per job.
std::vector<WorldUpdateCandidate>& candidateStore() {
  thread_local std::vector<WorldUpdateCandidate> store = [] {
    std::vector<WorldUpdateCandidate> v;
    v.reserve(kMaxWorldUpdateCandidates);
    return v;
  }();
  return store;
}

bool snapshotVector(ReplicationTable& table, size_t i, float x, float y, float z, uint32_t frame) {
  ReplicationCell& cell = table.cells[i];
  if (cell.vector[0] == x && cell.vector[1] == y && cell.vector[2] == z) return false;
  cell.vector[0] = x;
  cell.vector[1] = y;
  cell.vector[2] = z;
  stampReplicationCell(table, i, frame);
  return true;
}

void snapshotValue(ReplicationTable& table, size_t i, int32_t value, uint32_t frame) {
  ReplicationCell& cell = table.cells[i];
  if (cell.value == value) return;
  cell.value = value;
  stampReplicationCell(table, i, frame);
}

// The fields of the two tables, written into a run of fields.
void writeMapCoordinate(BitStream::FieldWriter& w, float v) {
  w.writeInt(static_cast<int32_t>((v + kMapOffset) / kMapStep), kMapBits);
}

struct PartyFieldWrite {
  void operator()(BitStream::FieldWriter& w, const ReplicationCell& cell, int32_t field) const {
    switch (field) {
      case 0:
      case 1:
        for (float v : cell.vector) writeMapCoordinate(w, v);
        break;
      case 2: w.writeInt(cell.value, 4); break;
      default: w.writeInt(cell.value + 1, 17); break;
    }
  }
};

struct PlayerFieldWrite {
  void operator()(BitStream::FieldWriter& w, const ReplicationCell& cell, int32_t field) const {
    w.writeInt(cell.value, field == 0 ? 13 : 10);
  }
};

// Writes one selected cell of a list: see net/world_update.h. True once the
// stream holds the stop size.
template <class FieldWrite>
bool writeListCell(BitStream::FieldWriter& w, ReplicationCellState& state, SentPacketRecord& record,
                   const ReplicationTable& table, int32_t index, int32_t field, uint32_t frame, uint32_t& last,
                   int32_t lengthBefore, int32_t runStart, FieldWrite writeField) {
  state.lastSentFrame = frame;
  w.writeVarUInt(static_cast<uint32_t>(index) - last);
  record.cells.emplace_back(table.id, index);
  ++record.replicationCount;
  writeField(w, table.cells[static_cast<size_t>(index)], field);
  last = static_cast<uint32_t>(index);
  return lengthBefore + (w.cursor() - runStart) >= kWorldUpdateStopBits;
}

// The list walk shared by both tables; see net/world_update.h. The whole
// list is one run of fields. With selected given (the selected cells, each
// below cellCount), the walk visits those cells only, in the order the
// slot walk reaches them, and leaves the cursor where the slot walk would:
// the same bits for work that grows with the selected cells, not the
// table. That holds when the slots tile the cells from the cursor (the
// cell count a whole number of slots, the cursor at a slot's first cell);
// otherwise every slot is walked.
template <class FieldWrite>
void writeWorldUpdateList(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                          const ReplicationTable& table, int32_t& cursor, int32_t cellCount,
                          int32_t slotCount, FieldWrite writeField, std::vector<int32_t>* selected = nullptr) {
  std::vector<ReplicationCellState>& states = player.cellStates[table.id];
  const int32_t perSlot = table.fieldsPerSlot;
  cellCount = std::min({cellCount, static_cast<int32_t>(states.size()),
                        static_cast<int32_t>(table.cells.size())});
  cursor = cellCount <= 1 ? 0 : ((cursor % cellCount) + cellCount) % cellCount;
  const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
  uint32_t last = 0xFFFFFFFFu;
  bool stopped = false;
  // The stream's length as the run goes: its length at the start plus the
  // bits the run wrote.
  const int32_t lengthBefore = stream.length();
  BitStream::FieldWriter w(stream);
  const int32_t runStart = w.cursor();
  const bool tiled = perSlot > 0 && cellCount > 0 && cellCount % perSlot == 0 && cursor % perSlot == 0 &&
                     slotCount == cellCount / perSlot;
  if (selected != nullptr && tiled) {
    const int32_t from = cursor;
    const auto walkOrder = [&](int32_t cell) { return cell >= from ? cell - from : cell - from + cellCount; };
    std::sort(selected->begin(), selected->end(),
              [&](int32_t a, int32_t b) { return walkOrder(a) < walkOrder(b); });
    for (const int32_t index : *selected) {
      if (writeListCell(w, states[static_cast<size_t>(index)], record, table, index, index % perSlot, frame, last,
                        lengthBefore, runStart, writeField)) {
        // The slot walk stops in this cell's slot and leaves the cursor there;
        // a walk that ends without stopping goes round once, back to where it
        // began.
        cursor = index - index % perSlot;
        break;
      }
    }
    w.writeVarUInt(0);
    return;
  }
  for (int32_t n = 0; n < slotCount && cellCount > 0 && !stopped; ++n) {
    for (int32_t f = 0; f < perSlot; ++f) {
      const int32_t index = cursor + f;
      if (index >= cellCount) break;
      ReplicationCellState& state = states[static_cast<size_t>(index)];
      if (state.selected == 0) continue;
      if (writeListCell(w, state, record, table, index, f, frame, last, lengthBefore, runStart, writeField)) {
        stopped = true;
        break;
      }
    }
    if (!stopped) cursor = (cursor + perSlot) % cellCount;
  }
  w.writeVarUInt(0);
}

// A function object, not a function's address: nth_element and sort then
// compare in line instead of calling through a pointer (the same steps, so
// the same order, ties included).
constexpr auto higherPriority = [](const WorldUpdateCandidate& a, const WorldUpdateCandidate& b) {
  return a.priority > b.priority;
};

// The walk over the candidates, highest priority first: stop once used
// reaches room; take a candidate when cost + used < room, else pass it
// over. Only the head that can be taken needs its order (every taken cell
// costs at least kMinCellCost): it is sorted first; when the walk has not
// stopped by its end, only the rest that could still fit is sorted and
// walked, since every other candidate would be passed over.
constexpr int32_t kMinCellCost = 9;
void selectWorldUpdateCells(NetPlayer& player, std::vector<WorldUpdateCandidate>& candidates, int32_t room) {
  if (room <= 0 || candidates.empty()) return;
  const size_t head = std::min(candidates.size(), static_cast<size_t>(room / kMinCellCost) + 1);
  const auto headEnd = candidates.begin() + static_cast<std::ptrdiff_t>(head);
  if (headEnd != candidates.end()) std::nth_element(candidates.begin(), headEnd, candidates.end(), higherPriority);
  std::sort(candidates.begin(), headEnd, higherPriority);
  int32_t used = 0;
  auto walk = [&](std::vector<WorldUpdateCandidate>::iterator from, std::vector<WorldUpdateCandidate>::iterator to) {
    for (auto it = from; it != to; ++it) {
      if (used >= room) return false;
      if (it->cost + used < room) {
        player.cellStates[it->table][static_cast<size_t>(it->cell)].selected = 1;
        it->selected = 1;
        used += it->cost;
      }
    }
    return used < room;
  };
  if (!walk(candidates.begin(), headEnd)) return;
  const auto fitting = std::partition(headEnd, candidates.end(),
                                      [&](const WorldUpdateCandidate& c) { return c.cost + used < room; });
  std::sort(headEnd, fitting, higherPriority);
  walk(headEnd, fitting);
}

// Two scratch lists of cell indices a thread's world updates share.
std::vector<int32_t>& pendingScratch(int which) {
  thread_local std::vector<int32_t> lists[2];
  return lists[which];
}

std::atomic<uint64_t> gPartyCellsExamined{0};

void growStates(std::vector<ReplicationCellState>& states, size_t cells) {
  if (states.size() < cells) states.resize(cells);
}

}  // namespace

float replicationStaleness(const ReplicationCellState& state, uint32_t stamp, uint32_t frame) {
  const uint32_t sent = state.lastSentFrame;
  if (sent < stamp) {
    const float d = static_cast<float>(std::min<uint32_t>(stamp - sent, 30));
    return d * d * d * d;
  }
  const float age = static_cast<float>(std::min<uint32_t>(sent - stamp, 200));
  const int64_t k = int64_t{frame} - int64_t{sent} - 3;
  if (k < 1) return age;
  const float m = static_cast<float>(std::min<int64_t>(k, 99));
  return age * m * m;
}

float partyRelevance(int32_t partyId) {
  if (gGame == nullptr) return 0.0f;
  const Party* party = gGame->parties.find(partyId);
  if (party == nullptr || (party->flags & kIrrelevantPartyFlags) != 0) return 0.0f;
  return 1.0f;
}

void snapshotReplicatedFields() {
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  ++gNetworkFrame;
  // Nobody to replicate to: the tables wait. A value that changed meanwhile
  // is stamped by the first snapshot after a client takes a slot, which
  // every player that later joins finds unacknowledged all the same.
  if (!gNetServer.clientSlotsInUse()) return;
  const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
  if (gGame != nullptr) {
    ReplicationTable& table = gNetServer.partyTable;
    const Game& game = *gGame;
    const int32_t bound = game.parties.nextNewId();
    growReplicationTable(table, static_cast<size_t>(bound) * static_cast<size_t>(table.fieldsPerSlot));
    // The send pass that follows in this frame, under the same hold of the
    // network lock, reads each party's relevance from here for every
    // player (written on the main thread before the pass's jobs start;
    // they only read it). Nothing changes a party between the two.
    std::vector<float>& relevance = gNetServer.partyRelevanceById;
    relevance.assign(static_cast<size_t>(bound), 0.0f);
    gNetServer.partyRelevanceFrame = gNetworkFrame;
    gNetServer.partyRelevanceGame = &game;
    for (int32_t id = game.parties.firstUsedId(); id < bound; game.parties.nextUsedId(id)) {
      const Party* party = game.parties.find(id);
      if (party == nullptr) continue;
      relevance[static_cast<size_t>(id)] = (party->flags & kIrrelevantPartyFlags) != 0 ? 0.0f : 1.0f;
      const size_t cells = static_cast<size_t>(id) * 4;
      snapshotVector(table, cells, party->position[0], party->position[1], party->position[2], frame);
      snapshotVector(table, cells + 1, party->moveTarget.x, party->moveTarget.y, 0.0f, frame);
      snapshotValue(table, cells + 2, party->behaviour, frame);
      snapshotValue(table, cells + 3, party->object, frame);
    }
  }
  ReplicationTable& players = gNetServer.playerTable;
  const int32_t limit = std::max(iNumPlayersLimit, 0);
  growReplicationTable(players, static_cast<size_t>(limit) * static_cast<size_t>(players.fieldsPerSlot));
  const size_t count = std::min(gNetServer.players.size(), static_cast<size_t>(limit));
  for (size_t slot = 0; slot < count; ++slot) {
    const NetPlayer& player = gNetServer.players[slot];
    if (player.state != NetPlayer::kConnected) continue;
    snapshotValue(players, slot * 2, static_cast<int32_t>(static_cast<uint16_t>(player.score)), frame);
    snapshotValue(players, slot * 2 + 1, static_cast<int32_t>(static_cast<uint16_t>(player.ping)), frame);
  }
}

void writeWorldUpdate(int32_t slot, BitStream& stream, SentPacketRecord& record) {
  NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
  const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
  std::vector<WorldUpdateCandidate>& candidates = candidateStore();
  candidates.clear();
  bool full = false;
  auto offer = [&](float priority, int32_t cost, int32_t table, int32_t cell) {
    if (candidates.size() >= static_cast<size_t>(kMaxWorldUpdateCandidates)) {
      full = true;
      return;
    }
    candidates.push_back({priority, cost, static_cast<int16_t>(table), 0, cell});
  };

  const ReplicationTable& parties = gNetServer.partyTable;
  std::vector<ReplicationCellState>& partyStates = player.cellStates[kPartyTable];
  const size_t partyCells = parties.cells.size();
  std::vector<int32_t>& pending = player.pendingPartyCells;
  const uint64_t logEnd = parties.changeLogStart + parties.changeLog.size();
  const bool pendingKept = player.pendingPartySerial == parties.serial &&
                           player.pendingPartyStates == partyStates.size() &&
                           player.pendingPartyLogEnd >= parties.changeLogStart && player.pendingPartyLogEnd <= logEnd;
  growStates(partyStates, partyCells);
  uint64_t examined = 0;
  // The snapshot of this frame found every party's relevance.
  const std::vector<float>& relevanceById = gNetServer.partyRelevanceById;
  const bool relevanceCached = gNetServer.partyRelevanceFrame == gNetworkFrame &&
                               gNetServer.partyRelevanceGame == static_cast<const void*>(gGame);
  // When the cells stamped since the last update come near the table's
  // size, one look at every cell costs less than sorting them in.
  const bool lookAtEveryCell = !pendingKept || (logEnd - player.pendingPartyLogEnd) * 8 >= partyCells;
  if (lookAtEveryCell) {
    // Every cell once: the unacknowledged ones become the pending list.
    pending.clear();
    for (size_t cell = 0; cell < partyCells; ++cell) {
      if (partyStates[cell].acknowledgedFrame < parties.cells[cell].stamp) pending.push_back(static_cast<int32_t>(cell));
    }
    examined += partyCells;
  } else if (player.pendingPartyLogEnd < logEnd) {
    // The cells stamped since this player's last update join the list.
    std::vector<int32_t>& fresh = pendingScratch(0);
    fresh.assign(parties.changeLog.begin() + static_cast<std::ptrdiff_t>(player.pendingPartyLogEnd - parties.changeLogStart),
                 parties.changeLog.end());
    std::sort(fresh.begin(), fresh.end());
    std::vector<int32_t>& merged = pendingScratch(1);
    merged.clear();
    std::set_union(pending.begin(), pending.end(), fresh.begin(), fresh.end(), std::back_inserter(merged));
    pending.swap(merged);
  }
  player.pendingPartySerial = parties.serial;
  player.pendingPartyLogEnd = logEnd;
  player.pendingPartyStates = partyStates.size();

  // The pending cells in id and field order, as a walk of every party's
  // cells would offer them; the acknowledged ones leave the list.
  examined += pending.size();
  size_t kept = 0;
  int32_t relevanceId = -1;
  for (const int32_t cell : pending) {
    if (cell < 0 || static_cast<size_t>(cell) >= partyCells) continue;
    const ReplicationCellState& state = partyStates[static_cast<size_t>(cell)];
    const uint32_t stamp = parties.cells[static_cast<size_t>(cell)].stamp;
    if (state.acknowledgedFrame >= stamp) continue;
    pending[kept++] = cell;
    if (full) continue;
    const int32_t id = cell / parties.fieldsPerSlot;
    if (id != relevanceId) {
      player.relevanceValid = 0;
      player.relevance = relevanceCached && static_cast<size_t>(id) < relevanceById.size()
                             ? relevanceById[static_cast<size_t>(id)]
                             : partyRelevance(id);
      player.relevanceValid = 1;
      relevanceId = id;
    }
    offer(replicationStaleness(state, stamp, frame) * player.relevance, kPartyFieldCosts[(cell % parties.fieldsPerSlot) & 3],
          kPartyTable, cell);
  }
  pending.resize(kept);
  gPartyCellsExamined.fetch_add(examined, std::memory_order_relaxed);
  // Party ids end below kCampaignIdEnd: the slots fit an i32.
  const auto partySlots = static_cast<int32_t>(partyCells / static_cast<size_t>(parties.fieldsPerSlot));

  const ReplicationTable& players = gNetServer.playerTable;
  std::vector<ReplicationCellState>& playerStates = player.cellStates[kPlayerTable];
  growStates(playerStates, players.cells.size());
  for (size_t cell = 0; cell < players.cells.size(); ++cell) {
    const ReplicationCellState& state = playerStates[cell];
    const uint32_t stamp = players.cells[cell].stamp;
    if (full || state.acknowledgedFrame >= stamp) continue;
    const int32_t field = static_cast<int32_t>(cell % 2);
    const float staleness = replicationStaleness(state, stamp, frame);
    offer(field == 0 ? staleness * kScorePriority : staleness, kPlayerFieldCosts[field], kPlayerTable,
          static_cast<int32_t>(cell));
  }
  if (full) logWarningOnce("World update: more candidates than the store holds; the rest wait for a later packet");

  int32_t budget = 8 * player.maxPacketSize;
  if (budget < stream.length() + 500) budget = kWorldUpdateStopBits;
  const int32_t room = budget - stream.length();
  selectWorldUpdateCells(player, candidates, room);

  std::vector<int32_t>& selectedParties = pendingScratch(0);
  selectedParties.clear();
  for (const WorldUpdateCandidate& c : candidates) {
    if (c.selected != 0 && c.table == kPartyTable) selectedParties.push_back(c.cell);
  }
  writeWorldUpdateList(player, stream, record, parties, player.worldUpdateCursors[0],
                       static_cast<int32_t>(partyCells), partySlots, PartyFieldWrite{}, &selectedParties);
  writePlayerWorldUpdate(player, stream, record, static_cast<int32_t>(players.cells.size()),
                         static_cast<int32_t>(players.cells.size()) / players.fieldsPerSlot);
  // Selection marks live only for this packet: clearing the marked cells
  // here leaves every cell unselected for the next one without touching
  // all of them.
  for (const WorldUpdateCandidate& c : candidates) {
    if (c.selected != 0) player.cellStates[c.table][static_cast<size_t>(c.cell)].selected = 0;
  }
}

uint64_t worldUpdatePartyCellsExamined() { return gPartyCellsExamined.load(std::memory_order_relaxed); }

void writeCampaignWorldUpdate(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                              int32_t cellCount, int32_t slotCount) {
  writeWorldUpdateList(player, stream, record, gNetServer.partyTable, player.worldUpdateCursors[0], cellCount,
                       slotCount, PartyFieldWrite{});
}

void writePlayerWorldUpdate(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                            int32_t cellCount, int32_t slotCount) {
  writeWorldUpdateList(player, stream, record, gNetServer.playerTable, player.worldUpdateCursors[1], cellCount,
                       slotCount, PlayerFieldWrite{});
}
