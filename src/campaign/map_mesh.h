// The campaign map: a mesh of three- and four-sided faces with a terrain kind
// each, read from the module's map.txt. Faces are linked through shared
// edges, given crossing costs by the terrain rules and divided into regions
// that can reach each other; party movement asks it for face paths and
// straight-line walks.
//
// map.txt, blank-separated tokens:
//   vertex count n | n times: x y z (floats)
//   face count m   | m times: kind (int, kept in 16 bits) | flags (unsigned) |
//                    vertex count k | k vertex indices
//
// A count that is negative is the fatal "Invalid record count %d in file: %s";
// one that the tokens left cannot hold, or a file cut short, the fatal
// "Unexpected End of File while reading file: %s", both before anything is
// allocated for the records. A face of other than 3 or 4 vertices, or one
// naming a vertex outside the vertex range, is read to its end and left out
// with a warning: the face record cannot hold it.
//
// Everything runs on the main thread; a path search keeps its state in the
// mesh (heap, search tables with stamps and parents), so two searches must not
// run at once.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/large_page_vector.h"
#include "base/vector.h"
#include "scene/map_faces.h"

class BodyPart;
class Stream;

struct MapEdge {
  // 1 or 2.
  int32_t faceCount = 1;
  int32_t firstFace = -1;
  int32_t secondFace = -1;
  int32_t fromVertex = -1;
  int32_t toVertex = -1;
  Vector3 midpoint{0.0f, 0.0f, 0.0f};
};

struct MapSearchEntry {
  int32_t face = -1;
  // Cost so far.
  float g = 0.0f;
  // Priority: the open list is a min-heap on f.
  float f = 0.0f;
};

// A face as the path search reads it, two faces to a cache line: the faces
// across its sides (-1 past its own count), its centre and kind, and per side
// how the crossing cost is found and whether the side has an edge. Reaching a
// face and later expanding it read the same line.
struct alignas(32) MapSearchFace {
  int32_t neighbours[4] = {-1, -1, -1, -1};
  Vector3 centre{0.0f, 0.0f, 0.0f};
  uint16_t kind = 0;
  // Bits 4i..4i+2: side i's cost code (MapMesh::searchSideCost); bit 4i+3:
  // side i has an edge, whose midpoint a delivered path passes.
  uint16_t sides = 0;
};
static_assert(sizeof(MapSearchFace) == 32);

// What one search wrote about a face it reached: the face, the search's stamp
// and the face it came from. The marks sit in a small table hashed by face
// and sized to what the searches reach, so a search on a large map writes a
// few lines that stay in the cache instead of lines of a table as long as the
// map.
struct MapSearchMark {
  int32_t face = -1;
  int32_t stamp = 0;
  int32_t parent = -1;
};

// A face as the straight-line walk reads it, one cache line each: its corners
// in the plane, the face across each side it may cross, which sides of that
// face share the side's edge (the walk does not cross back over them), and
// its regions. A walk step touches this line instead of the wide face record
// and the corner vertices, which lie in other lines.
struct alignas(64) MapWalkFace {
  float x[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float y[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // The face across side i, or -1 when there is none or crossing costs more
  // than 100.
  int32_t next[4] = {-1, -1, -1, -1};
  // The regions a walk compares (a connector's two, else its own and -1).
  int32_t regions[2] = {-1, -1};
  // Bits 4i..4i+3: the sides of next[i]'s face that lie on side i's edge.
  uint16_t behindSides = 0;
  uint8_t vertexCount = 0;
};
static_assert(sizeof(MapWalkFace) == 64);

// The points a path passes from a face to its neighbours: the midpoint of
// side i's edge, for the sides that have an edge (MapSearchFace::sides). Read
// only for the faces of a delivered path; four faces to three cache lines.
struct MapSideMidpoints {
  Vector3 points[4];
};
static_assert(sizeof(MapSideMidpoints) == 48);

class MapMesh : public MapFaceTable {
 public:
  // The most faces a path delivers, and the longest parent chain followed.
  static constexpr int32_t kMaxPathFaces = 1024;
  static constexpr int32_t kMaxParentSteps = 8191;
  // At most this many edges end at one vertex.
  static constexpr int32_t kMaxVertexEdges = 32;
  static constexpr float kImpassable = 1e9f;

  // Reads the file form above, then buildManifold.
  void read(Stream& reader);
  // Links faces through their shared edges; computes centres, midpoints,
  // normals, areas and bounds; every linked side costs 1.0. A side whose
  // vertex is out of range, or whose end vertex already has 32 edges, logs
  // "Manifold build failure (%d, %d, %d, %d, %d)" once and stays unlinked; a
  // face naming a vertex out of range is left out after that warning.
  void buildManifold();
  // The box of every vertex (±3.4028235e38 reversed when there is none).
  void computeBounds();
  // Crossing costs by the terrain classes: (7, 8) for strict ship rules,
  // (-10000, -10001) otherwise.
  void setEdgeCosts(int32_t bridgeKind, int32_t seaKind);
  // Region ids by a depth-first fill (connectors get 32767 and name the
  // regions they join).
  void labelRegions();
  // Whether two faces share a region (a connector stands for both of its
  // regions).
  bool regionsCompatible(int32_t a, int32_t b) const;
  // Best-first face path. outFaces and outPoints hold kMaxPathFaces entries
  // each. -1 stands for no kind in k1..k3 (allowed kinds) and f1, f2
  // (forbidden kinds). False with count 0 when the target is not reached;
  // false with outputs untouched when the target's kind is refused; false
  // with the path delivered when its priority rose to 10000 or more.
  bool findFacePath(int32_t start, int32_t target, int32_t* outFaces, Vector3* outPoints, int32_t& outCount,
                    int32_t& outExpanded, int32_t k1, int32_t k2, int32_t k3, int32_t f1, int32_t f2,
                    bool precise);
  // False only when no path search can lead from one face to the other: the
  // faces lie in different groups of faces joined by passable sides (cost
  // 1000 or less). The groups are worked out on first use after the sides
  // or their costs change.
  bool mayReach(int32_t from, int32_t to);
  // Forgets the groups of mayReach, the search table and the walk table
  // (after the sides, their costs, the faces' kinds or regions change); they
  // are made again on use.
  void forgetReachGroups() {
    reachGroups.clear();
    searchFaces.clear();
    searchCostValues.clear();
    searchSideCosts.clear();
    searchMarks.clear();
    sideMidpoints.clear();
    walkFaces.clear();
    searchVersion = nextSearchVersion();
  }
  // Names what findFacePath searches over: a value no other mesh and no
  // earlier state of this one had. A search delivers the same path for the
  // same start, target, kinds and care while the version stays, so a caller
  // may keep what it found instead of searching again.
  uint64_t pathSearchVersion() const {
    return searchFaces.size() == faces.size() ? searchVersion : 0;
  }
  // The crossing cost of side `side` of face `face` as the path search reads
  // it from its table: bit for bit the face record's edgeCosts[side], for a
  // side of the face's count or past it; kImpassable for a face outside the
  // table or a side outside 0 to 3. Builds the search table when it is out of
  // date.
  float searchSideCost(int32_t face, int32_t side);
  // Whether the straight line from p in face `from` reaches q in face `to`
  // within maxSteps face crossings.
  bool isStraightLineReachable(int32_t from, Vector2 p, int32_t to, Vector2 q, int32_t maxSteps);
  // Appends a face part (or each face of a composite) as new faces; other
  // parts are ignored.
  void addFacePart(BodyPart* part);
  // Appends count (3 or 4) new vertices and one face over them; returns the
  // face's index.
  int32_t addFace(int32_t count, const Vector3* points);

  std::vector<MapEdge> edges;
  std::vector<MapSearchEntry> searchHeap;
  Vector3 boundsMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  Vector3 boundsMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  int32_t searchGeneration = 0;
  // Per face, the group of faces it is joined to (mayReach); empty until used.
  std::vector<int32_t> reachGroups;
  // Per face, what findFacePath reads, in face order; made from the faces on
  // the first search after forgetReachGroups or a change in the face count.
  // A search over a region of the map reads a line for every two faces it
  // reaches, where the wide face records take a line or two per face.
  LargePageVector<MapSearchFace> searchFaces;
  // The crossing costs of the search table's cost codes 1 to 6, distinct
  // bit patterns in the order the build met them.
  std::vector<float> searchCostValues;
  // Per face, the exact crossing costs of its sides, made only when a side
  // takes cost code 7 (its cost is neither the distance between the centres
  // nor one of searchCostValues); empty otherwise.
  std::vector<std::array<float, 4>> searchSideCosts;
  // The faces the current search reached, hashed by face (a power of two
  // long, at most half full). A mark's stamp is searchGeneration + 1 once the
  // current search reached and pushed the face, + 2 once it reached the face
  // across a side it refused; the parent is the face it was reached from. A
  // mark with an older stamp is a free slot.
  std::vector<MapSearchMark> searchMarks;
  // Per face, the points a delivered path passes; made with the search tables.
  std::vector<MapSideMidpoints> sideMidpoints;
  // Per face, what isStraightLineReachable reads; made on the first walk
  // after forgetReachGroups or a change in the face count.
  LargePageVector<MapWalkFace> walkFaces;

 private:
  static uint64_t nextSearchVersion();
  void buildSearchFaces();
  void buildWalkFaces();
  // The cost code of a side whose crossing cost is `cost`, adding the value
  // to searchCostValues or searchSideCosts as the code needs.
  uint16_t searchCostCode(int32_t face, int32_t side, float cost);
  // The crossing cost of `side` of `face` (table entry faceIndex), whose
  // neighbour across that side is `next` when the side has one.
  float sideCost(const MapSearchFace& face, int32_t faceIndex, int32_t side, const MapSearchFace* next) const;
  // Doubles the mark table, keeping the current search's marks.
  void growSearchMarks(int32_t generation);
  int32_t searchConnector(int32_t connector, bool askerIsSea, std::vector<int32_t>& stamps, int32_t stamp) const;
  void mergeRegions(int16_t lower, int16_t higher, int32_t& regionCount);
  void nameConnectorRegions(int32_t connector, std::vector<int32_t>& stamps, int32_t stamp);

  // Changed with every change of the search tables (never 0).
  uint64_t searchVersion = nextSearchVersion();
};
