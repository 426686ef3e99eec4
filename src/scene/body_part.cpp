// The body part base, spheres and capsules, the kind names of the file form.
#include "scene/body_part.h"

#include <cmath>
#include <cstring>

#include "base/position.h"
#include "base/stream.h"
#include "scene/body_part_geometry.h"
#include "scene/physics.h"
#include "scene/resource_error.h"

// Collision shapes keep their geometry twice: a local form that is read, written and scaled, and a
// placed form that transform() derives from it for a given frame. A bounding box over the placed
// form is cached in the base through updateBox(), which calls the shape's own computeBoxMin() and
// computeBoxMax(), so code that moves or resizes a shape ends with that call. Parts are created by
// kind name and then filled by read(), whose field order must match write().
BodyPart::~BodyPart() = default;

// Carries the cached box along with the shared fields, so a clone that also copies its placed
// geometry needs no updateBox().
void BodyPart::copyBaseTo(BodyPart& target) const {
  target.user = user;
  target.index = index;
  target.flags = flags;
  target.ownerIndex = ownerIndex;
  target.cellMinX = cellMinX;
  target.cellMinY = cellMinY;
  target.cellMaxX = cellMaxX;
  target.cellMaxY = cellMaxY;
  target.parent = parent;
  target.cachedBoxMin_ = cachedBoxMin_;
  target.cachedBoxMax_ = cachedBoxMax_;
}

void BodyPart::setOwnerIndex(int32_t owner) { ownerIndex = owner; }

// Returns the box as of the last updateBox(); a later change to the geometry does not show here.
Vector3 BodyPart::boxMin() { return cachedBoxMin_; }
Vector3 BodyPart::boxMax() { return cachedBoxMax_; }

void BodyPart::updateBox() {
  cachedBoxMin_ = computeBoxMin();
  cachedBoxMax_ = computeBoxMax();
}

// With refresh false only the bits change, and the collision layer stays as it was until a later
// refresh.
void BodyPart::setFlags(uint32_t value, bool refresh) {
  flags = value;
  if (refresh) refreshPartCollisionLayer(*this);
}
void BodyPart::addFlags(uint32_t bits, bool refresh) {
  flags |= bits;
  if (refresh) refreshPartCollisionLayer(*this);
}
void BodyPart::clearFlags(uint32_t bits, bool refresh) {
  flags &= ~bits;
  if (refresh) refreshPartCollisionLayer(*this);
}

// The names must stay equal to those makeBodyPart() accepts, or a written kind could not be
// created again. An unknown id gives null.
const char* bodyPartFileKind(int32_t typeId) {
  switch (typeId) {
    case 0: return "sphere";
    case 1: return "capsule";
    case 2: return "face";
    case 3: return "composite";
    case 4: return "manifold";
    default: return nullptr;
  }
}

std::unique_ptr<BodyPart> makeBodyPart(const char* kind, int32_t length) {
  auto is = [&](const char* name) {
    // The length is compared first, so memcmp stays within both texts and kind needs no
    // terminating zero: "spheres" with length 7 fails against the 6 of "sphere".
    return static_cast<size_t>(length) == std::strlen(name) && std::memcmp(kind, name, length) == 0;
  };
  if (is("sphere")) return std::make_unique<SphereBodyPart>();
  if (is("capsule")) return std::make_unique<CapsuleBodyPart>();
  if (is("face")) return std::make_unique<FaceBodyPart>();
  if (is("composite")) return std::make_unique<CompositeBodyPart>();
  if (is("manifold")) return std::make_unique<ManifoldBodyPart>();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Shared geometry helpers

Vector3 applyFrame(const Position& frame, const Vector3& p) {
  const Rotation& r = frame.rot;
  // Each component of p moves along one axis of the frame: with o = (10,0,0) and s = (0,1,0), the
  // point (2,0,0) lands at (10,2,0).
  return {frame.o.x + p.x * r.s.x + p.y * r.f.x + p.z * r.u.x,
          frame.o.y + p.x * r.s.y + p.y * r.f.y + p.z * r.u.y,
          frame.o.z + p.x * r.s.z + p.y * r.f.z + p.z * r.u.z};
}

Vector3 scaled(const Vector3& v, const Vector3& s) { return {v.x * s.x, v.y * s.y, v.z * s.z}; }

Vector3 minOf(const Vector3& a, const Vector3& b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}

Vector3 maxOf(const Vector3& a, const Vector3& b) {
  return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}

void readVector(Stream& stream, Vector3& v) {
  stream.readFloat(v.x);
  stream.readFloat(v.y);
  stream.readFloat(v.z);
}

void writeVector(Stream& stream, const Vector3& v) {
  stream.writeFloat(v.x);
  stream.writeFloat(v.y);
  stream.writeFloat(v.z);
}

// ---------------------------------------------------------------------------
// SphereBodyPart

SphereBodyPart::SphereBodyPart(const Vector3& c, float r) : localCentre(c), centre(c), radius(r) {
  // Runs in the constructor body because the box needs centre and radius already set.
  updateBox();
}

void SphereBodyPart::read(Stream& stream) {
  stream.readFloat(radius);
  readVector(stream, localCentre);
  stream.readUInt32(flags);
  // Checked before the placed centre and the box are derived from the values read.
  requireResourceData(stream);
  centre = localCentre;
  updateBox();
}

void SphereBodyPart::write(Stream& stream) const {
  stream.writeFloat(radius);
  writeVector(stream, localCentre);
  stream.writeUInt32(flags);
}

std::unique_ptr<BodyPart> SphereBodyPart::clone() const {
  auto copy = std::make_unique<SphereBodyPart>();
  copyBaseTo(*copy);
  copy->localCentre = localCentre;
  copy->centre = centre;
  copy->radius = radius;
  return copy;
}

void SphereBodyPart::scale(const Vector3& s) {
  localCentre = scaled(localCentre, s);
  // A sphere has one radius, so only the x factor counts, and its absolute value keeps a mirrored
  // scale from making it negative: radius 3 scaled by (-2,1,1) becomes 6.
  radius *= std::fabs(s.x);
  updateBox();
}

void SphereBodyPart::transform(const Position& frame) {
  // Starts from the local centre each time, so repeated calls replace the placement instead of
  // adding up.
  centre = applyFrame(frame, localCentre);
  updateBox();
}

Vector3 SphereBodyPart::computeBoxMin() const {
  return {centre.x - radius, centre.y - radius, centre.z - radius};
}

Vector3 SphereBodyPart::computeBoxMax() const {
  return {centre.x + radius, centre.y + radius, centre.z + radius};
}

// ---------------------------------------------------------------------------
// CapsuleBodyPart

CapsuleBodyPart::CapsuleBodyPart(const Vector3& pa, const Vector3& pb, float r)
    : a(pa), b(pb), localA(pa), localB(pb), radius(r) {
  updateBox();
}

void CapsuleBodyPart::read(Stream& stream) {
  stream.readFloat(radius);
  readVector(stream, localA);
  readVector(stream, localB);
  stream.readUInt32(flags);
  requireResourceData(stream);
  a = localA;
  b = localB;
  updateBox();
}

void CapsuleBodyPart::write(Stream& stream) const {
  stream.writeFloat(radius);
  writeVector(stream, localA);
  writeVector(stream, localB);
  stream.writeUInt32(flags);
}

// Shared by the clone() of this class and of the dynamic capsule, which differ only in the type
// they create.
void CapsuleBodyPart::copyInto(CapsuleBodyPart& target) const {
  copyBaseTo(target);
  target.a = a;
  target.b = b;
  target.localA = localA;
  target.localB = localB;
  target.radius = radius;
}

std::unique_ptr<BodyPart> CapsuleBodyPart::clone() const {
  auto copy = std::make_unique<CapsuleBodyPart>();
  copyInto(*copy);
  return copy;
}

void CapsuleBodyPart::scale(const Vector3& s) {
  localA = scaled(localA, s);
  localB = scaled(localB, s);
  radius *= std::fabs(s.x);
  updateBox();
}

void CapsuleBodyPart::transform(const Position& frame) {
  a = applyFrame(frame, localA);
  b = applyFrame(frame, localB);
  updateBox();
}

Vector3 CapsuleBodyPart::computeBoxMin() const {
  Vector3 m = minOf(a, b);
  // The box around both end spheres: ends (0,0,0) and (0,0,4) with radius 1 give (-1,-1,-1) here
  // and (1,1,5) in computeBoxMax().
  return {m.x - radius, m.y - radius, m.z - radius};
}

Vector3 CapsuleBodyPart::computeBoxMax() const {
  Vector3 m = maxOf(a, b);
  return {m.x + radius, m.y + radius, m.z + radius};
}

// ---------------------------------------------------------------------------
// DynamicCapsuleBodyPart

DynamicCapsuleBodyPart::DynamicCapsuleBodyPart(const Vector3& pa, const Vector3& pb, float r)
    : CapsuleBodyPart(pa, pb, r) {}

// Overridden so that the copy stays dynamic; the inherited clone() would return a plain capsule
// with a cached box.
std::unique_ptr<BodyPart> DynamicCapsuleBodyPart::clone() const {
  auto copy = std::make_unique<DynamicCapsuleBodyPart>();
  copyInto(*copy);
  return copy;
}

// Recomputes on each query, so the box follows end points changed without updateBox(). Both
// corners are stored, which keeps the cached pair consistent whichever one is asked for.
Vector3 DynamicCapsuleBodyPart::boxMin() {
  cachedBoxMin_ = computeBoxMin();
  cachedBoxMax_ = computeBoxMax();
  return cachedBoxMin_;
}

Vector3 DynamicCapsuleBodyPart::boxMax() {
  cachedBoxMin_ = computeBoxMin();
  cachedBoxMax_ = computeBoxMax();
  return cachedBoxMax_;
}
