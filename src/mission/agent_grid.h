// AgentGrid: the mission's spatial hash of agents. 256 x 256 cells of side
// 1.5; a point's cell is (trunc(x / 1.5) & 255, trunc(y / 1.5) & 255), so
// coordinates wrap and agents 384 units apart share a cell: every user of a
// query tests the true distance itself.
//
// Each cell holds a singly linked list of nodes (next, agent). Nodes come
// from a free list refilled in blocks that never move; the blocks are kept
// in a list of their own. A query walks the cell rectangle of the query box
// (at most 256 cells a side, so a box wider than the wrap visits each cell
// once), node by node.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/vector.h"

struct AgentGridNode {
  AgentGridNode* next = nullptr;
  int32_t agent = -1;
};

// Where an agent sits in the grid: its cell and its node (the agent
// record's grid entry).
struct AgentGridHandle {
  int32_t cell = -1;
  int32_t index = 0;
  AgentGridNode* node = nullptr;
};

// The state of one query: the cell range, the current cell and node.
struct AgentGridCursor {
  int32_t firstX = 0;
  int32_t firstY = 0;
  int32_t lastX = 0;
  int32_t lastY = 0;
  int32_t x = 0;
  int32_t y = 0;
  // Cells stepped along each axis so far (a range never exceeds 256).
  int32_t stepsX = 0;
  int32_t stepsY = 0;
  int32_t spanX = 0;
  int32_t spanY = 0;
  AgentGridNode* node = nullptr;
};

class AgentGrid {
 public:
  static constexpr int32_t kCellsPerAxis = 256;
  static constexpr int32_t kAxisMask = kCellsPerAxis - 1;
  static constexpr float kCellSide = 1.5f;
  static constexpr int32_t kNodesPerBlock = 256;

  AgentGrid();
  AgentGrid(const AgentGrid&) = delete;
  AgentGrid& operator=(const AgentGrid&) = delete;

  // The cell index (y * 256 + x) of a point.
  static int32_t cellOf(float x, float y);

  AgentGridHandle insert(int32_t agent, const Vector3& position);
  // Nothing when the cell is unchanged (true); else unlinks the node from its
  // old cell (returns whether it was found there) and links it at the new one.
  bool move(int32_t agent, const Vector3& position, AgentGridHandle& handle);
  // Unlinks the node; false when it was not in its cell.
  bool remove(AgentGridHandle& handle);
  // Every node back to the free list.
  void clear();

  // Starts a query over the cells of (x - r, y - r)..(x + r, y + r): the
  // first agent found, or -1.
  int32_t beginQuery(const Vector3& centre, float radius, AgentGridCursor& cursor) const;
  // The next agent of the query, or -1 when it is exhausted.
  int32_t nextInQuery(AgentGridCursor& cursor) const;

  // The first node of cell (x & 255, y & 255), or null when it is empty.
  const AgentGridNode* cellHead(int32_t x, int32_t y) const {
    return cells_[static_cast<size_t>((y & kAxisMask) * kCellsPerAxis + (x & kAxisMask))];
  }
  // The cell column (row) of a coordinate, before wrapping.
  static int32_t axisCellUnwrapped(float v) { return static_cast<int32_t>(v / kCellSide); }

  int32_t nodesInUse() const { return inUse_; }
  int32_t blockCount() const { return static_cast<int32_t>(blocks_.size()); }

 private:
  AgentGridNode* takeNode();
  void giveNode(AgentGridNode* node);
  // The first node at or after the cursor's cell (advancing cells), or null.
  AgentGridNode* settle(AgentGridCursor& cursor) const;

  std::vector<AgentGridNode*> cells_;
  std::vector<std::unique_ptr<AgentGridNode[]>> blocks_;
  AgentGridNode* free_ = nullptr;
  int32_t inUse_ = 0;
};
