// Spawning at the game's spawn position and particle bursts.
//
// Scripts set the spawn position from a position register (1970), then
// spawn an item, an agent, a horse or a scene prop there and find the new
// id in register 0. Spawning needs the mission's scene collision world,
// which the product never builds: there 1972 and 1973 leave -1 in register
// 0 and 1971, 1974 and 1976 leave it as it was. A burst needs no scene: it
// goes to the ready players near its point.
#include <cstdint>

#include "base/position.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/ops/families.h"
#include "module/id_checks.h"
#include "module/item_slot.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"

namespace {

constexpr int32_t kBurstMessageKind = 47;
constexpr int32_t kDefaultBurstStrength = 100;
constexpr int32_t kBurstRadiusBase = 20;
// Modifiers from this value on are not kept in a spawned item.
constexpr int32_t kSpawnModifierLimit = 43;

bool spawnSceneReady() { return gMission != nullptr && gMission->sceneCollision != nullptr; }

void opSetSpawnPosition(OperationFrame& f) {
  if (checkRegisterId(f.i(1)) && gGame != nullptr) gGame->sceneFrame.frame = gPositionRegisters[f.i(1)];
}

// 1971 (full) and 1976 (one shot spent): an item of the kind lying at the
// spawn position, pruned after the seconds (below 1: never).
void spawnItemAtSpawnFrame(const OperationFrame& f, bool oneShotSpent) {
  if (!checkItemKindId(f.i(1)) || f.i(3) < 0 || !spawnSceneReady()) return;
  ItemSlot slot(f.i(1));
  if (f.i(2) < kSpawnModifierLimit) slot.setModifier(f.i(2));
  if (oneShotSpent) {
    slot.useOneAmmo();
  } else {
    slot.replenish(0);
  }
  gRegisters[0] = gMission->spawnItemAtSpawnPosition(slot, static_cast<float>(f.i(3)));
}

void opSpawnItem(OperationFrame& f) { spawnItemAtSpawnFrame(f, false); }
void opSpawnItemWithoutRefill(OperationFrame& f) { spawnItemAtSpawnFrame(f, true); }

void opSpawnAgent(OperationFrame& f) {
  gRegisters[0] = -1;
  if (checkTroopId(f.i(1)) && gMission != nullptr) gRegisters[0] = gMission->spawnTroopAgent(f.i(1));
}

void opSpawnHorse(OperationFrame& f) {
  gRegisters[0] = -1;
  if (checkItemKindId(f.i(1)) && gMission != nullptr) gRegisters[0] = gMission->spawnHorse(f.i(1), f.i(2));
}

void opSpawnSceneProp(OperationFrame& f) {
  if (checkScenePropId(f.i(1)) && spawnSceneReady()) {
    gRegisters[0] = gMission->spawnPropAtSpawnPosition(f.i(1), f.i(2));
  }
}

// The burst message (ints: the system; floats: the frame's rows s, f, u and
// its origin, then the strength) to the ready players within
// strength / 2 + 20 of the origin.
void opParticleSystemBurst(OperationFrame& f) {
  if (!checkParticleSystemId(f.i(1)) || !checkRegisterId(f.i(2))) return;
  const int32_t strength = f.i(3) != 0 ? f.i(3) : kDefaultBurstStrength;
  const Position& at = gPositionRegisters[f.i(2)];
  MissionMessageFields m;
  m.kind = kBurstMessageKind;
  m.audience = MissionAudience::kInRadius;
  m.intCount = 1;
  m.ints[0] = f.i(1);
  m.floats = {at.rot.s.x, at.rot.s.y, at.rot.s.z, at.rot.f.x, at.rot.f.y, at.rot.f.z,
              at.rot.u.x, at.rot.u.y, at.rot.u.z, at.o.x,     at.o.y,     at.o.z,
              static_cast<float>(strength)};
  m.floatCount = 13;
  m.center = {at.o.x, at.o.y, at.o.z};
  m.radius = static_cast<float>(strength / 2 + kBurstRadiusBase);
  queueMissionMessage(m);
}

constexpr OperationRow kSpawningParticleRows[] = {
    {op::particle_system_burst, opParticleSystemBurst},
    {op::set_spawn_position, opSetSpawnPosition},
    {op::spawn_item, opSpawnItem},
    {op::spawn_agent, opSpawnAgent},
    {op::spawn_horse, opSpawnHorse},
    {op::spawn_scene_prop, opSpawnSceneProp},
    {op::spawn_item_without_refill, opSpawnItemWithoutRefill},
};

}  // namespace

void installSpawningParticleOperations() {
  installOperationFamily("spawning and particles", kSpawningParticleRows);
}
