/*
 * Finds agents near a point by hashing positions into a wrapped square of cells, each the head of
 * a linked list of nodes. insert, move and remove keep an agent's node in the cell of its position
 * through a handle the caller holds, and nodes are recycled through a free list fed by whole
 * blocks. A query walks a rectangle of cells with a cursor and returns one agent per call, then
 * -1. Results are only candidates: distance is not tested, and far apart positions can share a
 * cell.
 */
#include "mission/agent_grid.h"

#include <cmath>

#include "base/log.h"

namespace {

// trunc(v / 1.5) as the cell coordinate, wrapped to 0..255. Values beyond
// the 32-bit range wrap as well (the hash only needs to be stable).
int32_t gridAxisCell(float v) {
  // Truncation goes toward zero, so -1.4 and 1.4 share cell 0, while -3.2 gives -2 and wraps to
  // 254.
  const float q = std::trunc(v / AgentGrid::kCellSide);
  int64_t c = 0;
  // NaN, infinities and values too large for the cast land in cell 0, because converting them
  // would be undefined.
  if (std::isfinite(q) && std::fabs(q) < 9.0e18f) c = static_cast<int64_t>(q);
  return static_cast<int32_t>(static_cast<uint64_t>(c) & AgentGrid::kAxisMask);
}

// The number of cells from a to b inclusive along one axis, at most 256.
int32_t gridSpan(float lo, float hi) {
  const float cells = std::trunc(hi / AgentGrid::kCellSide) - std::trunc(lo / AgentGrid::kCellSide);
  if (!(cells >= 0.0f)) return 1;
  // The cap keeps a very wide query from walking the wrapped cells twice and returning agents
  // again.
  if (cells >= static_cast<float>(AgentGrid::kCellsPerAxis - 1)) return AgentGrid::kCellsPerAxis;
  return static_cast<int32_t>(cells) + 1;
}

// The most blocks the block list may hold (far beyond any mission).
constexpr size_t kMaxGridBlocks = 1u << 20;

}  // namespace

AgentGrid::AgentGrid() : cells_(static_cast<size_t>(kCellsPerAxis * kCellsPerAxis), nullptr) {}

int32_t AgentGrid::cellOf(float x, float y) { return gridAxisCell(y) * kCellsPerAxis + gridAxisCell(x); }

AgentGridNode* AgentGrid::takeNode() {
  if (free_ == nullptr) {
    if (blocks_.size() >= kMaxGridBlocks) fatalError("list<T> too long");
    blocks_.push_back(std::make_unique<AgentGridNode[]>(kNodesPerBlock));
    AgentGridNode* block = blocks_.back().get();
    for (int32_t k = kNodesPerBlock - 1; k >= 0; --k) {
      block[k].next = free_;
      free_ = &block[k];
    }
  }
  AgentGridNode* node = free_;
  free_ = node->next;
  ++inUse_;
  return node;
}

void AgentGrid::giveNode(AgentGridNode* node) {
  node->agent = -1;
  node->next = free_;
  free_ = node;
  --inUse_;
}

AgentGridHandle AgentGrid::insert(int32_t agent, const Vector3& position) {
  AgentGridHandle handle;
  handle.cell = cellOf(position.x, position.y);
  AgentGridNode* node = takeNode();
  node->agent = agent;
  node->next = cells_[static_cast<size_t>(handle.cell)];
  cells_[static_cast<size_t>(handle.cell)] = node;
  handle.node = node;
  return handle;
}

bool AgentGrid::remove(AgentGridHandle& handle) {
  if (handle.cell < 0 || handle.node == nullptr) return false;
  AgentGridNode** link = &cells_[static_cast<size_t>(handle.cell)];
  while (*link != nullptr && *link != handle.node) link = &(*link)->next;
  const bool found = *link != nullptr;
  if (found) {
    *link = handle.node->next;
    // The node is unlinked first, because giveNode overwrites its next.
    giveNode(handle.node);
  }
  handle = AgentGridHandle{};
  return found;
}

bool AgentGrid::move(int32_t agent, const Vector3& position, AgentGridHandle& handle) {
  // Staying within a cell costs no list work. A result of false means the old handle matched no
  // node, yet the agent is inserted all the same.
  if (handle.cell == cellOf(position.x, position.y) && handle.node != nullptr) return true;
  const bool found = remove(handle);
  handle = insert(agent, position);
  return found;
}

// Handles held by callers are not reset; their nodes are back on the free list, so those handles
// must be discarded.
void AgentGrid::clear() {
  for (AgentGridNode*& head : cells_) {
    while (head != nullptr) {
      AgentGridNode* next = head->next;
      giveNode(head);
      head = next;
    }
  }
}

AgentGridNode* AgentGrid::settle(AgentGridCursor& cursor) const {
  while (cursor.node == nullptr) {
    ++cursor.stepsX;
    if (cursor.stepsX >= cursor.spanX) {
      cursor.stepsX = 0;
      ++cursor.stepsY;
      if (cursor.stepsY >= cursor.spanY) return nullptr;
      cursor.y = (cursor.y + 1) & kAxisMask;
    }
    cursor.x = (cursor.firstX + cursor.stepsX) & kAxisMask;
    cursor.node = cells_[static_cast<size_t>(cursor.y * kCellsPerAxis + cursor.x)];
  }
  return cursor.node;
}

int32_t AgentGrid::beginQuery(const Vector3& centre, float radius, AgentGridCursor& cursor) const {
  cursor = AgentGridCursor{};
  cursor.firstX = gridAxisCell(centre.x - radius);
  cursor.firstY = gridAxisCell(centre.y - radius);
  cursor.lastX = gridAxisCell(centre.x + radius);
  cursor.lastY = gridAxisCell(centre.y + radius);
  cursor.spanX = gridSpan(centre.x - radius, centre.x + radius);
  cursor.spanY = gridSpan(centre.y - radius, centre.y + radius);
  cursor.x = cursor.firstX;
  cursor.y = cursor.firstY;
  cursor.node = cells_[static_cast<size_t>(cursor.y * kCellsPerAxis + cursor.x)];
  AgentGridNode* node = settle(cursor);
  return node != nullptr ? node->agent : -1;
}

int32_t AgentGrid::nextInQuery(AgentGridCursor& cursor) const {
  if (cursor.node == nullptr) return -1;
  // The cursor rests on the agent last returned and reads its next only now, so that agent must
  // not be removed or moved to another cell between calls.
  cursor.node = cursor.node->next;
  AgentGridNode* node = settle(cursor);
  return node != nullptr ? node->agent : -1;
}
