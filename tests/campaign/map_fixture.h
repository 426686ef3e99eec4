// Small campaign maps for the map mesh tests: map.txt texts built from a
// grid of unit quads with a kind each, read into a MapMesh from a module
// folder of the test's own.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "campaign/map_mesh.h"
#include "module/module_fixture.h"

namespace map_test {

// A w x h grid of unit quads, x to the right and y up, counter-clockwise
// (normals up); kinds row by row from y = 0. Vertex (i, j) has index
// j (w + 1) + i and height z.
inline std::string gridMapText(int w, int h, const std::vector<int>& kinds, float z = 0.0f) {
  std::ostringstream out;
  out << (w + 1) * (h + 1) << "\n";
  for (int j = 0; j <= h; ++j) {
    for (int i = 0; i <= w; ++i) out << i << " " << j << " " << z << "\n";
  }
  out << w * h << "\n";
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const int a = j * (w + 1) + i;
      out << kinds[static_cast<size_t>(j * w + i)] << " 0 4 " << a << " " << a + 1 << " " << a + w + 2 << " "
          << a + w + 1 << "\n";
    }
  }
  return out.str();
}

// Reads text as the module's map.txt.
inline void readMap(const ModuleFolder& folder, MapMesh& mesh, const std::string& text) {
  folder.write("map.txt", text);
  TextReader reader;
  reader.open(EngineString(folder.path("map.txt").c_str()));
  mesh.read(reader);
}

}  // namespace map_test
