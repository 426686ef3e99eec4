// The replication snapshot and the world update (wire form in
// net/world_update.h).
#include "net/world_update.h"

#include <algorithm>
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

bool snapshotVector(ReplicationCell& cell, float x, float y, float z, uint32_t frame) {
  if (cell.vector[0] == x && cell.vector[1] == y && cell.vector[2] == z) return false;
  cell.vector[0] = x;
  cell.vector[1] = y;
  cell.vector[2] = z;
  cell.stamp = frame;
  return true;
}

void snapshotValue(ReplicationCell& cell, int32_t value, uint32_t frame) {
  if (cell.value == value) return;
  cell.value = value;
  cell.stamp = frame;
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

// The list walk shared by both tables; see net/world_update.h. The whole
// list is one run of fields.
template <class FieldWrite>
void writeWorldUpdateList(NetPlayer& player, BitStream& stream, SentPacketRecord& record,
                          const ReplicationTable& table, int32_t& cursor, int32_t cellCount,
                          int32_t slotCount, FieldWrite writeField) {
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
  for (int32_t n = 0; n < slotCount && cellCount > 0 && !stopped; ++n) {
    for (int32_t f = 0; f < perSlot; ++f) {
      const int32_t index = cursor + f;
      if (index >= cellCount) break;
      ReplicationCellState& state = states[static_cast<size_t>(index)];
      if (state.selected == 0) continue;
      state.lastSentFrame = frame;
      w.writeVarUInt(static_cast<uint32_t>(index) - last);
      record.cells.emplace_back(table.id, index);
      ++record.replicationCount;
      writeField(w, table.cells[static_cast<size_t>(index)], f);
      last = static_cast<uint32_t>(index);
      if (lengthBefore + (w.cursor() - runStart) >= kWorldUpdateStopBits) {
        stopped = true;
        break;
      }
    }
    if (!stopped) cursor = (cursor + perSlot) % cellCount;
  }
  w.writeVarUInt(0);
}

bool higherPriority(const WorldUpdateCandidate& a, const WorldUpdateCandidate& b) { return a.priority > b.priority; }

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
  if (headEnd != candidates.end()) std::nth_element(candidates.begin(), headEnd, candidates.end(), &higherPriority);
  std::sort(candidates.begin(), headEnd, &higherPriority);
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
  std::sort(headEnd, fitting, &higherPriority);
  walk(headEnd, fitting);
}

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
  const uint32_t frame = static_cast<uint32_t>(gNetworkFrame);
  if (gGame != nullptr) {
    ReplicationTable& table = gNetServer.partyTable;
    const Game& game = *gGame;
    const int32_t bound = game.parties.nextNewId();
    growReplicationTable(table, static_cast<size_t>(bound) * static_cast<size_t>(table.fieldsPerSlot));
    for (int32_t id = game.parties.firstUsedId(); id < bound; game.parties.nextUsedId(id)) {
      const Party* party = game.parties.find(id);
      if (party == nullptr) continue;
      ReplicationCell* cells = &table.cells[static_cast<size_t>(id) * 4];
      snapshotVector(cells[0], party->position[0], party->position[1], party->position[2], frame);
      snapshotVector(cells[1], party->moveTarget.x, party->moveTarget.y, 0.0f, frame);
      snapshotValue(cells[2], party->behaviour, frame);
      snapshotValue(cells[3], party->object, frame);
    }
  }
  ReplicationTable& players = gNetServer.playerTable;
  const int32_t limit = std::max(iNumPlayersLimit, 0);
  growReplicationTable(players, static_cast<size_t>(limit) * static_cast<size_t>(players.fieldsPerSlot));
  const size_t count = std::min(gNetServer.players.size(), static_cast<size_t>(limit));
  for (size_t slot = 0; slot < count; ++slot) {
    const NetPlayer& player = gNetServer.players[slot];
    if (player.state != NetPlayer::kConnected) continue;
    ReplicationCell* cells = &players.cells[slot * 2];
    snapshotValue(cells[0], static_cast<int32_t>(static_cast<uint16_t>(player.score)), frame);
    snapshotValue(cells[1], static_cast<int32_t>(static_cast<uint16_t>(player.ping)), frame);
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
  growStates(partyStates, parties.cells.size());
  // Party ids end below kCampaignIdEnd: the slots fit an i32.
  const auto partySlots = static_cast<int32_t>(parties.cells.size() / static_cast<size_t>(parties.fieldsPerSlot));
  for (int32_t id = 0; id < partySlots; ++id) {
    player.relevanceValid = 0;
    bool relevanceKnown = false;
    for (int32_t f = 0; f < parties.fieldsPerSlot; ++f) {
      const size_t cell = static_cast<size_t>(id) * static_cast<size_t>(parties.fieldsPerSlot) + static_cast<size_t>(f);
      const ReplicationCellState& state = partyStates[cell];
      const uint32_t stamp = parties.cells[cell].stamp;
      if (full || state.acknowledgedFrame >= stamp) continue;
      if (!relevanceKnown) {
        player.relevance = partyRelevance(id);
        player.relevanceValid = 1;
        relevanceKnown = true;
      }
      offer(replicationStaleness(state, stamp, frame) * player.relevance, kPartyFieldCosts[f & 3],
            kPartyTable, static_cast<int32_t>(cell));
    }
  }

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

  writeCampaignWorldUpdate(player, stream, record, static_cast<int32_t>(parties.cells.size()), partySlots);
  writePlayerWorldUpdate(player, stream, record, static_cast<int32_t>(players.cells.size()),
                         static_cast<int32_t>(players.cells.size()) / players.fieldsPerSlot);
  // Selection marks live only for this packet: clearing the marked cells
  // here leaves every cell unselected for the next one without touching
  // all of them.
  for (const WorldUpdateCandidate& c : candidates) {
    if (c.selected != 0) player.cellStates[c.table][static_cast<size_t>(c.cell)].selected = 0;
  }
}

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
