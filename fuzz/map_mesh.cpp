// map.txt on arbitrary bytes through MapMesh::read (which builds the
// manifold), then region labelling and a path search when the read
// succeeded.
//
// The first byte, when it is below 128, turns the rest of the input into
// map.txt tokens (each following byte picks a small number, a count, a
// large number or a line break), so that the reader sees well-formed files
// with damaged counts and indices far more often than raw bytes give.
//
// Property: the read either stops with one of the fatal texts of a damaged
// file (a negative count, a file that ends early) or gives a mesh whose
// every face has 3 or 4 vertices, all within the vertex range, whose
// neighbours are faces of the mesh, and whose edges name faces and vertices
// of the mesh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/engine_string.h"
#include "base/stream.h"
#include "campaign/map_mesh.h"
#include "fuzz_input.h"

namespace {

std::string tokensOf(const uint8_t* data, size_t size) {
  static const char* const kWords[] = {"0", "1", "2", "3", "4", "5", "7", "-1", "2147483647", "65543", "0.5", "-3.25"};
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b < 12) {
      text += kWords[b];
    } else if (b < 200) {
      text += std::to_string(b - 12);
    } else {
      text += '\n';
      continue;
    }
    text += ' ';
  }
  return text;
}

bool isDamagedFileText(const EngineString& text) {
  return fuzz::startsWith(text, "ERROR: Unexpected End of File while reading file: ") ||
         fuzz::startsWith(text, "ERROR: Invalid record count -");
}

void checkMesh(const MapMesh& mesh) {
  const auto vertexCount = static_cast<int32_t>(mesh.vertices.size());
  const auto faceCount = static_cast<int32_t>(mesh.faces.size());
  for (const MapFace& face : mesh.faces) {
    fuzz::require(face.vertexCount == 3 || face.vertexCount == 4, "a face has 3 or 4 vertices");
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      fuzz::require(face.vertexIndices[i] >= 0 && face.vertexIndices[i] < vertexCount,
                    "a face index lies within the vertex range");
      fuzz::require(face.neighbours[i] >= -1 && face.neighbours[i] < faceCount, "a neighbour is a face");
      fuzz::require(face.edges[i] >= -1 && face.edges[i] < static_cast<int32_t>(mesh.edges.size()),
                    "a side's edge is an edge");
    }
  }
  for (const MapEdge& edge : mesh.edges) {
    fuzz::require(edge.firstFace >= 0 && edge.firstFace < faceCount, "an edge's first face is a face");
    fuzz::require(edge.secondFace >= -1 && edge.secondFace < faceCount, "an edge's second face is a face");
    fuzz::require(edge.fromVertex >= 0 && edge.fromVertex < vertexCount && edge.toVertex >= 0 &&
                      edge.toVertex < vertexCount,
                  "an edge's vertices are vertices");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text =
      data[0] < 128 ? tokensOf(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = fuzz::writeInput("map.txt", text);

  MapMesh mesh;
  fuzz::FatalErrorsThrow fatalErrorsThrow;
  try {
    TextReader reader;
    reader.open(EngineString(path.c_str()));
    mesh.read(reader);
  } catch (const fuzz::FatalErrorThrown&) {
    if (!isDamagedFileText(gFatalErrorText)) fuzz::propertyFailed(gFatalErrorText.c_str());
    return 0;
  }
  fuzz::require(mesh.faces.size() <= text.size() && mesh.vertices.size() <= text.size(),
                "no more records than bytes");
  checkMesh(mesh);
  mesh.setEdgeCosts(7, 8);
  mesh.labelRegions();
  for (const MapFace& face : mesh.faces) fuzz::require(face.region != -1, "every face is labelled");
  if (!mesh.faces.empty()) {
    int32_t faces[MapMesh::kMaxPathFaces];
    Vector3 points[MapMesh::kMaxPathFaces];
    int32_t count = 0;
    int32_t expanded = 0;
    const auto last = static_cast<int32_t>(mesh.faces.size()) - 1;
    mesh.findFacePath(0, last, faces, points, count, expanded, -1, -1, -1, -1, -1, false);
    fuzz::require(count >= 0 && count <= MapMesh::kMaxPathFaces, "a path fits its buffers");
    for (int32_t i = 0; i < count; ++i) fuzz::require(faces[i] >= 0 && faces[i] <= last, "a path holds faces");
    mesh.isStraightLineReachable(0, {0.0f, 0.0f}, last, {1.0f, 1.0f}, 64);
  }
  return 0;
}
