// Body parts: the file forms read and written, scaling with its mirror and
// dead-band rules, boxes, clones, flags and the 2-D containment test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/position.h"
#include "base/stream.h"
#include "scene/body_part.h"
#include "scene/brf_bytes.h"
#include "scene/resource_error.h"
#include "scene/resource_file.h"

namespace {

// Makes a part of the given kind and reads it from memory. The kind is passed apart from the
// bytes, since only members of a composite carry their kind in the file. A reader that stops short
// fails here, because leftover bytes must be 0.
std::unique_ptr<BodyPart> readPart(const std::string& kind, const std::string& bytes) {
  MemoryBinaryReader reader(bytes.data(), bytes.size(), "parts.brf");
  std::unique_ptr<BodyPart> part = makeBodyPart(kind.data(), static_cast<int32_t>(kind.size()));
  part->read(reader);
  EXPECT_EQ(resourceBytesLeft(reader), 0u);
  return part;
}

std::string writePart(const BodyPart& part) {
  BinaryWriter writer;
  part.write(writer);
  return writer.buffer().str();
}

// EXPECT_FLOAT_EQ allows only 4 units in the last place, so a coordinate expected as 0 must come
// out practically exact; rounding noise of 1e-7 would fail.
void expectVector(const Vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

// The cast is unchecked: the caller must already know that the part is a face.
FaceBodyPart* asFace(BodyPart* part) { return static_cast<FaceBodyPart*>(part); }

TEST(BodyPartFiles, ReadThenWriteGivesTheSameBytes) {
  struct Case {
    const char* kind;
    std::string bytes;
    int32_t typeId;
    const char* typeName;
  };
  // Flags follow the geometry as a u32. A composite holds a member count, then each member's name
  // and body; a manifold holds its vertices, then its faces, each with two 4-byte values, a vertex
  // count and the indices. The flags differ between rows and members, so a value stored in the
  // wrong place shows up in the bytes.
  const Case cases[] = {
      {"sphere", Brf().f32(0.5f).f32s({1, 2, 3}).u32(0x40).bytes, 0, "sphere"},
      {"capsule", Brf().f32(0.25f).f32s({0, 0, 0}).f32s({0, 0, 2}).u32(0x1).bytes, 1, "capsule"},
      {"face", Brf().i32(3).f32s({0, 0, 0, 1, 0, 0, 0, 1, 0}).u32(0x10).bytes, 2, "face"},
      {"face", Brf().i32(4).f32s({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}).u32(8).bytes, 2, "face"},
      {"composite",
       Brf().i32(3)
           .str("sphere").f32(1).f32s({0, 0, 0}).u32(2)
           .str("face").i32(3).f32s({0, 0, 0, 1, 0, 0, 0, 1, 0}).u32(4)
           .str("manifold").i32(2).f32s({0, 0, 0, 1, 1, 1}).i32(1).i32(0).u32(6).i32(2).i32(0).i32(1)
           .bytes,
       3, "composite_body"},
      {"manifold",
       Brf().i32(3).f32s({0, 0, 0, 1, 0, 0, 0, 1, 0}).i32(1).i32(0).u32(9).i32(3).i32(0).i32(1).i32(2)
           .bytes,
       4, "manifold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::unique_ptr<BodyPart> part = readPart(c.kind, c.bytes);
    EXPECT_EQ(part->typeId(), c.typeId);
    // The two names are separate columns because a part made as "composite" calls itself
    // "composite_body".
    EXPECT_STREQ(part->typeName(), c.typeName);
    EXPECT_EQ(writePart(*part), c.bytes);
  }
}

TEST(BodyPartFiles, ReadFillsLocalAndPlacedGeometryAndTheFaceNormals) {
  auto face = readPart("face", Brf().i32(3).f32s({0, 0, 0, 2, 0, 0, 0, 2, 0}).u32(0x10).bytes);
  auto* f = asFace(face.get());
  EXPECT_EQ(f->flags, 0x10u);
  expectVector(f->vertices[1], 2, 0, 0);
  expectVector(f->normal, 0, 0, 1);
  // normal x (P1 - P0) = (0, 2, 0): its squared length 4, then normalised.
  expectVector(f->edgeNormals[0], 0, 1, 0);
  EXPECT_FLOAT_EQ(f->edgeLengthsSquared[0], 4.0f);
  // Edge 1 runs from (2, 0, 0) to (0, 2, 0), so normal x edge = (0, 0, 1) x (-2, 2, 0) = (-2, -2,
  // 0), with squared length 8. Edge normals point into a counter-clockwise face.
  expectVector(f->edgeNormals[1], -0.70710678f, -0.70710678f, 0);
  EXPECT_FLOAT_EQ(f->edgeLengthsSquared[1], 8.0f);

  auto composite = readPart("composite", Brf().i32(1).str("sphere").f32(2).f32s({1, 1, 1}).u32(3).bytes);
  auto* c = static_cast<CompositeBodyPart*>(composite.get());
  EXPECT_EQ(c->flags, 8u);  // a composite has no flags of its own in the file
  EXPECT_EQ(c->parts[0]->parent, c);
  // The sphere at (1, 1, 1) with radius 2 spans -1 to 3 on each axis. Reading alone must leave the
  // box filled, as no updateBox is called here.
  expectVector(c->boxMin(), -1, -1, -1);
  expectVector(c->boxMax(), 3, 3, 3);
}

TEST(BodyPartFiles, ADegenerateFaceGetsTheUpNormal) {
  // All three corners coincide, so the cross product and the edges are zero and have no direction
  // to normalise. The normal and the edge normal fall back to (0, 1, 0), while the stored squared
  // length stays 0.
  auto face = readPart("face", Brf().i32(3).f32s({1, 1, 1, 1, 1, 1, 1, 1, 1}).u32(0).bytes);
  expectVector(asFace(face.get())->normal, 0, 1, 0);
  expectVector(asFace(face.get())->edgeNormals[0], 0, 1, 0);
  EXPECT_FLOAT_EQ(asFace(face.get())->edgeLengthsSquared[0], 0.0f);
}

TEST(BodyPartFiles, RefusedForms) {
  struct Case {
    const char* kind;
    std::string bytes;
    const char* error;
  };
  // The five-vertex faces come with all their data, so the count is what gets refused, not an
  // early end of the bytes. With 2 vertices the valid indices are 0 and 1, which makes 2 the first
  // one outside. The count 0x10000000 is 268435456, far more than the one vertex present, and the
  // sphere stops after two of its three centre coordinates.
  const Case cases[] = {
      {"face", Brf().i32(5).f32s({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 2, 0}).u32(0).bytes,
       "a face of 5 vertices"},
      {"manifold", Brf().i32(1).f32s({0, 0, 0}).i32(1).i32(0).u32(0).i32(5).i32(0).i32(0).i32(0).i32(0).i32(0).bytes,
       "a manifold face of 5 vertices"},
      {"manifold", Brf().i32(2).f32s({0, 0, 0, 1, 1, 1}).i32(1).i32(0).u32(0).i32(3).i32(0).i32(1).i32(2).bytes,
       "a manifold face index 2 outside its 2 vertices"},
      {"manifold", Brf().i32(2).f32s({0, 0, 0, 1, 1, 1}).i32(1).i32(0).u32(0).i32(1).i32(-1).bytes,
       "a manifold face index -1 outside its 2 vertices"},
      {"composite", Brf().i32(1).str("composite").i32(0).bytes, "unrecognized body  composite \n"},
      {"composite", Brf().i32(1).str("cone").i32(0).i32(0).bytes, "unrecognized body  cone \n"},
      {"manifold", Brf().i32(0x10000000).f32s({0, 0, 0}).bytes,
       "Invalid record count 268435456 in file: parts.brf"},
      {"sphere", Brf().f32(1).f32s({0, 0}).bytes, "Unexpected End of File while reading file: parts.brf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    MemoryBinaryReader reader(c.bytes.data(), c.bytes.size(), "parts.brf");
    std::unique_ptr<BodyPart> part = makeBodyPart(c.kind, static_cast<int32_t>(std::strlen(c.kind)));
    try {
      part->read(reader);
      // Reached only when the read returns normally, which would otherwise let a wrongly accepted
      // form pass unnoticed.
      ADD_FAILURE() << "read";
    } catch (const ResourceReadError& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }
}

TEST(BodyPartFiles, WritingANestedCompositeIsFatal) {
  CompositeBodyPart outer;
  outer.parts.push_back(std::make_unique<CompositeBodyPart>());
  BinaryWriter writer;
  // Reading a nested composite throws, but writing one ends the process, hence a death test, which
  // runs the statement in a child process. The message carries the type name "composite_body", not
  // the "composite" used in files.
  EXPECT_DEATH(outer.write(writer), "unrecognized body  composite_body ");
}

// Fills local and placed corners alike, as if placed by the identity frame, because scale changes
// the former and the tests also check the latter. The corners must be set before computeNormal,
// which derives the normal (0, 0, 1) from them. The box is left for the caller to update.
std::unique_ptr<FaceBodyPart> triangle() {
  auto face = std::make_unique<FaceBodyPart>();
  face->vertexCount = 3;
  face->localVertices[0] = face->vertices[0] = {0, 0, 0};
  face->localVertices[1] = face->vertices[1] = {1, 0, 0};
  face->localVertices[2] = face->vertices[2] = {0, 1, 0};
  face->computeNormal();
  return face;
}

// (0, 0), (2, 0), (2, 2), (0, 2) at height 0, counter-clockwise from above.
std::unique_ptr<FaceBodyPart> square() {
  auto face = std::make_unique<FaceBodyPart>();
  face->vertexCount = 4;
  const Vector3 v[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  for (int i = 0; i < 4; ++i) face->localVertices[i] = face->vertices[i] = v[i];
  face->computeNormal();
  return face;
}

TEST(BodyPartScale, AMirrorTurnsAFaceOverAndTwoMirrorsDoNot) {
  struct Case {
    Vector3 s;
    float normalZ;
    Vector3 l0, l2;
  };
  // An odd number of negative factors is a mirror: the normal flips and the first and third
  // corners change places. For (-1, 1, 1) the third corner (0, 1, 0) becomes the first. Two
  // negative factors cancel out, so (-1, -1, 1) only moves the third corner to (0, -1, 0).
  const Case cases[] = {
      {{-1, 1, 1}, -1, {0, 1, 0}, {0, 0, 0}},
      {{-1, -1, 1}, 1, {0, 0, 0}, {0, -1, 0}},
      {{-1, -1, -1}, -1, {0, -1, 0}, {0, 0, 0}},
      {{2, 2, 2}, 1, {0, 0, 0}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s.x << " " << c.s.y << " " << c.s.z);
    auto face = triangle();
    face->scale(c.s);
    EXPECT_FLOAT_EQ(face->normal.z, c.normalZ);
    expectVector(face->localVertices[0], c.l0.x, c.l0.y, c.l0.z);
    expectVector(face->localVertices[2], c.l2.x, c.l2.y, c.l2.z);
    // The placed copy follows only at the next transform.
    expectVector(face->vertices[1], 1, 0, 0);
  }
}

TEST(BodyPartScale, AMirroredQuadSwapsItsSecondAndFourthVertices) {
  FaceBodyPart face;
  face.vertexCount = 4;
  const Vector3 v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int i = 0; i < 4; ++i) face.localVertices[i] = face.vertices[i] = v[i];
  face.computeNormal();
  // All corners lie at z = 0, so the factor -1 moves none of them and only the change of order
  // shows. Unlike a triangle, a quad keeps its first corner in place.
  face.scale({1, 1, -1});
  expectVector(face.localVertices[1], 0, 1, 0);
  expectVector(face.localVertices[3], 1, 0, 0);
  expectVector(face.normal, 0, 0, -1);
}

TEST(BodyPartScale, ACompositeIgnoresScalesWithinItsDeadBand) {
  struct Case {
    Vector3 s;
    float radius;
  };
  // Factors within about a millionth of 1 leave the members alone, also when they stray on several
  // axes at once; 1.00001 is already applied. With -2 the radius takes the magnitude 2, while the
  // centre keeps the sign and goes to x = -2.
  const Case cases[] = {
      {{1.0000005f, 1, 1}, 1.0f},
      {{0.9999995f, 1.000001f, 0.999999f}, 1.0f},
      {{1.00001f, 1, 1}, 1.00001f},
      {{-2, 1, 1}, 2.0f},
  };
  for (const Case& c : cases) {
    CompositeBodyPart composite;
    composite.parts.push_back(std::make_unique<SphereBodyPart>(Vector3{1, 0, 0}, 1.0f));
    composite.scale(c.s);
    auto* sphere = static_cast<SphereBodyPart*>(composite.parts[0].get());
    EXPECT_FLOAT_EQ(sphere->radius, c.radius);
    // An expected radius of 1 marks a row inside the dead band, where the centre stays at x = 1.
    // Otherwise the centre, starting from 1, ends at the factor itself.
    EXPECT_FLOAT_EQ(sphere->localCentre.x, c.radius == 1.0f ? 1.0f : c.s.x);
  }
}

TEST(BodyPartGeometry, TransformPlacesTheLocalGeometry) {
  Position frame = gIdentityFrame;
  // A quarter turn about z: rot.s is where local x goes and rot.f where local y goes. Local (1, 0,
  // 0) becomes (0, 1, 0) and, with the origin added, (10, 21, 30).
  frame.rot.s = {{0, 1, 0}, 0};
  frame.rot.f = {{-1, 0, 0}, 0};
  frame.o = {{10, 20, 30}, 0};

  SphereBodyPart sphere({1, 0, 0}, 0.5f);
  sphere.transform(frame);
  expectVector(sphere.centre, 10, 21, 30);
  expectVector(sphere.boxMin(), 9.5f, 20.5f, 29.5f);
  // The local centre must survive the transform; if it were overwritten, the next transform would
  // start from an already placed point.
  expectVector(sphere.localCentre, 1, 0, 0);

  CapsuleBodyPart capsule({0, 0, 0}, {0, 2, 0}, 1.0f);
  capsule.transform(frame);
  expectVector(capsule.b, 8, 20, 30);
  // The ends are placed at (10, 20, 30) and (8, 20, 30), and the radius 1 widens their span on
  // every axis, giving x from 7 to 11.
  expectVector(capsule.boxMin(), 7, 19, 29);
  expectVector(capsule.boxMax(), 11, 21, 31);

  auto face = triangle();
  face->transform(frame);
  expectVector(face->vertices[1], 10, 21, 30);
  expectVector(face->normal, 0, 0, 1);
  expectVector(face->edgeNormals[0], -1, 0, 0);
}

TEST(BodyPartGeometry, BoxesOfCompositesManifoldsAndDynamicCapsules) {
  CompositeBodyPart composite;
  composite.parts.push_back(std::make_unique<SphereBodyPart>(Vector3{1, 2, 3}, 1.0f));
  // The member was added by hand, so the composite's box has to be brought up to date explicitly.
  composite.updateBox();
  expectVector(composite.boxMin(), 0, 1, 2);
  expectVector(composite.boxMax(), 2, 3, 4);

  ManifoldBodyPart manifold;
  manifold.localVertices = manifold.vertices = {{4, 5, 6}};
  // A single vertex gives a box of no extent, with both corners on that vertex.
  manifold.updateBox();
  expectVector(manifold.boxMin(), 4, 5, 6);
  expectVector(manifold.boxMax(), 4, 5, 6);

  DynamicCapsuleBodyPart capsule({0, 0, 0}, {0, 0, 1}, 0.5f);
  Position frame = gIdentityFrame;
  frame.o = {{5, 0, 0}, 0};
  capsule.transform(frame);
  expectVector(capsule.boxMin(), 4.5f, -0.5f, -0.5f);
  capsule.a = {100, 0, 0};  // moved by hand: no updateBox, the box follows
  // The maximum mixes both ends: x is 100 + 0.5 from the moved end, z is 1 + 0.5 from the other.
  expectVector(capsule.boxMax(), 100.5f, 0.5f, 1.5f);
}

TEST(BodyPartGeometry, ContainsPoint2D) {
  auto face = square();
  struct Case {
    float x, y;
    bool inside;
  };
  // The border counts as inside: (0, 1) lies on an edge and (2, 2) on a corner, while 0.01 beyond
  // an edge is out.
  const Case cases[] = {{1, 1, true}, {0, 1, true}, {2, 2, true}, {2.01f, 1, false}, {1, -0.01f, false}};
  for (const Case& c : cases) EXPECT_EQ(face->containsPoint2D(c.x, c.y), c.inside) << c.x << "," << c.y;

  // A steep face (normal z 0.03) holds no point, not even its own centre.
  auto steep = square();
  // Only the normal is replaced; the corners stay flat, so the points are refused for the small z
  // of the normal and not for their position.
  steep->normal = {0, 0.99954987f, 0.03f};
  EXPECT_FALSE(steep->containsPoint2D(1, 1));
  EXPECT_FALSE(steep->containsPoint2D(0, 0));

  FaceBodyPart empty;
  // No corners are set, so no edge can reject a point. The upright normal is needed to get past
  // the steepness rule.
  empty.normal = {0, 0, 1};
  EXPECT_TRUE(empty.containsPoint2D(123, -4));
}

TEST(BodyPartClone, AManifoldClonesIntoACompositeOfFaces) {
  ManifoldBodyPart manifold;
  manifold.localVertices = manifold.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  manifold.user = 77;
  manifold.flags = 0x30;
  manifold.ownerIndex = 5;
  ManifoldFace a;
  a.user = 1;
  a.index = 10;
  a.flags = 0x1;
  a.vertexCount = 3;
  a.vertexIndices[0] = 0;
  a.vertexIndices[1] = 1;
  a.vertexIndices[2] = 2;
  // The copy keeps flags and vertex count; with indices 0, 2, 3 it covers the other half of the
  // quad.
  ManifoldFace b = a;
  b.user = 2;
  b.index = 11;
  b.vertexIndices[1] = 2;
  b.vertexIndices[2] = 3;
  manifold.faces = {a, b};
  // Moved before the clone: the faces take the placed vertices.
  Position frame = gIdentityFrame;
  frame.o = {{0, 0, 5}, 0};
  manifold.transform(frame);

  std::unique_ptr<BodyPart> clone = manifold.clone();
  // Fatal on mismatch, because the unchecked cast below relies on the type id.
  ASSERT_EQ(clone->typeId(), 3);
  auto* composite = static_cast<CompositeBodyPart*>(clone.get());
  EXPECT_EQ(composite->user, 77u);
  EXPECT_EQ(composite->flags, 0x30u);
  EXPECT_EQ(composite->ownerIndex, 5);
  ASSERT_EQ(composite->parts.size(), 2u);
  auto* second = asFace(composite->parts[1].get());
  EXPECT_EQ(second->user, 2u);
  EXPECT_EQ(second->index, 11);
  // The manifold's flags replace the face's own 0x1, whereas user and index come from the manifold
  // face.
  EXPECT_EQ(second->flags, 0x30u);
  EXPECT_EQ(second->ownerIndex, 5);
  // The parent is the source manifold, not the new composite.
  EXPECT_EQ(second->parent, &manifold);
  // Corner 2 of the second face is manifold vertex 3, (0, 1, 0), raised by 5. Local and placed
  // copies agree because both take the placed position.
  expectVector(second->localVertices[2], 0, 1, 5);
  expectVector(second->vertices[2], 0, 1, 5);
  expectVector(second->normal, 0, 0, 1);
  expectVector(composite->boxMin(), 0, 0, 5);
  expectVector(composite->boxMax(), 1, 1, 5);
}

TEST(BodyPartClone, ClonesCopyWhatEachKindKeeps) {
  SphereBodyPart sphere({1, 2, 3}, 4);
  sphere.user = 3;
  sphere.index = 4;
  sphere.ownerIndex = 9;
  auto sphereClone = sphere.clone();
  EXPECT_EQ(sphereClone->index, 4);
  EXPECT_EQ(sphereClone->ownerIndex, 9);
  expectVector(sphereClone->boxMax(), 5, 6, 7);

  auto face = triangle();
  face->user = 3;
  face->index = 4;
  face->ownerIndex = 9;
  face->flags = 0x22;
  // triangle() does not update the box, and the clone's box is checked below.
  face->updateBox();
  auto faceClone = face->clone();
  EXPECT_EQ(faceClone->user, 3u);
  EXPECT_EQ(faceClone->flags, 0x22u);
  // Unlike a sphere, a cloned face does not keep index and owner: both return to the default -1.
  EXPECT_EQ(faceClone->index, -1);
  EXPECT_EQ(faceClone->ownerIndex, -1);
  expectVector(asFace(faceClone.get())->edgeNormals[0], 0, 1, 0);
  expectVector(faceClone->boxMax(), 1, 1, 0);

  CompositeBodyPart composite;
  composite.index = 6;
  composite.parts.push_back(sphere.clone());
  auto compositeClone = composite.clone();
  EXPECT_EQ(compositeClone->index, 6);
  // updateBox is never called on the composite or its clone, yet the box must enclose the sphere:
  // 1 - 4 = -3 on x.
  expectVector(compositeClone->boxMin(), -3, -2, -1);
}

TEST(BodyPartFlags, ChangesReachMembersAndOnlyTheStoredFlagsChange) {
  CompositeBodyPart composite;
  composite.parts.push_back(std::make_unique<SphereBodyPart>(Vector3{0, 0, 0}, 1.0f));
  composite.parts.push_back(std::make_unique<ManifoldBodyPart>());
  auto* manifold = static_cast<ManifoldBodyPart*>(composite.parts[1].get());
  manifold->faces.resize(2);
  manifold->faces[0].flags = 0x100;

  composite.addFlags(0x3, true);
  // Parts start with flags 8, so adding 3 gives 0xB. Manifold faces start from 0, which is why the
  // untouched one ends at 0x3.
  EXPECT_EQ(composite.flags, 0xBu);
  EXPECT_EQ(composite.parts[0]->flags, 0xBu);
  EXPECT_EQ(manifold->faces[0].flags, 0x103u);
  EXPECT_EQ(manifold->faces[1].flags, 0x3u);

  // Bits of the physics mask, with refresh asked: still only the stored flags.
  composite.clearFlags(0x102, true);
  // 0xB without 0x102 leaves 0x9, and 0x103 leaves 0x1; bits that were not set are simply ignored.
  EXPECT_EQ(composite.flags, 0x9u);
  EXPECT_EQ(manifold->faces[0].flags, 0x1u);

  // Setting replaces the whole value, so the default 8 and the remaining 1 must both be gone
  // afterwards.
  composite.setFlags(0x40, true);
  EXPECT_EQ(composite.parts[0]->flags, 0x40u);
  EXPECT_EQ(manifold->faces[1].flags, 0x40u);

  composite.setOwnerIndex(12);
  EXPECT_EQ(composite.parts[1]->ownerIndex, 12);
}

TEST(BodyPartDefaults, BaseFieldsStartEmpty) {
  SphereBodyPart part;
  EXPECT_EQ(part.user, 0u);
  EXPECT_EQ(part.index, -1);
  EXPECT_EQ(part.flags, 8u);
  EXPECT_EQ(part.ownerIndex, -1);
  // The cell range starts inverted, minimum at the largest int and maximum at the smallest, so it
  // covers no cell.
  EXPECT_EQ(part.cellMinX, 2147483647);
  EXPECT_EQ(part.cellMaxY, -2147483647 - 1);
  EXPECT_EQ(part.parent, nullptr);
}

}  // namespace
