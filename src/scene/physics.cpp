// The physics kit facade: start-up state, the error filter, the manager's
// maps, collision layers and the shape descriptors of body parts.
#include "scene/physics.h"

#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/position.h"
#include "scene/body_part.h"
#include "scene/body_part_geometry.h"

PhysicsWorld* gPhysicsWorld = nullptr;
PhysicsManager gPhysicsManager;

namespace {

bool gKitReady = false;

std::unique_ptr<PhysicsShape> makeShape(PhysicsShape::Kind kind) {
  auto shape = std::make_unique<PhysicsShape>();
  shape->kind = kind;
  return shape;
}

// Takes over the child, which becomes the wrapper's only one.
std::unique_ptr<PhysicsShape> translated(std::unique_ptr<PhysicsShape> child, const Vector3& by) {
  auto shape = makeShape(PhysicsShape::Kind::Translate);
  shape->translation = by;
  shape->children.push_back(std::move(child));
  return shape;
}

void addTriangle(ShapeList& shapes, const Vector3& a, const Vector3& b, const Vector3& c) {
  auto shape = makeShape(PhysicsShape::Kind::Triangle);
  shape->a = a;
  shape->b = b;
  shape->c = c;
  shape->radius = kDefaultConvexRadius;
  shapes.push_back(std::move(shape));
}

// On a dot product of unit normals this tolerance is uneven: 0.99 is about 8 degrees off parallel,
// while 0.01 is only about half a degree off perpendicular.
bool nearly(float value, float target) { return std::fabs(value - target) <= 0.01f; }

// Six faces whose normals are pairwise parallel or perpendicular.
bool sixSquareFaces(const BodyPart& part) {
  // The type checks have to come before the casts, which are unchecked: 3 is a composite and 2 a
  // face.
  if (part.typeId() != 3) return false;
  const auto& parts = static_cast<const CompositeBodyPart&>(part).parts;
  if (parts.size() != 6) return false;
  for (const auto& p : parts) {
    if (p->typeId() != 2) return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    for (size_t j = i + 1; j < parts.size(); ++j) {
      // The absolute value makes opposite faces, whose dot product is -1, count as parallel.
      const float dot = std::fabs(static_cast<const FaceBodyPart&>(*parts[i])
                                      .normal.dot(static_cast<const FaceBodyPart&>(*parts[j]).normal));
      if (!nearly(dot, 1.0f) && !nearly(dot, 0.0f)) return false;
    }
  }
  return true;
}

}  // namespace

void initPhysicsKit() { gKitReady = true; }
void shutdownPhysicsKit() { gKitReady = false; }
bool physicsKitReady() { return gKitReady; }
bool physicsWorldExists() { return gPhysicsWorld != nullptr; }

void clearPhysics() {
  gPhysicsManager.sceneRecords.clear();
  gPhysicsManager.freeSceneRecords.clear();
  if (gPhysicsWorld == nullptr) return;
  // The maps and the phantom list hold raw pointers, so clearing them destroys no part or entity.
  gPhysicsManager.partToEntity.clear();
  gPhysicsManager.entityToPart.clear();
  gPhysicsManager.phantoms.clear();
  gPhysicsWorld = nullptr;
}

// Matches are case-sensitive and may be anywhere in the text, so one of these words inside a
// longer message drops all of it. The message must not be null.
void havokErrorReport(const char* message) {
  static const char* const kDropped[] = {"Warning: Building MOPP code", "Welding", "Server",
                                         "Listening"};
  for (const char* text : kDropped) {
    if (std::strstr(message, text) != nullptr) return;
  }
  logInfo("Havok: %s", message);
}

// Appends without touching what the list already holds, and uses local coordinates, so the part's
// placement has no effect here. Composites recurse, which flattens nested ones into a single list.
void addPhysicsShapes(const BodyPart& part, ShapeList& shapes) {
  switch (part.typeId()) {
    case 0: {
      const auto& sphere = static_cast<const SphereBodyPart&>(part);
      auto shape = makeShape(PhysicsShape::Kind::Sphere);
      shape->radius = sphere.radius;
      const Vector3& at = sphere.localCentre;
      // The comparison with zero is exact, so even a tiny offset gets a wrapper.
      if (at.x != 0.0f || at.y != 0.0f || at.z != 0.0f) shape = translated(std::move(shape), at);
      shapes.push_back(std::move(shape));
      return;
    }
    case 1: {
      const auto& capsule = static_cast<const CapsuleBodyPart&>(part);
      auto shape = makeShape(PhysicsShape::Kind::Capsule);
      shape->a = capsule.localA;
      shape->b = capsule.localB;
      shape->radius = capsule.radius;
      shapes.push_back(std::move(shape));
      return;
    }
    case 2: {
      const auto& face = static_cast<const FaceBodyPart&>(part);
      const Vector3* l = face.localVertices;
      // Four vertices pass both tests and are split along the diagonal from L0 to L2; three pass
      // only the first, and fewer add nothing.
      if (face.vertexCount >= 3) addTriangle(shapes, l[0], l[1], l[2]);
      if (face.vertexCount == 4) addTriangle(shapes, l[0], l[2], l[3]);
      return;
    }
    case 3:
      for (const auto& child : static_cast<const CompositeBodyPart&>(part).parts) {
        addPhysicsShapes(*child, shapes);
      }
      return;
    default:
      return;
  }
}

// Flattens the part into shapes, sets the non-triangles aside, merges the triangles into one
// solid, then wraps the results in a list if there are several. The frame is used only to check
// the box case; the returned shape stays in local coordinates.
std::unique_ptr<PhysicsShape> buildBodyShape(BodyPart& part, const Position& frame) {
  ShapeList shapes;
  addPhysicsShapes(part, shapes);

  ShapeList kept;
  std::vector<Vector3> vertices;
  std::vector<int32_t> indices;
  for (auto& shape : shapes) {
    if (shape->kind != PhysicsShape::Kind::Triangle) {
      kept.push_back(std::move(shape));
      continue;
    }
    // The index of the first vertex about to be added. Vertices are not shared between triangles,
    // so the index triples run 0, 1, 2, then 3, 4, 5.
    const auto n = static_cast<int32_t>(vertices.size());
    vertices.insert(vertices.end(), {shape->a, shape->b, shape->c});
    indices.insert(indices.end(), {n, n + 1, n + 2});
  }

  if (!vertices.empty()) {
    std::unique_ptr<PhysicsShape> solid;
    // Six four-sided faces make 12 triangles and so 36 vertices; six three-sided ones make only 18
    // and end up as a mesh.
    if (vertices.size() == 36 && sixSquareFaces(part)) {
      Vector3 lo = vertices[0];
      Vector3 hi = vertices[0];
      for (const Vector3& v : vertices) {
        lo = minOf(lo, v);
        hi = maxOf(hi, v);
      }
      const Vector3 centre = lo.add(hi).scale(0.5f);
      const Vector3 placed = applyFrame(frame, centre);
      const Vector3 boxCentre = part.boxMin().add(part.boxMax()).scale(0.5f);
      // The part's own box is in placed coordinates, so the local centre goes through the frame
      // before the two are compared. On a mismatch solid stays null and the mesh below is built
      // instead.
      if (nearly(placed.x, boxCentre.x) && nearly(placed.y, boxCentre.y) && nearly(placed.z, boxCentre.z)) {
        auto box = makeShape(PhysicsShape::Kind::Box);
        box->halfExtents = hi.subtract(lo).scale(0.5f);
        box->radius = kDefaultConvexRadius;
        solid = translated(std::move(box), centre);
      }
    }
    if (!solid) {
      auto mesh = makeShape(PhysicsShape::Kind::Mesh);
      mesh->radius = kDefaultConvexRadius;
      // The vectors are moved out here, so the vertices cannot be read after this point.
      mesh->vertices = std::move(vertices);
      mesh->indices = std::move(indices);
      solid = makeShape(PhysicsShape::Kind::BoundingTree);
      solid->fitTolerance = 0.1f;
      solid->children.push_back(std::move(mesh));
    }
    // The merged triangles come last, after the other shapes, wherever they stood in the part.
    kept.push_back(std::move(solid));
  }

  if (kept.empty()) return nullptr;
  // The element is not a local variable, so it needs an explicit move; a unique_ptr cannot be
  // copied.
  if (kept.size() == 1) return std::move(kept[0]);
  auto list = makeShape(PhysicsShape::Kind::List);
  list->children = std::move(kept);
  return list;
}

// The order of the tests is the priority: a part with both kGround and kDynamic gets 6, not 13.
int32_t collisionLayerForFlags(uint32_t flags) {
  using namespace body_part_flag;
  if (flags & kNoContact) return 10;
  if (flags & kLayer7) return 7;
  if (flags & kLayer17) return 17;
  if (flags & kLayer16) return 16;
  if (flags & kGround) return 6;
  if (flags & kLayer15) return 15;
  if (flags & kDynamic) return 13;
  return 4;
}

void setEntityCollisionLayer(PhysicsEntity& entity, uint32_t flags) {
  entity.collisionLayer = collisionLayerForFlags(flags);
}

// Both maps must change together, as removal goes through one to reach the other. Before a part is
// given another entity, the old one has to be removed; otherwise its reverse entry stays, and
// removing it later would erase the part's new pairing.
void addPartEntity(const BodyPart& part, PhysicsEntity& entity) {
  gPhysicsManager.partToEntity[&part] = &entity;
  gPhysicsManager.entityToPart[&entity] = &part;
}

void removePartEntity(const PhysicsEntity& entity) {
  const auto found = gPhysicsManager.entityToPart.find(&entity);
  if (found == gPhysicsManager.entityToPart.end()) return;
  // The part is read through the iterator, so this erase must come before the one that invalidates
  // it.
  gPhysicsManager.partToEntity.erase(found->second);
  gPhysicsManager.entityToPart.erase(found);
}

PhysicsEntity* findPartEntity(const BodyPart& part) {
  // Uses find rather than the index operator, which would insert a null entry for each unknown
  // part.
  const auto found = gPhysicsManager.partToEntity.find(&part);
  return found == gPhysicsManager.partToEntity.end() ? nullptr : found->second;
}

// Reads the flags from the part itself, so they must be updated before this call. A part without
// an entity is skipped.
void refreshPartCollisionLayer(const BodyPart& part) {
  if (gPhysicsWorld == nullptr) return;
  if (PhysicsEntity* entity = findPartEntity(part)) setEntityCollisionLayer(*entity, part.flags);
}
