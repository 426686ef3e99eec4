// The campaign map: the mesh read from the module's map.txt (loadMap) and
// the collision world built over it (setupMapCollision). gCampaignMap owns
// both, and the face index built with the collision world (findMapFace's
// data); the collision world only borrows the mesh, which is declared first so
// that it is destroyed last.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/large_page_vector.h"

class MapMesh;
class SceneCollision;

// The map's faces as findMapFace reads them: each face's corners in the
// plane, and for every cell of the collision grid the faces filed in it in
// ascending index order (a line of their indices, or for a crowded cell a run
// of copies of their corners); and the face's plane for its height, its kind
// and its regions. A lookup touches a few small records instead of the
// faces' collision parts, which are about seven times larger; it gives the
// same face as a test of the parts, since it holds their corners and their
// steepness as built and does the same sums. A lookup whose hint fails reads
// its cell's line and then the records of the cell's faces, asked for
// together; the record of the face it finds is the one its caller reads
// next.
struct MapFaceIndex {
  // One cache line.
  struct alignas(64) Face {
    float x[4] = {};
    float y[4] = {};
    // The mesh face's first corner and normal, for the height of a point.
    float cornerX = 0.0f;
    float cornerY = 0.0f;
    float cornerZ = 0.0f;
    float normalX = 0.0f;
    float normalY = 0.0f;
    float normalZ = 1.0f;
    int8_t vertexCount = 0;
    // The part's normal z is below 0.04: the face holds no point.
    int8_t steep = 0;
    // The mesh face's terrain kind.
    uint16_t kind = 0;
    // The regions a party on the face belongs to: its region, or a
    // connector's two regions; -1 for none.
    int16_t regions[2] = {-1, -1};
  };
  // A cell's faces by index, ascending, in the one line that the cell's
  // number finds: a look-up reads it and then asks for the faces' records
  // together, instead of reading the cell's range and then its run of
  // faces one line after the other. A cell of more faces than the line
  // holds has count kInRun and its faces in its run of cellFaces.
  static constexpr int32_t kLineFaces = 15;
  static constexpr int32_t kInRun = -1;
  struct alignas(64) CellLine {
    int32_t count = 0;
    int32_t faces[kLineFaces] = {};
  };
  // A face as a cell's run holds it: its corners and steepness as in
  // faces, and its index.
  struct CellFace {
    float x[4] = {};
    float y[4] = {};
    int32_t face = -1;
    int8_t vertexCount = 0;
    int8_t steep = 0;
  };
  // Whether (x, y) lies in the face (a Face or a CellFace) seen from above,
  // as FaceBodyPart::containsPoint2D decides it.
  template <typename Corners>
  static bool holds(const Corners& f, float x, float y) {
    if (f.steep != 0) return false;
    for (int32_t i = 0; i < f.vertexCount; ++i) {
      const int32_t j = i + 1 == f.vertexCount ? 0 : i + 1;
      if ((f.x[j] - f.x[i]) * (y - f.y[i]) - (f.y[j] - f.y[i]) * (x - f.x[i]) < 0.0f) return false;
    }
    return true;
  }
  bool contains(int32_t face, float x, float y) const { return holds(faces[static_cast<size_t>(face)], x, y); }
  // Whether two faces share a region, as MapMesh::regionsCompatible decides
  // it.
  static bool shareRegion(const Face& a, const Face& b) {
    for (int16_t x : a.regions) {
      for (int16_t y : b.regions) {
        if (x >= 0 && x == y) return true;
      }
    }
    return false;
  }
  bool compatible(int32_t a, int32_t b) const {
    return shareRegion(faces[static_cast<size_t>(a)], faces[static_cast<size_t>(b)]);
  }
  // The height of the face's plane at (x, y); the corner's height on an
  // upright face.
  static float heightAt(const Face& f, float x, float y) {
    if (std::fabs(f.normalZ) < 1e-6f) return f.cornerZ;
    return f.cornerZ - (f.normalX * (x - f.cornerX) + f.normalY * (y - f.cornerY)) / f.normalZ;
  }
  void clear() {
    faces.clear();
    cellLines.clear();
    cellStart.clear();
    cellFaces.clear();
    builtFor = nullptr;
    generation = 0;
  }

  LargePageVector<Face> faces;
  static_assert(sizeof(Face) == 64);
  static_assert(sizeof(CellLine) == 64);
  // By collision cell (x * ny + y): its line of faces.
  LargePageVector<CellLine> cellLines;
  // By collision cell: its range of cellFaces, empty but for the cells whose
  // faces do not fit their line.
  std::vector<int32_t> cellStart;
  std::vector<CellFace> cellFaces;
  // The collision world it was built from; any other means it is stale.
  const SceneCollision* builtFor = nullptr;
  // Different for every build of any index in the process (0: none), so
  // that a copy of a record taken from one build is never read as one of
  // another.
  uint64_t generation = 0;
};

struct CampaignMap {
  CampaignMap();
  ~CampaignMap();
  CampaignMap(const CampaignMap&) = delete;
  CampaignMap& operator=(const CampaignMap&) = delete;

  // Deletes the collision world, then the mesh (for tests and restarts).
  void release();
  // Whether faceIndex was built from the present collision world; without
  // one, or after the world was made again, the index is stale and the
  // look-ups read the mesh.
  bool faceIndexBuilt() const { return collision != nullptr && faceIndex.builtFor == collision.get(); }

  std::unique_ptr<MapMesh> mesh;
  std::unique_ptr<SceneCollision> collision;
  MapFaceIndex faceIndex;
};

extern CampaignMap gCampaignMap;
