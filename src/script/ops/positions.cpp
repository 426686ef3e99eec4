// Position register operations: copying, combining, moving and rotating the
// 128 frames of gPositionRegisters, reading and writing their components as
// fixed-point integers, and measuring distances and angles between them.
// (The rows that read the game's spawn frame or the mission's scene live
// with the mission.)
//
// Scales: most values cross with the fixed-point multiplier m; distances in
// hundredths and moves use the factor 100 whatever m is; angles are whole
// degrees or degrees times m. Each formula is evaluated in single precision
// in the order written, and rounded with roundToInt64 (an exact half goes
// down) or truncated, as each row says. Every register operand is checked
// before anything is read or written; a refused one ends the operation with
// its condition true, except where a row says otherwise.
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr float kPositionDegToRad = 0.0174532924f;
constexpr float kPositionRadToDeg = 57.29578f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

float positionMultiplier() { return static_cast<float>(gFixedPointMultiplier); }

// The register named by operand k, or null (reported) when it is refused.
template <typename Frame>
[[gnu::always_inline]] inline Position* registerOf(const Frame& f, int32_t k) {
  const int32_t id = f.i(k);
  // A quiet form's ids were found in range when its block was analysed.
  if constexpr (registerIdsChecked<Frame>()) return &gPositionRegisters[static_cast<uint32_t>(id)];
  if (static_cast<uint32_t>(id) < static_cast<uint32_t>(kRegisterCount)) [[likely]] {
    return &gPositionRegisters[id];
  }
  // Every id outside the registers is refused. Nothing is read after the
  // report, so a handler keeps no values across it and can end in a jump
  // to the routine it calls.
  refuseRegisterId(id);
  return nullptr;
}

// Operands 1 and 2 as registers; false when either is refused (the first
// refusal stops the check).
template <typename Frame>
bool twoRegisters(const Frame& f, int32_t k1, int32_t k2, Position*& a, Position*& b) {
  a = registerOf(f, k1);
  if (a == nullptr) return false;
  b = registerOf(f, k2);
  return b != nullptr;
}

// An angle reading, whole degrees 0 to 359.
int64_t wholeDegrees(float radians) {
  return (roundToInt64(radians * kPositionRadToDeg) + 360) % 360;
}

Vector3 origin(const Position& p) { return p.o; }

// Component x, y or z of a vector.
float& component(PaddedVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Copying and combining frames.

void opCopyPosition(OperationFrame& f) {
  Position *dst, *src;
  if (twoRegisters(f, 1, 2, dst, src)) *dst = *src;
}
void opInitPosition(OperationFrame& f) {
  if (Position* p = registerOf(f, 1)) *p = gIdentityFrame;
}
void opToParent(OperationFrame& f) {
  Position* dst = registerOf(f, 1);
  Position *frame, *local;
  if (dst != nullptr && twoRegisters(f, 2, 3, frame, local)) *dst = frame->toGlobal(*local);
}
void opToLocal(OperationFrame& f) {
  Position* dst = registerOf(f, 1);
  Position *frame, *other;
  if (dst != nullptr && twoRegisters(f, 2, 3, frame, other)) *dst = frame->toLocal(*other);
}
// The nine rotation floats; the origin and the fourth floats stay.
void opCopyRotation(OperationFrame& f) {
  Position *dst, *src;
  if (!twoRegisters(f, 1, 2, dst, src)) return;
  dst->rot.s = static_cast<const Vector3&>(src->rot.s);
  dst->rot.f = static_cast<const Vector3&>(src->rot.f);
  dst->rot.u = static_cast<const Vector3&>(src->rot.u);
}
void opCopyOrigin(OperationFrame& f) {
  Position *dst, *src;
  if (twoRegisters(f, 1, 2, dst, src)) dst->o = origin(*src);
}

// Moving: the distance is in hundredths whatever the multiplier; world axes
// when operand 3 is not 0, else the frame's own axis as stored.
template <int Axis, typename Frame = OperationFrame>
void opMove(Frame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  const float d = static_cast<float>(f.x(2)) / 100.0f;
  if (f.x(3) != 0) {
    component(p->o, Axis) += d;
    return;
  }
  const PaddedVector3& axis = Axis == 0 ? p->rot.s : Axis == 1 ? p->rot.f : p->rot.u;
  p->o.x += axis.x * d;
  p->o.y += axis.y * d;
  p->o.z += axis.z * d;
}

// Inline, so that a handler of one axis keeps only its own branch.
[[gnu::always_inline]] inline void rotate(Position& p, int axis, bool world, float a) {
  switch (axis) {
    case 0: world ? p.rot.rotateWorldX(a) : p.rot.rotateX(a); break;
    case 1: world ? p.rot.rotateWorldY(a) : p.rot.rotateY(a); break;
    default: world ? p.rot.rotateWorldZ(a) : p.rot.rotateZ(a); break;
  }
}
// Rotating by whole degrees.
template <int Axis, typename Frame = OperationFrame>
void opRotate(Frame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  rotate(*p, Axis, f.x(3) != 0, static_cast<float>(f.x(2)) * kPositionDegToRad);
}
// Rotating by degrees times the multiplier.
template <int Axis>
void opRotateFixedPoint(OperationFrame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  rotate(*p, Axis, f.x(3) != 0, static_cast<float>(f.x(2)) / positionMultiplier() * kPositionDegToRad);
}

// Components as fixed-point integers.
template <int Axis, typename Frame = OperationFrame>
void opGetOrigin(Frame& f) {
  Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  f.store(roundToInt64(positionMultiplier() * component(p->o, Axis)));
}
template <int Axis>
void opSetOrigin(OperationFrame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  component(p->o, Axis) = static_cast<float>(f.x(2)) / positionMultiplier();
}
// The diagonal of the rotation: s.x, f.y, u.z.
float& diagonal(Position& p, int axis) {
  return axis == 0 ? p.rot.s.x : axis == 1 ? p.rot.f.y : p.rot.u.z;
}
template <int Axis>
void opGetScale(OperationFrame& f) {
  Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  f.store(roundToInt64(positionMultiplier() * diagonal(*p, Axis)));
}
// Writes one rotation float; the frame is not renormalised.
template <int Axis>
void opSetScale(OperationFrame& f) {
  Position* p = registerOf(f, 1);
  if (p == nullptr) return;
  diagonal(*p, Axis) = static_cast<float>(f.x(2)) / positionMultiplier();
}

// Distances and angles.

// The direction of P[i3]'s forward axis seen from P[i2], in degrees times
// the multiplier (the heading is scaled by m before the conversion to
// degrees), truncated to 32 bits.
void opHeadingTo(OperationFrame& f) {
  Position *frame, *other;
  if (!twoRegisters(f, 2, 3, frame, other)) return;
  Position local = frame->toLocal(*other);
  local.rot.orthonormalize();
  const float heading = Vector2{local.rot.f.x, local.rot.f.y}.heading();
  f.store(truncToInt32(heading * positionMultiplier() * kPositionRadToDeg));
}

// The distance between the origins of P[i2] and P[i3], or its square.
template <typename Frame>
bool originDelta(const Frame& f, Vector3& delta) {
  Position *a, *b;
  if (!twoRegisters(f, 2, 3, a, b)) return false;
  delta = origin(*a).subtract(origin(*b));
  return true;
}
template <typename Frame = OperationFrame>
void opDistanceHundredths(Frame& f) {
  Vector3 d;
  if (originDelta(f, d)) f.store(truncToInt64(100.0f * d.length()));
}
void opDistance(OperationFrame& f) {
  Vector3 d;
  if (originDelta(f, d)) f.store(truncToInt64(d.length()));
}
void opSquaredDistanceHundredths(OperationFrame& f) {
  Vector3 d;
  if (originDelta(f, d)) f.store(truncToInt64(100.0f * d.lengthSquared()));
}
void opSquaredDistance(OperationFrame& f) {
  Vector3 d;
  if (originDelta(f, d)) f.store(truncToInt64(d.lengthSquared()));
}
// The squared height difference in hundredths; a refused register stores 0.
void opSquaredHeightDifference(OperationFrame& f) {
  Position *a, *b;
  if (!twoRegisters(f, 2, 3, a, b)) {
    f.store(0);
    return;
  }
  const float dz = a->o.z - b->o.z;
  f.store(truncToInt64(100.0f * (dz * dz)));
}
// True when P[i1] lies behind P[i2] (a zero dot product is not behind);
// fails when a register is refused.
void opIsBehind(OperationFrame& f) {
  Position *a, *b;
  if (!twoRegisters(f, 1, 2, a, b)) {
    f.condition = false;
    return;
  }
  f.condition = origin(*a).subtract(origin(*b)).dot(b->rot.f) < 0.0f;
}

// Yaw: the heading of the forward axis.
void opYaw(OperationFrame& f) {
  const Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  f.store(wholeDegrees(Vector2{p->rot.f.x, p->rot.f.y}.heading()));
}
// Pitch: level forward gives 0, straight up 90; upside down mirrored.
void opPitch(OperationFrame& f) {
  const Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  const float h = Vector2{p->rot.f.x, p->rot.f.y}.length();
  float a = Vector2{h, p->rot.f.z}.heading() + kHalfPi;
  if (p->rot.u.z <= 0.0f) a = kPi - a;
  f.store(wholeDegrees(a));
}
// Roll: the same with the side axis.
void opRoll(OperationFrame& f) {
  const Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  const float h = Vector2{p->rot.s.x, p->rot.s.y}.length();
  float a = Vector2{-h, p->rot.s.z}.heading() - kHalfPi;
  if (p->rot.u.z <= 0.0f) a = kPi - a;
  f.store(wholeDegrees(a));
}
// Normalises the origin in place ((0, 1, 0) when it is too short) and
// stores its former length times the multiplier.
void opNormalizeOrigin(OperationFrame& f) {
  Position* p = registerOf(f, 2);
  if (p == nullptr) return;
  const float length = p->o.normalize();
  f.store(roundToInt64(length * positionMultiplier()));
}

constexpr OperationRow kPositionsRows[] = {
    {op::copy_position, opCopyPosition},
    {op::init_position, opInitPosition},
    {op::position_get_heading_to, opHeadingTo},
    {op::get_distance_between_positions, opDistanceHundredths<>},
    {op::get_distance_between_positions_in_units, opDistance},
    {op::get_sq_distance_between_positions, opSquaredDistanceHundredths},
    {op::get_sq_distance_between_positions_in_units, opSquaredDistance},
    {op::position_is_behind_position, opIsBehind},
    {op::get_sq_distance_between_position_heights, opSquaredHeightDifference},
    {op::position_transform_position_to_parent, opToParent},
    {op::position_transform_position_to_local, opToLocal},
    {op::position_copy_rotation, opCopyRotation},
    {op::position_copy_origin, opCopyOrigin},
    {op::position_move_x, opMove<0>},
    {op::position_move_y, opMove<1>},
    {op::position_move_z, opMove<2>},
    {op::position_rotate_x, opRotate<0>},
    {op::position_rotate_y, opRotate<1>},
    {op::position_rotate_z, opRotate<2>},
    {op::position_get_x, opGetOrigin<0>},
    {op::position_get_y, opGetOrigin<1>},
    {op::position_get_z, opGetOrigin<2>},
    {op::position_set_x, opSetOrigin<0>},
    {op::position_set_y, opSetOrigin<1>},
    {op::position_set_z, opSetOrigin<2>},
    {op::position_rotate_z_fixed_point, opRotateFixedPoint<2>},
    {op::position_get_scale_x, opGetScale<0>},
    {op::position_get_scale_y, opGetScale<1>},
    {op::position_get_scale_z, opGetScale<2>},
    {op::position_rotate_x_fixed_point, opRotateFixedPoint<0>},
    {op::position_rotate_y_fixed_point, opRotateFixedPoint<1>},
    {op::position_get_rotation_around_z, opYaw},
    {op::position_normalize_origin, opNormalizeOrigin},
    {op::position_get_rotation_around_x, opPitch},
    {op::position_get_rotation_around_y, opRoll},
    {op::position_set_scale_x, opSetScale<0>},
    {op::position_set_scale_y, opSetScale<1>},
    {op::position_set_scale_z, opSetScale<2>},
    {op::no_effect_750, operationDoesNothing},
    {op::no_effect_751, operationDoesNothing},
};

// The position statements that scripts run in loops, written once for every
// frame (script/dispatch.h). Their quiet forms read the register ids that
// analysis checked: operand 1 of a move or a turn, operand 2 of a read,
// operands 2 and 3 of a distance.
template <template <typename> typename Op>
constexpr DirectRow positionRow(int32_t opcode, int32_t operandsRead, bool storesFirst, uint32_t registerIds) {
  return {.opcode = opcode,
          .handler = directForm<Op<DirectFrame>::run>,
          .operandsRead = operandsRead,
          .plain = plainForm<Op<PlainFrame>::run>,
          .storesFirst = storesFirst,
          .quiet = quietForm<false, Op<QuietFrame<false>>::run>,
          .quietIntoLocal = storesFirst ? quietForm<true, Op<QuietFrame<true>>::run> : nullptr,
          .registerIds = registerIds};
}
// The handlers above as the row maker takes them.
template <int Axis>
struct Move {
  template <typename Frame>
  struct Of {
    static constexpr void (*run)(Frame&) = opMove<Axis, Frame>;
  };
};
template <int Axis>
struct Rotate {
  template <typename Frame>
  struct Of {
    static constexpr void (*run)(Frame&) = opRotate<Axis, Frame>;
  };
};
template <int Axis>
struct GetOrigin {
  template <typename Frame>
  struct Of {
    static constexpr void (*run)(Frame&) = opGetOrigin<Axis, Frame>;
  };
};
template <typename Frame>
struct DistanceHundredths {
  static constexpr void (*run)(Frame&) = opDistanceHundredths<Frame>;
};
template <int Axis>
constexpr DirectRow moveRow(int32_t opcode) {
  return positionRow<Move<Axis>::template Of>(opcode, 3, false, 0b1);
}
template <int Axis>
constexpr DirectRow rotateRow(int32_t opcode) {
  return positionRow<Rotate<Axis>::template Of>(opcode, 3, false, 0b1);
}
template <int Axis>
constexpr DirectRow getOriginRow(int32_t opcode) {
  return positionRow<GetOrigin<Axis>::template Of>(opcode, 2, true, 0b10);
}
constexpr DirectRow kPositionsDirectForms[] = {
    positionRow<DistanceHundredths>(op::get_distance_between_positions, 3, true, 0b110),
    moveRow<0>(op::position_move_x),
    moveRow<1>(op::position_move_y),
    moveRow<2>(op::position_move_z),
    rotateRow<0>(op::position_rotate_x),
    rotateRow<1>(op::position_rotate_y),
    rotateRow<2>(op::position_rotate_z),
    getOriginRow<0>(op::position_get_x),
    getOriginRow<1>(op::position_get_y),
    getOriginRow<2>(op::position_get_z),
};

}  // namespace

void installPositionOperations() {
  installOperationFamily("position registers", kPositionsRows);
  installDirectForms(kPositionsDirectForms);
}
