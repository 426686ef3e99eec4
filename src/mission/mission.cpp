/*
 * Keeps the state of the running mission: pools of agents, missiles and mission objects, the
 * groups, the player action ring and the countdown, beside the global encounter and terrain state.
 * A Mission clears itself on construction and again in reset, both under the network lock, while
 * its destructor clears without it. Pool ids are slot indices and are checked for use before a
 * record is touched. Events pass through global trigger registers to the current template's
 * triggers and then to an optional observer. Counters kept beside the agent pool are corrected in
 * releaseAgent, so agents have to leave through it or through a full clear.
 */
#include "mission/mission.h"

#include <algorithm>
#include <cmath>

#include "base/clocks.h"
#include "campaign/game.h"
#include "mission/mission_players.h"
#include "module/mission_template.h"
#include "module/scene.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "settings/config.h"

Mission* gMission = nullptr;
EncounterState gEncounterState;
TerrainGenerator gTerrainGenerator;

namespace {

MissionLockHook gMissionLock = nullptr;
MissionLockHook gMissionUnlock = nullptr;
MissionEventObserver gMissionEventObserver = nullptr;
// The campaign's own computation: the main party (with the party on its
// side) against the other side's party.
int32_t campaignBattleAdvantage(int32_t otherParty, int32_t ownParty) {
  // Without a game the advantage is 0, which computeAdvantage still clamps to the configured
  // range.
  return gGame != nullptr ? gGame->battleAdvantage(gGame->mainPartyId, otherParty, ownParty) : 0;
}
BattleAdvantageHook gBattleAdvantage = campaignBattleAdvantage;

// Holds the network lock for a scope, when the application installed it.
class MissionLockScope {
 public:
  MissionLockScope() {
    // Locking and unlocking each read their own hook at that moment, so the pair must not be
    // exchanged while a scope is open.
    if (gMissionLock != nullptr) gMissionLock();
  }
  ~MissionLockScope() {
    if (gMissionUnlock != nullptr) gMissionUnlock();
  }
  MissionLockScope(const MissionLockScope&) = delete;
  MissionLockScope& operator=(const MissionLockScope&) = delete;
};

// A pool's next used slot after index (the used end when none).
template <class R>
int32_t nextUsedSlot(const SlotPool<R>& pool, int32_t index) {
  pool.nextUsed(index);
  return std::min(index, pool.usedEnd());
}

template <class R>
bool isUsedSlot(const SlotPool<R>& pool, int32_t id) {
  // The range test has to come first, since recordAt may be given only an index inside the pool.
  return id >= 0 && id < pool.slotCount() && pool.recordAt(id).state != PooledRecord::kFree;
}

// Allocates a slot up to the highest id, or -1 with nothing taken.
template <class R>
int32_t allocateCapped(SlotPool<R>& pool, int32_t maxId) {
  return pool.allocateAtMost(maxId);
}

// The factor on the time step of an agent's skeleton animation: the
// agent's animation time scale. A negative or non-finite scale (a script's
// value) holds the animation still: the skeleton's steps are built to run
// forward by finite times.
float agentAnimationTimeFactor(int32_t agentId) {
  // With no mission or no such agent, the animation runs at normal speed.
  if (gMission == nullptr || !gMission->isValidAgentId(agentId)) return 1.0f;
  const float scale = gMission->agent(agentId).animationTimeScale;
  return std::isfinite(scale) && scale > 0.0f ? scale : 0.0f;
}

}  // namespace

void setMissionLockHooks(MissionLockHook lock, MissionLockHook unlock) {
  gMissionLock = lock;
  gMissionUnlock = unlock;
}

MissionEventObserver setMissionEventObserver(MissionEventObserver observer) {
  // The previous observer is handed back so that a caller can put it in place again later.
  const MissionEventObserver old = gMissionEventObserver;
  gMissionEventObserver = observer;
  return old;
}

void setBattleAdvantageHook(BattleAdvantageHook hook) {
  // Null restores the campaign's computation, so computeAdvantage can call the hook without a null
  // check.
  gBattleAdvantage = hook != nullptr ? hook : campaignBattleAdvantage;
}

Mission::Mission() : buffer() {
  setAgentTimeFactorHook(agentAnimationTimeFactor);
  for (auto& pair : pairs) pair = {-1, 0};
  buffer.reserve(kBufferCapacity);
  // Runs while groups is still empty, so the loop over divisions in clearState finds nothing yet;
  // the divisions get their first values below.
  reset();
  // Each group gets its nine divisions now, so that no agent accessor ever
  // meets a group without them.
  groups.resize(static_cast<size_t>(std::max(iNumPlayersLimit, 0)) + 1);
  // The group count is fixed here from the player limit plus one: a limit of 64 gives ids 0 to 64,
  // and a negative limit still gives one group.
  for (size_t g = 0; g < groups.size(); ++g) groups[g].reset(static_cast<int32_t>(g));
}

Mission::~Mission() {
  // Nothing reads a mission that is being deleted: no lock, and the player
  // table (which may already be gone when the process ends early) keeps
  // its agent ids.
  clearState(false);
}

void Mission::reset() {
  MissionLockScope lock;
  clearState(true);
}

void Mission::clearState(bool clearPlayerAgents) {
  // Agents and mission objects let go of their physics pointers and contacts before the collision
  // world is deleted, so none of them is left pointing into it.
  for (int32_t id = agents.firstUsed(); id < agents.usedEnd(); agents.nextUsed(id)) {
    Agent& a = agents.recordAt(id);
    a.physicsObject = nullptr;
    a.contactCollectors[0].clear();
    a.contactCollectors[1].clear();
  }
  // The mission objects stay, but their entities belong to the world that
  // goes now.
  for (int32_t id = missionObjects.firstUsed(); id < missionObjects.usedEnd(); missionObjects.nextUsed(id)) {
    missionObjects.recordAt(id).entity = nullptr;
  }
  delete sceneCollision;
  sceneCollision = nullptr;
  hasSceneBounds = false;
  transitionFlags.fill(0);
  agents.clear();
  // Set directly, because agents.clear() bypasses releaseAgent, which otherwise keeps this counter
  // and the alive counts in step.
  chasingAgents = 0;
  for (std::array<int32_t, 5>& row : teamAliveCounts) row[0] = 0;
  missiles.clear();
  playerAgentId = -1;
  playerHorseId = -1;
  currentMissile = -1;
  playerActionStart = 0;
  playerActionCount = 0;
  secondAgentId = -1;
  playerAgentValues = {10.0f, 10.0f, 10.0f};
  countdownFlag = 0;
  for (NamedBufferSlot& slot : namedBuffers) {
    slot.id = -1;
    slot.buffer.reset();
    slot.name.clear();
  }
  namedBufferCount = 0;
  transitionScale = 1.0f;
  cameraValue = 0;
  cameraTarget = -1;
  viewDistance = 75.0f;
  cameraFrame = gIdentityFrame;
  // The script camera at rest; scriptScale keeps its value.
  transitionWord = -1;
  firstTransition.from = 1.0f;
  firstTransition.duration = 0.0f;
  vectorTransition.duration = 0.0f;
  secondTransition.from = 75.0f;
  secondTransition.duration = 0.0f;
  colourTransition.from = 0;
  colourTransition.duration = 0.0f;
  noTeamDamage = 0;
  aiSwitch = 1;
  deathValues = {};
  agentGrid.clear();
  resetValues = {};
  missionValue = 0;
  bufferWords = {};
  // Agents are gone: no division keeps a leader or members, no player an
  // agent.
  for (Group& g : groups) {
    for (Division& d : g.divisions) {
      d.leader = -1;
      d.memberCount = 0;
    }
  }
  MissionPlayers* players = clearPlayerAgents ? missionPlayers() : nullptr;
  if (players != nullptr) {
    for (int32_t s = 0; s < players->slotCount(); ++s) players->setAgent(s, -1);
  }
  // Only the generated content goes; instance limits, layers and counters stay until
  // TerrainGenerator::reset. Shrinking asks for the storage of perEntry to be given back as well.
  gTerrainGenerator.perEntry.clear();
  gTerrainGenerator.perEntry.shrink_to_fit();
  gTerrainGenerator.grass.clear();
  gTerrainGenerator.trees.clear();
  gTerrainGenerator.flora.clear();
}

const MissionTemplate* Mission::currentMissionTemplate() const {
  if (missionTemplate < 0 || static_cast<size_t>(missionTemplate) >= gMissionTemplates.size()) return nullptr;
  return &gMissionTemplates[static_cast<size_t>(missionTemplate)];
}

const Scene* Mission::currentScene() const {
  // Scenes belong to the game, so without one there is no current scene even when the index looks
  // valid.
  if (gGame == nullptr || scene < 0 || static_cast<size_t>(scene) >= gGame->scenes.size()) return nullptr;
  return &gGame->scenes[static_cast<size_t>(scene)];
}

int64_t Mission::raiseEvent(int32_t code, int64_t p1, int64_t p2, int64_t p3, int64_t p4) {
  return raiseEventWithPreset(0, code, p1, p2, p3, p4);
}

int64_t Mission::raiseEventWithPreset(int64_t preset, int32_t code, int64_t p1, int64_t p2, int64_t p3, int64_t p4) {
  MissionEventRecord record;
  record.code = code;
  record.params = {p1, p2, p3, p4};
  gTriggerParams[0] = p1;
  gTriggerParams[1] = p2;
  gTriggerParams[2] = p3;
  gTriggerParams[3] = p4;
  // The result register starts at the preset, so that value is returned when no trigger changes it
  // or the template index is out of range.
  gTriggerResult = preset;
  if (missionTemplate >= 0 && static_cast<size_t>(missionTemplate) < gMissionTemplates.size()) {
    gMissionTemplates[static_cast<size_t>(missionTemplate)].triggers.tick(code);
  }
  record.result = gTriggerResult;
  // The observer is called after the triggers, with the final result, and also when there was no
  // template to run.
  if (gMissionEventObserver != nullptr) gMissionEventObserver(record);
  return record.result;
}

bool Mission::isValidAgentId(int32_t id) const { return isUsedSlot(agents, id); }

int32_t Mission::allocateAgent() {
  const int32_t id = allocateCapped(agents, kMaxAgentId);
  if (id < 0) return -1;
  Agent& a = agents.recordAt(id);
  a.initForSpawn();
  return id;
}

void Mission::releaseAgent(int32_t id) {
  // Makes releasing a free or out-of-range id harmless. The grid entry and both counters are
  // settled while the record is still in use, and resetting chaseTarget and countedAliveTeam to -1
  // keeps them from being subtracted twice.
  if (!isValidAgentId(id)) return;
  Agent& a = agents.recordAt(id);
  agentGrid.remove(a.gridEntry);
  if (a.chaseTarget >= 0) --chasingAgents;
  a.chaseTarget = -1;
  if (a.countedAliveTeam >= 0) --teamAliveCounts[static_cast<size_t>(a.countedAliveTeam)][0];
  a.countedAliveTeam = -1;
  agents.release(id);
}

int32_t Mission::firstAgentIndex() const {
  const int32_t first = agents.firstUsed();
  // The end mark for agent loops is the slot count, not the used end that nextMissileIndex and
  // nextMissionObjectIndex return.
  return first < agents.usedEnd() ? first : agents.slotCount();
}

int32_t Mission::nextAgentIndex(int32_t index) const {
  const int32_t next = nextUsedSlot(agents, index);
  return next < agents.usedEnd() ? next : agents.slotCount();
}

int32_t Mission::lastAgentOfTroop(int32_t troop) const {
  int32_t found = -1;
  for (int32_t id = agents.firstUsed(); id < agents.usedEnd(); agents.nextUsed(id)) {
    // The search goes on after a match, so the highest id wins.
    if (agents.recordAt(id).troop == troop) found = id;
  }
  return found;
}

bool Mission::isValidMissileId(int32_t id) const { return isUsedSlot(missiles, id); }

int32_t Mission::allocateMissile() {
  const int32_t id = allocateCapped(missiles, kMaxMissileId);
  if (id >= 0) missiles.recordAt(id).reset();
  return id;
}

int32_t Mission::nextMissileIndex(int32_t index) const { return nextUsedSlot(missiles, index); }

bool Mission::isValidMissionObjectId(int32_t id) const { return isUsedSlot(missionObjects, id); }

int32_t Mission::allocateMissionObject() {
  const int32_t id = allocateCapped(missionObjects, kMaxMissionObjectId);
  if (id >= 0) missionObjects.recordAt(id).reset();
  return id;
}

int32_t Mission::nextMissionObjectIndex(int32_t index) const { return nextUsedSlot(missionObjects, index); }

bool Mission::checkGroupId(int32_t group) const {
  if (group >= 0 && group < groupCount()) return true;
  reportScriptError("Invalid Group ID: %d", group);
  return false;
}

int32_t Mission::teamRelation(int32_t a, int32_t b) const {
  // An unknown team, such as the -1 of a riderless horse, has relation 0 to everyone.
  if (a < 0 || a >= TeamInfo::kTeamCount || b < 0 || b >= TeamInfo::kTeamCount) return 0;
  return teams[static_cast<size_t>(a)].relations[static_cast<size_t>(b)];
}

int32_t Mission::agentRelation(int32_t a, int32_t b) const {
  // Each side as (agent, team): a horse with a living rider stands for that
  // rider, any other horse for itself without a team.
  const auto side = [this](int32_t id, int32_t& team) {
    const Agent& rec = agent(id);
    if (rec.creatureKind == Agent::kHorse) {
      if (isValidAgentId(rec.rider) && agent(rec.rider).isAlive()) {
        team = agent(rec.rider).teamNumber;
        return rec.rider;
      }
      team = -1;
      return id;
    }
    team = rec.teamNumber;
    return id;
  };
  // Both ids must be valid before side reads their records.
  if (!isValidAgentId(a) || !isValidAgentId(b)) return 0;
  int32_t teamA = -1;
  int32_t teamB = -1;
  const int32_t sideA = side(a, teamA);
  const int32_t sideB = side(b, teamB);
  const Agent& first = agent(sideA);
  // Only the first side's overrides are consulted, so the relation of a to b can differ from that
  // of b to a. They are compared with the resolved second side: for a ridden horse that is its
  // rider. The first match wins.
  if (first.relationOverridesActive != 0) {
    for (size_t k = 0; k < first.overrideAgents.size(); ++k) {
      if (first.overrideAgents[k] == sideB) return first.overrideRelations[k];
    }
  }
  return teamRelation(teamA, teamB);
}

bool Mission::compareAgentPriority(int32_t a, int32_t b) const {
  // True means that b should come before a. An invalid or dead a gives way at once, even when b is
  // invalid too.
  if (!isValidAgentId(a) || !agent(a).isAlive()) return true;
  const auto score = [this](int32_t id) {
    const Agent& rec = agent(id);
    // The 1000 normally lifts agents not run by the AI above the others, and the player's own
    // priority is added on top.
    int32_t s = rec.controller == Agent::kAiController ? 0 : 1000;
    const MissionPlayers* players = missionPlayers();
    if (players != nullptr && rec.player >= 0 && rec.player < players->slotCount()) {
      s += players->priority(rec.player);
    }
    return s;
  };
  if (!isValidAgentId(b)) return false;
  // The margin of 5 keeps near-equal agents from displacing each other: against a score of 1003,
  // 1008 is not enough but 1009 is.
  return score(b) > score(a) + 5;
}

void Mission::addClampedCounter(int32_t& counter, int32_t n) {
  const int32_t low = bUseAdvancedFormation ? 3 : 1;
  // Summed in 64 bits so that a large n cannot overflow before the clamp. The result lies in 1 to
  // 6, or 3 to 6 with advanced formations: 5 + 3 gives 6, and 2 - 4 gives 1 or 3.
  const int64_t sum = static_cast<int64_t>(counter) + n;
  counter = static_cast<int32_t>(std::clamp<int64_t>(sum, low, 6));
}

void Mission::setOrderTarget(int32_t code, const Vector3& first, const Vector3& second) {
  orderCode = code;
  orderVectors[0] = first;
  orderVectors[1] = second;
}

bool Mission::isInsideSceneBounds(const Vector3& point) const {
  // The lower edges belong to the area and the upper ones do not; without scene bounds no point is
  // inside.
  return hasSceneBounds && point.x >= outerBounds.minX && point.x < outerBounds.maxX &&
         point.y >= outerBounds.minY && point.y < outerBounds.maxY;
}

float Mission::groundQueryAt(const Vector3& position) const {
  if (sceneCollision == nullptr) return 0.0f;
  const GroundHit hit = sceneCollision->getGroundHeight(position);
  // A miss also gives 0, so callers cannot tell it from ground at height 0.
  return hit.face != nullptr ? hit.height : 0.0f;
}

void EncounterState::computeAdvantage(int32_t newSide) {
  // In state 1 the stored side is kept, though the advantage is still computed for newSide.
  if (state != 1) side = newSide;
  // Side 0 is the attacker and 1 the defender, so newSide 0 is measured against the defender's
  // party. Any other side, or a missing opposing party, returns before the flag and the advantage
  // are touched.
  const int32_t otherSide = 1 - newSide;
  const int32_t otherParty = otherSide == 0 ? attackerPartyId : defenderPartyId;
  if (otherSide < 0 || otherSide > 1 || otherParty < 0) return;
  opposingSide = otherSide;
  flags |= kAdvantageComputed;
  const int32_t ownParty = newSide == 0 ? attackerPartyId : defenderPartyId;
  const int32_t a = gBattleAdvantage(otherParty, ownParty);
  // std::clamp needs its low bound not above its high one, so the smaller setting serves as low:
  // with a minimum of 5 and a maximum of 2, the result is 2.
  advantage = std::clamp(a, std::min(iMinBattleAdvantage, iMaxBattleAdvantage), iMaxBattleAdvantage);
}

void resetEncounterState() { gEncounterState = EncounterState(); }

TerrainGenerator::TerrainGenerator() { reset(); }

void TerrainGenerator::reset() {
  // The limits are read from the settings again at each reset, so changed settings take effect
  // only then.
  grass.maxInstances = iMaxNumGrassInstances;
  grass.maxTypes = iMaxNumGrassTypes;
  trees.maxInstances = iMaxNumTreeInstances;
  trees.maxTypes = iMaxNumTreeTypes;
  flora.maxInstances = iMaxNumFloraInstances;
  flora.maxTypes = iMaxNumFloraTypes;
  grass.clear();
  trees.clear();
  flora.clear();
  for (auto& layer : layers) layer = {0.0f, 0.0f, 0.0f, 1.0f};
  perEntry.clear();
  counters = {};
}

void Mission::recordPlayerAction(int32_t channel, int32_t code) {
  // The new record goes just behind the newest. While the ring fills, only the count grows; once
  // kPlayerActionsKept records are held, the start moves on by one instead, so the oldest drops
  // out of view.
  const int32_t slot = (playerActionStart + playerActionCount) % kPlayerActionRingSize;
  playerActions[static_cast<size_t>(slot)] = PlayerActionRecord{channel, code, 0, gameClockNow(kMissionClock)};
  if (playerActionCount < kPlayerActionsKept) {
    ++playerActionCount;
  } else {
    playerActionStart = (playerActionStart + 1) % kPlayerActionRingSize;
  }
}

const PlayerActionRecord& Mission::playerAction(int32_t i) const {
  // Index 0 is the oldest kept action and playerActionCount - 1 the newest. The index is not
  // checked against the count, so callers must stay below it.
  return playerActions[static_cast<size_t>((playerActionStart + i) % kPlayerActionRingSize)];
}

void Mission::startTimer(float seconds) {
  // The flag marks the countdown as started; clearState lowers it again but leaves the timer
  // itself alone.
  countdownFlag = 1;
  countdown.resetWithDelay(seconds);
}
