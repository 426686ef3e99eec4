// What an AI party decides to do about the parties it sees: attack one, flee
// from one, or go back to its default behaviour. Also the strengths the
// decisions compare and the helpers shared by the movement files.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/random.h"
#include "campaign/campaign_map.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/party_movement.h"
#include "module/faction.h"
#include "module/troop.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kSpottingSkill = 13;
// A/E with no enemy in sight: a large finite ratio, so no score is NaN or
// infinite.
constexpr float kNoEnemyRatio = 1000.0f;
constexpr uint64_t kUnseenFlags = party_flag::kDisabled | party_flag::kInactive | party_flag::kUnseen;

bool fitTarget(const Game& g, int32_t id) {
  const Party* p = g.party(id);
  return p != nullptr && p->host < 0 && (p->flags & kUnseenFlags) == 0 && p->behaviour != party_behaviour::kArrived;
}

struct DecisionCandidate {
  int32_t id = -1;
  const Party* party = nullptr;
  float rel = 0.0f;
  float strength = 0.0f;
  float opponentStrength = 0.0f;
  bool engageable = true;
  bool inEvent = false;
  int32_t eventAttacker = -1;
  int32_t eventDefender = -1;
};

struct SightEntry {
  int32_t slot;
  int32_t id;
  float x;
  float y;
};

// The parties of the pass in square cells, each cell's entries in slot order
// (a query sorts what it gathers by slot).
// A query reads only the entries of the cells its reach touches and keeps
// those whose filed point lies within the reach plus the farthest step any
// party took since the grid was built, so the parties it hands on are about
// the ones in sight range however many others share the map.
struct PartySightGrid {
  bool active = false;
  bool built = false;
  const Game* game = nullptr;
  float minX = 0.0f;
  float minY = 0.0f;
  int32_t cols = 0;
  int32_t rows = 0;
  // The first id not in the grid: parties created during the pass are
  // looked at one by one.
  int32_t builtNextId = 0;
  // The square of how far any party of the grid has moved from where it was
  // filed: each step compares squares, and a query takes the root once (the
  // root of the largest square is the largest root).
  float pad2 = 0.0f;
  float cellSide = 4.0f;
  std::vector<int32_t> cellStart;
  // By cell: each party's slot, id and the point where it was filed.
  std::vector<SightEntry> entries;
  // By id: the point where the party was filed (NaN: in no cell), and the
  // game whose parties it holds (kept from one pass to the next).
  std::vector<Vector2> filedAt;
  const Game* filedFor = nullptr;
  // (slot, id) of the parties in no cell, which every query takes.
  std::vector<std::pair<int32_t, int32_t>> unplaced;
  std::vector<std::pair<int32_t, int32_t>> gathered;
  // The build's own: the filed parties in slot order, the cell of each, and
  // where the next entry of each cell goes.
  std::vector<SightEntry> filed;
  std::vector<int32_t> filedCell;
  std::vector<int32_t> cellFill;
};

PartySightGrid gSightGrid;
// At least 4, well below the default spotting range (6.5), so the cells a
// query reads hold few parties out of reach; larger where the parties are
// spread thin, so that there are about as many cells as parties (every build
// clears and sums all cells), and on a map too wide for 1024 cells a side.
constexpr float kGridCellSide = 4.0f;
constexpr int32_t kGridMaxSide = 1024;
// How many slots ahead of the party being filed its position is asked for:
// filing a party takes a few instructions, a read from memory far longer.
constexpr int32_t kGridPrefetchAhead = 16;
// The filed point of a party in no cell.
constexpr float kNotFinite = std::numeric_limits<float>::quiet_NaN();

// Clamped as a float first: far-off or unbounded points land in the edge
// cells. Between the clamps the cell is positive and below n - 1, where
// dropping the fraction is the floor.
int32_t gridCell(float v, float lo, float side, int32_t n) {
  const float c = (v - lo) / side;
  if (!(c > 0.0f)) return 0;
  if (c >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<int32_t>(c);
}

int32_t gridCellCount(float span, float side, int32_t most) {
  const float c = std::floor(span / side) + 1.0f;
  if (!(c > 1.0f)) return 1;
  if (c >= static_cast<float>(most)) return most;
  return static_cast<int32_t>(c);
}

void buildSightGrid(const Game& g) {
  PartySightGrid& grid = gSightGrid;
  // Every party in use gets its filed point below (NaN for one in no cell).
  // An id of no party in use keeps what an earlier build of the same game
  // wrote there, unwritten again each frame: a step noted for such an id
  // can only widen the queries or have the grid built again, and both keep
  // them exact.
  if (grid.filedFor != &g) grid.filedAt.clear();
  grid.filedFor = &g;
  grid.built = true;
  grid.game = &g;
  grid.pad2 = 0.0f;
  grid.builtNextId = g.parties.nextNewId();
  float maxX = 0.0f;
  float maxY = 0.0f;
  grid.filedAt.resize(static_cast<size_t>(grid.builtNextId), Vector2{kNotFinite, kNotFinite});
  grid.unplaced.clear();
  grid.filed.clear();
  // The pool's records in slot order, without an id look-up each: the one
  // read of each record is its leading line (state, id, position), asked
  // for well ahead so that the reads overlap.
  const int32_t slots = g.parties.slotCount();
  for (int32_t slot = g.parties.usedSlotFrom(0); slot < slots; slot = g.parties.usedSlotFrom(slot + 1)) {
    prefetchPartyPosition(g, slot + kGridPrefetchAhead);
    const Party& p = g.parties.recordAt(slot);
    // A party whose point is not finite passes the exact range test (a NaN
    // distance compares false) wherever the viewer stands: it is in no
    // cell, and every query takes it.
    if (!std::isfinite(p.position[0]) || !std::isfinite(p.position[1]) || !std::isfinite(p.position[2])) {
      grid.filedAt[static_cast<size_t>(p.id)] = {kNotFinite, kNotFinite};
      grid.unplaced.emplace_back(slot, p.id);
      continue;
    }
    const float x = p.position[0];
    const float y = p.position[1];
    grid.filedAt[static_cast<size_t>(p.id)] = {x, y};
    if (grid.filed.empty()) {
      grid.minX = maxX = x;
      grid.minY = maxY = y;
    }
    grid.filed.push_back({slot, p.id, x, y});
    grid.minX = std::min(grid.minX, x);
    grid.minY = std::min(grid.minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
  const auto filed = static_cast<int32_t>(grid.filed.size());
  const float span = std::max(maxX - grid.minX, maxY - grid.minY);
  const float perParty =
      filed > 0 ? std::sqrt((maxX - grid.minX) * (maxY - grid.minY) / static_cast<float>(filed)) : kGridCellSide;
  grid.cellSide = std::isfinite(span) && std::isfinite(perParty)
                      ? std::max({kGridCellSide, span / static_cast<float>(kGridMaxSide), perParty})
                      : kGridCellSide;
  grid.cols = gridCellCount(maxX - grid.minX, grid.cellSide, kGridMaxSide);
  grid.rows = gridCellCount(maxY - grid.minY, grid.cellSide, kGridMaxSide);
  const auto cells = static_cast<size_t>(grid.cols * grid.rows);
  grid.cellStart.assign(cells + 1, 0);
  // A counting sort of the filed parties by cell, each party's cell worked
  // out once.
  grid.filedCell.resize(grid.filed.size());
  for (size_t k = 0; k < grid.filed.size(); ++k) {
    const SightEntry& e = grid.filed[k];
    const auto cell = static_cast<int32_t>(gridCell(e.y, grid.minY, grid.cellSide, grid.rows) * grid.cols +
                                           gridCell(e.x, grid.minX, grid.cellSide, grid.cols));
    grid.filedCell[k] = cell;
    ++grid.cellStart[static_cast<size_t>(cell) + 1];
  }
  for (size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  // Every entry is written once below.
  grid.entries.resize(grid.filed.size());
  grid.cellFill.assign(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (size_t k = 0; k < grid.filed.size(); ++k) {
    grid.entries[static_cast<size_t>(grid.cellFill[static_cast<size_t>(grid.filedCell[k])]++)] = grid.filed[k];
  }
}

// Asks for the lines of another party's record that the sight test and the
// decision read: the pool fields, flags and position; behaviour and terrain;
// the map event and faction; the stack count and array; the attached list.
void prefetchSightLines(const Game& g, int32_t slot) {
  if (slot < 0 || slot >= g.parties.slotCount()) return;
  const Party& p = g.parties.recordAt(slot);
  __builtin_prefetch(&p.flags, 0, 3);
  __builtin_prefetch(&p.behaviour, 0, 3);
  __builtin_prefetch(&p.mapEvent, 0, 3);
  __builtin_prefetch(&p.stackCount, 0, 3);
  __builtin_prefetch(&p.attached, 0, 3);
}

// How many sight candidates' stacks are asked for ahead of the one looked at.
constexpr size_t kStacksAskedAhead = 16;

// Asks for the first stacks of another party, which its visibility reads
// (its record's line with the array has been asked for already).
void prefetchSightStacks(const Game& g, int32_t slot) {
  if (slot < 0 || slot >= g.parties.slotCount()) return;
  const Party& p = g.parties.recordAt(slot);
  if (p.state == PooledRecord::kUsed && !p.stacks.empty()) __builtin_prefetch(p.stacks.data(), 0, 3);
}

// The ids of the parties that may lie within reach of (x, y), in slot order.
const std::vector<std::pair<int32_t, int32_t>>& sightCandidates(const Game& g, float x, float y, float reach) {
  PartySightGrid& grid = gSightGrid;
  if (!grid.built || grid.game != &g) buildSightGrid(g);
  grid.gathered.clear();
  const float r = reach + std::sqrt(grid.pad2);
  const int32_t c0 = gridCell(x - r, grid.minX, grid.cellSide, grid.cols);
  const int32_t c1 = gridCell(x + r, grid.minX, grid.cellSide, grid.cols);
  const int32_t r0 = gridCell(y - r, grid.minY, grid.cellSide, grid.rows);
  const int32_t r1 = gridCell(y + r, grid.minY, grid.cellSide, grid.rows);
  // A party in sight lies within the reach of the query point in the plane,
  // and within reach + pad of where it was filed. The margin covers the
  // rounding of the squares, so no party the exact test keeps is dropped
  // here.
  const float keep = r * 1.001f + 0.001f;
  const float keep2 = keep * keep;
  for (int32_t row = r0; row <= r1; ++row) {
    for (int32_t col = c0; col <= c1; ++col) {
      const auto cell = static_cast<size_t>(row * grid.cols + col);
      for (int32_t k = grid.cellStart[cell]; k < grid.cellStart[cell + 1]; ++k) {
        const SightEntry& e = grid.entries[static_cast<size_t>(k)];
        const float dx = e.x - x;
        const float dy = e.y - y;
        if (dx * dx + dy * dy > keep2) continue;
        // The test reads the candidate's record next: its lines are asked
        // for now, while the rest of the cells are read and sorted.
        prefetchSightLines(g, e.slot);
        grid.gathered.emplace_back(e.slot, e.id);
      }
    }
  }
  grid.gathered.insert(grid.gathered.end(), grid.unplaced.begin(), grid.unplaced.end());
  for (int32_t id = grid.builtNextId; id < g.parties.nextNewId(); ++id) {
    if (g.partyExists(id)) grid.gathered.emplace_back(g.parties.indexOf(id), id);
  }
  std::sort(grid.gathered.begin(), grid.gathered.end());
  return grid.gathered;
}

}  // namespace

void beginPartyPass() {
  gSightGrid.active = true;
  gSightGrid.built = false;
}

void endPartyPass() {
  gSightGrid.active = false;
  gSightGrid.built = false;
  gSightGrid.game = nullptr;
}

void notePartyStep(const Party& p) {
  PartySightGrid& grid = gSightGrid;
  if (!grid.built || p.id < 0 || p.id >= grid.builtNextId) return;
  const Vector2 at = grid.filedAt[static_cast<size_t>(p.id)];
  // Not in a cell: every query takes it wherever it goes.
  if (!std::isfinite(at.x)) return;
  if (!std::isfinite(p.position[2])) {
    grid.built = false;
    return;
  }
  const float dx = p.position[0] - at.x;
  const float dy = p.position[1] - at.y;
  const float d2 = dx * dx + dy * dy;
  if (std::isfinite(d2)) {
    grid.pad2 = std::max(grid.pad2, d2);
  } else {
    grid.built = false;
  }
}

int32_t faceKind(int32_t face) {
  if (gCampaignMap.mesh == nullptr || face < 0 || face >= static_cast<int32_t>(gCampaignMap.mesh->faces.size())) return 0;
  const MapFaceIndex& index = gCampaignMap.faceIndex;
  if (gCampaignMap.faceIndexBuilt() && face < static_cast<int32_t>(index.faces.size())) {
    return index.faces[static_cast<size_t>(face)].kind;
  }
  return gCampaignMap.mesh->faces[static_cast<size_t>(face)].kind;
}

bool kindSuitsParty(const Party& p, int32_t kind) {
  if (p.isShip()) return isWaterKind(kind) || kind == kConnectorFaceKind;
  return isPassableLand(kind);
}

float distance2(const Party& a, const Party& b) {
  const float dx = a.position[0] - b.position[0];
  const float dy = a.position[1] - b.position[1];
  return std::sqrt(dx * dx + dy * dy);
}

float distance3(const Party& a, const Party& b) {
  const float dx = a.position[0] - b.position[0];
  const float dy = a.position[1] - b.position[1];
  const float dz = a.position[2] - b.position[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vector2 rotated(Vector2 v, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

float hookSpeedMultiplier(int32_t partyId) {
  gTriggerResult = 100;
  runHookScript(kHookPartySpeedMultiplier, partyId, 0);
  return static_cast<float>(gTriggerResult) / 100.0f;
}

MapEvent* landingEvent(int32_t slot) {
  if (gGame == nullptr || slot < 0 || slot >= gGame->mapEvents.slotCount()) return nullptr;
  MapEvent& e = gGame->mapEvents.recordAt(slot);
  if (e.state != PooledRecord::kUsed || e.eventState != MapEvent::kShipLanding) return nullptr;
  return &e;
}

float Party::confidence() const {
  const uint32_t bits = aiTraits & party_trait::kConfidenceMask;
  return bits == 0 ? 1.0f : static_cast<float>(bits) * 0.125f;
}

float Party::plunders() const { return (aiTraits & party_trait::kPlunders) != 0 ? 1.0f : 0.0f; }

int32_t Party::aggressiveness() const {
  return static_cast<int32_t>((aiTraits >> party_trait::kAggressivenessShift) & party_trait::kAggressivenessMask);
}

namespace {

// Adds the strength of the party's own stacks to `strength`, stack by stack.
void addStackStrength(const Game& g, const Party& p, float& strength) {
  for (int32_t i = 0; i < p.stackCount; ++i) {
    const PartyStack& s = p.stack(i);
    if (s.isPrisoner() || s.troop < 0 || s.troop >= g.numTroops()) continue;
    const Troop& t = g.troops[static_cast<size_t>(s.troop)];
    const float weight = static_cast<float>((t.level + 12) * (t.level + 12)) * 0.01f;
    if (t.isHero()) {
      if (!g.isTroopWounded(s.troop)) strength += weight;
    } else {
      strength += static_cast<float>(s.count - s.wounded) * weight;
    }
  }
}

}  // namespace

float Game::partyStrength(int32_t id) const { return partyStrength(id, party(id)); }

float Game::partyStrength(int32_t id, const Party* p) const {
  if (p == nullptr) return 0.0f;
  if (p->attached.empty()) {
    float strength = 0.0f;
    addStackStrength(*this, *p, strength);
    return strength;
  }
  int32_t group[128];
  const int32_t n = collectPartyGroup(id, group, 128);
  float strength = 0.0f;
  for (int32_t k = 0; k < n; ++k) {
    if (const Party* member = party(group[k])) addStackStrength(*this, *member, strength);
  }
  return strength;
}

namespace {

// The party in use with the id, looked for first in the slot where the sight
// grid filed it: the same record Game::party finds, without the id look-up
// while the party is still in that slot.
const Party* candidateParty(const Game& g, int32_t slot, int32_t id) {
  if (slot >= 0 && slot < g.parties.slotCount()) {
    const Party& p = g.parties.recordAt(slot);
    if (p.state == PooledRecord::kUsed && p.id == id) return &p;
  }
  return g.party(id);
}

}  // namespace

int32_t Party::collectVisibleParties(int32_t* out, int32_t* slots) const {
  Game* g = gGame;
  if (g == nullptr) return 0;
  float range = (1.0f + 0.1f * static_cast<float>(bestSkillLevel(kSpottingSkill))) * fSpottingMultiplier;
  if (!g->isDay()) range *= 0.5f;
  const bool onLand = isPassableLand(terrain);
  int32_t count = 0;
  auto consider = [&](int32_t pid, int32_t slot, const Party* p) {
    if (p == nullptr || pid == id || p->host >= 0 || (p->flags & kUnseenFlags) != 0) return;
    if (p->behaviour == party_behaviour::kArrived || isPassableLand(p->terrain) != onLand) return;
    if (pid == g->mainPartyId && g->restsHidden()) return;
    if (p->isStatic()) return;
    if (p->inMapEvent() && p->mapEvent < g->mapEvents.slotCount()) {
      const MapEvent& e = g->mapEvents.recordAt(p->mapEvent);
      if (e.state == PooledRecord::kUsed) {
        const Party* defender = g->party(e.defenderId);
        if (defender != nullptr && defender->isStatic()) return;
      }
    }
    const float d = distance3(*this, *p);
    if (d >= range || d >= p->visibility() * range) return;
    gTriggerResult = 1;
    runHookScript(kHookPartySeesParty, id, pid);
    if (gTriggerResult == 0) return;
    if (slots != nullptr) slots[count] = slot;
    out[count++] = pid;
  };
  if (gSightGrid.active && std::isfinite(range) && std::isfinite(position[0]) && std::isfinite(position[1]) &&
      std::isfinite(position[2])) {
    // The candidates' records lie anywhere in the pool: the query asks for
    // their lines as it gathers them, so that their reads overlap instead
    // of following one another.
    const std::vector<std::pair<int32_t, int32_t>>& candidates = sightCandidates(*g, position[0], position[1], range);
    // Their stacks, which the test's visibility reads, are asked for
    // together as well once the lines that point at them have come in, the
    // first kStacksAskedAhead at once and then as many ahead of the one
    // being looked at.
    for (size_t k = 0; k < std::min(candidates.size(), kStacksAskedAhead); ++k) {
      prefetchSightStacks(*g, candidates[k].first);
    }
    for (size_t k = 0; k < candidates.size() && count < kMaxVisibleParties; ++k) {
      if (k + kStacksAskedAhead < candidates.size()) prefetchSightStacks(*g, candidates[k + kStacksAskedAhead].first);
      // A hook run by the test may change the pool: each candidate's record
      // is found when it is looked at.
      const auto [slot, pid] = candidates[k];
      consider(pid, slot, candidateParty(*g, slot, pid));
    }
    return count;
  }
  for (int32_t pid = g->parties.firstUsedId(); pid < g->parties.nextNewId() && count < kMaxVisibleParties;
       g->parties.nextUsedId(pid)) {
    consider(pid, -1, g->party(pid));
  }
  return count;
}

void Party::decideBehaviour() {
  using namespace party_behaviour;
  Game* g = gGame;
  // The stacks, which the spotting skill and the strength read, lie in a
  // line of the record past those the frame reads: asked for together with
  // the line of the test below.
  __builtin_prefetch(&stackCount, 0, 3);
  if (g == nullptr || behaviour == kInEncounter || behaviour == kArrived || inMapEvent() || isStatic()) return;
  // 1
  int32_t visible[kMaxVisibleParties];
  int32_t visibleSlots[kMaxVisibleParties];
  int32_t n = collectVisibleParties(visible, visibleSlots);
  speedMultiplier = hookSpeedMultiplier(id);
  // No hook runs from here to the choice: the records found below hold
  // until then.
  const Party* self = g->party(id);
  const float s0 = g->partyStrength(id, self);
  // 2
  DecisionCandidate c[kMaxVisibleParties];
  float allies = s0 + 0.1f;
  float enemies = 0.0f;
  const Faction* ownFaction = g->faction(faction);
  // A party the speed hook removed is no longer there to be weighed: it
  // drops out of the parties seen.
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    DecisionCandidate& dc = c[kept];
    dc.id = visible[k];
    dc.party = candidateParty(*g, visibleSlots[k], dc.id);
    if (dc.party == nullptr) continue;
    ++kept;
    const Party& p = *dc.party;
    dc.rel = g->partyRelation(id, self, dc.id, dc.party);
    dc.strength = g->partyStrength(dc.id, dc.party);
    if (p.inMapEvent() && p.mapEvent < g->mapEvents.slotCount() &&
        g->mapEvents.recordAt(p.mapEvent).state == PooledRecord::kUsed) {
      const MapEvent& e = g->mapEvents.recordAt(p.mapEvent);
      dc.inEvent = true;
      dc.eventAttacker = e.attackerId;
      dc.eventDefender = e.defenderId;
      const int32_t opponent = e.attackerId == dc.id ? e.defenderId : e.attackerId;
      if (const Party* o = g->party(opponent)) {
        dc.opponentStrength = g->partyStrength(opponent, o);
        float factionRelation = 0.0f;
        if (ownFaction != nullptr && o->faction >= 0 && static_cast<size_t>(o->faction) < ownFaction->relations.size()) {
          factionRelation = ownFaction->relations[static_cast<size_t>(o->faction)];
        }
        dc.engageable = factionRelation >= 0.0f;
      }
    } else {
      dc.inEvent = p.inMapEvent();
    }
    const float share = dc.inEvent ? 0.9f : 1.0f;
    if (dc.rel > 0.01f) allies += dc.strength * share;
    if (dc.rel < -0.01f) enemies += dc.strength * share;
  }
  n = kept;
  // 3
  const float ratio = (enemies > 0.0f ? allies / enemies : kNoEnemyRatio) * 0.8f;
  // 4
  const float own = speedMultiplier * baseSpeed;
  const float conf = confidence();
  const float aggr = static_cast<float>(aggressiveness());
  float bestScore = 0.0f;
  int32_t bestIndex = -1;
  int32_t bestChoice = kHold;
  for (int32_t k = 0; k < n; ++k) {
    const DecisionCandidate& dc = c[k];
    const Party& p = *dc.party;
    float score = 0.0f;
    int32_t choice = kHold;
    const float q = s0 / std::max(dc.strength, 1.0f);
    float adv = std::pow(q, 0.25f) * (0.2f * q + ratio) * conf * 1.05f;
    adv = std::clamp(adv, 0.2f, 5.0f);
    if (dc.inEvent) adv *= engagedFactor;
    const float d = distance2(*this, p);
    const float cd = d > 0.0f ? std::clamp(std::sqrt(3.0f / d), 0.6f, 2.0f) : 2.0f;
    const float v = std::clamp(own / ((p.baseSpeed + 0.01f) * p.speedMultiplier), 0.5f, 1.1f);
    float attack = cd * adv * dc.rel * v * (-0.125f * aggr);
    if (dc.rel < 0.0f) attack = std::max(attack, plunders() * v * cd * adv * p.attraction);
    if (dc.opponentStrength > 3.0f * dc.strength) attack = dc.strength / dc.opponentStrength * 2.0f * attack;
    if (aggression < 0.51f && !dc.inEvent) attack *= 0.1f;
    if ((p.flags & party_flag::kSpared) != 0 && (flags & party_flag::kSparing) != 0) attack = 0.0f;
    if (1.0f / conf > adv || !dc.engageable) {
      attack = 0.0f;
    } else if ((p.isPlayerControlled() || p.treatAsPlayer != 0) && p.ignorePlayerTimer.elapsedSeconds() < 0.0f) {
      attack = 0.0f;
    }
    if (p.speedMultiplier * p.baseSpeed > own + 0.05f && attack > 0.01f && !dc.inEvent && d > 0.0f) {
      const float ux = (p.position[0] - position[0]) / d;
      const float uy = (p.position[1] - position[1]) / d;
      if (-std::sin(p.heading) * ux + std::cos(p.heading) * uy > 0.8f) attack *= 0.1f;
    }
    bool guardsDefault = false;
    if (dc.inEvent) {
      for (int32_t side : {dc.eventAttacker, dc.eventDefender}) {
        const Party* sp = g->party(side);
        if (side == defaultObject ||
            (sp != nullptr && std::find(sp->attached.begin(), sp->attached.end(), defaultObject) != sp->attached.end())) {
          guardsDefault = true;
        }
      }
    }
    if (!guardsDefault) {
      if (cautious == 0 || adv > 4.8f) {
        attack *= aggression;
      } else if (adv > 3.6f) {
        attack *= std::sqrt(aggression);
      } else if (adv > 1.8f) {
        attack *= std::pow(aggression, 0.25f);
      }
    }
    if (attack > score && s0 > 0.0f) {
      choice = kAttack;
      score = attack;
    }
    float flee = 0.0f;
    if (dc.rel < -0.01f && adv < 1.0f && p.aggressiveness() > 0 && !p.isStatic() && !dc.inEvent && p.host < 0) {
      flee = (1.0f / (adv * adv)) * (1.0f - dc.rel) * cd - 1.0f;
    }
    if (cautious == 0) flee *= aggression;
    if (flee > score && s0 > 0.0f) {
      choice = kFlee;
      score = flee;
    }
    // 5: the first candidate with the highest score.
    if (bestIndex < 0 || score > bestScore) {
      bestIndex = k;
      bestScore = score;
      bestChoice = choice;
    }
  }
  if (n > 0 && bestScore >= 0.15f + 0.05f * randomUnitFloat() && (flags & party_flag::kIgnoresOthers) == 0) {
    behaviour = bestChoice;
    object = c[bestIndex].id;
    updateMoveGoal();
    return;
  }
  // 6
  if (defaultBehaviour == kAttack && !fitTarget(*g, defaultObject)) {
    if (n > 0) {
      behaviour = bestChoice;
      object = c[bestIndex].id;
    } else {
      behaviour = kWanderAroundPoint;
      targetPosition = position2();
    }
    updateMoveGoal();
    return;
  }
  // 7
  behaviour = defaultBehaviour;
  object = defaultObject;
  targetPosition = defaultTargetPosition;
  if ((behaviour == kWanderAroundPoint || behaviour == kWanderAroundParty) && randomUnitFloat() < 0.25f) behaviour = kHold;
  updateMoveGoal();
}
