// The face table of a map mesh: the vertices and faces that a scene
// collision world is built from (SceneCollision::buildFromMapMesh) and that
// the campaign's MapMesh (campaign/map_mesh.h) reads, links and searches.
//
// The records live here, below the campaign, so that the collision world can
// borrow the mesh it is built from and file one face part per face without
// reaching up to the campaign layer.
#pragma once

#include <cstdint>
#include <vector>

#include "base/vector.h"

class FaceBodyPart;

struct MapVertex {
  Vector3 position{0.0f, 0.0f, 0.0f};
  // The area-weighted mean of the normals of the faces around the vertex
  // (set by the collision world's build), or the face's own normal for the
  // vertices that addFace appends.
  Vector3 normal{0.0f, 0.0f, 0.0f};
  // -1.0 for a vertex read from map.txt, 0 for one that addFace appends.
  float mark = -1.0f;
};

struct MapFace {
  // 3 or 4.
  int32_t vertexCount = 0;
  // Into the mesh's vertices, in the file's order.
  int32_t vertexIndices[4] = {0, 0, 0, 0};
  // Edge i runs from vertex i to vertex (i + 1) mod count; -1 when the
  // manifold build refused the side.
  int32_t edges[4] = {-1, -1, -1, -1};
  // The face across edge i, -1 when none.
  int32_t neighbours[4] = {-1, -1, -1, -1};
  // The cost of crossing edge i; 1e9 is impassable.
  float edgeCosts[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Terrain kind: its low 3 bits are the terrain class of the cost rules; the
  // full value 7 marks a connector face.
  uint16_t kind = 0;
  // Region id; 32767 for a connector face.
  int16_t region = -1;
  // For a connector face, the first and a second different region met
  // through it (65535 for none).
  uint16_t connectorRegionA = 65535;
  uint16_t connectorRegionB = 65535;
  Vector3 normal{0.0f, 0.0f, 1.0f};
  float area = 1.0f;
  // Handed to the face's body part.
  uint32_t user = 0;
  uint32_t flags = 0;
  Vector3 centre{0.0f, 0.0f, 0.0f};
  // The face's body part: the one it was added from, or the one the
  // collision world made for it. Not owned.
  FaceBodyPart* part = nullptr;
};

// The kind of a connector face (a bridge or ford between regions).
inline constexpr uint16_t kConnectorFaceKind = 7;
// The region of a connector face.
inline constexpr int16_t kConnectorRegion = 32767;
inline constexpr uint16_t kNoConnectorRegion = 65535;

// What a collision world needs of a map mesh; MapMesh adds the edges, the
// costs, the regions and the searches. Owned through this base by the world
// it was built into.
class MapFaceTable {
 public:
  MapFaceTable() = default;
  virtual ~MapFaceTable() = default;
  MapFaceTable(const MapFaceTable&) = delete;
  MapFaceTable& operator=(const MapFaceTable&) = delete;

  std::vector<MapVertex> vertices;
  std::vector<MapFace> faces;
};
