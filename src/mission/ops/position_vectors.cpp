// The origins of position registers as 3-D vectors: a look-at frame with
// the distance, aligning a frame to the ground under it, the length of an
// origin, the dot and cross products of two origins. Single precision
// throughout; lengths and products are stored scaled by the fixed-point
// multiplier and rounded with roundToInt64. Every register operand passes
// checkRegisterId first.
//
// The ground comes from the running mission's scene collision. Without a
// mission or a scene (the empty world) the ground is level, without a face,
// and the height stays as it is: the alignment still happens, never a
// failure.
#include <cmath>
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "scene/scene_collision.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

Position* vectorRegisterOf(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}
int64_t scaled(float v) { return roundToInt64(static_cast<float>(gFixedPointMultiplier) * v); }

// P[a] looks from o(b) towards o(c); stores |o(c) - o(b)|.
void opLookAt(OperationFrame& f) {
  Position* a = vectorRegisterOf(f, 2);
  if (a == nullptr) return;
  const Position* b = vectorRegisterOf(f, 3);
  if (b == nullptr) return;
  const Position* c = vectorRegisterOf(f, 4);
  if (c == nullptr) return;
  const Vector3 d = Vector3(c->o).subtract(b->o);
  const Vector3 from = b->o;
  *a = gIdentityFrame;
  a->o = from;
  a->rot.rotateZ(-std::atan2(d.x, d.y));
  a->rot.rotateX(std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)));
  f.store(scaled(d.length()));
}

// The ground under p: its height (p's own z when there is no scene) and the
// face normal when the scene gives one.
float groundHeight(const Position& p) {
  const SceneCollision* scene = gMission != nullptr ? gMission->sceneCollision : nullptr;
  return scene != nullptr ? scene->getGroundHeightAt(p.o) : p.o.z;
}

// With the align flag the forward axis points along the ground normal;
// without it the up axis does. The frame stays right-handed: in the second
// case f = u x s (s x u would mirror it).
void opAlignToGround(OperationFrame& f) {
  Position* a = vectorRegisterOf(f, 1);
  if (a == nullptr) return;
  // The scene collision gives heights only; the ground is taken as level.
  const Vector3 normal{0.0f, 0.0f, 1.0f};
  const float height = groundHeight(*a);
  Rotation& r = a->rot;
  if (f.x(2) != 0) {
    r.u = Vector3{0.0f, 0.0f, 1.0f};
    r.f = normal;
    r.f.normalize();
    r.recomputeS();
    r.u = r.s.cross(r.f);
  } else {
    r.f = Vector3{0.0f, 1.0f, 0.0f};
    r.u = normal;
    r.u.normalize();
    r.recomputeS();
    r.recomputeF();
  }
  if (f.x(3) != 0) a->o.z = height;
}

void opOriginLength(OperationFrame& f) {
  if (const Position* a = vectorRegisterOf(f, 2)) f.store(scaled(Vector3(a->o).length()));
}

void opOriginDot(OperationFrame& f) {
  const Position* a = vectorRegisterOf(f, 2);
  if (a == nullptr) return;
  const Position* b = vectorRegisterOf(f, 3);
  if (b == nullptr) return;
  f.store(scaled(Vector3(a->o).dot(b->o)));
}

// o(r) = o(a) x o(b); the rotation of P[r] is kept.
void opOriginCross(OperationFrame& f) {
  Position* r = vectorRegisterOf(f, 1);
  if (r == nullptr) return;
  const Position* a = vectorRegisterOf(f, 2);
  if (a == nullptr) return;
  const Position* b = vectorRegisterOf(f, 3);
  if (b == nullptr) return;
  r->o = Vector3(a->o).cross(b->o);
}

constexpr OperationRow kPositionVectorsRows[] = {
    {op::position_look_at, opLookAt},
    {op::position_align_to_ground, opAlignToGround},
    {op::position_origin_length, opOriginLength},
    {op::position_origin_dot, opOriginDot},
    {op::position_origin_cross, opOriginCross},
};

}  // namespace

void installPositionVectorOperations() { installOperationFamily("position vectors", kPositionVectorsRows); }
