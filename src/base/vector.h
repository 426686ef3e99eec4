// Value types of 2-D and 3-D geometry. Single precision, angles in radians.
// Plain aggregates: nothing here allocates, logs or fails.
#pragma once

struct PaddedVector3;

struct Vector2 {
  float x;
  float y;

  void set(float nx, float ny) {
    x = nx;
    y = ny;
  }
  void assign(const Vector2& other) { *this = other; }
  Vector2 get() const { return *this; }

  float length() const;
  // Divides by the length when it is above 0, otherwise becomes (0, 1).
  void normalize();
  Vector2 normalized() const;
  // atan2(-x, y): the angle from the +y axis, counter-clockwise positive.
  float heading() const;
};

struct Vector3 {
  float x;
  float y;
  float z;

  void fill(float k) { x = y = z = k; }
  void set(float nx, float ny, float nz) {
    x = nx;
    y = ny;
    z = nz;
  }
  static Vector3 fromVector2(const Vector2& p, float h) { return {p.x, p.y, h}; }

  Vector3 add(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  Vector3 subtract(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  Vector3 negate() const { return {-x, -y, -z}; }
  Vector3 scale(float k) const { return {x * k, y * k, z * k}; }
  void addInPlace(const Vector3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
  }

  float dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }
  Vector3 cross(const Vector3& b) const {
    return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
  }

  float length() const;
  float lengthSquared() const { return x * x + y * y + z * z; }

  // Divides by the length L when L > 1e-10; otherwise (also when L is NaN)
  // becomes (0, 1, 0). Returns L, the length before the call.
  float normalize();
  // A four-float copy of the slot with x, y, z normalised and w kept.
  static PaddedVector3 normalizedPadded(const PaddedVector3& slot);
  // A four-float copy with w = 0.
  PaddedVector3 toPadded() const;
};

// A Vector3 as stored in a rotation row, a frame origin or a position
// register: a four-float slot whose w belongs to no operation's result.
// Assigning a Vector3 to it writes x, y, z and leaves w as it was.
struct PaddedVector3 : Vector3 {
  float w;

  using Vector3::operator=;
};

static_assert(sizeof(Vector2) == 8);
static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(PaddedVector3) == 16);

// All four floats zero; never written.
extern const PaddedVector3 gZeroVector;

inline PaddedVector3 Vector3::toPadded() const { return PaddedVector3{{x, y, z}, 0.0f}; }
