// A generated campaign map for the benchmarks: width x height unit quads
// over gently rolling ground, each quad's terrain kind given by kindAt(i, j).
// The manifold is built; costs, regions and the collision world are the
// caller's.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "campaign/map_mesh.h"

namespace bench_support {

inline std::unique_ptr<MapMesh> makeGridMap(int width, int height, int (*kindAt)(int i, int j)) {
  auto mesh = std::make_unique<MapMesh>();
  for (int j = 0; j <= height; ++j) {
    for (int i = 0; i <= width; ++i) {
      MapVertex vertex;
      vertex.position = {static_cast<float>(i), static_cast<float>(j),
                         0.3f * std::sin(0.1f * static_cast<float>(i)) * std::cos(0.13f * static_cast<float>(j))};
      mesh->vertices.push_back(vertex);
    }
  }
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      MapFace face;
      const int a = j * (width + 1) + i;
      face.vertexCount = 4;
      face.vertexIndices[0] = a;
      face.vertexIndices[1] = a + 1;
      face.vertexIndices[2] = a + width + 2;
      face.vertexIndices[3] = a + width + 1;
      face.kind = static_cast<uint16_t>(kindAt(i, j));
      mesh->faces.push_back(face);
    }
  }
  mesh->buildManifold();
  return mesh;
}

}  // namespace bench_support
