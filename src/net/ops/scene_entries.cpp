// The visitor entries of a scene: before a mission starts, scripts fill the
// scene's entry records with the troops that are to appear at each entry
// point, with their teams and groups; and the mission's hour of day. The
// scene they change is gVisitorScene, set by 1261 and not checked again by
// the appending rows.
//
// Counts from scripts are hostile: one entry record holds at most
// kMaxEntryTroops troops in all, the rest refused with one script error, so
// a huge count allocates nothing unbounded.
#include <algorithm>
#include <cstdint>

#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "mission/mission.h"
#include "module/scene.h"
#include "net/id_checks.h"
#include "net/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"

int32_t gVisitorScene = 0;

namespace {

constexpr int64_t kMaxEntryTroops = 4096;
constexpr int32_t kEntryValueUnset = -53453;
constexpr int32_t kMissionHourEvent = -19;
constexpr uint64_t kHoursInDay = 24;

// The entry record i of the visitor scene, or nullptr when i is outside
// 0..127 or there is no such scene.
SceneEntryRecord* visitorEntry(int64_t i) {
  if (i < 0 || i >= Scene::kEntryRecordCount || gGame == nullptr) return nullptr;
  Scene* scene = gGame->scene(gVisitorScene);
  return scene != nullptr ? &scene->entry(static_cast<int32_t>(i)) : nullptr;
}

void clearMissionEntryFlags() {
  if (gMission != nullptr) gMission->clearEntryFlags();
}

// How many of count troops the record may still take; reports the refusal
// of the rest.
int64_t entryRoom(const SceneEntryRecord& e, int64_t count) {
  const int64_t room = std::max<int64_t>(0, kMaxEntryTroops - static_cast<int64_t>(e.troops.size()));
  if (count <= room) return count;
  reportScriptError("Too many troops in entry record: at most %lld", static_cast<long long>(kMaxEntryTroops));
  return room;
}

void opSetVisitorScene(OperationFrame& f) {
  if (checkSceneId(f.i(1))) gVisitorScene = f.i(1);
}

void opResetVisitorEntries(OperationFrame&) {
  if (checkSceneId(gVisitorScene)) gGame->scene(gVisitorScene)->resetEntryRecords();
}

void opEntryAddVisitor(OperationFrame& f) {
  SceneEntryRecord* e = visitorEntry(f.i(1));
  if (e == nullptr) return;
  if (f.x(2) == -1) {
    e->troops.clear();
    return;
  }
  if (!checkTroopId(f.i(2)) || entryRoom(*e, 1) < 1) return;
  e->troops.push_back(f.i(2));
  if (f.x(3) != 0) e->value = f.i(3);
  clearMissionEntryFlags();
}

void opEntryAddVisitors(OperationFrame& f) {
  SceneEntryRecord* e = visitorEntry(f.i(1));
  if (e == nullptr || !checkTroopId(f.i(2)) || f.i(3) <= 0) return;
  const int64_t n = entryRoom(*e, f.i(3));
  e->troops.insert(e->troops.end(), static_cast<size_t>(n), f.i(2));
  e->value = kEntryValueUnset;
  clearMissionEntryFlags();
}

void opEntryAddVisitorsWithTeamAndGroup(OperationFrame& f) {
  SceneEntryRecord* e = visitorEntry(f.i(1));
  if (e == nullptr || !checkTroopId(f.i(2)) || f.i(3) <= 0 || f.i(4) >= 2) return;
  if (f.i(5) != -1 && !checkGroupId(f.i(5))) return;
  const size_t n = static_cast<size_t>(entryRoom(*e, f.i(3)));
  e->troops.insert(e->troops.end(), n, f.i(2));
  e->teams.insert(e->teams.end(), n, f.i(4));
  e->groups.insert(e->groups.end(), n, f.i(5));
  e->value = kEntryValueUnset;
}

void opSetMissionHour(OperationFrame& f) {
  if (f.eventId != kMissionHourEvent || f.x(1) < 0 || gMission == nullptr) return;
  gMission->scriptHour = static_cast<float>(static_cast<uint64_t>(f.x(1)) % kHoursInDay);
}

constexpr OperationRow kSceneEntryRows[] = {
    {op::set_visitor_scene, opSetVisitorScene},
    {op::reset_visitor_entries, opResetVisitorEntries},
    {op::entry_add_visitor, opEntryAddVisitor},
    {op::entry_add_visitors, opEntryAddVisitors},
    {op::entry_add_visitors_with_team_and_group, opEntryAddVisitorsWithTeamAndGroup},
    {op::set_mission_hour, opSetMissionHour},
};

}  // namespace

void installSceneEntryOperations() { installOperationFamily("scene entry records", kSceneEntryRows); }
