// Body parts: the collision geometry of bodies, scene objects, agents and the
// campaign map. A part is a sphere, a capsule, a flat convex face of up to
// four vertices, a composite of other parts or a manifold (a shared-vertex
// mesh of faces).
//
// Every part keeps two copies of its geometry: the local geometry, as read
// or built, and the placed geometry, which transform() computes from the
// local geometry and a frame. Boxes and queries use the placed geometry;
// scale() changes only the local geometry, so the placed geometry and the box
// follow at the next transform().
//
// Resource file forms (read() and write(), after the part's kind string):
//
//   sphere     f32 radius | f32 centre x, y, z | u32 flags
//   capsule    f32 radius | f32 A x, y, z | f32 B x, y, z | u32 flags
//   face       i32 n (at most 4) | n times f32 x, y, z | u32 flags
//   manifold   i32 n | n times f32 x, y, z | i32 m | m faces:
//              i32 (ignored, written 0) | u32 flags | i32 k (at most 4) |
//              k times i32 vertex index
//   composite  i32 n | n times: string kind (sphere, capsule, face or
//              manifold) | that part's fields
//
// A composite has no flags of its own in the file and neither has a
// manifold. read() refuses what the data model cannot hold (a face of more
// than four vertices, a manifold index outside its vertices, a count the
// rest of the data cannot hold) by throwing ResourceReadError
// (scene/resource_error.h); the resource file reader turns that into a fatal
// error naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/vector.h"

class Stream;
struct Position;

// Body part flag bits, as the collision world and the physics shapes test
// them (a scene prop's part takes them from its prop kind).
namespace body_part_flag {
// Either bit: the part makes no contacts; collision layer 10.
inline constexpr uint32_t kNoContact = 0x8002;
// The part is switched off (a destroyed prop's bodies).
inline constexpr uint32_t kInactive = 0x2;
// Not ground for the ground height unless kGround is set too.
inline constexpr uint32_t kNoGround = 0x10;
// Ground even with kNoGround; collision layer 6.
inline constexpr uint32_t kGround = 1u << 16;
// A dynamic rigid body, refiled from its physics part; collision layer 13.
inline constexpr uint32_t kDynamic = 1u << 17;
// Bits that pick collision layers 7, 15, 16 and 17.
inline constexpr uint32_t kLayer7 = 0x100;
inline constexpr uint32_t kLayer15 = 1u << 20;
inline constexpr uint32_t kLayer16 = 1u << 21;
inline constexpr uint32_t kLayer17 = 1u << 24;
// A composite with any of these bits moves: its box follows its object.
inline constexpr uint32_t kMovingComposite = 0x8e0000;
// A placed prop whose body has any of these bits gets a moveable body.
inline constexpr uint32_t kMoveableBody = 0x860000;
}  // namespace body_part_flag

class BodyPart {
 public:
  BodyPart() = default;
  virtual ~BodyPart();
  BodyPart(const BodyPart&) = delete;
  BodyPart& operator=(const BodyPart&) = delete;

  // 0 sphere, 1 capsule, 2 face, 3 composite, 4 manifold.
  virtual int32_t typeId() const = 0;
  virtual const char* typeName() const = 0;
  // Reads the part's fields (form above), copies the local geometry to the
  // placed geometry and refreshes the derived data and the box.
  virtual void read(Stream& stream) = 0;
  virtual void write(Stream& stream) const = 0;
  // A new part with the same geometry, owned by the caller.
  virtual std::unique_ptr<BodyPart> clone() const = 0;
  // Scales the local geometry component-wise, then updateBox().
  virtual void scale(const Vector3& s) = 0;
  // Placed geometry = frame applied to the local geometry, then updateBox().
  virtual void transform(const Position& frame) = 0;
  virtual void setOwnerIndex(int32_t owner);
  // The cached box of the placed geometry.
  virtual Vector3 boxMin();
  virtual Vector3 boxMax();
  virtual Vector3 computeBoxMin() const = 0;
  virtual Vector3 computeBoxMax() const = 0;
  virtual void updateBox();
  // Flag changes. refresh asks for the part's physics entity to follow
  // (refreshPartCollisionLayer, scene/physics.h); no physics world exists in
  // this server, so only the stored flags change.
  virtual void setFlags(uint32_t value, bool refresh);
  virtual void addFlags(uint32_t bits, bool refresh);
  virtual void clearFlags(uint32_t bits, bool refresh);

  uint32_t user = 0;
  int32_t index = -1;
  uint32_t flags = 8;
  int32_t ownerIndex = -1;
  int32_t cellMinX = 2147483647;
  int32_t cellMinY = 2147483647;
  int32_t cellMaxX = -2147483647 - 1;
  int32_t cellMaxY = -2147483647 - 1;
  // The composite or manifold this part was read or cut from.
  BodyPart* parent = nullptr;

 protected:
  // Every base field (user, index, flags, owner, cells, parent, box) copied
  // into target.
  void copyBaseTo(BodyPart& target) const;

  Vector3 cachedBoxMin_{0.0f, 0.0f, 0.0f};
  Vector3 cachedBoxMax_{0.0f, 0.0f, 0.0f};
};

// The kind string a part is written under in a resource file: "sphere",
// "capsule", "face", "composite" or "manifold" by typeId; nullptr for any
// other id.
const char* bodyPartFileKind(int32_t typeId);
// A new empty part of a file kind ("sphere", "capsule", "face", "composite",
// "manifold"), or nullptr for any other text.
std::unique_ptr<BodyPart> makeBodyPart(const char* kind, int32_t length);

class SphereBodyPart : public BodyPart {
 public:
  SphereBodyPart() = default;
  SphereBodyPart(const Vector3& centre, float radius);

  int32_t typeId() const override { return 0; }
  const char* typeName() const override { return "sphere"; }
  void read(Stream& stream) override;
  void write(Stream& stream) const override;
  std::unique_ptr<BodyPart> clone() const override;
  // Centre *= s; radius *= |s.x|.
  void scale(const Vector3& s) override;
  void transform(const Position& frame) override;
  Vector3 computeBoxMin() const override;
  Vector3 computeBoxMax() const override;

  Vector3 localCentre{0.0f, 0.0f, 0.0f};
  Vector3 centre{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

class CapsuleBodyPart : public BodyPart {
 public:
  CapsuleBodyPart() = default;
  CapsuleBodyPart(const Vector3& a, const Vector3& b, float radius);

  int32_t typeId() const override { return 1; }
  const char* typeName() const override { return "capsule"; }
  void read(Stream& stream) override;
  void write(Stream& stream) const override;
  std::unique_ptr<BodyPart> clone() const override;
  // Both points *= s; radius *= |s.x|.
  void scale(const Vector3& s) override;
  void transform(const Position& frame) override;
  Vector3 computeBoxMin() const override;
  Vector3 computeBoxMax() const override;

  Vector3 a{0.0f, 0.0f, 0.0f};
  Vector3 b{0.0f, 0.0f, 0.0f};
  Vector3 localA{0.0f, 0.0f, 0.0f};
  Vector3 localB{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;

 protected:
  void copyInto(CapsuleBodyPart& target) const;
};

// A capsule that agents and missiles build on the fly and move often: its box
// is computed afresh at every boxMin()/boxMax(), never by updateBox().
class DynamicCapsuleBodyPart : public CapsuleBodyPart {
 public:
  DynamicCapsuleBodyPart() = default;
  DynamicCapsuleBodyPart(const Vector3& a, const Vector3& b, float radius);

  std::unique_ptr<BodyPart> clone() const override;
  Vector3 boxMin() override;
  Vector3 boxMax() override;
  void updateBox() override {}
};

class FaceBodyPart : public BodyPart {
 public:
  int32_t typeId() const override { return 2; }
  const char* typeName() const override { return "face"; }
  void read(Stream& stream) override;
  void write(Stream& stream) const override;
  std::unique_ptr<BodyPart> clone() const override;
  // Vertices *= s. With an odd number of negative components the mirror
  // turns the face over: the normal is negated and the winding reversed
  // (L1 and L3 swapped for four vertices, L0 and L2 for three); the edge
  // normals are then recomputed.
  void scale(const Vector3& s) override;
  void transform(const Position& frame) override;
  Vector3 computeBoxMin() const override;
  Vector3 computeBoxMax() const override;

  // Normal = (P1 - P0) x (P2 - P1) normalised ((0, 1, 0) when its length is
  // 1e-10 or less), then the edge normals.
  void computeNormal();
  // Edge normal i = normal x (P[i + 1] - P[i]), its squared length kept
  // beside it, normalised when that is above 0, else (0, 1, 0).
  void computeEdgeNormals();
  // Whether (x, y) lies inside the face seen from above: never for a face
  // whose normal z is below 0.04, always for a face without vertices,
  // otherwise when it lies on the inner side of (or on) every edge.
  bool containsPoint2D(float x, float y) const;

  Vector3 vertices[4] = {};
  Vector3 localVertices[4] = {};
  Vector3 normal{0.0f, 1.0f, 0.0f};
  Vector3 edgeNormals[4] = {};
  float edgeLengthsSquared[4] = {};
  int32_t vertexCount = 0;
};

class CompositeBodyPart : public BodyPart {
 public:
  int32_t typeId() const override { return 3; }
  const char* typeName() const override { return "composite_body"; }
  void read(Stream& stream) override;
  // Fatal ("unrecognized body  %s \n") for a member the file form cannot
  // hold, a nested composite.
  void write(Stream& stream) const override;
  std::unique_ptr<BodyPart> clone() const override;
  // Every part scaled, unless each component of s lies within
  // [0.999999, 1.000001].
  void scale(const Vector3& s) override;
  void transform(const Position& frame) override;
  void setOwnerIndex(int32_t owner) override;
  // Over every part's cached box.
  Vector3 computeBoxMin() const override;
  Vector3 computeBoxMax() const override;
  // The same change on every part (without refresh), then on the composite.
  void setFlags(uint32_t value, bool refresh) override;
  void addFlags(uint32_t bits, bool refresh) override;
  void clearFlags(uint32_t bits, bool refresh) override;

  std::vector<std::unique_ptr<BodyPart>> parts;
};

struct ManifoldFace {
  uint32_t user = 0;
  uint32_t flags = 0;
  int32_t vertexCount = 0;
  int32_t vertexIndices[4] = {};
  int32_t index = -1;
};

class ManifoldBodyPart : public BodyPart {
 public:
  int32_t typeId() const override { return 4; }
  const char* typeName() const override { return "manifold"; }
  void read(Stream& stream) override;
  // Writes the placed vertices.
  void write(Stream& stream) const override;
  // A composite of one face part per manifold face (see the definition).
  std::unique_ptr<BodyPart> clone() const override;
  void scale(const Vector3& s) override;
  void transform(const Position& frame) override;
  Vector3 computeBoxMin() const override;
  Vector3 computeBoxMax() const override;
  // The same change on every face's flags, then on the manifold.
  void setFlags(uint32_t value, bool refresh) override;
  void addFlags(uint32_t bits, bool refresh) override;
  void clearFlags(uint32_t bits, bool refresh) override;

  std::vector<Vector3> vertices;
  std::vector<Vector3> localVertices;
  std::vector<ManifoldFace> faces;
};
