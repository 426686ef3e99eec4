// The carry placement of item kinds: where an item sits on the body of an
// agent that carries it without wielding it (a shield on the back, a
// sheathed sword, a quiver at the hip).
#include <cstddef>

#include "module/item_kind.h"

namespace {

enum class Axis : uint8_t { kNone, kX, kY, kZ };

struct Turn {
  Axis axis;
  float angle;
};

// One carry position. The code is capabilities bits 28-31 (low) and 32-34
// (high). Positions that hang along the body move back along the frame's
// forward axis by weapon length / 100 - lengthOffset.
struct CarryPosition {
  uint8_t code;
  int8_t attachment;
  float origin[3];
  Turn turns[3];
  bool byLength;
  float lengthOffset;
};

constexpr Turn kNoTurn{Axis::kNone, 0.0f};

constexpr CarryPosition kCarryPositions[] = {
    // Swords and axes at the left hip.
    {1, 1, {0.20f, 0.10f, 0.12f}, {{Axis::kY, 1.4451f}, {Axis::kZ, 1.0f}, {Axis::kY, 3.3416f}}, true, 0.2f},
    {2, 1, {0.21f, 0.12f, 0.14f}, {{Axis::kY, 1.4451f}, {Axis::kZ, 1.0f}, {Axis::kY, 3.3416f}}, true, 0.3f},
    {3, 1, {0.19f, 0.08f, 0.12f}, {{Axis::kY, 1.5708f}, {Axis::kZ, 0.9f}, kNoTurn}, true, 0.1f},
    {4, 2, {-0.20f, 0.10f, 0.12f}, {{Axis::kY, -1.4451f}, {Axis::kZ, -1.0f}, kNoTurn}, true, 0.2f},
    {5, 2, {-0.21f, 0.12f, 0.14f}, {{Axis::kY, -1.4451f}, {Axis::kZ, -1.0f}, kNoTurn}, true, 0.3f},
    // Across the back.
    {6, 3, {0.0f, -0.15f, 0.30f}, {{Axis::kY, 0.7854f}, kNoTurn, kNoTurn}, true, 0.5f},
    {7, 3, {0.0f, -0.15f, 0.30f}, {{Axis::kY, -0.7854f}, kNoTurn, kNoTurn}, true, 0.5f},
    {8, 4, {0.05f, -0.14f, 0.25f}, {{Axis::kY, 3.1416f}, {Axis::kX, 0.2f}, kNoTurn}, true, 0.4f},
    // Shields on the back and the left arm.
    {9, 5, {0.0f, -0.18f, 0.20f}, {{Axis::kZ, 3.1416f}, kNoTurn, kNoTurn}, false, 0.0f},
    {10, 6, {0.12f, 0.0f, 0.05f}, {{Axis::kZ, 1.5708f}, {Axis::kX, 0.3f}, kNoTurn}, false, 0.0f},
    {11, 5, {0.0f, -0.20f, 0.10f}, {{Axis::kZ, 3.1416f}, {Axis::kX, -0.2f}, kNoTurn}, false, 0.0f},
    {12, 1, {0.21f, 0.12f, 0.14f}, {{Axis::kY, 1.4451f}, {Axis::kZ, 1.0f}, {Axis::kY, 3.3416f}}, true, 0.1f},
    // Quivers and bolt cases.
    {13, 7, {0.18f, -0.10f, 0.05f}, {{Axis::kX, 0.3f}, kNoTurn, kNoTurn}, false, 0.0f},
    {14, 7, {-0.18f, -0.10f, 0.05f}, {{Axis::kX, 0.3f}, kNoTurn, kNoTurn}, false, 0.0f},
    {15, 8, {0.10f, -0.16f, 0.25f}, {{Axis::kX, 2.9f}, {Axis::kY, 0.3f}, kNoTurn}, false, 0.0f},
    // Bows and crossbows.
    {16, 9, {0.15f, -0.12f, 0.10f}, {{Axis::kZ, 1.5708f}, {Axis::kY, 0.4f}, kNoTurn}, false, 0.0f},
    {17, 9, {-0.15f, -0.12f, 0.10f}, {{Axis::kZ, -1.5708f}, {Axis::kY, -0.4f}, kNoTurn}, false, 0.0f},
    {18, 4, {0.0f, -0.16f, 0.20f}, {{Axis::kY, 1.5708f}, kNoTurn, kNoTurn}, false, 0.0f},
    {19, 4, {0.02f, -0.16f, 0.28f}, {{Axis::kY, 1.5708f}, {Axis::kX, 0.2f}, kNoTurn}, false, 0.0f},
    // Throwing weapons and pistols at the belt.
    {20, 10, {0.16f, 0.06f, 0.0f}, {{Axis::kX, 1.5708f}, kNoTurn, kNoTurn}, false, 0.0f},
    {21, 10, {-0.16f, 0.06f, 0.0f}, {{Axis::kX, 1.5708f}, kNoTurn, kNoTurn}, false, 0.0f},
    {22, 0, {0.0f, -0.14f, 0.15f}, {{Axis::kY, 2.2f}, kNoTurn, kNoTurn}, true, 0.3f},
    {23, 0, {0.0f, -0.14f, 0.15f}, {{Axis::kY, -2.2f}, kNoTurn, kNoTurn}, true, 0.3f},
    {24, 2, {-0.19f, 0.08f, 0.12f}, {{Axis::kY, -1.5708f}, {Axis::kZ, -0.9f}, kNoTurn}, true, 0.1f},
    {25, 6, {0.10f, 0.02f, 0.04f}, {{Axis::kZ, 1.5708f}, kNoTurn, kNoTurn}, false, 0.0f},
};

void applyTurn(Rotation& rot, const Turn& turn) {
  switch (turn.axis) {
    case Axis::kX: rot.rotateX(turn.angle); break;
    case Axis::kY: rot.rotateY(turn.angle); break;
    case Axis::kZ: rot.rotateZ(turn.angle); break;
    case Axis::kNone: break;
  }
}

}  // namespace

void ItemKind::carryPlacement(Position& frame, int32_t& highPart, int32_t& attachment) const {
  frame = gIdentityFrame;
  highPart = -1;
  attachment = 0;
  const auto code = static_cast<uint32_t>(carryCode());
  for (const CarryPosition& p : kCarryPositions) {
    if (p.code != code) continue;
    highPart = static_cast<int32_t>(code >> 4);
    attachment = p.attachment;
    frame.o.x = p.origin[0];
    frame.o.y = p.origin[1];
    frame.o.z = p.origin[2];
    for (const Turn& t : p.turns) applyTurn(frame.rot, t);
    if (p.byLength) {
      const float back = static_cast<float>(weaponLength) / 100.0f - p.lengthOffset;
      frame.o.x -= frame.rot.f.x * back;
      frame.o.y -= frame.rot.f.y * back;
      frame.o.z -= frame.rot.f.z * back;
    }
    return;
  }
}
