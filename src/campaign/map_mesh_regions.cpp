// MapMesh: region labelling and the region test.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "campaign/map_mesh.h"

namespace {

// The same kind % 8 class that setEdgeCosts uses, so kinds 0, 8 and 16 are sea.
bool isSeaClass(const MapFace& face) { return face.kind % 8 == 0; }

}  // namespace

// Walks the connectors reachable from `connector` (each face at most once in
// one walk) and returns the label of the first labelled non-connector face of
// the asking face's class, or -1.
int32_t MapMesh::searchConnector(int32_t connector, bool askerIsSea, std::vector<int32_t>& stamps,
                                 int32_t stamp) const {
  std::vector<int32_t> pending{connector};
  // Stamped when queued, not when popped, so a connector cannot be queued twice. A fresh stamp
  // value for each walk saves clearing the array.
  stamps[static_cast<std::size_t>(connector)] = stamp;
  while (!pending.empty()) {
    const int32_t c = pending.back();
    pending.pop_back();
    const MapFace& face = faces[static_cast<std::size_t>(c)];
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      const int32_t n = face.neighbours[i];
      if (n < 0 || stamps[static_cast<std::size_t>(n)] == stamp) continue;
      const MapFace& other = faces[static_cast<std::size_t>(n)];
      // Connectors are sorted out by kind before the label test, so their own region value is not
      // returned as a label. For a sea asker, a connector touching land region 2 and sea region 5
      // yields 5.
      if (other.kind == kConnectorFaceKind) {
        stamps[static_cast<std::size_t>(n)] = stamp;
        pending.push_back(n);
      } else if (other.region >= 0 && isSeaClass(other) == askerIsSea) {
        return other.region;
      }
    }
  }
  return -1;
}

// Expects lower < higher. Labels above higher move down by one so that they stay gapless: with
// labels 0 to 4, merging 1 and 3 turns 3 into 1 and 4 into 3, leaving four. Connectors keep their
// special value.
void MapMesh::mergeRegions(int16_t lower, int16_t higher, int32_t& regionCount) {
  for (MapFace& face : faces) {
    if (face.region == higher) {
      face.region = lower;
    } else if (face.region > higher && face.region != kConnectorRegion) {
      --face.region;
    }
  }
  --regionCount;
}

// The first label met through the chain of connectors becomes A, the first
// different one B.
void MapMesh::nameConnectorRegions(int32_t connector, std::vector<int32_t>& stamps, int32_t stamp) {
  // Must run after labelling is finished, since a merge renumbers regions and would leave stored
  // names stale. Crossing costs play no part. A connector that meets one label keeps B at
  // kNoConnectorRegion.
  MapFace& start = faces[static_cast<std::size_t>(connector)];
  std::vector<int32_t> pending{connector};
  stamps[static_cast<std::size_t>(connector)] = stamp;
  while (!pending.empty()) {
    const int32_t c = pending.back();
    pending.pop_back();
    const MapFace& face = faces[static_cast<std::size_t>(c)];
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      const int32_t n = face.neighbours[i];
      if (n < 0 || stamps[static_cast<std::size_t>(n)] == stamp) continue;
      stamps[static_cast<std::size_t>(n)] = stamp;
      const MapFace& other = faces[static_cast<std::size_t>(n)];
      if (other.region == kConnectorRegion) {
        pending.push_back(n);
        continue;
      }
      if (other.region < 0) continue;
      const auto label = static_cast<uint16_t>(other.region);
      if (start.connectorRegionA == kNoConnectorRegion) {
        start.connectorRegionA = label;
      } else if (label != start.connectorRegionA) {
        start.connectorRegionB = label;
        return;
      }
    }
  }
}

void MapMesh::labelRegions() {
  // The walk table holds the regions.
  walkFaces.clear();
  // Resetting to -1 marks a face as unvisited, which the fill depends on. Neighbours and crossing
  // costs must be in place by now: with the 1.0 costs of buildManifold, touching land and sea
  // would share a region.
  for (MapFace& face : faces) {
    face.region = -1;
    face.connectorRegionA = kNoConnectorRegion;
    face.connectorRegionB = kNoConnectorRegion;
  }
  const int32_t faceCount = static_cast<int32_t>(faces.size());
  std::vector<int32_t> stamps(faces.size(), 0);
  int32_t stamp = 0;
  int32_t regionCount = 0;
  std::vector<int32_t> stack;
  for (int32_t first = 0; first < faceCount; ++first) {
    if (faces[static_cast<std::size_t>(first)].region != -1) continue;
    stack.push_back(first);
    while (!stack.empty()) {
      const int32_t f = stack.back();
      stack.pop_back();
      MapFace& face = faces[static_cast<std::size_t>(f)];
      // A face can be pushed by several neighbours before it is labelled; later copies are skipped
      // here.
      if (face.region != -1) continue;
      if (face.kind == kConnectorFaceKind) {
        face.region = kConnectorRegion;
        // A connector passes the fill on to its neighbours whatever the crossing cost, but hands
        // them no label.
        for (int32_t i = 0; i < face.vertexCount; ++i) {
          const int32_t n = face.neighbours[i];
          if (n >= 0 && faces[static_cast<std::size_t>(n)].region == -1) stack.push_back(n);
        }
        continue;
      }
      int32_t label = -1;
      for (int32_t i = 0; i < face.vertexCount; ++i) {
        const int32_t n = face.neighbours[i];
        if (n < 0) continue;
        const MapFace& other = faces[static_cast<std::size_t>(n)];
        int32_t found = -1;
        if (other.kind == kConnectorFaceKind) {
          // Looks through the connector for a label of this face's own class, so land on both
          // sides of a connector becomes one region while sea beside it stays apart.
          found = searchConnector(n, isSeaClass(face), stamps, ++stamp);
        } else if (face.edgeCosts[i] >= kImpassable) {
          // An impassable neighbour is neither compared nor pushed; it is reached another way or
          // becomes a later starting face.
          continue;
        } else {
          found = other.region;
        }
        if (other.region == -1) stack.push_back(n);
        if (found < 0) continue;
        if (label < 0) {
          label = found;
        } else if (found != label) {
          // Two labels meet when parts of one region were started separately, for instance on
          // either side of a connector. With 2 and 5, label 5 becomes 2 and 6 becomes 5. The face
          // itself is still -1, and later sides read their labels afresh, so the renumbering
          // cannot mislead this loop.
          const auto lower = static_cast<int16_t>(std::min(label, found));
          const auto higher = static_cast<int16_t>(std::max(label, found));
          mergeRegions(lower, higher, regionCount);
          label = lower;
        }
      }
      // Labels in use run from 0 to regionCount - 1, because mergeRegions closes gaps, so this
      // number is free.
      if (label < 0) label = regionCount++;
      face.region = static_cast<int16_t>(label);
    }
  }
  for (int32_t f = 0; f < faceCount; ++f) {
    if (faces[static_cast<std::size_t>(f)].region == kConnectorRegion) nameConnectorRegions(f, stamps, ++stamp);
  }
}

// A connector offers up to two ids, another face one. A connector joining 2 and 5 matches a face
// in 5, but faces in 2 and 5 do not match each other. Indices outside the mesh give false.
bool MapMesh::regionsCompatible(int32_t a, int32_t b) const {
  const int32_t count = static_cast<int32_t>(faces.size());
  if (a < 0 || b < 0 || a >= count || b >= count) return false;
  auto idsOf = [this](int32_t f, int32_t out[2]) {
    const MapFace& face = faces[static_cast<std::size_t>(f)];
    if (face.region == kConnectorRegion) {
      out[0] = face.connectorRegionA == kNoConnectorRegion ? -1 : face.connectorRegionA;
      out[1] = face.connectorRegionB == kNoConnectorRegion ? -1 : face.connectorRegionB;
    } else {
      out[0] = face.region;
      out[1] = -1;
    }
  };
  int32_t ia[2];
  int32_t ib[2];
  idsOf(a, ia);
  idsOf(b, ib);
  for (int32_t x : ia) {
    for (int32_t y : ib) {
      // The x >= 0 test keeps two missing ids from matching, so an unlabelled face is not
      // compatible even with itself.
      if (x >= 0 && x == y) return true;
    }
  }
  return false;
}
