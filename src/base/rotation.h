// An orientation as three axis rows in world coordinates: s (side, local x),
// f (forward, local y), u (up, local z). A well-formed rotation has unit,
// mutually orthogonal rows with s = f x u. Nothing here re-normalises unless
// its name says so.
#pragma once

#include "base/vector.h"

struct Position;

// A quaternion in the order (w, x, y, z).
struct Quaternion {
  float w;
  float x;
  float y;
  float z;
};

struct Rotation {
  PaddedVector3 s;
  PaddedVector3 f;
  PaddedVector3 u;

  // Turn the frame about its own s, f or u axis.
  void rotateX(float angle);
  void rotateY(float angle);
  void rotateZ(float angle);
  // Turn every row about the world x, y or z axis.
  void rotateWorldX(float angle);
  void rotateWorldY(float angle);
  void rotateWorldZ(float angle);

  // Rebuild one row, normalised, from the cross product of the other two.
  void recomputeS();
  void recomputeF();
  void recomputeU();
  // Keeps the direction of f and the plane of f and u.
  void orthonormalize();
  // Normalises s, f and u in that order.
  void normalizeAxes();

  void assign(const Rotation& other);
  void setIdentity();

  // This rotation applied to other; the origin of the result is zero.
  Position multiply(const Rotation& other) const;
  Quaternion toQuaternion() const;
};

static_assert(sizeof(Rotation) == 48);
