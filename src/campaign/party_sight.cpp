// The parties a party sees (Party::collectVisibleParties) and, inside the
// campaign's party pass, the grid of cells that a look reads instead of
// walking every party.
//
// The walk keeps the first kMaxVisibleParties parties in slot order that
// pass the tests, the sight hook run for each candidate in slot order. A
// look at the grid keeps the same, in every world: where the cells its
// reach touches hold at most kSightGatherMost parties, it gathers them,
// sorts them by slot and tests them in that order. Where they hold more (a
// crowd), it merges the cells' entries (each cell's in slot order) into
// one run in slot order as it goes, and stops at the kMaxVisibleParties-th
// party kept: a look inside a crowd of tens of thousands on one spot, where
// nearly every party is seen, reads a few dozen entries.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "campaign/game.h"
#include "campaign/party_movement.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kSightSpottingSkill = 13;
constexpr uint64_t kSightHiddenFlags = party_flag::kDisabled | party_flag::kInactive | party_flag::kUnseen;

// The most filed parties a look gathers and sorts at once; past it a look
// merges the cells' entries in slot order as it reads them.
constexpr size_t kSightGatherMost = 512;
// Off only in tests: every look gathers and sorts all its entries.
bool gSightCrowdMerge = true;
// The most parties filed again during a pass (after a step longer than the
// slack, or created during it); one more has the grid built again at the
// next look, so every look reads at most this many of them.
constexpr size_t kSightRefiledMost = 256;

struct SightEntry {
  int32_t slot;
  int32_t id;
  // Where the party was filed; NaN for a party every look takes.
  float x;
  float y;
  // The party's visibility figure when the grid was built, kept from an
  // earlier look while nothing it reads has changed since; NaN when none
  // was kept. It holds while nothing has changed since the build
  // (PartySightGrid::builtChanges).
  float visibility;
};

// The parties of the pass in square cells, each cell's entries in slot order.
// A look reads only the entries of the cells its reach touches and keeps
// those whose filed point lies within the reach plus the farthest step a
// filed party took since it was filed. A party that steps farther than the
// slack from its filed point is filed again in the refiled list (its cell
// entry no longer counts), so the widening stays below the slack and the
// cells a look reads stay those around it, wherever a script moves parties.
struct PartySightGrid {
  bool active = false;
  bool built = false;
  const Game* game = nullptr;
  float minX = 0.0f;
  float minY = 0.0f;
  int32_t cols = 0;
  int32_t rows = 0;
  // The first id not in the grid: a look files the parties created since
  // (in the refiled list).
  int32_t builtNextId = 0;
  // The square of how far any filed party has moved from where it was
  // filed, at most slack2: each step compares squares, and a look takes the
  // root once (the root of the largest square is the largest root).
  float pad2 = 0.0f;
  float cellSide = 4.0f;
  float slack2 = 4.0f;
  // The count of changes to what visibility figures read (visibilityChanges)
  // when the grid was built: while it stands still the entries' figures
  // hold. Every move of a party came from the pass's own steps, each noted
  // (notePartyStep), so each party stands within the root of pad2 of its
  // filed point.
  uint64_t builtChanges = 0;
  std::vector<int32_t> cellStart;
  // By cell: each party's slot, id and the point where it was filed.
  std::vector<SightEntry> entries;
  // By id: the point where the party was filed (NaN: in no cell), and the
  // game whose parties it holds (kept from one pass to the next).
  std::vector<Vector2> filedAt;
  const Game* filedFor = nullptr;
  // By id: 1 when the party's entry is in `refiled`, not in its cell.
  std::vector<uint8_t> refiledIds;
  // The parties in no cell (a point that is not finite), which every look
  // takes.
  std::vector<SightEntry> unplaced;
  // The parties filed again during the pass, one entry each.
  std::vector<SightEntry> refiled;
  // Whether `unplaced` is in slot order (a crowded look puts it in it;
  // `refiled` is kept in it).
  bool unplacedInOrder = true;
  // While a look runs: the parties to file again when it ends.
  bool looking = false;
  std::vector<SightEntry> waiting;
  // The look's candidates as (slot, id).
  std::vector<std::pair<int32_t, int32_t>> gathered;
  // The slot order of a look's candidates without a sort: one bit per slot
  // (all clear between looks) and the id gathered at each marked slot.
  std::vector<uint64_t> slotMarks;
  std::vector<int32_t> slotIds;
  // The build's own: the filed parties in slot order, the cell of each, and
  // where the next entry of each cell goes.
  std::vector<SightEntry> filed;
  std::vector<int32_t> filedCell;
  std::vector<int32_t> cellFill;
};

PartySightGrid gSightGrid;

bool inSlotOrder(const SightEntry& a, const SightEntry& b) { return a.slot != b.slot ? a.slot < b.slot : a.id < b.id; }

// The visibility figure a look worked out for the party of a slot, kept
// while the count of changes (visibilityChanges) stands at `changes`: until
// then nothing has written any party's stacks, stack count or map event, nor
// any troop's flags, and the game and its troop table are the same, so
// visibility() still gives `figure`. What a script changes goes through the
// same writes.
struct VisibilityMemo {
  int32_t id = -1;
  float figure = 0.0f;
  uint64_t changes = 0;
};

struct VisibilityMemos {
  bool on = true;
  // gTroopFlagWrites, the game and its troop table when last compared: a
  // troop's flags written since, another game or another table counts as a
  // change.
  uint64_t troopFlagWrites = 0;
  const Game* game = nullptr;
  const Troop* troops = nullptr;
  int32_t troopCount = 0;
  // By slot.
  std::vector<VisibilityMemo> bySlot;
  // Candidates a look left out by a kept figure.
  uint64_t rejected = 0;
};

VisibilityMemos gVisibilityMemos;

// The count of changes, taking the troop flag writes since the last call, or
// a change of game or troop table, as one more.
uint64_t visibilityChanges() {
  VisibilityMemos& memos = gVisibilityMemos;
  const Game* g = gGame;
  const Troop* troops = g != nullptr ? g->troops.data() : nullptr;
  const int32_t troopCount = g != nullptr ? g->numTroops() : 0;
  if (gTroopFlagWrites != memos.troopFlagWrites || g != memos.game || troops != memos.troops ||
      troopCount != memos.troopCount) {
    memos.troopFlagWrites = gTroopFlagWrites;
    memos.game = g;
    memos.troops = troops;
    memos.troopCount = troopCount;
    notePartyVisibilityChange();
  }
  return gPartyVisibilityChanges;
}

void keepVisibility(int32_t slot, int32_t id, float figure) {
  VisibilityMemos& memos = gVisibilityMemos;
  if (!memos.on || slot < 0) return;
  if (static_cast<size_t>(slot) >= memos.bySlot.size()) memos.bySlot.resize(static_cast<size_t>(slot) + 1);
  memos.bySlot[static_cast<size_t>(slot)] = {id, figure, visibilityChanges()};
}

// The figure kept for the party (id) of the slot while it holds, else
// nullptr.
const VisibilityMemo* heldMemo(int32_t slot, int32_t id) {
  const VisibilityMemos& memos = gVisibilityMemos;
  if (!memos.on || slot < 0 || static_cast<size_t>(slot) >= memos.bySlot.size()) return nullptr;
  const VisibilityMemo& m = memos.bySlot[static_cast<size_t>(slot)];
  if (m.id != id || m.changes != visibilityChanges()) return nullptr;
  return &m;
}

// Whether the figures filed with the grid's entries still hold: nothing has
// changed what they read since the build.
bool filedFiguresHold(const PartySightGrid& grid) {
  return gVisibilityMemos.on && grid.builtChanges == visibilityChanges();
}

// In builds with assertions (the Sanitize build every test also runs in),
// every kept figure a look relies on is compared with the one the party's
// record gives now: a change of what visibility() reads that goes around
// notePartyVisibilityChange stops the program at the first look it misleads,
// in whatever test meets it.
void checkKeptFigure([[maybe_unused]] const Party* p, [[maybe_unused]] float kept) {
#ifndef NDEBUG
  if (p == nullptr) return;
  const float now = p->visibility();
  if (!(now == kept)) {
    std::fprintf(stderr, "campaign: the kept visibility figure %g of party %d is stale (it is %g now)\n",
                 static_cast<double>(kept), p->id, static_cast<double>(now));
    std::abort();
  }
#endif
}
// At least 4, well below the default spotting range (6.5), so the cells a
// look reads hold few parties out of reach; larger where the parties are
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

bool finitePoint(const Party& p) {
  return std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]);
}

void buildSightGrid(const Game& g) {
  PartySightGrid& grid = gSightGrid;
  // Every party in use gets its filed point below (NaN for one in no cell).
  // An id of no party in use keeps what an earlier build of the same game
  // wrote there, unwritten again each frame: a step noted for such an id
  // can only widen the looks or file the party again, and both keep them
  // exact.
  if (grid.filedFor != &g) grid.filedAt.clear();
  grid.filedFor = &g;
  grid.built = true;
  grid.game = &g;
  grid.pad2 = 0.0f;
  grid.builtChanges = visibilityChanges();
  const VisibilityMemos& memos = gVisibilityMemos;
  const VisibilityMemo* memo = memos.on ? memos.bySlot.data() : nullptr;
  const auto memoSlots = static_cast<int32_t>(memo != nullptr ? memos.bySlot.size() : 0);
  grid.builtNextId = g.parties.nextNewId();
  float maxX = 0.0f;
  float maxY = 0.0f;
  grid.filedAt.resize(static_cast<size_t>(grid.builtNextId), Vector2{kNotFinite, kNotFinite});
  grid.refiledIds.assign(static_cast<size_t>(grid.builtNextId), 0);
  grid.unplaced.clear();
  grid.refiled.clear();
  grid.unplacedInOrder = true;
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
    // cell, and every look takes it.
    if (!finitePoint(p)) {
      grid.filedAt[static_cast<size_t>(p.id)] = {kNotFinite, kNotFinite};
      grid.unplaced.push_back({slot, p.id, kNotFinite, kNotFinite, kNotFinite});
      continue;
    }
    const float x = p.position[0];
    const float y = p.position[1];
    grid.filedAt[static_cast<size_t>(p.id)] = {x, y};
    if (grid.filed.empty()) {
      grid.minX = maxX = x;
      grid.minY = maxY = y;
    }
    // The figure kept for the party while it still holds.
    const float figure = slot < memoSlots && memo[slot].id == p.id && memo[slot].changes == grid.builtChanges
                             ? memo[slot].figure
                             : kNotFinite;
    // Written field by field in place: an entry put together on the stack
    // and copied is read back wider than it was written, which stalls.
    SightEntry& entry = grid.filed.emplace_back();
    entry.slot = slot;
    entry.id = p.id;
    entry.x = x;
    entry.y = y;
    entry.visibility = figure;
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
  // A step longer than half a cell files the party again: a look reads at
  // most half a cell more on each side than its reach.
  grid.slack2 = grid.cellSide * grid.cellSide * 0.25f;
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

// Files the party again at its point: its cell entry (or earlier refiled
// entry) no longer counts, and the refiled list keeps one entry per party.
// False when the list is full: the grid is then built again at the next
// look.
bool refile(PartySightGrid& grid, int32_t slot, int32_t id, float x, float y) {
  const SightEntry entry{slot, id, x, y, kNotFinite};
  if (grid.refiledIds[static_cast<size_t>(id)] != 0) {
    *std::find_if(grid.refiled.begin(), grid.refiled.end(), [id](const SightEntry& e) { return e.id == id; }) =
        entry;
  } else if (grid.refiled.size() >= kSightRefiledMost) {
    grid.built = false;
    return false;
  } else {
    // Kept in slot order (a crowded look merges it with the cells): the
    // list is short, an insertion moves a few entries.
    const auto at = std::upper_bound(grid.refiled.begin(), grid.refiled.end(), entry, inSlotOrder);
    grid.refiled.insert(at, entry);
    grid.refiledIds[static_cast<size_t>(id)] = 1;
  }
  grid.filedAt[static_cast<size_t>(id)] = {x, y};
  return true;
}

// Files the parties created since the grid was built (when they do not all
// fit, the grid is built again, which files them too).
void fileNewParties(const Game& g) {
  PartySightGrid& grid = gSightGrid;
  const int32_t next = g.parties.nextNewId();
  if (grid.builtNextId >= next) return;
  const int32_t from = grid.builtNextId;
  grid.builtNextId = next;
  grid.filedAt.resize(static_cast<size_t>(next), Vector2{kNotFinite, kNotFinite});
  grid.refiledIds.resize(static_cast<size_t>(next), 0);
  for (int32_t id = from; id < next; ++id) {
    if (!g.partyExists(id)) continue;
    const int32_t slot = g.parties.indexOf(id);
    const Party& p = g.parties.recordAt(slot);
    if (!finitePoint(p)) {
      grid.unplaced.push_back({slot, id, kNotFinite, kNotFinite, kNotFinite});
      grid.unplacedInOrder = false;
      continue;
    }
    if (!refile(grid, slot, id, p.position[0], p.position[1])) return;
  }
}

// Asks for the lines of another party's record that the sight test and the
// decision read: the pool fields, flags and position; behaviour and terrain;
// the map event and faction; the stack count and array; the attached list;
// the player-like flag that the decision's attack score reads of an AI
// party.
void prefetchSightLines(const Game& g, int32_t slot) {
  if (slot < 0 || slot >= g.parties.slotCount()) return;
  const Party& p = g.parties.recordAt(slot);
  __builtin_prefetch(&p.flags, 0, 3);
  __builtin_prefetch(&p.behaviour, 0, 3);
  __builtin_prefetch(&p.mapEvent, 0, 3);
  __builtin_prefetch(&p.stackCount, 0, 3);
  __builtin_prefetch(&p.attached, 0, 3);
  __builtin_prefetch(&p.treatAsPlayer, 0, 3);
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

// The candidates a look gathered, put in (slot, id) order. A look at a
// crowd gathers about a hundred of them: marking their slots in a bit set
// and reading the set's words in order costs a few instructions each, where
// a sort of the pairs costs a comparison and a likely mispredicted branch
// per step. The sort stays for what the bit set cannot order: two entries
// of one slot (a slot that took a new party during the pass), or slots
// spread so thin that the words between them outnumber the candidates.
void putInSlotOrder(PartySightGrid& grid) {
  std::vector<std::pair<int32_t, int32_t>>& gathered = grid.gathered;
  const size_t n = gathered.size();
  if (n < 2) return;
  int32_t lo = gathered[0].first;
  int32_t hi = lo;
  for (const auto& [slot, id] : gathered) {
    lo = std::min(lo, slot);
    hi = std::max(hi, slot);
  }
  const auto sortPairs = [&gathered]() { std::sort(gathered.begin(), gathered.end()); };
  if (lo < 0) {
    sortPairs();
    return;
  }
  const auto firstWord = static_cast<size_t>(lo) / 64;
  const auto lastWord = static_cast<size_t>(hi) / 64;
  if (lastWord - firstWord >= 4 * n + 16) {
    sortPairs();
    return;
  }
  std::vector<uint64_t>& marks = grid.slotMarks;
  if (marks.size() <= lastWord) marks.resize(lastWord + 1, 0);
  if (grid.slotIds.size() <= static_cast<size_t>(hi)) grid.slotIds.resize(static_cast<size_t>(hi) + 1);
  for (size_t k = 0; k < n; ++k) {
    const auto slot = static_cast<size_t>(gathered[k].first);
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if ((marks[slot / 64] & bit) != 0) {
      // Two entries of one slot: the marks are cleared and the pairs sorted.
      std::fill(marks.begin() + static_cast<std::ptrdiff_t>(firstWord),
                marks.begin() + static_cast<std::ptrdiff_t>(lastWord) + 1, uint64_t{0});
      sortPairs();
      return;
    }
    marks[slot / 64] |= bit;
    grid.slotIds[slot] = gathered[k].second;
  }
  size_t out = 0;
  for (size_t w = firstWord; w <= lastWord; ++w) {
    uint64_t word = marks[w];
    marks[w] = 0;
    while (word != 0) {
      const auto slot = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
      word &= word - 1;
      gathered[out++] = {slot, grid.slotIds[static_cast<size_t>(slot)]};
    }
  }
}

// One look at the grid from (x, y): hands on the parties that may lie within
// reach in slot order, as the walk over every party meets them, some at a
// time (more()). Where the cells the reach touches hold at most
// kSightGatherMost parties, the look gathers them all and sorts them. Where
// they hold more (a crowd), it merges the runs of entries (each cell's, and
// the refiled and unplaced parties', in slot order) through a heap of the
// runs keyed by their next entry, as far as it is asked. While a look runs
// the sight hook may move parties: their steps are noted as ever, but a
// party that must be filed again waits for the end of the look, so the
// lists the look reads stay as they were when it began.
class SightLook {
 public:
  SightLook(const Game& g, float x, float y, float reach) : g_(g), x_(x), y_(y), reach_(reach) {
    PartySightGrid& grid = gSightGrid;
    if (!grid.built || grid.game != &g) buildSightGrid(g);
    fileNewParties(g);
    if (!grid.built) buildSightGrid(g);
    grid.gathered.clear();
    grid.looking = true;
    pad_ = std::sqrt(grid.pad2);
    figuresHold_ = filedFiguresHold(grid);
    const float r = reach + pad_;
    const int32_t c0 = gridCell(x - r, grid.minX, grid.cellSide, grid.cols);
    const int32_t c1 = gridCell(x + r, grid.minX, grid.cellSide, grid.cols);
    const int32_t r0 = gridCell(y - r, grid.minY, grid.cellSide, grid.rows);
    const int32_t r1 = gridCell(y + r, grid.minY, grid.cellSide, grid.rows);
    // A party in sight lies within the reach of the look's point in the
    // plane, and within reach + pad of where it was filed. The margin covers
    // the rounding of the squares, so no party the exact test keeps is
    // dropped here.
    const float keep = r * 1.001f + 0.001f;
    keep2_ = keep * keep;
    // The cells that reach touches, each a run of entries in slot order; a
    // cell of the rectangle's corners that lies wholly beyond the reach is
    // left out. The edge cells also hold the points beyond the grid's
    // bounds: they reach on without end.
    runs_.clear();
    size_t total = 0;
    for (int32_t row = r0; row <= r1; ++row) {
      const float dy = distanceToSpan(y, row, grid.minY, grid.rows);
      for (int32_t col = c0; col <= c1; ++col) {
        const float dx = distanceToSpan(x, col, grid.minX, grid.cols);
        const float d2 = dx * dx + dy * dy;
        if (d2 > keep2_) continue;
        const auto cell = static_cast<size_t>(row * grid.cols + col);
        const int32_t from = grid.cellStart[cell];
        const int32_t to = grid.cellStart[cell + 1];
        if (from == to) continue;
        runs_.push_back({true, grid.entries.data() + from, grid.entries.data() + to});
        total += static_cast<size_t>(to - from);
      }
    }
    // The refiled and the unplaced parties, which may stand anywhere, come
    // after the cells.
    if (!grid.refiled.empty()) {
      runs_.push_back({false, grid.refiled.data(), grid.refiled.data() + grid.refiled.size()});
      total += grid.refiled.size();
    }
    if (!grid.unplaced.empty()) {
      runs_.push_back({false, grid.unplaced.data(), grid.unplaced.data() + grid.unplaced.size()});
      total += grid.unplaced.size();
    }
    refiledMarks_ = grid.refiled.empty() ? nullptr : grid.refiledIds.data();
    if (total <= kSightGatherMost || !gSightCrowdMerge) {
      // Few enough to gather them all and sort them. Whether an entry is
      // kept depends on where each party stands, which no branch predicts:
      // every entry is written and the count moves on by the outcome of the
      // tests, taken without a branch. The lines of the kept candidates are
      // asked for once they are known.
      std::vector<std::pair<int32_t, int32_t>>& gathered = grid.gathered;
      gathered.resize(total);
      size_t out = 0;
      uint64_t leftOut = 0;
      for (const Run& run : runs_) {
        const uint8_t* marks = run.cell ? refiledMarks_ : nullptr;
        for (const SightEntry* e = run.at; e != run.end; ++e) {
          const float dx = e->x - x_;
          const float dy = e->y - y_;
          const float d2 = dx * dx + dy * dy;
          // A NaN point (a party in no cell) compares false: always kept.
          const bool near = !(d2 > keep2_);
          const bool stands = marks == nullptr || marks[e->id] == 0;
          const bool outOfSightNow = figuresHold_ & outOfSight(d2, e->visibility);
          const bool candidate = near & stands;
          const bool keep = candidate & !outOfSightNow;
          gathered[out] = {e->slot, e->id};
          out += static_cast<size_t>(keep);
          leftOut += static_cast<uint64_t>(candidate & outOfSightNow);
#ifndef NDEBUG
          if (candidate & outOfSightNow) checkKeptFigure(sightCandidateParty(g_, e->slot, e->id), e->visibility);
#endif
        }
      }
      gathered.resize(out);
      gVisibilityMemos.rejected += leftOut;
      for (const auto& [slot, id] : gathered) prefetchSightLines(g_, slot);
      runs_.clear();
      putInSlotOrder(grid);
    } else {
      // The unplaced run is put in slot order in place (the list's order
      // means nothing else, and it does not change while a look runs; the
      // refiled run is kept in it); then the heap of runs, the one whose
      // next entry comes first on top.
      if (!grid.unplacedInOrder) {
        std::sort(grid.unplaced.begin(), grid.unplaced.end(), inSlotOrder);
        grid.unplacedInOrder = true;
      }
      std::make_heap(runs_.begin(), runs_.end(), laterRun);
    }
  }

  SightLook(const SightLook&) = delete;
  SightLook& operator=(const SightLook&) = delete;

  ~SightLook() {
    PartySightGrid& grid = gSightGrid;
    grid.looking = false;
    for (const SightEntry& e : grid.waiting) {
      if (grid.built && !refile(grid, e.slot, e.id, e.x, e.y)) break;
    }
    grid.waiting.clear();
  }

  // Appends up to `most` more candidates to gSightGrid.gathered (a crowded
  // look merges on as far as it is asked).
  void more(size_t most) {
    PartySightGrid& grid = gSightGrid;
    // The sight hook may have run since the look began.
    figuresHold_ = figuresHold_ && filedFiguresHold(grid);
    const size_t until = grid.gathered.size() + most;
    while (grid.gathered.size() < until && !runs_.empty()) {
      std::pop_heap(runs_.begin(), runs_.end(), laterRun);
      Run& run = runs_.back();
      const SightEntry& e = *run.at++;
      if (kept(run, e)) take(e);
      if (run.at == run.end) {
        runs_.pop_back();
      } else {
        std::push_heap(runs_.begin(), runs_.end(), laterRun);
      }
    }
  }

 private:
  struct Run {
    // A cell's run, whose entries of refiled parties no longer count.
    bool cell;
    const SightEntry* at;
    const SightEntry* end;
  };

  // The heap's order: a run whose next entry comes later in slot order
  // (then id order) lies lower.
  static bool laterRun(const Run& a, const Run& b) {
    return a.at->slot != b.at->slot ? a.at->slot > b.at->slot : a.at->id > b.at->id;
  }

  // How far v lies from the span of cell i of n (the first and last reach
  // on without end).
  static float distanceToSpan(float v, int32_t i, float lo, int32_t n) {
    const float side = gSightGrid.cellSide;
    const float from = lo + side * static_cast<float>(i);
    if (i > 0 && v < from) return from - v;
    if (i < n - 1 && v > from + side) return v - (from + side);
    return 0.0f;
  }

  // Whether an entry may lie within reach and still stands for its party,
  // and its filed figure does not leave it out.
  bool kept(const Run& run, const SightEntry& e) {
    const float dx = e.x - x_;
    const float dy = e.y - y_;
    const float d2 = dx * dx + dy * dy;
    // A NaN point (a party in no cell) compares false: always kept.
    if (d2 > keep2_) return false;
    if (run.cell && refiledMarks_ != nullptr && refiledMarks_[e.id] != 0) return false;
    if (figuresHold_ && outOfSight(d2, e.visibility)) {
      ++gVisibilityMemos.rejected;
#ifndef NDEBUG
      checkKeptFigure(sightCandidateParty(g_, e.slot, e.id), e.visibility);
#endif
      return false;
    }
    return true;
  }

  // Whether a party filed at the square d2 of a distance from the look's
  // point, whose visibility figure (still held) is `figure`, fails the
  // test's distance check wherever it stands now. The party stands within
  // pad of its filed point, so its distance from the viewer (in three
  // dimensions, at least that in the plane) is at least root(d2) - pad; the
  // check leaves out a party at figure x reach or farther (the figure is at
  // most 1, so that is the reach too). The margins lie far above the
  // rounding of the floats; a NaN figure (none kept) or a negative bound
  // leaves nothing out, and the full test decides.
  bool outOfSight(float d2, float figure) const {
    const float least = figure * reach_ * 1.001f + pad_ * 1.001f + 1e-4f;
    return (least >= 0.0f) & (d2 >= least * least);
  }

  void take(const SightEntry& e) {
    // The test reads the candidate's record next: its lines are asked for
    // now, while the rest of the cells are read.
    prefetchSightLines(g_, e.slot);
    gSightGrid.gathered.emplace_back(e.slot, e.id);
  }

  const Game& g_;
  float x_;
  float y_;
  // The look's reach and how far any filed party may stand from its filed
  // point (the root of pad2 at the start).
  float reach_;
  float pad_ = 0.0f;
  // Whether the entries' figures hold (checked again after a hook may have
  // run).
  bool figuresHold_ = false;
  float keep2_ = 0.0f;
  // The refiled marks by id, or nullptr when no party is refiled.
  const uint8_t* refiledMarks_ = nullptr;
  // The runs of a crowded look, as a heap. Kept across looks for their
  // storage (looks do not nest).
  static inline std::vector<Run> runs_;
};

}  // namespace

const Party* sightCandidateParty(const Game& g, int32_t slot, int32_t id) {
  if (slot >= 0 && slot < g.parties.slotCount()) {
    const Party& p = g.parties.recordAt(slot);
    if (p.state == PooledRecord::kUsed && p.id == id) return &p;
  }
  return g.party(id);
}

void beginPartyPass() {
  gSightGrid.active = true;
  gSightGrid.built = false;
}

void endPartyPass() {
  gSightGrid.active = false;
  gSightGrid.built = false;
  gSightGrid.game = nullptr;
}

void setSightVisibilityMemo(bool on) { gVisibilityMemos.on = on; }

void setSightCrowdMerge(bool on) { gSightCrowdMerge = on; }

uint64_t sightCandidatesRejectedByKeptFigures() { return gVisibilityMemos.rejected; }

void notePartyStep(const Party& p) {
  PartySightGrid& grid = gSightGrid;
  if (!grid.built || p.id < 0 || p.id >= grid.builtNextId) return;
  const Vector2 at = grid.filedAt[static_cast<size_t>(p.id)];
  // Not in a cell: every look takes it wherever it goes.
  if (!std::isfinite(at.x)) return;
  if (!std::isfinite(p.position[2])) {
    grid.built = false;
    return;
  }
  const float dx = p.position[0] - at.x;
  const float dy = p.position[1] - at.y;
  const float d2 = dx * dx + dy * dy;
  if (!std::isfinite(d2)) {
    grid.built = false;
  } else if (d2 <= grid.slack2) {
    grid.pad2 = std::max(grid.pad2, d2);
  } else if (grid.game != nullptr) {
    const int32_t slot = grid.game->parties.indexOf(p.id);
    if (grid.looking) {
      grid.waiting.push_back({slot, p.id, p.position[0], p.position[1], kNotFinite});
    } else {
      refile(grid, slot, p.id, p.position[0], p.position[1]);
    }
  }
}

int32_t Party::collectVisibleParties(int32_t* out, int32_t* slots) const {
  Game* g = gGame;
  if (g == nullptr) return 0;
  float range = (1.0f + 0.1f * static_cast<float>(bestSkillLevel(kSightSpottingSkill))) * fSpottingMultiplier;
  if (!g->isDay()) range *= 0.5f;
  const bool onLand = isPassableLand(terrain);
  int32_t count = 0;
  auto consider = [&](int32_t pid, int32_t slot, const Party* p) {
    if (p == nullptr || pid == id || p->host >= 0 || (p->flags & kSightHiddenFlags) != 0) return;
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
    if (d >= range) return;
    // The figure kept for the party while it holds (its stacks are not
    // read), else worked out and kept for later looks.
    float figure = 0.0f;
    if (const VisibilityMemo* memo = heldMemo(slot, pid)) {
      figure = memo->figure;
      checkKeptFigure(p, figure);
    } else {
      figure = p->visibility();
      if (slot >= 0) keepVisibility(slot, pid, figure);
    }
    if (d >= figure * range) return;
    gTriggerResult = 1;
    runHookScript(kHookPartySeesParty, id, pid);
    if (gTriggerResult == 0) return;
    if (slots != nullptr) slots[count] = slot;
    out[count++] = pid;
  };
  if (gSightGrid.active && std::isfinite(range) && finitePoint(*this)) {
    SightLook look(*g, position[0], position[1], range);
    // The candidates' records lie anywhere in the pool: the look asks for
    // their lines as it gathers them, so that their reads overlap instead
    // of following one another. Their stacks, which the test's visibility
    // reads, are asked for together as well once the lines that point at
    // them have come in, kStacksAskedAhead ahead of the one looked at. A
    // crowded look hands on as many as may still be kept, and as many again
    // as are asked for ahead.
    const std::vector<std::pair<int32_t, int32_t>>& candidates = gSightGrid.gathered;
    int32_t keptSlots[kMaxVisibleParties];
    if (slots == nullptr) slots = keptSlots;
    size_t asked = 0;
    auto askFor = [&](size_t end) {
      for (; asked < std::min(end, candidates.size()); ++asked) prefetchSightStacks(*g, candidates[asked].first);
    };
    for (size_t k = 0; count < kMaxVisibleParties; ++k) {
      if (k + kStacksAskedAhead >= candidates.size()) {
        look.more(static_cast<size_t>(kMaxVisibleParties - count) + kStacksAskedAhead);
      }
      if (k >= candidates.size()) break;
      askFor(k + kStacksAskedAhead + 1);
      // A hook run by the test may change the pool: each candidate's record
      // is found when it is looked at.
      const auto [slot, pid] = candidates[k];
      consider(pid, slot, sightCandidateParty(*g, slot, pid));
    }
    return count;
  }
  for (int32_t pid = g->parties.firstUsedId(); pid < g->parties.nextNewId() && count < kMaxVisibleParties;
       g->parties.nextUsedId(pid)) {
    consider(pid, -1, g->party(pid));
  }
  return count;
}
