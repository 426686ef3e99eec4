// The physics kit facade. The server has no physics library and never
// creates a physics world: gPhysicsWorld stays null from start to exit and
// every operation that needs a world does nothing without one. What exists
// is the kit's start-up and shutdown, its error filter, the manager's maps
// between body parts and physics entities, the collision layer of a part's
// flags, and the shapes a body part would be turned into, as plain
// descriptors.
//
// Shapes (kit names in brackets), owned by their container once handed to
// it:
//   Sphere          radius; at a non-zero local centre wrapped in a Translate
//   Capsule         a, b, radius (local points)
//   Triangle        a, b, c (local vertices), convex radius 0.05
//   Box             halfExtents, convex radius 0.05 [hkpBoxShape]
//   Translate       translation, one child [hkpConvexTranslateShape]
//   Mesh            vertices, index triples, convex radius 0.05
//                   [hkpSimpleMeshShape]
//   BoundingTree    fitTolerance (0.1 on each axis), one Mesh child
//                   [hkpMoppBvTreeShape]
//   List            children in order [hkpListShape]
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/vector.h"

class BodyPart;
struct Position;

constexpr float kDefaultConvexRadius = 0.05f;

struct PhysicsShape {
  enum class Kind { Sphere, Capsule, Triangle, Box, Translate, Mesh, BoundingTree, List };

  Kind kind = Kind::Sphere;
  float radius = 0.0f;  // sphere and capsule radius, else the convex radius
  Vector3 a{0.0f, 0.0f, 0.0f};
  Vector3 b{0.0f, 0.0f, 0.0f};
  Vector3 c{0.0f, 0.0f, 0.0f};
  Vector3 halfExtents{0.0f, 0.0f, 0.0f};
  Vector3 translation{0.0f, 0.0f, 0.0f};
  float fitTolerance = 0.0f;
  std::vector<Vector3> vertices;
  std::vector<int32_t> indices;
  std::vector<std::unique_ptr<PhysicsShape>> children;
};

using ShapeList = std::vector<std::unique_ptr<PhysicsShape>>;

// The physics world. None is ever made on this server.
struct PhysicsWorld;
extern PhysicsWorld* gPhysicsWorld;

// A physics entity (a rigid body or phantom) made from a body part; only
// its collision layer is kept.
struct PhysicsEntity {
  int32_t collisionLayer = 0;
};

// The manager's globals: the maps between parts and their entities, the
// per-scene entity records (with a free list) and the phantoms. Nothing
// fills the records or the phantoms while no world exists.
struct PhysicsManager {
  std::unordered_map<const BodyPart*, PhysicsEntity*> partToEntity;
  std::unordered_map<const PhysicsEntity*, const BodyPart*> entityToPart;
  std::vector<std::vector<PhysicsEntity*>> sceneRecords;
  std::vector<int32_t> freeSceneRecords;
  std::vector<PhysicsEntity*> phantoms;
};
extern PhysicsManager gPhysicsManager;

// The kit: memory system with an 8 MiB frame, base system with
// havokErrorReport as its error callback, a 200,000-byte stack for the
// calling thread. With no kit linked only the state is kept.
void initPhysicsKit();
// Quits the base system and the memory system.
void shutdownPhysicsKit();
bool physicsKitReady();
// True while a physics world exists (never, on this server).
bool physicsWorldExists();
// Empties the scene records; with a world also both maps and the phantoms,
// and releases the world.
void clearPhysics();
// The kit's error callback: drops messages containing "Warning: Building
// MOPP code", "Welding", "Server" or "Listening"; logs every other one as
// "Havok: %s".
void havokErrorReport(const char* message);

// The shapes of one part appended to `shapes`: a sphere (translated when
// its local centre is not the origin), a capsule, one triangle per three
// face vertices ((L0, L1, L2), and (L0, L2, L3) for four), a composite's
// parts in order, nothing for a manifold.
void addPhysicsShapes(const BodyPart& part, ShapeList& shapes);

// One shape for a part placed by frame: its shapes with every triangle
// gathered into one triangle list. A composite of exactly six faces whose
// normals are pairwise parallel or perpendicular (within 0.01), giving 36
// vertices whose box centre, placed by frame, lies within 0.01 of the
// centre of the part's box on each axis, is a translated box; any other
// triangles are a mesh under a bounding tree. One shape is returned bare,
// several as a list; none (a manifold) as nullptr.
std::unique_ptr<PhysicsShape> buildBodyShape(BodyPart& part, const Position& frame);

// The collision layer of part flags, first match: any of 0x8002 -> 10,
// 0x100 -> 7, bit 24 -> 17, bit 21 -> 16, bit 16 -> 6, bit 20 -> 15,
// bit 17 -> 13, else 4.
int32_t collisionLayerForFlags(uint32_t flags);
// Sets the entity's layer from the flags (the world would then update the
// entity's filter; there is none).
void setEntityCollisionLayer(PhysicsEntity& entity, uint32_t flags);

void addPartEntity(const BodyPart& part, PhysicsEntity& entity);
void removePartEntity(const PhysicsEntity& entity);
PhysicsEntity* findPartEntity(const BodyPart& part);

// A part's flags changed with refresh asked: with a world, the part's
// entity takes the layer of the new flags; without one nothing happens.
void refreshPartCollisionLayer(const BodyPart& part);
