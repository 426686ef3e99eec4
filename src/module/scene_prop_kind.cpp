/*
 * Loads the scene prop kinds, linking each to its collision body and fitting a bounding sphere
 * around it. A kind's read resolves the body by name, derives the sphere from it and then reads
 * the triggers, which are labelled with the record index and id. The body is held by a plain
 * pointer that the kind does not own.
 */
#include "module/scene_prop_kind.h"

#include <algorithm>

#include "base/clocks.h"
#include "base/position.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "module/body_lookup.h"
#include "module/module_files.h"
#include "module/module_loaders.h"
#include "scene/body_part.h"
#include "scene/resource.h"

std::vector<ScenePropKind> gScenePropKinds;

namespace {

constexpr float kBoxLimit = 10000.0f;

bool propNamesNoBody(const EngineString& name) { return name.length() <= 1 || name.equals("none"); }

// The sphere around the box of the body placed by the identity frame (a copy
// of its root part is placed, so the body itself stays as it was).
void fitBoundingSphere(ScenePropKind& kind) {
  // Set before the early return, so a kind with no body or no root part still gets a zero centre
  // and the 0.1 radius.
  kind.centre = {};
  kind.radius = ScenePropKind::kNoBodyRadius;
  if (kind.body == nullptr || kind.body->root == nullptr) return;
  std::unique_ptr<BodyPart> placed = kind.body->root->clone();
  placed->transform(gIdentityFrame);
  const Vector3 low = placed->boxMin();
  const Vector3 high = placed->boxMax();
  // The low corner is capped at 10000 and the high corner kept at -10000 or above; boxes within
  // those limits pass unchanged.
  const Vector3 minimum{std::min(low.x, kBoxLimit), std::min(low.y, kBoxLimit), std::min(low.z, kBoxLimit)};
  const Vector3 maximum{std::max(high.x, -kBoxLimit), std::max(high.y, -kBoxLimit),
                        std::max(high.z, -kBoxLimit)};
  const Vector3 middle = minimum.add(maximum).scale(0.5f);
  kind.centre = {middle.x, middle.y, middle.z, 0.0f};
  // A box from (-1, -2, 0) to (3, 2, 4) has its middle at (1, 0, 2) and a radius of about 3.46,
  // the length of (2, 2, 2).
  kind.radius = maximum.subtract(middle).length();
}

}  // namespace

void ScenePropKind::read(Stream& stream, int32_t index) {
  stream.readString(id);
  stream.readUInt64(flags);
  stream.readInt32(hitPoints);
  if (hitPoints == 0) hitPoints = kDefaultHitPoints;
  EngineString name;
  stream.readString(name);  // the mesh, which the server does not draw
  // Overwrites the mesh name, so the body lookup below sees the body name.
  stream.readString(name);
  body = propNamesNoBody(name) ? nullptr : findModuleBody(name);
  fitBoundingSphere(*this);

  EngineString owner;
  owner.appendFormat("Scene Prop [%d] %s", index, id.c_str());
  // The clock is set before the read because triggers are stamped with its time as they are read.
  triggers.setClock(kMissionClock);
  triggers.read(stream, owner);
}

void loadScenePropKinds() {
  TextReader reader;
  openModuleFile(reader, "scene_props.txt");
  readFileHeader(reader);
  const int32_t count = readRecordCount(reader, ScenePropKind::kMinFileTokens, sizeof(ScenePropKind));
  std::vector<ScenePropKind> table(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) table[static_cast<size_t>(i)].read(reader, i);
  gScenePropKinds = std::move(table);
  reader.close();
}
