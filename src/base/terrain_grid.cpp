#include "base/terrain_grid.h"

#include <cmath>

#include "base/math_utils.h"

namespace {
int32_t clampIndex(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

float TerrainGrid::cornerHeight(int64_t i, int64_t j) const {
  if (i < 0 || j < 0 || static_cast<uint64_t>(i) >= columns.size()) return 0.0f;
  const std::vector<TerrainCell>& column = columns[static_cast<size_t>(i)];
  if (static_cast<uint64_t>(j) >= column.size()) return 0.0f;
  return column[static_cast<size_t>(j)].height;
}

void sampleCellGrid(const TerrainGrid& grid, const Vector2& p, float& height, uint32_t& value) {
  height = 0.0f;
  value = 0;
  if (grid.cols < 1 || grid.rows < 1) return;
  float k = 1.0f / grid.cellSize;
  float fx = p.x * k;
  float fy = p.y * k;
  // NaN and huge values truncate to the most negative integer: cell 0.
  int32_t ix = clampIndex(truncToInt32(fx), 0, grid.cols - 1);
  int32_t iy = clampIndex(truncToInt32(fy), 0, grid.rows - 1);
  float tx = std::fmod(fx, 1.0f);
  float ty = std::fmod(fy, 1.0f);

  TerrainCell c;
  if (static_cast<size_t>(ix) < grid.columns.size() &&
      static_cast<size_t>(iy) < grid.columns[static_cast<size_t>(ix)].size()) {
    c = grid.columns[static_cast<size_t>(ix)][static_cast<size_t>(iy)];
  }
  value = c.value;
  float h00 = grid.cornerHeight(ix, iy);
  float h10 = grid.cornerHeight(ix + 1, iy);
  float h01 = grid.cornerHeight(ix, iy + 1);
  float h11 = grid.cornerHeight(ix + 1, iy + 1);

  bool second;
  if (c.flags & TerrainCell::kMainDiagonal) {
    second = !(tx > ty);
    height = second ? h01 + (h00 - h01) * (1.0f - ty) + (h11 - h01) * tx
                    : h10 + (h00 - h10) * (1.0f - tx) + (h11 - h10) * ty;
  } else {
    second = !((1.0f - tx) > ty);
    height = second ? h11 + (h10 - h11) * (1.0f - ty) + (h01 - h11) * (1.0f - tx)
                    : h00 + (h10 - h00) * tx + (h01 - h00) * ty;
  }
  if (second && (c.flags & TerrainCell::kOwnSecondValue)) value = c.value2;
}

bool TerrainGrid::isSegmentClear(const Vector3& a, const Vector3& b) const {
  // 1. Direction and the grid's far corner.
  Vector3 dir = b.subtract(a);
  float length = dir.normalize();
  float maxX = originX + static_cast<float>(cols) * cellSize;
  float maxY = originY + static_cast<float>(rows) * cellSize;

  // 2. Clip the parameter range to the grid's rectangle.
  float tIn = 0.0f;
  float tOut = length;
  float px = a.x + dir.x * tIn;
  if (originX > px) {
    if (dir.x > 0.0f) tIn += (originX - px) / dir.x;
  } else if (px > maxX && dir.x < 0.0f) {
    tIn += (maxX - px) / dir.x;
  }
  float py = a.y + dir.y * tIn;
  if (originY > py) {
    if (dir.y > 0.0f) tIn += (originY - py) / dir.y;
  } else if (py > maxY && dir.y < 0.0f) {
    tIn += (maxY - py) / dir.y;
  }
  px = a.x + dir.x * tOut;
  if (originX > px) {
    if (dir.x < 0.0f) tOut += (originX - px) / dir.x;
  } else if (px > maxX && dir.x > 0.0f) {
    tOut += (maxX - px) / dir.x;
  }
  py = a.y + dir.y * tOut;
  if (originY > py) {
    if (dir.y < 0.0f) tOut += (originY - py) / dir.y;
  } else if (py > maxY && dir.y > 0.0f) {
    tOut += (maxY - py) / dir.y;
  }
  if (tIn > tOut) return true;

  // 3. The clipped segment and its 2-D direction.
  Vector3 p0 = a.add(dir.scale(tIn));
  Vector3 p1 = a.add(dir.scale(tOut));
  float e[2] = {p1.x - p0.x, p1.y - p0.y};
  float m = std::sqrt(e[0] * e[0] + e[1] * e[1]);
  if (m > 1e10f) return false;
  if (m > 0.0f) {
    e[0] /= m;
    e[1] /= m;
  } else {
    e[0] = 0.0f;
    e[1] = 1.0f;
  }

  // 4. Walk set-up per axis (0 = x, 1 = y).
  const float start[2] = {p0.x, p0.y};
  const float origin[2] = {originX, originY};
  const int64_t limit[2] = {cols, rows};
  int64_t step[2];
  float tDelta[2];
  float tMax[2];
  int64_t cell[2];
  float offset[2];
  for (int ax = 0; ax < 2; ++ax) {
    step[ax] = e[ax] > 0.0f ? 1 : -1;
    tDelta[ax] = std::fabs(cellSize / e[ax]);
    float r = start[ax] - origin[ax];
    cell[ax] = truncToInt32(std::floor(r / cellSize));
    float rem = std::fmod(r, cellSize);
    offset[ax] = rem;
    if (e[ax] == 0.0f) {
      tMax[ax] = 1e9f;
    } else {
      tMax[ax] = step[ax] == 1 ? std::fabs((cellSize - rem) / e[ax]) : std::fabs(rem / e[ax]);
    }
  }

  // 5. Step from cell edge to cell edge. Each step moves one axis by one
  // cell in the direction it always moves, so once an axis has left the
  // grid moving away no later edge can be inside it: the walk stops there
  // with the same answer. The step cap bounds the walk even where float
  // rounding would keep t from reaching m.
  float t = 0.0f;
  bool blocked = false;
  int64_t stepsLeft = limit[0] + limit[1] + 64;
  while (!blocked && (t + tMax[0] < m || t + tMax[1] < m)) {
    bool leaving = false;
    for (int ax = 0; ax < 2; ++ax) {
      if ((cell[ax] < 0 && step[ax] < 0) || (cell[ax] >= limit[ax] && step[ax] > 0)) leaving = true;
    }
    if (leaving || --stepsLeft < 0) break;

    int ax = tMax[1] <= tMax[0] ? 1 : 0;
    int other = 1 - ax;
    float s = tMax[ax];
    t += s;
    float z = p0.z + (p1.z - p0.z) * t / m;
    tMax[other] -= s;
    if (cell[0] >= 0 && cell[0] < cols && cell[1] >= 0 && cell[1] < rows) {
      int64_t line = step[ax] == 1 ? cell[ax] + 1 : cell[ax];
      // q: the crossing point's position along the edge, 0 at corner
      // cell[other] and 1 at cell[other] + 1, from the distance left to the
      // next line of the other axis. A walk parallel to an axis never
      // reaches such a line (its tMax is only a sentinel), so there the
      // position is the start's fixed offset within its cell.
      float q;
      if (e[other] == 0.0f) {
        q = offset[other] / cellSize;
      } else {
        q = std::fabs(e[other] * tMax[other] / cellSize);
        if (step[other] == 1) q = 1.0f - q;
      }
      // Corners are indexed (x, y): the edge runs along the other axis.
      float hLow;
      float hHigh;
      if (ax == 0) {
        hLow = cornerHeight(line, cell[1]);
        hHigh = cornerHeight(line, cell[1] + 1);
      } else {
        hLow = cornerHeight(cell[0], line);
        hHigh = cornerHeight(cell[0] + 1, line);
      }
      float h = (1.0f - q) * hLow + q * hHigh;
      if (h > z) blocked = true;
    }
    cell[ax] += step[ax];
    tMax[ax] = tDelta[ax];
  }
  return !blocked;
}
