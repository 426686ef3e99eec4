// MapMesh: reading map.txt, the manifold build, bounds, edge costs and faces
// added from body parts.
#include "campaign/map_mesh.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/nested_count.h"
#include "scene/body_part.h"

namespace {

// Vertex, then face: the fewest tokens each record takes.
constexpr int32_t kVertexTokens = 3;
// Kind, flags and vertex count. The indices are counted apart by readNestedCount, so a face
// listing none still takes three tokens.
constexpr int32_t kFaceTokens = 3;

// Cross product of the sides from corner a to corners b and c; a, b and c are slots of
// face.vertexIndices, not vertex indices. The length is twice the triangle's area: corners
// (0,0,0), (2,0,0) and (0,3,0) give (0,0,6), so area 3. Indices are not checked here, which is why
// buildManifold drops out-of-range faces first.
Vector3 faceCross(const std::vector<MapVertex>& vertices, const MapFace& face, int32_t a, int32_t b, int32_t c) {
  const Vector3& p0 = vertices[static_cast<size_t>(face.vertexIndices[a])].position;
  const Vector3 e1 = vertices[static_cast<size_t>(face.vertexIndices[b])].position.subtract(p0);
  const Vector3 e2 = vertices[static_cast<size_t>(face.vertexIndices[c])].position.subtract(p0);
  return e1.cross(e2);
}

// Looks at the first vertexCount slots alone, so the unused fourth slot of a triangle cannot fail
// the test.
bool indicesInRange(const MapFace& face, size_t vertexCount) {
  for (int32_t i = 0; i < face.vertexCount; ++i) {
    const int32_t v = face.vertexIndices[i];
    if (v < 0 || static_cast<size_t>(v) >= vertexCount) return false;
  }
  return true;
}

}  // namespace

void MapMesh::read(Stream& reader) {
  vertices.clear();
  faces.clear();
  const int32_t vertexCount = readRecordCount(reader, kVertexTokens, sizeof(MapVertex));
  vertices.resize(static_cast<size_t>(vertexCount));
  for (MapVertex& vertex : vertices) {
    reader.readFloat(vertex.position.x);
    reader.readFloat(vertex.position.y);
    reader.readFloat(vertex.position.z);
    vertex.mark = -1.0f;
  }
  const int32_t faceCount = readRecordCount(reader, kFaceTokens, sizeof(MapFace));
  faces.reserve(static_cast<size_t>(faceCount));
  for (int32_t f = 0; f < faceCount; ++f) {
    int32_t kind = 0;
    uint32_t flags = 0;
    reader.readInt32(kind);
    reader.readUInt32(flags);
    const int32_t count = readNestedCount(reader, 1, sizeof(int32_t));
    MapFace face;
    // Keeps the low 16 bits: 65537 in the file becomes kind 1.
    face.kind = static_cast<uint16_t>(kind);
    face.flags = flags;
    face.vertexCount = std::min(count, 4);
    // Runs to count rather than 4, so the stream stands at the next face even when this one is
    // dropped: a face of six has six indices read, four stored, and is then left out.
    for (int32_t i = 0; i < count; ++i) {
      int32_t index = 0;
      reader.readInt32(index);
      if (i < 4) face.vertexIndices[i] = index;
    }
    if (count != 3 && count != 4) {
      logWarningOnce("Map face %d has %d vertices in file %s; only faces of 3 or 4 vertices are kept", f, count,
                     reader.fileName().c_str());
      continue;
    }
    faces.push_back(face);
  }
  buildManifold();
}

// Works in three steps whose order matters: drop bad faces, link sides into edges, then derive
// neighbours and geometry. Dropping a face shifts the indices of those behind it, so it must come
// before edges record face indices. Costs set earlier by setEdgeCosts are overwritten, so that
// call belongs after this one.
void MapMesh::buildManifold() {
  forgetReachGroups();
  const int32_t vertexCount = static_cast<int32_t>(vertices.size());
  // A face naming a vertex outside the range cannot have a centre, a normal
  // or an area: its first bad side gets the build failure warning and the
  // face is left out.
  size_t kept = 0;
  for (size_t f = 0; f < faces.size(); ++f) {
    const MapFace& face = faces[f];
    if (!indicesInRange(face, vertices.size())) {
      for (int32_t i = 0; i < face.vertexCount; ++i) {
        const int32_t v = face.vertexIndices[i];
        const int32_t w = face.vertexIndices[(i + 1) % face.vertexCount];
        if (v < 0 || v >= vertexCount || w < 0 || w >= vertexCount) {
          logWarningOnce("Manifold build failure (%d, %d, %d, %d, %d)", v, w, vertexCount,
                         static_cast<int32_t>(faces.size()), 0);
          break;
        }
      }
      continue;
    }
    // Compacts in place; kept never passes f, so no unread face is overwritten. With face 1 of
    // three bad, face 2 moves to slot 1.
    faces[kept++] = face;
  }
  faces.resize(kept);

  edges.clear();
  // A block of kMaxVertexEdges slots per vertex, listing the edges that end there. Face 0 walking
  // 5 to 9 files its edge under 9; a face walking 9 to 5 searches the list of 9 and finds the edge
  // that came from 5. Two faces walking a side in the same direction are therefore not linked.
  std::vector<int32_t> vertexEdges(static_cast<size_t>(vertexCount) * kMaxVertexEdges);
  std::vector<int32_t> vertexEdgeCounts(static_cast<size_t>(vertexCount), 0);
  const int32_t faceCount = static_cast<int32_t>(faces.size());
  for (int32_t f = 0; f < faceCount; ++f) {
    MapFace& face = faces[static_cast<size_t>(f)];
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      const int32_t v = face.vertexIndices[i];
      const int32_t w = face.vertexIndices[(i + 1) % face.vertexCount];
      face.edges[i] = -1;
      // The same side walked the other way by a face read earlier.
      int32_t found = -1;
      const int32_t* list = &vertexEdges[static_cast<size_t>(v) * kMaxVertexEdges];
      for (int32_t k = 0; k < vertexEdgeCounts[static_cast<size_t>(v)]; ++k) {
        const MapEdge& edge = edges[static_cast<size_t>(list[k])];
        // The second test matters for a side whose two ends are the same vertex: it would
        // otherwise match another such side at that vertex.
        if (edge.fromVertex == w && edge.toVertex != w) {
          found = list[k];
          break;
        }
      }
      if (found >= 0) {
        MapEdge& edge = edges[static_cast<size_t>(found)];
        edge.faceCount = std::min(edge.faceCount + 1, 2);
        edge.secondFace = f;
        face.edges[i] = found;
        continue;
      }
      int32_t& wCount = vertexEdgeCounts[static_cast<size_t>(w)];
      // A further entry would run into the block of the next vertex. The side keeps edge -1 and so
      // gets no neighbour.
      if (wCount >= kMaxVertexEdges) {
        logWarningOnce("Manifold build failure (%d, %d, %d, %d, %d)", v, w, vertexCount, faceCount, wCount);
        continue;
      }
      MapEdge edge;
      edge.faceCount = 1;
      edge.firstFace = f;
      edge.secondFace = -1;
      edge.fromVertex = v;
      edge.toVertex = w;
      const int32_t index = static_cast<int32_t>(edges.size());
      edges.push_back(edge);
      vertexEdges[static_cast<size_t>(w) * kMaxVertexEdges + static_cast<size_t>(wCount)] = index;
      ++wCount;
      face.edges[i] = index;
    }
  }

  // Needs a pass of its own: an edge's secondFace is filled in when the later face is met, so the
  // first face cannot know its neighbour during linking.
  for (int32_t f = 0; f < faceCount; ++f) {
    MapFace& face = faces[static_cast<size_t>(f)];
    Vector3 centre{0.0f, 0.0f, 0.0f};
    // Covers four slots whatever the vertex count, so a triangle's spare slot reads as no
    // neighbour at cost 0.
    for (int32_t i = 0; i < 4; ++i) {
      face.neighbours[i] = -1;
      face.edgeCosts[i] = 0.0f;
    }
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      centre.addInPlace(vertices[static_cast<size_t>(face.vertexIndices[i])].position);
      const int32_t e = face.edges[i];
      if (e < 0) continue;
      const MapEdge& edge = edges[static_cast<size_t>(e)];
      // Takes the face on the other side of the edge; on the rim of the mesh secondFace is still
      // -1, and so is the neighbour.
      face.neighbours[i] = edge.firstFace == f ? edge.secondFace : edge.firstFace;
      // Every linked side costs 1.0 until setEdgeCosts.
      if (face.neighbours[i] >= 0) face.edgeCosts[i] = 1.0f;
    }
    if (face.vertexCount > 0) face.centre = centre.scale(1.0f / static_cast<float>(face.vertexCount));
    // The area is taken before normalize, which discards the length. A four-sided face is split
    // along corners 0 and 2: a 2 by 2 square gives 2 + 2 = 4. The normal comes from the first
    // three corners.
    Vector3 cross = faceCross(vertices, face, 0, 1, 2);
    face.area = 0.5f * cross.length();
    if (face.vertexCount == 4) face.area += 0.5f * faceCross(vertices, face, 0, 2, 3).length();
    cross.normalize();
    face.normal = cross;
  }
  for (MapEdge& edge : edges) {
    edge.midpoint = vertices[static_cast<size_t>(edge.fromVertex)]
                        .position.add(vertices[static_cast<size_t>(edge.toVertex)].position)
                        .scale(0.5f);
  }
  computeBounds();
}

void MapMesh::computeBounds() {
  if (vertices.empty()) {
    // Reversed on purpose: the first point folded in with min and max replaces both corners.
    boundsMin = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    boundsMax = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    return;
  }
  boundsMin = vertices[0].position;
  boundsMax = vertices[0].position;
  for (const MapVertex& vertex : vertices) {
    const Vector3& p = vertex.position;
    boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
    boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
  }
}

// Relies on the neighbours and centres made by buildManifold. A cost depends on the terrain
// classes at both ends, and reach groups and search tables built from the old costs are dropped
// first.
void MapMesh::setEdgeCosts(int32_t bridgeKind, int32_t seaKind) {
  forgetReachGroups();
  const int32_t b = bridgeKind;
  const int32_t s = seaKind;
  for (MapFace& face : faces) {
    // The class is 0 to 7, so kinds 8 and 16 count as 0, and a seaKind of 8 or -10001 matches no
    // class; class 0 alone then acts as sea.
    const int32_t a = face.kind % 8;
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      const int32_t n = face.neighbours[i];
      if (n < 0) continue;
      const MapFace& other = faces[static_cast<size_t>(n)];
      const int32_t k = other.kind % 8;
      if (a == 1 || k == 1) {
        face.edgeCosts[i] = kImpassable;
        continue;
      }
      const bool open = (a != 0 && a != s) || (k != 0 && k != s && k != b);
      const bool seaSide = a == 0 || a == s || k == 0 || k == s;
      // Sea to sea and land to land stay passable, while sea to land is shut in both directions.
      // With bridgeKind 7, class 7 to 0 passes by a == b and 0 to 7 passes because open is false;
      // with -10000 both are impassable.
      if (a == b || !open || !seaSide) {
        face.edgeCosts[i] = other.centre.subtract(face.centre).length();
      } else {
        face.edgeCosts[i] = kImpassable;
      }
    }
  }
}

// Clamping keeps count within the four index slots. Fewer than three points give no plane, so the
// normal stays (0,1,0). The area is a fixed 1.0, not measured. The vertices are new ones, shared
// with no other face, so linking by vertex index finds no neighbour for it.
int32_t MapMesh::addFace(int32_t count, const Vector3* points) {
  count = std::clamp(count, 0, 4);
  Vector3 normal{0.0f, 1.0f, 0.0f};
  if (count >= 3) {
    normal = points[1].subtract(points[0]).cross(points[2].subtract(points[0]));
    normal.normalize();
  }
  MapFace face;
  face.vertexCount = count;
  Vector3 centre{0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < count; ++i) {
    // Read before the push_back below, so it is the index the new vertex will get.
    face.vertexIndices[i] = static_cast<int32_t>(vertices.size());
    MapVertex vertex;
    vertex.position = points[i];
    vertex.normal = normal;
    vertex.mark = 0.0f;
    vertices.push_back(vertex);
    centre.addInPlace(points[i]);
  }
  if (count > 0) face.centre = centre.scale(1.0f / static_cast<float>(count));
  face.normal = normal;
  face.area = 1.0f;
  faces.push_back(face);
  return static_cast<int32_t>(faces.size()) - 1;
}

// Type 2 is a single face and type 3 a composite, which is walked recursively. Part and mesh face
// end up naming each other: the part holds the index, the face a plain pointer, so the part must
// outlive that use.
void MapMesh::addFacePart(BodyPart* part) {
  if (part == nullptr) return;
  if (part->typeId() == 2) {
    auto* face = static_cast<FaceBodyPart*>(part);
    const int32_t index = addFace(face->vertexCount, face->vertices);
    face->index = index;
    faces[static_cast<size_t>(index)].part = face;
  } else if (part->typeId() == 3) {
    for (const auto& child : static_cast<CompositeBodyPart*>(part)->parts) addFacePart(child.get());
  }
}
