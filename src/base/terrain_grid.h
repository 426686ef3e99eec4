// A terrain given as a regular grid of corner heights, each cell split into
// two triangles; it answers the ground height (and a per-triangle value)
// under a 2-D point and whether a segment passes above the terrain. No
// loader builds one and the collision world holds none, so nothing in the
// server uses it; only its tests do.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"

// One per corner; it also describes the cell whose lower-left corner it is.
struct TerrainCell {
  static constexpr uint32_t kOwnSecondValue = 1u << 0;  // value2 is used
  static constexpr uint32_t kMainDiagonal = 1u << 1;    // diagonal (0,0)-(1,1)

  float height = 0.0f;
  uint32_t flags = 0;
  uint32_t value = 0;   // the first triangle's value (both without bit 0)
  uint32_t value2 = 0;  // the second triangle's value with bit 0
};

struct TerrainGrid {
  // cols + 1 column arrays of at least rows + 1 cells: columns[i][j] is
  // corner (i, j), at (originX + i * cellSize, originY + j * cellSize).
  std::vector<std::vector<TerrainCell>> columns;
  float originX = 0.0f;
  float originY = 0.0f;
  int32_t cols = 0;
  int32_t rows = 0;
  float cellSize = 1.0f;

  // The height of corner (i, j); 0 for a corner the arrays do not hold.
  float cornerHeight(int64_t i, int64_t j) const;

  // True when the terrain stays at or below the segment wherever it crosses
  // a cell edge inside the grid (its end points are not tested); false when
  // the terrain rises above it or the clipped segment is longer than 1e10.
  bool isSegmentClear(const Vector3& a, const Vector3& b) const;
};

// The interpolated height and the triangle's value under p. The point is
// taken relative to corner (0, 0) of the index space: the origin is not
// subtracted. Points beyond the grid extrapolate within the edge cell.
// A grid without cells gives height 0 and value 0.
void sampleCellGrid(const TerrainGrid& grid, const Vector2& p, float& height, uint32_t& value);
