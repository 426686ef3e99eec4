// Face parts: a flat convex polygon of up to four vertices with its normal
// and edge normals.
#include <cmath>
#include <utility>

#include "base/position.h"
#include "base/stream.h"
#include "scene/body_part.h"
#include "scene/body_part_geometry.h"
#include "scene/resource_error.h"

void FaceBodyPart::read(Stream& stream) {
  int32_t count = 0;
  stream.readInt32(count);
  requireResourceData(stream);
  // The vertex arrays hold four entries, so the count is checked before anything is stored in
  // them.
  if (count > 4) throwBadResource("a face of %d vertices", count);
  vertexCount = boundResourceCount(stream, count, 12);
  for (int32_t i = 0; i < vertexCount; ++i) readVector(stream, localVertices[i]);
  stream.readUInt32(flags);
  requireResourceData(stream);
  // The normal and the box come from the placed vertices, so the copy must precede both calls
  // below.
  for (int32_t i = 0; i < 4; ++i) vertices[i] = localVertices[i];
  computeNormal();
  updateBox();
}

// Saves the local vertices: scaling is kept in the file, while the frame of the last transform()
// is not.
void FaceBodyPart::write(Stream& stream) const {
  stream.writeInt32(vertexCount);
  for (int32_t i = 0; i < vertexCount; ++i) writeVector(stream, localVertices[i]);
  stream.writeUInt32(flags);
}

// Copies user, flags and both sets of vertices; index, owner and parent keep their defaults. The
// edge normals are derived again from the copied normal and vertices.
std::unique_ptr<BodyPart> FaceBodyPart::clone() const {
  auto copy = std::make_unique<FaceBodyPart>();
  copy->user = user;
  copy->flags = flags;
  copy->vertexCount = vertexCount;
  for (int32_t i = 0; i < 4; ++i) {
    copy->localVertices[i] = localVertices[i];
    copy->vertices[i] = vertices[i];
  }
  copy->normal = normal;
  copy->computeEdgeNormals();
  copy->updateBox();
  return copy;
}

void FaceBodyPart::scale(const Vector3& s) {
  for (int32_t i = 0; i < vertexCount; ++i) localVertices[i] = scaled(localVertices[i], s);
  // Mirroring along two axes amounts to a half turn and keeps the winding: (-1, -1, 1) counts 2
  // and skips the block, while (-1, 1, 1) counts 1 and enters it.
  int negatives = (s.x < 0.0f) + (s.y < 0.0f) + (s.z < 0.0f);
  if (negatives % 2 == 1) {
    // A mirror turns the face over: keep it counter-clockwise seen from the
    // side its normal points to.
    normal = normal.negate();
    if (vertexCount == 4) {
      // Order 0, 1, 2, 3 becomes 0, 3, 2, 1, the same outline walked backwards.
      std::swap(localVertices[1], localVertices[3]);
    } else if (vertexCount == 3) {
      std::swap(localVertices[0], localVertices[2]);
    }
    computeEdgeNormals();
  }
  updateBox();
}

void FaceBodyPart::transform(const Position& frame) {
  for (int32_t i = 0; i < vertexCount; ++i) vertices[i] = applyFrame(frame, localVertices[i]);
  computeNormal();
  updateBox();
}

void FaceBodyPart::computeNormal() {
  Vector3 n = vertices[1].subtract(vertices[0]).cross(vertices[2].subtract(vertices[1]));
  n.normalize();
  normal = n;
  computeEdgeNormals();
}

void FaceBodyPart::computeEdgeNormals() {
  for (int32_t i = 0; i < vertexCount; ++i) {
    int32_t next = (i + 1) % vertexCount;
    // For counter-clockwise vertices this points into the face: normal (0, 0, 1) and edge (2, 0,
    // 0) give (0, 2, 0), squared length 4, stored as (0, 1, 0).
    Vector3 e = normal.cross(vertices[next].subtract(vertices[i]));
    float lengthSquared = e.lengthSquared();
    edgeLengthsSquared[i] = lengthSquared;
    if (lengthSquared > 0.0f) {
      float length = std::sqrt(lengthSquared);
      e = {e.x / length, e.y / length, e.z / length};
    } else {
      e = {0.0f, 1.0f, 0.0f};
    }
    edgeNormals[i] = e;
  }
}

bool FaceBodyPart::containsPoint2D(float x, float y) const {
  // Besides dropping steep and downward faces, this ensures that the outline runs
  // counter-clockwise in x and y, which the sign test below depends on.
  if (normal.z < 0.04f) return false;
  for (int32_t i = 0; i < vertexCount; ++i) {
    const Vector3& p = vertices[i];
    const Vector3& q = vertices[(i + 1) % vertexCount];
    // Edge (0, 0) to (2, 0): point (1, 1) gives 2 and stays in, (1, -1) gives -2 and is out. Zero,
    // on the edge line, counts as inside.
    if ((q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x) < 0.0f) return false;
  }
  return true;
}

Vector3 FaceBodyPart::computeBoxMin() const {
  if (vertexCount <= 0) return {0.0f, 0.0f, 0.0f};
  Vector3 m = vertices[0];
  for (int32_t i = 1; i < vertexCount; ++i) m = minOf(m, vertices[i]);
  return m;
}

Vector3 FaceBodyPart::computeBoxMax() const {
  if (vertexCount <= 0) return {0.0f, 0.0f, 0.0f};
  Vector3 m = vertices[0];
  for (int32_t i = 1; i < vertexCount; ++i) m = maxOf(m, vertices[i]);
  return m;
}
