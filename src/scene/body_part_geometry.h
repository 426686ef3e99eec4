// Small helpers shared by the body part files.
#pragma once

#include "base/vector.h"

class Stream;
struct Position;

// frame.o + p.x * s + p.y * f + p.z * u
Vector3 applyFrame(const Position& frame, const Vector3& p);
// Component-wise product.
Vector3 scaled(const Vector3& v, const Vector3& s);
Vector3 minOf(const Vector3& a, const Vector3& b);
Vector3 maxOf(const Vector3& a, const Vector3& b);
void readVector(Stream& stream, Vector3& v);
void writeVector(Stream& stream, const Vector3& v);

