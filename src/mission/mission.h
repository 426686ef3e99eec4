// The mission: the one object that holds the state of the running scene
// (the pools of agents, missiles and mission objects, the groups with their
// divisions, the eight teams, the 128 entry records, the mission timers,
// the navigation graph and the agents' grid), the encounter state and the
// terrain generator's state.
//
// The mission is not stepped frame by frame: it changes only through
// operations, client messages and the Lua API, and every timer runs on the
// mission clock (2), which nothing in the product advances. Every engine
// event goes through Mission::raiseEvent. Main thread only, except reset,
// which holds the network lock (installed by the application, see
// setMissionLockHooks) because the send pass reads the pools under it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/pool_slot.h"
#include "base/position.h"
#include "mission/agent.h"
#include "mission/agent_grid.h"
#include "mission/group.h"
#include "mission/missile.h"
#include "mission/mission_object.h"
#include "mission/mission_players.h"
#include "mission/team.h"
#include "scene/navigation_graph.h"

class SceneCollision;
class BodyPart;
struct Contact;
class SceneObject;
struct MissionTemplate;
class Scene;
struct Vector3;

// The network lock, as the application installs it (the lock lives in the
// network layer above this one). Without hooks reset takes no lock.
using MissionLockHook = void (*)();
void setMissionLockHooks(MissionLockHook lock, MissionLockHook unlock);

// One entry point's spawn place: the next place (live frame), the starting
// frame, the frame where the current row started, the row and place
// counters, the timer of the last advance and the ground face under it.
struct EntrySpawnRecord {
  Position liveFrame = gIdentityFrame;
  Position startFrame = gIdentityFrame;
  Position rowFrame = gIdentityFrame;
  int32_t rowCount = 0;
  int32_t placeCount = 0;
  GameTimer timer{kMissionClock};
  // The first word's low byte is the entry's flag byte, which operation
  // 1782 tests.
  int32_t firstWord = 1;
  int32_t secondWord = 0;
  const void* groundFace = nullptr;
};

struct NamedBufferSlot {
  EngineString name;
  // -1 when free.
  int32_t id = -1;
  std::unique_ptr<uint8_t[]> buffer;
};

// One timed transition (from, to, duration, timer).
template <class T>
struct Transition {
  T from{};
  T to{};
  float duration = 0.0f;
  GameTimer timer{kMissionClock};
};

// What raiseEvent hands its observer: the event code, the four trigger
// parameters and the trigger result the triggers left.
struct MissionEventRecord {
  int32_t code = 0;
  std::array<int64_t, 4> params{};
  int64_t result = 0;
};
using MissionEventObserver = void (*)(const MissionEventRecord&);
// Installs the observer (nullptr: none); returns the previous one.
MissionEventObserver setMissionEventObserver(MissionEventObserver observer);

// The scene's rectangles: positions are clamped to the inner one; the outer
// one bounds the scene.
struct SceneRectangle {
  float minX = 0.0f;
  float minY = 0.0f;
  float maxX = 0.0f;
  float maxY = 0.0f;
  bool contains(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

// One start of an action by the mission's own player agent.
struct PlayerActionRecord {
  int32_t channel = 0;
  int32_t code = 0;
  uint8_t extra = 0;
  int64_t time = 0;
};

class Mission {
 public:
  static constexpr int32_t kPlayerActionRingSize = 1024;
  static constexpr int32_t kPlayerActionsKept = 128;
  static constexpr int32_t kPairCount = 96;
  static constexpr int32_t kEntryCount = 128;
  static constexpr int32_t kNamedBufferCount = 13;
  static constexpr int32_t kTransitionCount = 4;
  static constexpr int32_t kBufferCapacity = 1024;
  // The highest ids the network form can carry; an allocation beyond them
  // fails with -1.
  static constexpr int32_t kMaxAgentId = 1023;
  static constexpr int32_t kMaxMissileId = 1024;
  static constexpr int32_t kMaxMissionObjectId = 16383;

  Mission();
  ~Mission();
  Mission(const Mission&) = delete;
  Mission& operator=(const Mission&) = delete;

  // Under the network lock: the scene collision deleted, the agent and
  // missile pools cleared, the player agent ids -1, the named buffers
  // freed, the agent grid cleared, the groups' division leaders and member
  // counts reset, the players' agents cleared, the terrain generator's
  // arrays released. The mission-object pool stays.
  void reset();
  void clearEntryFlags() { entryFlags.fill(0); }
  // The mission timer of the finishing operation: the countdown flag set
  // and its deadline the seconds ahead. Nothing in this server reads them.
  void startTimer(float seconds);

  // The module's mission template at missionTemplate, or null.
  const MissionTemplate* currentMissionTemplate() const;
  // The game's scene at scene, or null.
  const Scene* currentScene() const;

  // Runs the current template's triggers for the event with trigger
  // parameters 1..4 and returns the trigger result they left (0 preset).
  int64_t raiseEvent(int32_t code, int64_t p1 = 0, int64_t p2 = 0, int64_t p3 = 0, int64_t p4 = 0);
  // The same with the trigger result preset to the given value (an event
  // whose callers tell "left alone" from any value a trigger may set).
  int64_t raiseEventWithPreset(int64_t preset, int32_t code, int64_t p1 = 0, int64_t p2 = 0, int64_t p3 = 0,
                               int64_t p4 = 0);

  // Pools.
  bool isValidAgentId(int32_t id) const;
  Agent& agent(int32_t id) { return agents.recordAt(id); }
  const Agent& agent(int32_t id) const { return agents.recordAt(id); }
  // A new agent with its spawn values, or -1 past the highest id.
  int32_t allocateAgent();
  void releaseAgent(int32_t id);
  int32_t firstAgentIndex() const;
  int32_t nextAgentIndex(int32_t index) const;
  int32_t lastAgentOfTroop(int32_t troop) const;

  bool isValidMissileId(int32_t id) const;
  Missile& missile(int32_t id) { return missiles.recordAt(id); }
  int32_t allocateMissile();
  void releaseMissile(int32_t id) { missiles.release(id); }
  int32_t firstMissileIndex() const { return missiles.firstUsed(); }
  int32_t nextMissileIndex(int32_t index) const;

  bool isValidMissionObjectId(int32_t id) const;
  MissionObject& missionObject(int32_t id) { return missionObjects.recordAt(id); }
  const MissionObject& missionObject(int32_t id) const { return missionObjects.recordAt(id); }
  int32_t allocateMissionObject();
  void releaseMissionObject(int32_t id) { missionObjects.release(id); }
  int32_t firstMissionObjectIndex() const { return missionObjects.firstUsed(); }
  int32_t nextMissionObjectIndex(int32_t index) const;

  // Groups: "Invalid Group ID: %d" (a script error) out of range.
  bool checkGroupId(int32_t group) const;
  Group& groupAt(int32_t group) { return groups[static_cast<size_t>(group)]; }
  const Group& groupAt(int32_t group) const { return groups[static_cast<size_t>(group)]; }
  int32_t groupCount() const { return static_cast<int32_t>(groups.size()); }

  // Relations: 1 ally, 0 neutral, -1 enemy.
  int32_t agentRelation(int32_t a, int32_t b) const;
  int32_t teamRelation(int32_t a, int32_t b) const;
  // Lands a blow between two agents under the friendly-fire rules; the
  // damage queued on the victim (0 when none).
  float deliverBlow(int32_t attacker, int32_t victim, Blow& blow);
  // Applies what deliverBlow queued: the victim's blow, then an allied
  // hit's self-blow on the attacker or its horse (nothing else would ever
  // apply that one).
  void applyDeliveredBlows(int32_t attacker, int32_t victim);
  // The installed player table's friendly-fire rules (defaults without one).
  static FriendlyFireRules blowRules();
  // Every agent whose third link names the agent gets -1 (the agents that
  // hold such a link are kept in a reverse list, so a death costs no walk
  // over the pool).
  void clearThirdLinksTo(int32_t agentId);
  // The blood effect of a hit to the ready players near the point.
  void broadcastBloodEffect(int32_t attacker, int32_t victim, const Vector3& point, const Vector3& push, float damage,
                            int32_t damageType);
  // Sets holder's third link to target and notes it in the reverse list.
  void setThirdLink(int32_t holder, int32_t target);
  // Per target id: the agents that set a third link to it (stale entries are
  // checked against the link itself).
  std::vector<std::vector<int32_t>> thirdLinkHolders;
  // Sets the rider's horse link, or the horse's rider link, to target (-1
  // for none) and notes the holder in the mount reverse list. Every horse or
  // rider link that names an agent is set through these.
  void setHorseLink(int32_t rider, int32_t horse);
  void setRiderLink(int32_t horse, int32_t rider);
  // Every used agent whose horse or rider link names the agent gets -1,
  // found through the reverse list (a removal walks no pool).
  void clearMountLinksTo(int32_t agentId);
  // Per target id: the agents that set a horse or rider link to it (stale
  // entries are checked against the links themselves).
  std::vector<std::vector<int32_t>> mountLinkHolders;
  // Used agents whose chase target is set (Agent::setChaseTarget): while
  // none is, no agent is chased and counting an agent's pursuers walks no
  // pool.
  int32_t chasingAgents = 0;

  // True when agent a is invalid, not in use or not alive, or b's score
  // exceeds a's by more than 5 (score: 1000 unless AI-controlled, plus the
  // player's priority).
  bool compareAgentPriority(int32_t a, int32_t b) const;
  // counter + n clamped to [1, 6], or [3, 6] with bUseAdvancedFormation.
  static void addClampedCounter(int32_t& counter, int32_t n);
  void setOrderTarget(int32_t code, const Vector3& first, const Vector3& second);
  // Orders (mission/group_orders.cpp). One order code 0..26 on one division
  // (fatal "invalid order type %d" for any other code), then every member's
  // decision timer is stamped with period 1 + r seconds.
  void dispatchGroupOrder(int32_t group, int32_t division, int32_t code);
  // The announcement (message 40) of an order given by an agent: division
  // negative names the divisions the agent leads, 9 or more everyone.
  void announceGroupOrder(int32_t group, int32_t division, int32_t agent, int32_t code);
  // Order 0 to every division of the agent's group that it leads, then its
  // announcement.
  void orderHoldForLeader(int32_t agent);
  // The readers of the operations; the division is clamped to 0..8.
  int32_t divisionFiringOrder(int32_t group, int32_t division) const;
  int32_t divisionMovementOrder(int32_t group, int32_t division) const;
  int32_t divisionRidingOrder(int32_t group, int32_t division) const;
  int32_t divisionWeaponUsageOrder(int32_t group, int32_t division) const;
  // x and y clamped to the inner rectangle shrunk by 15 units on each side;
  // the point unchanged without scene bounds.
  Vector3 clampToSceneBounds(const Vector3& point) const;

  // The scene's outer rectangle holds the point: min <= p < max on x and y
  // (false while no scene is set).
  bool isInsideSceneBounds(const Vector3& point) const;
  // Tests the part against the scene's parts in the grid cells its box
  // covers (parts that make no contacts skipped): the first part touched
  // gives its contact count (its contact in *contact when given); 0 when
  // none or without a scene collision.
  int32_t probeBodyAgainstScene(BodyPart& part, Contact* contact) const;

  // Queries and mission-wide effects (mission/mission_queries.cpp).
  // Teams (of the eight) whose alive count is above 0; the highest such
  // team, -1 when none.
  int32_t countTeamsWithAgents() const;
  int32_t lastTeamWithAgents() const;
  // The own player agent is used, no team hostile to its team has alive
  // agents, and the last enemy was seen at least the seconds ago.
  bool noEnemiesLeftFor(float seconds) const;
  // The team's allies (alive counts) scaled by the battle size and the
  // advantage, at least 1; 0 without allies or without the own player agent.
  int32_t scaledAllyStrength(int32_t team) const;
  // Gives the player the agent (see mission_queries.cpp); message 50 to
  // every ready player.
  void setPlayerAgent(int32_t player, int32_t agentId);
  // Missiles, prunable objects and agents removed, the players' agents
  // cleared, the first 32 entry records rewound, the mission timer set 3 s
  // ahead with the cleared flag, every group reset.
  void clearDynamicContent();
  // The same, then message 41 to every ready player.
  void clearDynamicContentAndNotify();
  // The best of entries 0..63 for a team (0 or 1) under the spawn flags;
  // -1 when none scored.
  int32_t chooseSpawnPoint(int32_t team, int32_t flags) const;
  // One entry's score (0..63), with its random factor.
  float scoreSpawnEntry(int32_t team, int32_t flags, int32_t entry) const;
  // The timed transitions at the mission clock.
  float currentTransitionValueA() const;
  float currentTransitionValueB() const;
  Position currentTransitionVector() const;
  // A colour read at or after its end becomes the transition's new start
  // and ends the transition.
  uint32_t currentTransitionColor();
  // The scene collision's ground height under the position; 0.0 without a
  // scene collision.
  float groundQueryAt(const Vector3& position) const;

  // A new mission object of the kind at the frame, pruned after the
  // seconds (0: never), announced to every ready player (message 7); its
  // id, -1 when none was made (no scene collision, or no id left).
  int32_t spawnMissionObject(int32_t kind, int32_t kindId, uint32_t variation, const Position& frame,
                             float pruneSeconds);
  // Takes a slot and initialises the object with its bodies; -1 past the
  // highest id.
  int32_t addMissionObject(int32_t kind, int32_t kindId, uint32_t variation, const Position& frame);
  // Kind 10 at the game's spawn position, never pruned.
  int32_t spawnPropAtSpawnPosition(int32_t propKind, int32_t variation);
  // Kind 6 at the game's spawn position; prune seconds below 1: never.
  int32_t spawnItemAtSpawnPosition(const ItemSlot& item, float pruneSeconds);
  // The entity leaves the scene, message 17 when asked, the slot is freed.
  // An id that is not a used object is ignored.
  void removeMissionObject(int32_t id, bool tellPlayers);
  // A player's request to pick up an item object; false when refused.
  bool pickUpItemObject(int32_t agentId, int32_t objectId);

  // Spawning (mission/agent_spawn.cpp). The agent id, -1 when none was
  // made (no scene collision, or no id left).
  int32_t spawnAgent(const Position& frame, int32_t troop, int32_t team, int32_t group, int32_t seed, int32_t skin,
                     const std::array<int32_t, Agent::kItemSlotCount>& overrides, ItemSlot& horseSlotOut,
                     const ItemSlot& horseItem, int32_t rider);
  // At the game's spawn position, with the troop's horse when it has one;
  // message 5 for the rider, then for the horse.
  int32_t spawnTroopAgent(int32_t troop);
  // Horse id through the out value (-1 without) of the last spawnTroopAgent.
  int32_t lastSpawnedHorse() const { return lastSpawnedHorse_; }
  int32_t spawnHorseAgent(const Position& frame, const ItemSlot& horseItem);
  // The item slot with the modifier in its top byte (normalised below 43),
  // spawned at the game's spawn position.
  int32_t spawnHorse(int32_t itemKind, int32_t modifier);
  // Frees the agent with its entity, grid place and replicated fields; an
  // id that is not a used agent is ignored.
  void removeAgent(int32_t id);
  // Brings teamAliveCounts up to date with the agent's life state and team:
  // every change of either (spawn, death, team change) calls it, and a
  // released agent leaves its count.
  void noteAgentAliveState(Agent& a);

  // Reinforcements (mission/reinforcements.cpp).
  void addReinforcementCount(int32_t spawnGroup, int32_t count);
  // False, with nothing changed, for an entry outside the template's
  // spawn groups.
  bool addReinforcements(int32_t entry, int32_t count);

  // Missiles (mission/missile.cpp). The missile id, -1 past the highest id.
  int32_t addMissile(const Vector3& position, const Vector3& direction, const ItemSlot& weapon,
                     const ItemSlot& ammunition, int32_t launcher, float speed, float launchValue);
  // The launch announcement (message 6) to every ready player.
  void announceMissile(int32_t id);
  void removeMissile(int32_t id) { releaseMissile(id); }
  // Frees the missiles marked for removal (marked ones are never reused
  // otherwise: the pool would grow by one record per launch).
  void releaseMarkedMissiles();

  // Entry places (needs a scene collision; without one nothing happens).
  void advanceEntryPosition(int32_t entry);

  // Queries over the used mission objects in pool order; n counts from 0.
  int32_t countPropInstances(int32_t propKind) const;
  int32_t findPropInstance(int32_t propKind, int32_t n) const;
  int32_t countKind2Objects(int32_t item) const;
  int32_t findKind2Object(int32_t item, int32_t n) const;
  int32_t countItemObjects(int32_t item) const;
  int32_t findItemObject(int32_t item, int32_t n) const;
  void replacePropKind(int32_t propKindA, int32_t propKindB);
  void replaceKind2ObjectsWithProp(int32_t itemA, int32_t propKindB);
  bool isAgentOnProp(int32_t object, int32_t agentId) const;
  // The first used mission object whose entity is the given one, -1 none.
  int32_t findObjectByEntity(const SceneObject* entity) const;

  // Records a start of the own player agent's action, stamped with the
  // mission clock, in the ring (only the newest 128 are kept).
  void recordPlayerAction(int32_t channel, int32_t code);
  // The i-th kept entry, oldest first (i below playerActionCount).
  const PlayerActionRecord& playerAction(int32_t i) const;

  TeamInfo& teamInfo(int32_t team) { return teams[static_cast<size_t>(team)]; }
  const TeamInfo& teamInfo(int32_t team) const { return teams[static_cast<size_t>(team)]; }

 private:
  // What reset clears; the players' agents only when asked.
  void clearState(bool clearPlayerAgents);

 public:

  // 1. The scene's collision world (owned; set only by the test seam).
  SceneCollision* sceneCollision = nullptr;
  // 2-3.
  SlotPool<Agent> agents;
  SlotPool<Missile> missiles;
  // 4.
  int32_t playerAgentId = -1;
  int32_t secondAgentId = -1;
  // 5.
  std::array<std::array<int32_t, 2>, kPairCount> pairs{};
  // 6.
  GameTimer missionTimer{kMissionClock};
  int32_t missionValue = 0;
  // 7.
  std::array<EntrySpawnRecord, kEntryCount> entrySpawnRecords;
  // 8.
  int32_t constructedValue = 0;
  std::array<int32_t, 4> resetValues{};
  // 9.
  std::vector<Group> groups;
  // 10.
  std::array<TeamInfo, TeamInfo::kTeamCount> teams{};
  // 11.
  GameTimer sceneTimer{kMissionClock};
  // 12.
  int32_t missionTemplate = 0;
  int32_t scene = 0;
  int32_t startedFlag = 1;
  // 13. Entry 0 of a team's row: its alive agents, kept by
  // noteAgentAliveState.
  std::array<std::array<int32_t, 5>, TeamInfo::kTeamCount> teamAliveCounts{};
  int64_t lastEnemySeen = 0;
  // The mission's flags word (bits below); nothing in this server sets it.
  int32_t flags = 0;
  // With bit 1 of the flags: neutral blows land on horses, and agents with
  // no enemy in sight seek the hostile teams.
  static constexpr int32_t kFlagSeekEnemies = 0x2;
  static constexpr int32_t kFlagNeutralHitsHorses = 0x2;
  // Bit 0x1: fallen humans are wounded, never killed; bit 0x100: no blood.
  static constexpr int32_t kFlagWoundOnly = 0x1;
  static constexpr int32_t kFlagNoBlood = 0x100;
  // Allies never hurt each other while set (a module operation sets it).
  uint8_t noTeamDamage = 0;
  // The mission's mode word: in mode 1 bows and crossbows shoot slower.
  int32_t modeWord = 0;
  static constexpr int32_t kModeSlowMissiles = 1;
  // With the seek flag: agents with no enemy in sight seek the hostile teams.
  uint8_t enemySeek = 0;
  // 14.
  std::array<GameTimer, 5> timers{GameTimer(kMissionClock), GameTimer(kMissionClock), GameTimer(kMissionClock),
                                  GameTimer(kMissionClock), GameTimer(kMissionClock)};
  uint8_t timerFlag = 0;
  uint8_t countdownFlag = 0;
  GameTimer countdown{kMissionClock};
  // 15.
  int32_t namedBufferCount = 0;
  std::array<int32_t, 2> namedBufferValues{-100, -100};
  std::array<NamedBufferSlot, kNamedBufferCount> namedBuffers;
  // 16. The scene's rectangles, the three values for the server's player
  // agent and one word.
  SceneRectangle outerBounds;
  SceneRectangle innerBounds;
  bool hasSceneBounds = false;
  Position sceneFrame = gIdentityFrame;
  // A value of the scene that scripts read (in fixed point); nothing in
  // this server sets it.
  float sceneFloat = 0.0f;
  std::array<float, 3> playerAgentValues{10.0f, 10.0f, 10.0f};
  int32_t sceneWord = 0;
  // 17-18.
  SlotPool<MissionObject> missionObjects;
  NavigationGraph navigationGraph;
  // 19.
  int32_t cameraValue = 0;
  Position cameraFrame = gIdentityFrame;
  int32_t cameraTarget = -1;
  float viewDistance = 75.0f;
  // The script camera (reset values in brackets): value A (1.0), the camera
  // frame (from frame, to frame, duration 0), the field of view (75.0),
  // which shares the frame's duration and timer, and the view colour (0,
  // duration 0). transitionWord is the camera anchor (-1),
  // transitionOscillations the frame's easing, cameraValue the camera mode
  // (0) and cameraTarget the followed agent (-1).
  Transition<float> firstTransition{1.0f, 0.0f, 0.0f, GameTimer(kMissionClock)};
  Transition<Position> vectorTransition{gIdentityFrame, gIdentityFrame, 0.0f, GameTimer(kMissionClock)};
  Transition<float> secondTransition{75.0f, 0.0f, 0.0f, GameTimer(kMissionClock)};
  Transition<uint32_t> colourTransition;
  int32_t transitionWord = -1;
  float transitionScale = 1.0f;
  std::array<uint8_t, 5> transitionFlags{};
  // 20.
  std::array<int64_t, 2> deathValues{};
  // 21.
  std::array<uint8_t, kEntryCount> entryFlags{};
  // The mission's hour of day that scripts set; nothing else reads it.
  float scriptHour = 0.0f;
  // 22.
  std::array<uint8_t, 2> flagBytes{1, 0};
  std::array<int32_t, 2> words{};
  // 23.
  AgentGrid agentGrid;
  // 24.
  std::vector<uint8_t> buffer;
  std::array<int32_t, 2> bufferWords{};
  // The own player agent's action ring.
  std::vector<PlayerActionRecord> playerActions = std::vector<PlayerActionRecord>(kPlayerActionRingSize);
  int32_t playerActionStart = 0;
  int32_t playerActionCount = 0;
  // The last order target (code and two vectors).
  int32_t orderCode = 0;
  std::array<PaddedVector3, 2> orderVectors{};
  // The player's horse, spawned with the player troop.
  int32_t playerHorseId = -1;
  // Arrival notices due for the next enemy or allied agent.
  uint8_t enemyArrivalFlag = 0;
  uint8_t allyArrivalFlag = 0;
  // The battle advantage and the two side words of the reinforcement
  // rules; nothing in this server sets them.
  int32_t battleAdvantage = 0;
  std::array<int32_t, 2> sideWords{};
  // The missile whose item triggers run (-1 none).
  int32_t currentMissile = -1;
  // Set when the dynamic content was cleared.
  uint8_t clearedFlag = 0;
  // The two teams' flag kinds (-1 none) and the listed flag objects (-1
  // none) that the spawn choice scores entries by.
  std::array<int32_t, 2> teamFlagKinds{-1, -1};
  std::array<int32_t, 20> flagObjects{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // Oscillations of the vector transition (0: a plain blend).
  int32_t transitionOscillations = 0;
  // The value stored with the followed agent of the script camera.
  int32_t cameraFollowValue = 0;
  // A float only the script scale operations read and write.
  float scriptScale = 0.0f;
  // The AI decision's switch (1 after reset).
  uint8_t aiSwitch = 1;
  // The environment values and script words that the entry and template
  // operations store; nothing else in this server reads them. The current
  // skybox index is always 0 here.
  int32_t envKind = 0;
  float envStrength = 0.0f;
  int32_t envState = 0;
  float envFloat = 0.0f;
  int32_t lastTroopAgent = -1;
  int32_t scriptWordC = 0;

 private:
  int32_t lastSpawnedHorse_ = -1;
};

// The reinforcement factor of an advantage.
float battleSizeFactor(int32_t advantage);
// The items of the troop's equipment slot for the overrides (see
// agent_spawn.cpp); isFixed is set when the troop's own item is used.
ItemSlot chooseTroopEquipmentItem(int32_t troop, int32_t slot, uint32_t overrideFlags, int32_t& count,
                                  std::array<int32_t, Agent::kItemSlotCount>& list, bool strike, bool& isFixed);
// Head, body and leg armour of a human's slots or a horse's item, and the
// skeleton's blend weights.
void computeAgentArmor(SceneObject* entity, int32_t creatureKind, const ItemSlot& horseItem,
                       std::array<int32_t, 3>& armour, const std::array<ItemSlot, Agent::kItemSlotCount>& items);

// The one mission object, created at start-up.
extern Mission* gMission;

// The encounter state of the current campaign encounter.
struct EncounterState {
  int32_t attackerPartyId = -1;
  int32_t defenderPartyId = -1;
  int32_t attackerIndex = -1;
  int32_t defenderIndex = -1;
  int32_t state = 0;
  int32_t advantage = 0;
  int32_t side = 0;
  int32_t opposingSide = 0;
  int32_t flags = 0;
  int32_t value = 0;
  // Set by operations for the client's encounter screens; nothing else on
  // the server reads them.
  int32_t menuId = 0;
  uint8_t flagA = 0;
  uint8_t flagB = 0;
  uint8_t flagC = 0;
  // The advantage has been computed.
  static constexpr int32_t kAdvantageComputed = 1;

  // When the state is not 1, stores side; with the other side's party id
  // not negative, stores the other side, sets the computed flag and stores
  // the battle advantage clamped to [iMinBattleAdvantage,
  // iMaxBattleAdvantage].
  void computeAdvantage(int32_t newSide);
};
extern EncounterState gEncounterState;
void resetEncounterState();

// The battle advantage of two parties against the main party: the
// campaign's `Game::battleAdvantage` of the main party and the party on its
// side against the other side's party. Tests may put another in its place;
// null restores the campaign's.
using BattleAdvantageHook = int32_t (*)(int32_t attackerParty, int32_t defenderParty);
void setBattleAdvantageHook(BattleAdvantageHook hook);

// One list of flora, grass or tree instances.
struct FloraInstanceList {
  int32_t maxInstances = 0;
  int32_t maxTypes = 0;
  std::vector<std::array<float, 4>> instances;
  std::vector<int32_t> types;
  void clear() {
    instances.clear();
    types.clear();
  }
};

// The terrain generator's state: the server only builds, resets and
// releases it. The lists reserve nothing up front (a large reservation per
// list would only cost memory here).
struct TerrainGenerator {
  static constexpr int32_t kLayerCount = 60;

  TerrainGenerator();
  // Sizes from the [TerrainGenerator] settings, layers (0, 0, 0, 1), the
  // per-entry array released, the lists cleared.
  void reset();

  FloraInstanceList grass;
  FloraInstanceList trees;
  FloraInstanceList flora;
  std::array<std::array<float, 4>, kLayerCount> layers{};
  std::vector<int32_t> perEntry;
  std::array<int32_t, 2> counters{};
};
extern TerrainGenerator gTerrainGenerator;
