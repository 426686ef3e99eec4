/*
 * Lets a test run mission logic on a flat square without loading a scene, and read the outcome as
 * text. setUpFlatTestScene needs an existing gMission and fills in its collision scene, navigation
 * graph, bounds, entry frames and template. runMissionTestFrame then moves the mission clock, the
 * template's triggers and the agents, while describeMissionTestState writes the resulting records
 * as lines. The navigation faces live in this file, since the mission's graph only points at them.
 */
#include "mission/test_seam.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "module/mission_template.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"

namespace {

constexpr float kFlatSceneSize = 400.0f;
// Walkable (the entry places' test) and ground for the ground height.
constexpr uint32_t kFlatFaceFlags = body_part_flag::kNoGround | body_part_flag::kGround;

// The navigation faces of the flat scene; the mission's graph points at
// them and never owns them.
struct FlatNavigation {
  // Fixed arrays keep the addresses stable: faces point at corners, and at each other as
  // neighbours.
  std::array<NavCorner, 4> corners;
  std::array<NavFace, 2> faces;
};
// Has to outlive the set-up call, because the mission's graph goes on pointing into it.
std::unique_ptr<FlatNavigation> gFlatNavigation;

// Returns a newly allocated triangle; the caller enters it in the scene's ownedParts.
FaceBodyPart* flatFace(const Vector3& a, const Vector3& b, const Vector3& c, int32_t index) {
  auto* face = new FaceBodyPart();
  face->vertexCount = 3;
  face->localVertices[0] = a;
  face->localVertices[1] = b;
  face->localVertices[2] = c;
  face->flags = kFlatFaceFlags;
  face->index = index;
  face->transform(gIdentityFrame);
  return face;
}

Position framedAt(float x, float y) {
  Position p = gIdentityFrame;
  p.o.set(x, y, 0.0f);
  return p;
}

void printMissionEvent(const MissionEventRecord& r) {
  std::printf("event: code=%d params=%" PRId64 ",%" PRId64 ",%" PRId64 ",%" PRId64 " result=%" PRId64 "\n", r.code,
              r.params[0], r.params[1], r.params[2], r.params[3], r.result);
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
std::string formatSeamLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatSeamLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // A line longer than 1023 characters is cut here, but still ends in a null character.
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace

// Both checks come before any change, so a false result leaves the mission as it was. It can be
// called again on the same mission: the earlier scene and navigation faces are replaced.
bool setUpFlatTestScene(int32_t missionTemplate) {
  if (gMission == nullptr) return false;
  if (missionTemplate < 0 || static_cast<size_t>(missionTemplate) >= gMissionTemplates.size()) return false;
  Mission& m = *gMission;
  // m.sceneCollision keeps the deleted address until the new scene is stored near the end, so
  // nothing in between may use it.
  delete m.sceneCollision;
  auto* scene = new SceneCollision(Vector2{0.0f, 0.0f}, Vector2{kFlatSceneSize, kFlatSceneSize});
  const Vector3 c00{0.0f, 0.0f, 0.0f};
  const Vector3 c10{kFlatSceneSize, 0.0f, 0.0f};
  const Vector3 c11{kFlatSceneSize, kFlatSceneSize, 0.0f};
  const Vector3 c01{0.0f, kFlatSceneSize, 0.0f};
  // Two triangles split the square along the diagonal from c00 to c11. Both list their corners
  // counter-clockwise seen from above, which gives them the same facing.
  for (FaceBodyPart* face : {flatFace(c00, c10, c11, 0), flatFace(c00, c11, c01, 1)}) {
    scene->ownedParts.push_back(face);
    scene->addPart(face);
  }
  // Frees the faces of an earlier set-up. The old graph may still point at them until it is
  // replaced below, so it must not be walked before then.
  gFlatNavigation = std::make_unique<FlatNavigation>();
  FlatNavigation& nav = *gFlatNavigation;
  nav.corners[0].position = c00;
  nav.corners[1].position = c10;
  nav.corners[2].position = c11;
  nav.corners[3].position = c01;
  // The same two triangles as the collision faces, as indices into nav.corners.
  const int32_t faceCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
  m.navigationGraph = NavigationGraph();
  for (int32_t f = 0; f < 2; ++f) {
    NavFace& face = nav.faces[static_cast<size_t>(f)];
    face.cornerCount = 3;
    Vector3 centre{0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < 3; ++k) {
      face.corners[k] = &nav.corners[static_cast<size_t>(faceCorners[f][k])];
      centre.addInPlace(face.corners[k]->position);
    }
    // The average of the three corners: for face 0, x = (0 + 400 + 400) / 3 = 266.67 and y = (0 +
    // 0 + 400) / 3 = 133.33.
    face.centre = centre.scale(1.0f / 3.0f);
    m.navigationGraph.addFace(&face);
  }
  // Across the shared diagonal: edge 2 of face 0 (c11 -> c00), edge 0 of
  // face 1 (c00 -> c11).
  nav.faces[0].neighbours[2] = &nav.faces[1];
  // Each face holds its own neighbour links, so the crossing has to be entered on both sides.
  nav.faces[1].neighbours[0] = &nav.faces[0];
  // The scene shares the mission's graph by pointer, so later changes to that graph are seen
  // through both.
  scene->navigationGraph = &m.navigationGraph;
  m.sceneCollision = scene;
  m.outerBounds = SceneRectangle{0.0f, 0.0f, kFlatSceneSize, kFlatSceneSize};
  m.innerBounds = m.outerBounds;
  m.hasSceneBounds = true;
  if (gGame != nullptr) gGame->setSceneFrame(framedAt(200.0f, 200.0f));
  for (int32_t e = 0; e < Mission::kEntryCount; ++e) {
    EntrySpawnRecord& entry = m.entrySpawnRecords[static_cast<size_t>(e)];
    // Entries stand in rows of 16, 10 apart, so that they don't share a place: entry 37 has column
    // 5 and row 2, which puts it at (150, 120).
    const Position at = framedAt(100.0f + 10.0f * static_cast<float>(e % 16), 100.0f + 10.0f * static_cast<float>(e / 16));
    entry.liveFrame = at;
    entry.startFrame = at;
    entry.rowFrame = at;
    entry.rowCount = 0;
    entry.placeCount = 0;
  }
  m.missionTemplate = missionTemplate;
  return true;
}

void advanceMissionTestClock(float seconds) { advanceGameClock(kMissionClock, seconds); }

// The clock moves first, so triggers and agents see the new time, and it moves even without a
// mission. Triggers run before the agents' steps, so what they change takes effect in the same
// frame.
void runMissionTestFrame(float seconds) {
  advanceGameClock(kMissionClock, seconds);
  if (gMission == nullptr) return;
  Mission& m = *gMission;
  // Checked again here, because a frame can be run on a mission that setUpFlatTestScene has not
  // given a template.
  if (m.missionTemplate >= 0 && static_cast<size_t>(m.missionTemplate) < gMissionTemplates.size()) {
    gMissionTemplates[static_cast<size_t>(m.missionTemplate)].triggers.tick(1);
  }
  // The end is read again on each pass, so an agent added beyond the current one during a step can
  // still be stepped in this frame.
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
    m.agent(id).frameStep(seconds);
  }
}

// Switching off installs a null observer.
void traceMissionEvents(bool on) { setMissionEventObserver(on ? printMissionEvent : nullptr); }

// The caller must make sure that a mission exists and that id is in use, as
// describeMissionTestState does by walking the used slots.
std::string describeTestAgent(int32_t id) {
  const Agent& a = gMission->agent(id);
  std::string items;
  for (int32_t s = 0; s < Agent::kItemSlotCount; ++s) {
    if (s > 0) items += ',';
    items += std::to_string(a.items[static_cast<size_t>(s)].kindId);
  }
  return formatSeamLine(
      "agent: id=%d kind=%d troop=%d team=%d group=%d division=%d player=%d controller=%d life=%d "
      "health=%.3f rounded=%d max=%.3f pos=%.3f,%.3f,%.3f yaw=%.4f horse=%d rider=%d ai=%d chase=%d seed=%d "
      "items=%s wield=%d,%d actions=%d,%d",
      id, a.creatureKind, a.troop, a.teamNumber, a.group, a.divisionNumber, a.player, a.controller, a.lifeState,
      static_cast<double>(a.health), a.roundedHealth, static_cast<double>(a.maxHealth),
      static_cast<double>(a.position.x), static_cast<double>(a.position.y), static_cast<double>(a.position.z),
      static_cast<double>(a.yaw), a.horse, a.rider, a.ai.state, a.chaseTarget, a.seed, items.c_str(), a.wieldedSlots[0],
      a.wieldedSlots[1], a.channels[0].currentAction, a.channels[1].currentAction);
}

// Lines come in a fixed order: the mission's counts, then agents, objects, missiles and divisions,
// each in index order, which lets two states be compared line by line. Without a mission the list
// is empty.
std::vector<std::string> describeMissionTestState() {
  std::vector<std::string> lines;
  if (gMission == nullptr) return lines;
  Mission& m = *gMission;
  int32_t agents = 0;
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) ++agents;
  int32_t missiles = 0;
  for (int32_t id = m.missiles.firstUsed(); id < m.missiles.usedEnd(); m.missiles.nextUsed(id)) ++missiles;
  int32_t objects = 0;
  for (int32_t id = m.missionObjects.firstUsed(); id < m.missionObjects.usedEnd(); m.missionObjects.nextUsed(id)) {
    ++objects;
  }
  // The agent count beside used_end shows gaps in the pool: agents=3 with used_end=5 means two
  // free slots below the end.
  lines.push_back(formatSeamLine("mission: agents=%d used_end=%d missiles=%d objects=%d clock2=%" PRId64, agents,
                                 m.agents.usedEnd(), missiles, objects, gameClockNow(kMissionClock)));
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
    lines.push_back(describeTestAgent(id));
  }
  for (int32_t id = m.missionObjects.firstUsed(); id < m.missionObjects.usedEnd(); m.missionObjects.nextUsed(id)) {
    const MissionObject& o = m.missionObject(id);
    lines.push_back(formatSeamLine("object: id=%d kind=%d kindid=%d variation=%d prunable=%d pos=%.3f,%.3f,%.3f", id,
                                   o.kind, o.kindId, o.variation, o.prunable, static_cast<double>(o.frame.o.x),
                                   static_cast<double>(o.frame.o.y), static_cast<double>(o.frame.o.z)));
  }
  for (int32_t id = m.missiles.firstUsed(); id < m.missiles.usedEnd(); m.missiles.nextUsed(id)) {
    const Missile& s = m.missile(id);
    lines.push_back(formatSeamLine("missile: id=%d launcher=%d item=%d stuck=%d pos=%.3f,%.3f,%.3f", id,
                                   s.launcherAgent, s.ammunition.kindId, s.stuckState,
                                   static_cast<double>(s.position.x), static_cast<double>(s.position.y),
                                   static_cast<double>(s.position.z)));
  }
  // A freshly reset division serves as the yardstick: divisions equal to it are left out, so only
  // those that differ from the reset state get a line.
  Division fresh;
  fresh.reset();
  for (int32_t g = 0; g < m.groupCount(); ++g) {
    const Group& group = m.groupAt(g);
    for (int32_t i = 0; i < static_cast<int32_t>(group.divisions.size()); ++i) {
      const Division& d = group.division(i);
      if (d == fresh) continue;
      lines.push_back(formatSeamLine(
          "division: group=%d index=%d leader=%d movement=%d riding=%d weapons=%d firing=%d spacing=%d rows=%d "
          "members=%d hold=%.3f,%.3f,%.3f",
          g, i, d.leader, d.movementOrder, d.ridingOrder, d.weaponUsageOrder, d.firingOrder, d.spacing, d.rows,
          d.memberCount, static_cast<double>(d.holdPosition.x), static_cast<double>(d.holdPosition.y),
          static_cast<double>(d.holdPosition.z)));
    }
  }
  return lines;
}
