// The collision world of one scene: a 32 x 32 grid of cells over the scene's
// rectangle, the body parts filed in those cells, the scene objects that
// live in it (scene/scene_object.h), and the queries asked of it: ground
// height under a point, a clear line between two points, the parts along a
// segment or inside a box, a walkable face, a navigation face.
//
// In this server exactly one is built, the campaign map's
// (gCampaignMap.collision, campaign/campaign_map.h), with one face part per
// map face; the mission's scene collision is never set. Main thread only.
//
// Cell of a point, per axis: v = (p - min) / cellSize; trunc(v) + 1 clamped
// to [0, n - 1] when v > 0, else 0: cells 0 and n - 1 take everything
// outside the rectangle, the inner cells split it evenly.
//
// A part is skipped by a query when its flags share a bit with the query's
// mask. Queries allocate nothing: candidate lists are fixed 8192-entry
// arrays; cells keep their parts sorted by identity so that several cells
// merge without duplicates in one pass. The line-of-sight structure that a
// ray would ask first is never built in this server and is left out.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/vector.h"

class BodyPart;
class FaceBodyPart;
class MapFaceTable;
class NavigationGraph;
class SceneObject;
struct NavFace;
struct Position;
struct RigidBody;

// Links an object into a cell's list.
struct ObjectNode {
  SceneObject* object = nullptr;
  ObjectNode* previous = nullptr;
  ObjectNode* next = nullptr;
  int32_t cell = -1;
};

// An object's back-reference to one node it is linked by.
struct CellRefNode {
  ObjectNode* node = nullptr;
  CellRefNode* next = nullptr;
};

struct SceneGridCell {
  std::vector<BodyPart*> parts;  // sorted by identity
  std::vector<NavFace*> navFaces;
  ObjectNode* objects = nullptr;
};

// Nodes handed out from blocks of 1024 and taken back into a free list.
template <typename Node>
class NodePool {
 public:
  static constexpr size_t kBlockSize = 1024;
  Node* take() {
    if (free_.empty()) {
      blocks_.push_back(std::make_unique<Node[]>(kBlockSize));
      Node* block = blocks_.back().get();
      free_.reserve(free_.size() + kBlockSize);
      for (size_t i = kBlockSize; i > 0; --i) free_.push_back(&block[i - 1]);
    }
    Node* node = free_.back();
    free_.pop_back();
    *node = Node{};
    return node;
  }
  void give(Node* node) { free_.push_back(node); }

 private:
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::vector<Node*> free_;
};

struct GroundHit {
  float height = 100000.0f;
  // The face part that carries the ground, or null.
  FaceBodyPart* face = nullptr;
};

class SceneCollision {
 public:
  static constexpr int32_t kMaxCandidates = 8192;
  static constexpr uint32_t kGroundMask = 0x1200302u;
  static constexpr uint32_t kRayMask = 0x1200114u;
  static constexpr float kUncovered = 100000.0f;

  // The world over the 2-D rectangle min..max, 2^log2Cells cells a side.
  SceneCollision(Vector2 min, Vector2 max, int32_t log2Cells = 5);
  ~SceneCollision();
  SceneCollision(const SceneCollision&) = delete;
  SceneCollision& operator=(const SceneCollision&) = delete;

  // Objects.
  void clearObjects();
  SceneObject* createObject();
  SceneObject* findObject(int32_t id) const;
  // Fatal "unable to remove entity %d \n" for an id that is not in the world.
  void removeObject(int32_t id);
  // Links the object into every cell its box covers (dropping the old links).
  void fileObject(SceneObject& object);
  void unfileObject(SceneObject& object);

  // Parts. A composite files each of its children; a manifold is never filed.
  void addPart(BodyPart* part);
  void updatePart(BodyPart* part);
  // Files part in ownedParts and the grid and gives it a rigid body (which
  // joins a physics world only when one exists).
  RigidBody* createRigidBody(BodyPart* part, const Position& frame, bool keyframed);

  // Files one face part per face of mesh and points each face at its part;
  // vertex normals become the area-weighted means of their faces' normals.
  // The world borrows mesh: its owner keeps it alive as long as the world.
  void buildFromMapMesh(MapFaceTable& mesh);
  void update(float dt);

  // Queries.
  GroundHit getGroundHeight(const Vector3& point) const;
  float getGroundHeightAt(const Vector3& position) const { return getGroundHeight(position).height; }
  // True when the segment from `from` towards `to`, clamped to maxLength, is
  // clear; otherwise false with the part hit in *hitPart (when not null).
  bool castRay(const Vector3& from, const Vector3& to, BodyPart** hitPart, float maxLength) const;
  // The parts of the cells the 2-D segment crosses whose flags miss mask,
  // ordered by identity, without duplicates, at most 8192. Returns the count.
  int32_t collectPartsAlongSegment(const Vector3& from, const Vector3& to, uint32_t mask, BodyPart** out) const;
  // The parts of the cells the box covers whose flags miss mask and whose
  // 3-D box overlaps it, as above.
  int32_t collectObjectsInBox(const Vector3& min, const Vector3& max, uint32_t mask, BodyPart** out) const;
  FaceBodyPart* findWalkableFace() const;
  NavFace* findNavFace(const Vector3& point) const;
  NavFace* findNavFaceNear(const Vector3& point, NavFace* start) const;

  // The cell of a point along one axis (0 for x, 1 for y).
  int32_t cellOf(float p, int32_t axis) const;
  const SceneGridCell& cell(int32_t x, int32_t y) const { return columns_[static_cast<size_t>(x * ny + y)]; }

  int32_t log2X = 5;
  int32_t log2Y = 5;
  int32_t nx = 32;
  int32_t ny = 32;
  float minX = 0.0f;
  float minY = 0.0f;
  float maxX = 0.0f;
  float maxY = 0.0f;
  float cellSizeX = 1.0f;
  float cellSizeY = 1.0f;
  std::vector<BodyPart*> ownedParts;
  std::unordered_map<int32_t, SceneObject*> objectsById;
  // The objects in the order they were made. A removal leaves a null in its
  // slot (constant time, the others keep their order); the nulls are closed
  // up at the next update, or at once when they make up half of a list.
  std::vector<SceneObject*> activeObjects;
  std::vector<SceneObject*> newObjects;
  int32_t nextObjectId = 1;
  // The mesh the world was built from; borrowed, not owned.
  MapFaceTable* mapMesh = nullptr;
  // Not owned; nothing in this server sets it.
  NavigationGraph* navigationGraph = nullptr;
  int32_t reserved = 0;

 private:
  void setupAxis(float& min, float& max, float& size, int32_t n);
  SceneGridCell& cellAt(int32_t x, int32_t y) { return columns_[static_cast<size_t>(x * ny + y)]; }
  void filePart(BodyPart* part);
  void refilePart(BodyPart* part);
  void clearGrid();
  // Closes up the nulls that removals left in a list.
  void compactObjects(std::vector<SceneObject*>& list, int32_t& holes);
  int32_t activeHoles_ = 0;
  int32_t newHoles_ = 0;
  // Merges a cell's parts that miss mask into out[0..count) (sorted).
  int32_t mergeCell(const SceneGridCell& cell, uint32_t mask, BodyPart** out, int32_t count,
                    const Vector3* boxMin, const Vector3* boxMax) const;

  std::vector<SceneGridCell> columns_;
  NodePool<ObjectNode> objectNodes_;
  NodePool<CellRefNode> refNodes_;
  // Scratch for merges.
  mutable std::unique_ptr<BodyPart*[]> scratch_;
};
