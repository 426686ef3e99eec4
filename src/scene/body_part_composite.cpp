// Composite parts (an owned list of other parts) and manifolds (a
// shared-vertex mesh of faces).
#include <string>

#include "base/log.h"
#include "base/position.h"
#include "base/stream.h"
#include "scene/body_part.h"
#include "scene/body_part_geometry.h"
#include "scene/resource_error.h"

namespace {

// Whether every component lies in the dead band around 1 in which a
// composite is not scaled at all.
bool nearlyOne(const Vector3& s) {
  // Both bounds are inclusive. A NaN component fails the test, so it counts as not near 1 and the
  // scaling goes ahead.
  auto near = [](float v) { return v >= 0.999999f && v <= 1.000001f; };
  return near(s.x) && near(s.y) && near(s.z);
}

}  // namespace

// ---------------------------------------------------------------------------
// CompositeBodyPart

void CompositeBodyPart::read(Stream& stream) {
  int32_t count = 0;
  stream.readInt32(count);
  // The smallest member is a kind string of four bytes and a vertex count.
  count = boundResourceCount(stream, count, 12);
  // Parts from an earlier read are destroyed here, so a second read replaces the list instead of
  // adding to it.
  parts.clear();
  parts.reserve(static_cast<size_t>(count));
  EngineString kind;
  for (int32_t i = 0; i < count; ++i) {
    stream.readString(kind);
    requireResourceData(stream);
    std::unique_ptr<BodyPart> part = makeBodyPart(kind.data(), kind.length());
    // makeBodyPart() also knows the kind "composite", so a nested composite needs its own test.
    // Refusing it keeps the file form one level deep.
    if (!part || part->typeId() == 3) {
      throw ResourceReadError("unrecognized body  " + kind.str() + " \n", false);
    }
    part->read(stream);
    // dispatch() in collision.cpp compares this pointer with the composite's address to skip
    // testing a composite against its own member.
    part->parent = this;
    parts.push_back(std::move(part));
  }
  // Must come after the members are read: the composite's box is built from the boxes that each
  // member's read() has just refreshed.
  updateBox();
}

void CompositeBodyPart::write(Stream& stream) const {
  stream.writeInt32(static_cast<int32_t>(parts.size()));
  for (const auto& part : parts) {
    // bodyPartFileKind() would name a composite too, so type 3 is mapped to nullptr by hand to
    // reach the fatal error, matching what read() refuses.
    const char* kind = part->typeId() == 3 ? nullptr : bodyPartFileKind(part->typeId());
    if (kind == nullptr) fatalError("unrecognized body  %s \n", part->typeName());
    stream.writeCString(kind);
    part->write(stream);
  }
}

// Each member is copied through its own clone(), so the copy shares no parts with this composite.
// A manifold member comes back as a composite of faces, so a copy can hold nested composites
// although read() never builds one.
std::unique_ptr<BodyPart> CompositeBodyPart::clone() const {
  auto copy = std::make_unique<CompositeBodyPart>();
  copy->user = user;
  copy->index = index;
  copy->flags = flags;
  copy->parts.reserve(parts.size());
  for (const auto& part : parts) copy->parts.push_back(part->clone());
  copy->updateBox();
  return copy;
}

void CompositeBodyPart::scale(const Vector3& s) {
  // One component outside the band is enough to scale by all three: (1, 1, 1.01) scales every
  // part, (1, 1, 1.0000005) changes nothing.
  if (nearlyOne(s)) return;
  for (auto& part : parts) part->scale(s);
  updateBox();
}

// Parts go first, because updateBox() merges their cached boxes and would otherwise pick up the
// boxes of the previous placement.
void CompositeBodyPart::transform(const Position& frame) {
  for (auto& part : parts) part->transform(frame);
  updateBox();
}

void CompositeBodyPart::setOwnerIndex(int32_t owner) {
  for (auto& part : parts) part->setOwnerIndex(owner);
  ownerIndex = owner;
}

Vector3 CompositeBodyPart::computeBoxMin() const {
  if (parts.empty()) return {0.0f, 0.0f, 0.0f};
  // Starts from the first part rather than from zero, which would drag the origin into the box:
  // parts with minimum x of 5 and 8 give 5, not 0. An empty composite gets a point box at the
  // origin.
  Vector3 m = parts[0]->boxMin();
  for (size_t i = 1; i < parts.size(); ++i) m = minOf(m, parts[i]->boxMin());
  return m;
}

Vector3 CompositeBodyPart::computeBoxMax() const {
  if (parts.empty()) return {0.0f, 0.0f, 0.0f};
  Vector3 m = parts[0]->boxMax();
  for (size_t i = 1; i < parts.size(); ++i) m = maxOf(m, parts[i]->boxMax());
  return m;
}

// Overwrites the flags each part had of its own: parts with 0x10 and 0x100 both end up with the
// new value. Use addFlags() or clearFlags() to keep their differences.
void CompositeBodyPart::setFlags(uint32_t value, bool refresh) {
  for (auto& part : parts) part->setFlags(value, false);
  BodyPart::setFlags(value, refresh);
}

void CompositeBodyPart::addFlags(uint32_t bits, bool refresh) {
  for (auto& part : parts) part->addFlags(bits, false);
  BodyPart::addFlags(bits, refresh);
}

void CompositeBodyPart::clearFlags(uint32_t bits, bool refresh) {
  for (auto& part : parts) part->clearFlags(bits, false);
  BodyPart::clearFlags(bits, refresh);
}

// ---------------------------------------------------------------------------
// ManifoldBodyPart

void ManifoldBodyPart::read(Stream& stream) {
  int32_t count = 0;
  stream.readInt32(count);
  // A vertex takes three f32 fields, hence 12 bytes each.
  count = boundResourceCount(stream, count, 12);
  localVertices.resize(static_cast<size_t>(count));
  for (Vector3& v : localVertices) readVector(stream, v);
  requireResourceData(stream);
  // No frame has been applied yet, so the placed vertices start equal to the local ones;
  // updateBox() below reads the placed ones.
  vertices = localVertices;

  int32_t faceCount = 0;
  stream.readInt32(faceCount);
  // Each face: the ignored word, its flags and its vertex count.
  faceCount = boundResourceCount(stream, faceCount, 12);
  faces.assign(static_cast<size_t>(faceCount), ManifoldFace{});
  for (ManifoldFace& face : faces) {
    int32_t ignored = 0;
    stream.readInt32(ignored);
    stream.readUInt32(face.flags);
    int32_t k = 0;
    stream.readInt32(k);
    requireResourceData(stream);
    // vertexIndices has room for four entries, so larger counts must be refused before the loop
    // fills it.
    if (k > 4) throwBadResource("a manifold face of %d vertices", k);
    face.vertexCount = boundResourceCount(stream, k, 4);
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      int32_t vertex = 0;
      stream.readInt32(vertex);
      requireResourceData(stream);
      // write() and clone() rely on this check; clone() indexes the vertices without testing
      // again. With 8 vertices, 0 to 7 pass and 8 is refused.
      if (vertex < 0 || vertex >= count) {
        throwBadResource("a manifold face index %d outside its %d vertices", vertex, count);
      }
      face.vertexIndices[i] = vertex;
    }
  }
  updateBox();
}

void ManifoldBodyPart::write(Stream& stream) const {
  stream.writeInt32(static_cast<int32_t>(vertices.size()));
  for (const Vector3& v : vertices) writeVector(stream, v);
  stream.writeInt32(static_cast<int32_t>(faces.size()));
  for (const ManifoldFace& face : faces) {
    stream.writeInt32(0);
    stream.writeUInt32(face.flags);
    stream.writeInt32(face.vertexCount);
    for (int32_t i = 0; i < face.vertexCount; ++i) stream.writeInt32(face.vertexIndices[i]);
  }
}

std::unique_ptr<BodyPart> ManifoldBodyPart::clone() const {
  // A manifold is cut into a composite of independent faces, so that each
  // face can be placed, queried and flagged on its own.
  auto composite = std::make_unique<CompositeBodyPart>();
  composite->user = user;
  composite->parts.reserve(faces.size());
  for (const ManifoldFace& face : faces) {
    auto part = std::make_unique<FaceBodyPart>();
    part->user = face.user;
    part->index = face.index;
    part->flags = flags;
    // The parent is the manifold, not the new composite. It is a plain pointer that owns nothing,
    // so it is valid only while this manifold lives.
    part->parent = const_cast<ManifoldBodyPart*>(this);
    part->vertexCount = face.vertexCount;
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      // The placed vertices become the local ones of the new face, so a frame applied to the
      // composite later acts on top of the manifold's current placement.
      part->localVertices[i] = vertices[static_cast<size_t>(face.vertexIndices[i])];
    }
    composite->parts.push_back(std::move(part));
  }
  // The identity frame copies local to placed geometry and so gives each face its normal, edge
  // normals and box, none of which were set above.
  composite->transform(gIdentityFrame);
  composite->setOwnerIndex(ownerIndex);
  // Runs once the parts are in the list, so that it reaches them. Each face takes the manifold's
  // flags, not those stored in its ManifoldFace.
  composite->setFlags(flags, false);
  return composite;
}

void ManifoldBodyPart::scale(const Vector3& s) {
  for (Vector3& v : localVertices) v = scaled(v, s);
  updateBox();
}

void ManifoldBodyPart::transform(const Position& frame) {
  // The local list sets the size, so the placed list follows it even if the number of local
  // vertices has changed.
  vertices.resize(localVertices.size());
  for (size_t i = 0; i < localVertices.size(); ++i) vertices[i] = applyFrame(frame, localVertices[i]);
  updateBox();
}

Vector3 ManifoldBodyPart::computeBoxMin() const {
  if (vertices.empty()) return {0.0f, 0.0f, 0.0f};
  Vector3 m = vertices[0];
  for (const Vector3& v : vertices) m = minOf(m, v);
  return m;
}

Vector3 ManifoldBodyPart::computeBoxMax() const {
  if (vertices.empty()) return {0.0f, 0.0f, 0.0f};
  Vector3 m = vertices[0];
  for (const Vector3& v : vertices) m = maxOf(m, v);
  return m;
}

void ManifoldBodyPart::setFlags(uint32_t value, bool refresh) {
  for (ManifoldFace& face : faces) face.flags = value;
  BodyPart::setFlags(value, refresh);
}

void ManifoldBodyPart::addFlags(uint32_t bits, bool refresh) {
  for (ManifoldFace& face : faces) face.flags |= bits;
  BodyPart::addFlags(bits, refresh);
}

void ManifoldBodyPart::clearFlags(uint32_t bits, bool refresh) {
  for (ManifoldFace& face : faces) face.flags &= ~bits;
  BodyPart::clearFlags(bits, refresh);
}
