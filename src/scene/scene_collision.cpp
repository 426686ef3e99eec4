// The collision world: its grid, the filing of parts and objects, the build
// from a map mesh and the per-frame step.
#include "scene/scene_collision.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/log.h"
#include "base/position.h"
#include "base/task_pool.h"
#include "scene/body_part.h"
#include "scene/map_faces.h"
#include "scene/physics.h"
#include "scene/scene_object.h"

namespace {

// Uses std::less because it gives a total order over pointers into unrelated allocations, which
// the built-in comparison does not promise. Cell lists and the query merge both rest on this
// order.
bool lessPart(const BodyPart* a, const BodyPart* b) { return std::less<const BodyPart*>()(a, b); }

// The binary search finds the first entry not below part, so one look at that entry tells whether
// it is already there. Filing a part twice in a cell therefore leaves one entry, which the merging
// queries depend on.
void insertSorted(std::vector<BodyPart*>& parts, BodyPart* part) {
  auto at = std::lower_bound(parts.begin(), parts.end(), part, lessPart);
  if (at == parts.end() || *at != part) parts.insert(at, part);
}

// Needs the list sorted by lessPart; a part that is not in the list is left out of account without
// error.
void eraseSorted(std::vector<BodyPart*>& parts, BodyPart* part) {
  auto at = std::lower_bound(parts.begin(), parts.end(), part, lessPart);
  if (at != parts.end() && *at == part) parts.erase(at);
}

// Both ends count as inside. A range whose minimum is above its maximum holds no cell, which is
// how refilePart sees a part that was never filed.
bool inRange(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

}  // namespace

SceneCollision::SceneCollision(Vector2 min, Vector2 max, int32_t log2Cells)
    : scratch_(std::make_unique<BodyPart*[]>(kMaxCandidates)) {
  // At most 1024 cells a side, so x * ny + y stays far below the int32_t limit.
  log2Cells = std::clamp(log2Cells, 0, 10);
  log2X = log2Cells;
  log2Y = log2Cells;
  nx = 1 << log2Cells;
  ny = 1 << log2Cells;
  minX = min.x;
  minY = min.y;
  maxX = max.x;
  maxY = max.y;
  // setupAxis may rewrite the minimum and maximum it is given, so the members can differ from the
  // rectangle passed in when an axis has one or two cells.
  setupAxis(minX, maxX, cellSizeX, nx);
  setupAxis(minY, maxY, cellSizeY, ny);
  columns_.resize(static_cast<size_t>(nx) * static_cast<size_t>(ny));
}

// Objects go first: unlinking them needs the cells and the node pools. The mesh is borrowed, so
// only the pointer is dropped.
SceneCollision::~SceneCollision() {
  clearObjects();
  clearGrid();
  mapMesh = nullptr;
}

// Two of the n cells are border cells, so the rectangle is split among n - 2: 0 to 300 with 32
// cells gives a size of 10. With one cell the huge minimum sends ordinary coordinates to cell 0;
// with two, the middle of the rectangle becomes the only border.
void SceneCollision::setupAxis(float& min, float& max, float& size, int32_t n) {
  if (n == 1) {
    min = 1e12f;
    max = 1e12f;
    size = 1.0f;
  } else if (n == 2) {
    min = (min + max) * 0.5f;
    max = 1e12f;
    size = 1e12f - min;
  } else {
    size = (max - min) / static_cast<float>(n - 2);
  }
  // A rectangle of no extent (a map of one point) would divide by 0.
  if (!(size > 0.0f)) size = 1.0f;
}

// With min 0, size 10 and 32 cells, 25 gives v = 2.5 and cell 3, -5 gives cell 0 and 305 gives
// cell 31. A point exactly on min still belongs to cell 0.
int32_t SceneCollision::cellOf(float p, int32_t axis) const {
  const float min = axis == 0 ? minX : minY;
  const float size = axis == 0 ? cellSizeX : cellSizeY;
  const int32_t n = axis == 0 ? nx : ny;
  const float v = (p - min) / size;
  // Written as a negated test so that a NaN also lands in cell 0.
  if (!(v > 0.0f)) return 0;
  // Tested before the conversion, because casting a float too large for int32_t is undefined.
  if (v >= static_cast<float>(n)) return n - 1;
  return std::clamp(static_cast<int32_t>(v) + 1, 0, n - 1);
}

// Empties the cells before deleting the parts, so no cell is left pointing at a deleted part.
// Navigation faces are only forgotten, not deleted, and the object lists are left to clearObjects.
void SceneCollision::clearGrid() {
  for (SceneGridCell& cell : columns_) {
    cell.parts.clear();
    cell.navFaces.clear();
  }
  for (BodyPart* part : ownedParts) delete part;
  ownedParts.clear();
}

// ---- parts

void SceneCollision::filePart(BodyPart* part) {
  const Vector3 lo = part->boxMin();
  const Vector3 hi = part->boxMax();
  const int32_t x0 = cellOf(lo.x, 0);
  const int32_t y0 = cellOf(lo.y, 1);
  const int32_t x1 = cellOf(hi.x, 0);
  const int32_t y1 = cellOf(hi.y, 1);
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t y = y0; y <= y1; ++y) insertSorted(cellAt(x, y).parts, part);
  }
  // The range is remembered so that refilePart can find the old cells after the box has changed.
  part->cellMinX = x0;
  part->cellMinY = y0;
  part->cellMaxX = x1;
  part->cellMaxY = y1;
}

// Touches only the cells that differ between the old and the new range. If x goes from 3..5 to
// 4..6 with y unchanged, column 3 loses the part, column 6 gains it, and 4 and 5 are left alone.
void SceneCollision::refilePart(BodyPart* part) {
  const Vector3 lo = part->boxMin();
  const Vector3 hi = part->boxMax();
  const int32_t x0 = cellOf(lo.x, 0);
  const int32_t y0 = cellOf(lo.y, 1);
  const int32_t x1 = cellOf(hi.x, 0);
  const int32_t y1 = cellOf(hi.y, 1);
  const int32_t ox0 = part->cellMinX;
  const int32_t oy0 = part->cellMinY;
  const int32_t ox1 = part->cellMaxX;
  const int32_t oy1 = part->cellMaxY;
  if (x0 == ox0 && y0 == oy0 && x1 == ox1 && y1 == oy1) return;
  // The old range is empty (min above max) for a part never filed.
  for (int32_t x = std::max(ox0, 0); x <= std::min(ox1, nx - 1); ++x) {
    for (int32_t y = std::max(oy0, 0); y <= std::min(oy1, ny - 1); ++y) {
      if (!inRange(x, y, x0, y0, x1, y1)) eraseSorted(cellAt(x, y).parts, part);
    }
  }
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t y = y0; y <= y1; ++y) {
      if (!inRange(x, y, ox0, oy0, ox1, oy1)) insertSorted(cellAt(x, y).parts, part);
    }
  }
  part->cellMinX = x0;
  part->cellMinY = y0;
  part->cellMaxX = x1;
  part->cellMaxY = y1;
}

// Recurses through composites, so it is the children that enter the cells, each with its own box
// and cell range, and not the composite.
void SceneCollision::addPart(BodyPart* part) {
  if (part == nullptr || part->typeId() == 4) return;
  if (part->typeId() == 3) {
    for (const auto& child : static_cast<CompositeBodyPart*>(part)->parts) addPart(child.get());
    return;
  }
  filePart(part);
}

// Must tell the kinds apart as addPart does, since the stored cell ranges belong to the children.
void SceneCollision::updatePart(BodyPart* part) {
  if (part == nullptr || part->typeId() == 4) return;
  if (part->typeId() == 3) {
    for (const auto& child : static_cast<CompositeBodyPart*>(part)->parts) updatePart(child.get());
    return;
  }
  refilePart(part);
}

RigidBody* SceneCollision::createRigidBody(BodyPart* part, const Position& frame, bool keyframed) {
  // From here the world owns the part and deletes it in clearGrid. The returned body is not
  // recorded here.
  ownedParts.push_back(part);
  addPart(part);
  auto* body = new RigidBody();
  body->shape = buildBodyShape(*part, frame);
  // A dynamic part ignores keyframed; the argument only chooses between the two non-dynamic
  // settings below.
  if ((part->flags & body_part_flag::kDynamic) != 0) {
    body->dynamic = true;
    body->mass = 30.0f;
    body->value = 0.8f;
    body->motionKind = 1;
    body->quality = 4;
    if (body->shape != nullptr && (body->shape->kind == PhysicsShape::Kind::BoundingTree ||
                                   body->shape->kind == PhysicsShape::Kind::Mesh)) {
      logPerformanceWarningOnce("Triangular collision mesh uses dynamic physics");
    }
  } else {
    body->value = 2.0f;
    body->motionKind = keyframed ? 4 : 5;
    body->quality = keyframed ? 1 : 0;
  }
  body->inWorld = physicsWorldExists();
  return body;
}

// ---- objects

SceneObject* SceneCollision::createObject() {
  auto* object = new SceneObject(this, nextObjectId++);
  object->listSlot = static_cast<int32_t>(newObjects.size());
  object->inNewList = true;
  newObjects.push_back(object);
  objectsById[object->id] = object;
  return object;
}

SceneObject* SceneCollision::findObject(int32_t id) const {
  auto it = objectsById.find(id);
  return it == objectsById.end() ? nullptr : it->second;
}

// Unlinks first, so calling it again never doubles the links. A box covering 2 by 3 cells takes
// six object nodes and six back-references.
void SceneCollision::fileObject(SceneObject& object) {
  unfileObject(object);
  const int32_t x0 = cellOf(object.boxMin.x, 0);
  const int32_t y0 = cellOf(object.boxMin.y, 1);
  const int32_t x1 = cellOf(object.boxMax.x, 0);
  const int32_t y1 = cellOf(object.boxMax.y, 1);
  for (int32_t x = x0; x <= x1; ++x) {
    for (int32_t y = y0; y <= y1; ++y) {
      SceneGridCell& cell = cellAt(x, y);
      ObjectNode* node = objectNodes_.take();
      node->object = &object;
      // Must be the same index cellAt uses, because unfileObject finds the cell's list head
      // through it.
      node->cell = x * ny + y;
      node->next = cell.objects;
      if (cell.objects != nullptr) cell.objects->previous = node;
      cell.objects = node;
      CellRefNode* ref = refNodes_.take();
      ref->node = node;
      ref->next = object.cellRefs;
      object.cellRefs = ref;
    }
  }
}

// Follows the object's own back-references, so no cell list has to be searched. Calling it for an
// object without links does nothing.
void SceneCollision::unfileObject(SceneObject& object) {
  CellRefNode* ref = object.cellRefs;
  while (ref != nullptr) {
    ObjectNode* node = ref->node;
    SceneGridCell& cell = columns_[static_cast<size_t>(node->cell)];
    if (node->previous != nullptr) node->previous->next = node->next;
    if (node->next != nullptr) node->next->previous = node->previous;
    // A node at the head has no previous node to patch, so the cell itself must move on to the
    // next one.
    if (cell.objects == node) cell.objects = node->next;
    objectNodes_.give(node);
    CellRefNode* next = ref->next;
    refNodes_.give(ref);
    ref = next;
  }
  object.cellRefs = nullptr;
}

// Slots emptied by removeObject are skipped. Ids are not restarted, so objects made afterwards get
// fresh ones.
void SceneCollision::clearObjects() {
  for (std::vector<SceneObject*>* list : {&activeObjects, &newObjects}) {
    for (SceneObject* object : *list) {
      if (object == nullptr) continue;
      unfileObject(*object);
      object->release();
      delete object;
    }
    list->clear();
  }
  activeHoles_ = 0;
  newHoles_ = 0;
  objectsById.clear();
}

// Closes the list in place: kept never passes the read position, so no unread entry is
// overwritten. A, null, B becomes A, B with slots 0 and 1; listSlot must follow, as removeObject
// indexes by it.
void SceneCollision::compactObjects(std::vector<SceneObject*>& list, int32_t& holes) {
  if (holes == 0) return;
  size_t kept = 0;
  for (SceneObject* object : list) {
    if (object == nullptr) continue;
    object->listSlot = static_cast<int32_t>(kept);
    list[kept++] = object;
  }
  list.resize(kept);
  holes = 0;
}

void SceneCollision::removeObject(int32_t id) {
  auto it = objectsById.find(id);
  if (it == objectsById.end()) fatalError("unable to remove entity %d \n", id);
  SceneObject* object = it->second;
  object->dropFollowLinks();
  if (object->physicsPart != nullptr) object->physicsPart->ownerIndex = -1;
  unfileObject(*object);
  std::vector<SceneObject*>& list = object->inNewList ? newObjects : activeObjects;
  int32_t& holes = object->inNewList ? newHoles_ : activeHoles_;
  list[static_cast<size_t>(object->listSlot)] = nullptr;
  ++holes;
  // With four entries, the third removal compacts, since 3 * 2 exceeds 4 while 2 * 2 does not.
  if (static_cast<size_t>(holes) * 2 > list.size()) compactObjects(list, holes);
  objectsById.erase(it);
  object->release();
  delete object;
}

// ---- map mesh

void SceneCollision::buildFromMapMesh(MapFaceTable& mesh) {
  mapMesh = &mesh;
  std::vector<MapVertex>& vertices = mapMesh->vertices;
  std::vector<MapFace>& faces = mapMesh->faces;
  ownedParts.reserve(ownedParts.size() + faces.size());
  // Cells order their parts by address, and a ground query among faces that
  // all lie above the point keeps the last one met: the parts are handed
  // out in address order, so that this order is the faces' own whatever
  // blocks the allocator reuses.
  std::vector<FaceBodyPart*> fresh(faces.size());
  for (FaceBodyPart*& part : fresh) part = new FaceBodyPart();
  std::sort(fresh.begin(), fresh.end(), std::less<FaceBodyPart*>());
  for (size_t f = 0; f < faces.size(); ++f) {
    MapFace& face = faces[f];
    FaceBodyPart* part = fresh[f];
    part->vertexCount = std::clamp(face.vertexCount, 0, 4);
    for (int32_t i = 0; i < part->vertexCount; ++i) {
      part->localVertices[i] = vertices[static_cast<size_t>(face.vertexIndices[i])].position;
    }
    part->user = face.user;
    part->flags = face.flags;
    part->index = static_cast<int32_t>(f);
    // The part has to be placed before addPart, which reads its box to choose the cells.
    part->transform(gIdentityFrame);
    ownedParts.push_back(part);
    addPart(part);
    face.part = part;
  }
  // Old normals are zeroed so they do not weigh in the sums. A vertex shared by a face of area 3
  // facing (0, 0, 1) and one of area 1 facing (1, 0, 0) sums to (1, 0, 3), about (0.32, 0, 0.95)
  // once normalized.
  for (MapVertex& vertex : vertices) vertex.normal = {0.0f, 0.0f, 0.0f};
  for (const MapFace& face : faces) {
    const Vector3 weighted = face.normal.scale(face.area);
    for (int32_t i = 0; i < face.vertexCount; ++i) {
      vertices[static_cast<size_t>(face.vertexIndices[i])].normal.addInPlace(weighted);
    }
  }
  for (MapVertex& vertex : vertices) vertex.normal.normalize();
}

// ---- step

void SceneCollision::update(float dt) {
  gTaskPool.beginBatch();
  // Both lists are closed up first, because the loops below use each entry without a null test.
  compactObjects(activeObjects, activeHoles_);
  compactObjects(newObjects, newHoles_);
  for (SceneObject* object : newObjects) {
    object->listSlot = static_cast<int32_t>(activeObjects.size());
    object->inNewList = false;
    // Gives the object a previous frame equal to its current one, so its first step starts without
    // a jump.
    object->previousFrame = object->frame;
    if (object->part != nullptr) {
      object->updatePartTransform();
    } else {
      object->boxMin = object->frame.o;
      object->boxMax = object->frame.o;
    }
    activeObjects.push_back(object);
  }
  // Cleared before the steps run, so an object created during a step stays here until the next
  // update.
  newObjects.clear();
  // Each object finishes its follow step before the first object step begins, and refiling starts
  // only after the last object step.
  for (SceneObject* object : activeObjects) object->followStep(dt);
  for (SceneObject* object : activeObjects) object->objectStep(dt);
  for (SceneObject* object : activeObjects) {
    bool reboxed = false;
    // The physics part's box replaces the object's own box and forces a refile even when no
    // movement was flagged.
    if (object->refileFromPhysicsPart != 0 && object->physicsPart != nullptr) {
      object->boxMin = object->physicsPart->boxMin();
      object->boxMax = object->physicsPart->boxMax();
      reboxed = true;
    }
    // The object step has moved this step's moved flag to movedLastStep.
    if (reboxed || (object->part != nullptr && (object->moved != 0 || object->movedLastStep != 0))) {
      fileObject(*object);
    }
  }
  gTaskPool.wait();
}
