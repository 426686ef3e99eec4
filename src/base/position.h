// A 3-D frame: a rotation and an origin, 64 bytes. A point p given in the
// frame's local coordinates lies at o + p.x * s + p.y * f + p.z * u.
#pragma once

#include "base/rotation.h"
#include "base/vector.h"

class Stream;

struct Position {
  Rotation rot;
  PaddedVector3 o;

  // Reads twelve floats: s, f, u and o, x y z each; the fourth floats keep
  // their values.
  void read(Stream& stream);

  // other expressed in this frame's local coordinates.
  Position toLocal(const Position& other) const;
  // A frame given in this frame's local coordinates, in world coordinates.
  Position toGlobal(const Position& local) const;

  // Copies x, y, z of the four slots from source and sets every w to 1.
  void copyWithUnitW(const Position& source);

  // The twelve x, y, z floats compare equal; the fourth floats are ignored.
  bool equals(const Position& other) const;
  bool notEquals(const Position& other) const { return !equals(other); }

  // Every x, y, z float of the rows and the origin blended as
  // a * (1 - t) + b * t; the rows are not re-normalised.
  static Position lerp(const Position& a, const Position& b, float t);
};

static_assert(sizeof(Position) == 64);

// Rows (1, 0, 0), (0, 1, 0), (0, 0, 1), origin 0.
extern const Position gIdentityFrame;
