// Agent: one human or horse of the mission, kept in the mission's agent pool
// (an agent's id is its slot index). Every field changes only when an
// operation, a client message, a blow or the spawn routine changes it; every
// timer runs on the mission clock (2).
//
// The queries and setters here are the record's own; placement, animation,
// equipment, blows and orders are the subsystems that use them. Ids are not
// checked by the record: callers check them with Mission::isValidAgentId.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/position.h"
#include "base/vector.h"
#include "mission/agent_grid.h"
#include "mission/blow.h"
#include "module/item_slot.h"
#include "script/slot_vector.h"

struct Action;
struct Division;
struct Group;
struct TeamInfo;
class Troop;
class SceneObject;
class FaceBodyPart;
class CapsuleBodyPart;
class BodyPart;
struct NavFace;
struct MissionMessageFields;

// One action channel of an agent (0 lower body, 1 upper body). Named apart
// from the skeleton's animation channel: two classes of one name in one
// program would share their inline members.
struct AgentActionChannel {
  // Low 12 bits of the priority word: the current action's priority.
  static constexpr uint32_t kPriorityMask = 0xFFF;

  int32_t previousAction = -1;
  int32_t currentAction = -1;
  int32_t queuedAction = -1;
  int32_t actionValue = 0;
  std::array<int32_t, 2> words{};
  int32_t lastAction = -1;
  uint32_t priorityWord = 0;
  uint32_t actionFlags = 0;
  std::array<int32_t, 2> words2{};
  float progress = 0.0f;
  float speedFactor = 1.0f;
  // -1.0: none.
  float progressOverride = -1.0f;
  int32_t blendValue = 100;

  uint32_t priority() const { return priorityWord & kPriorityMask; }
};

// The agent's collector of contact points from the physics kit: room for 8
// points. No physics world exists in this server, so none is ever offered;
// addCdPoint keeps the filter for the day one is.
class AgentContactCollector {
 public:
  static constexpr int32_t kMaxPoints = 8;
  // A body part flag that keeps its contacts away from agents.
  static constexpr uint32_t kIgnoredByAgents = 0x80000;

  struct Point {
    Vector3 position{0.0f, 0.0f, 0.0f};
    float distance = 0.0f;
  };

  // Keeps the point when the other body's collision layer (4..17) takes
  // part in agent contacts, the owning part lacks flag 0x80000 and the
  // distance is within the limit; false when dropped.
  bool addCdPoint(int32_t otherLayer, uint32_t partFlags, const Point& point, float maxDistance);
  int32_t pointCount() const { return static_cast<int32_t>(points_.size()); }
  void clear() { points_.clear(); }

 private:
  std::vector<Point> points_;
};

// A vector of 32-bit ints, as several operations keep them.
class IntVector {
 public:
  int32_t size() const { return static_cast<int32_t>(values_.size()); }
  void append(int32_t v) { values_.push_back(v); }
  void clear() { values_.clear(); }
  bool contains(int32_t v) const;
  int32_t* at(int32_t i) { return &values_[static_cast<size_t>(i)]; }

 private:
  std::vector<int32_t> values_;
};

// The mounted attack sectors every agent starts with, indexed by bits 12-15
// of the upper-body action's flags word.
inline constexpr std::array<std::array<float, 2>, 12> kMountedAttackSectors = {{
    {0.0f, 0.0f},
    {-0.5f, 3.14159265f},
    {-1.3f, 2.8f},
    {-1.5f, 2.5f},
    {-3.0f, 1.0f},
    {-2.0f, 2.0f},
    {-1.5f, 2.4f},
    {-2.0f, 2.0f},
    {-2.0f, 2.0f},
    {-0.65f, 0.75f},
    {-1.3f, 3.0f},
    {-2.0f, 2.0f},
}};

// One entry of an agent's nearest-enemies list.
struct NearestEnemy {
  uint8_t checked = 0;
  int32_t agent = -1;
  float distanceSquared = 0.0f;
  Vector3 relative{0.0f, 0.0f, 0.0f};
  float viewDot = 0.0f;
};

// The AI block of an agent: its decision, targets, movement target and path.
struct AgentAi {
  static constexpr int32_t kMaxNearestEnemies = 16;
  static constexpr int32_t kMaxWaypoints = 1024;
  // State flag bits.
  static constexpr uint32_t kAlarmed = 0x1;
  static constexpr uint32_t kMovingToTarget = 0x20;
  // AI states.
  static constexpr int32_t kMoveToPosition = 1;
  static constexpr int32_t kGoToHorse = 2;
  static constexpr int32_t kDismount = 3;
  static constexpr int32_t kMelee = 4;
  static constexpr int32_t kRanged = 5;
  static constexpr int32_t kRangedSecond = 6;
  static constexpr int32_t kCharge = 7;
  static constexpr int32_t kMeleeVariant = 8;
  static constexpr int32_t kFollowLeader = 9;
  static constexpr int32_t kIdle = 11;
  static constexpr int32_t kSeekEnemies = 12;
  static constexpr int32_t kHorseIdle = 13;
  static constexpr int32_t kHorseRunningAway = 14;
  static constexpr int32_t kRetreat = 15;
  static constexpr int32_t kStateCount = 16;

  int32_t state = 0;
  int32_t targetAgent = -1;
  PaddedVector3 targetPosition{{0.0f, 0.0f, 0.0f}, 0.0f};
  GameTimer decisionTimer{kMissionClock};
  float decisionPeriod = 0.0f;
  GameTimer orderTimer{kMissionClock};
  GameTimer weaponTimer{kMissionClock};
  int32_t scriptedTarget = -1;
  int32_t lastAttacker = -1;
  PaddedVector3 moveTarget{{0.0f, 0.0f, 0.0f}, 0.0f};
  NavFace* moveTargetFace = nullptr;
  uint8_t pathNeeded = 0;
  uint8_t pathValid = 0;
  std::vector<Vector3> waypoints;
  float movementSpeedFactor = 1.0f;
  PaddedVector3 retreatTarget{{0.0f, 0.0f, 0.0f}, 0.0f};
  std::array<NearestEnemy, kMaxNearestEnemies> nearest{};
  int32_t nearestCount = 0;
  // Lateral slot, forward slot and two jitters, each in -1..1.
  std::array<float, 4> formationOffsets{};
  int32_t chosenWeaponKind = -1;
  uint8_t rechooseWeapon = 0;
  uint8_t weaponChoiceAllowed = 1;
  uint8_t fleeing = 0;
  uint32_t stateFlags = 0;
  int32_t stateElapsed = 0;
  // Below -0.5 a mounted archer prefers the second ranged state.
  float rangedPreference = 1.0f;
  // 0 none; 1 and 4 with a scripted destination.
  int32_t scriptedDestinationMode = 0;
  PaddedVector3 scriptedDestination{{0.0f, 0.0f, 0.0f}, 0.0f};
  NavFace* navFace = nullptr;
  PaddedVector3 lastNavCheck{{100000.0f, 10000.0f, 100000.0f}, 0.0f};
  uint8_t retreating = 0;
  // Stamped by a division's hold-fire order under the advanced formation.
  GameTimer volleyTimer{kMissionClock};
  // The point a script gave as the target (mode 1) and how the target was
  // given: 2 an agent (scriptedTarget), 1 a point, 0 none.
  PaddedVector3 scriptedTargetPoint{{0.0f, 0.0f, 0.0f}, 0.0f};
  int32_t scriptedTargetMode = 0;
  // The whole frame of the scripted destination (scriptedDestination is its
  // origin); only scripts read it back.
  Position scriptedDestinationFrame = gIdentityFrame;
  // A value of the current state; a new scripted destination may clear it.
  float stateValue = 0.0f;

  bool hasScriptedDestination() const { return scriptedDestinationMode == 1 || scriptedDestinationMode == 4; }
};

// A world capsule: two points and a radius.
struct AgentCapsule {
  Vector3 a{0.0f, 0.0f, 0.0f};
  Vector3 b{0.0f, 0.0f, 0.0f};
  float radius = 0.0f;
};

class Agent : public PooledRecord {
 public:
  static constexpr int32_t kItemSlotCount = 10;
  static constexpr int32_t kWeaponSlotCount = 4;
  static constexpr int32_t kSoundOverrideCount = 5;
  static constexpr int32_t kVoiceOverrideCount = 8;
  static constexpr int32_t kAttackSectorCount = 12;
  // Life states.
  static constexpr int32_t kAlive = 1;
  static constexpr int32_t kWounded = 3;
  static constexpr int32_t kKilled = 4;
  // Creature kinds.
  static constexpr int32_t kHuman = 0;
  static constexpr int32_t kHorse = 1;
  // Controllers.
  static constexpr int32_t kClientController = 0;
  static constexpr int32_t kAiController = 1;
  static constexpr int32_t kMissionPlayerController = 2;
  // Ragdoll state of an agent that has fallen.
  static constexpr int32_t kRagdollFallen = 3;
  // A mark given lifetime 0 lives this many seconds.
  static constexpr float kLongestMark = 100000.0f;
  // A division change holds the division for this long (clock units).
  static constexpr int64_t kDivisionHoldTicks = 150000;
  static constexpr float kUnsetActionTime = -20000000.0f;
  // Weapon stance bits of an agent ready to strike.
  static constexpr int32_t kStanceReadyBits = 0x30;

  Agent();
  ~Agent() override;
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  // The spawn values of every field (the spawn routine then sets the
  // creature kind, skin, position, troop, team, group and the rest).
  void initForSpawn();

  // Queries.
  bool isAlive() const { return lifeState == kAlive; }
  bool isWounded() const { return lifeState == kWounded; }
  bool isHuman() const { return creatureKind == kHuman; }
  bool isAiControlled() const { return controller == kAiController; }
  bool hasHorse() const;
  bool hasRider() const;
  Agent& horseRecord() const;
  Agent& riderRecord() const;
  // The troop record, or null when the troop id names none.
  const Troop* troopRecord() const;
  // -1 and values above 7 read as 7.
  int32_t team() const;
  TeamInfo& teamInfo() const;
  // The group, or the last group when it is negative or beyond the count.
  int32_t groupIndex() const;
  Group& groupEntry() const;
  // The division; a negative one is the troop's default (0 without troop).
  int32_t division() const;
  Division& divisionRecord() const;
  Division& formationDivision() const;
  int32_t defaultClass() const;
  bool isAllyOf(int32_t other) const;
  bool isEnemyOf(int32_t other) const;
  bool canBeHit() const;
  ItemSlot wieldedItem(int32_t hand) const;
  bool hasIntactShield() const;
  // The scene entity that owns the ground face; null when none.
  SceneObject* groundEntity() const;
  // Enemy humans (relation -1 from this agent) whose chase target is this
  // agent, plus one for each of them on a valid horse.
  int32_t countEnemiesTargetingMe() const;

  // Setters.
  void setHealth(float f);
  void setTeam(int32_t t);
  void setGroup(int32_t g) { group = g; }
  // False, with nothing changed, for a division outside -1..8.
  bool setDivision(int32_t d);
  // Adds delta to the member count of the division the agent's division
  // field names (divisions 0..8 have counts; nothing for any other value).
  // Spawn adds the new agent, removal takes it out again.
  void countInDivision(int32_t delta);
  void setDirection(const Vector3& v);
  void setYawDirect(float a);
  void setLookPitch(float s);
  void setYaw(float a);
  void setAnimationProgress(int32_t channel, float p);
  void setWieldedSlot(int32_t hand, int32_t slot);
  void clearRelationOverrides();
  // Both false, with nothing changed, for a new id once the list holds
  // kMaxScriptListEntries entries (a known id still updates).
  bool setRelationOverride(int32_t other, int32_t relation);
  bool addTimedMark(int32_t markId, float lifetime);
  bool hasTimedMark(int32_t markId) const;
  // Seconds of the agent's clock (the mission clock).
  static float nowSeconds();

  // The test seam's per-frame update: an alive AI agent thinks when its
  // decision period has passed and walks toward its target; an agent that
  // is not alive only has its frame refreshed.
  void frameStep(float dt);

  // Placement and frame.
  void placeOnGround(bool randomise);
  void updateFrame();
  void updateCollisionCapsule();
  // Animation: false when refused (priority) or for a code beyond the rows.
  bool setAnimation(int32_t channel, int32_t code);
  // The attack and defence states from the class of the upper-body action
  // (-1: none): each 1 while the action is one of its kind, else 0.
  void noteUpperBodyClass(int32_t action);
  float attackSpeedFactor(int32_t hand) const;
  // Movement action from the two movement speed values (channel 0).
  bool pickMovementAnimation();
  // Moves the lock deadline forward to now + seconds when that is later and
  // tells the agent's player.
  void extendLockTimer(float seconds);
  GameTimer lockDeadline{kMissionClock};

  // AI.
  void startThinking();
  void think();
  void setAiState(int32_t newState);
  // Whether any team hostile to this agent's team has a living agent.
  bool hostileTeamAlive() const;
  void collectNearestEnemies();
  // The same list by a walk over every agent (the reference the grid walk
  // must equal).
  void collectNearestEnemiesByScan();
  int32_t chooseTarget();
  int32_t chooseShootingTarget();
  // 0 not visible, 1 clear, 2 allies in the way, 3 out of the sector.
  int32_t checkLineOfFire(int32_t target);
  // The ally pass of the line of fire at a valid target: 2 when allies stand
  // in the way of the shot, else 1. It walks the whole pool: an ally exactly
  // on the line counts at any distance (and, through the drop term of its
  // own aim, one well off the line too), and an ally's allowance grows with
  // its speed, so no radius around the agent bounds the allies that count.
  // The shooting target's choice needs only whether the line is 0, which the
  // ally pass never decides, so only checkLineOfFire's callers pay for it.
  int32_t alliesInLineOfFire(int32_t target) const;
  // Whether this agent sees the other one (within 300 units, in view or
  // within 2 units, the ray clear). With a placed body part given, a sight
  // line that touches it is blocked too.
  bool canSeeAgent(int32_t other, const BodyPart* part = nullptr);
  // The scaled body frame applied to the bone's frame of the skeleton
  // instance (posed first when stale); the body frame alone without one.
  Position boneFrame(int32_t bone);
  // Where blows and missiles aim at this agent: the scaled body frame
  // applied to the aim offset. Skeletons carry no aim offset, so it is the
  // body frame's origin.
  Vector3 aimPoint() const;
  // The eye point (the head bone's point plus 0.2 of its forward axis,
  // placed by the entity) and the look axis; false without a skeleton.
  bool eyePoint(Vector3& eye, Vector3& look);
  float missileLaunchSpeed() const;
  Vector3 formationPosition() const;
  void setMoveTarget(const Vector3& point, float jitter);
  void setPathTarget(const Vector3& point, NavFace* face);
  void moveToFormation(const Vector3& point, NavFace* face);
  NavFace* updateNavFace();
  void startRetreat(const Vector3& point);
  // A leader's request to hold at a point (x and y clamped 15 inside the
  // scene's inner rectangle, z kept): the leader's hold order in full, then
  // every division it leads holds at the point.
  void orderHoldAtPosition(const Vector3& point);

  // Wielded item choice.
  int32_t handForSlot(int32_t slot, bool rightHandHeld) const;
  void setWieldedSlots(int32_t right, int32_t left);
  void cycleWieldedItem(int32_t hand);
  void wieldItemSlot(int32_t slot);

  // Equipment and item use.
  // Stores the kind in the slot (nothing when it already holds it); an
  // emptied slot leaves the hand that held it.
  void setItemSlot(int32_t slot, int32_t kind);
  void resetItemSlotCondition(int32_t slot);
  // The hand-blocked flag, the holding pose, the action times, the use and
  // attack timers and the reload state, from the wielded items.
  void refreshWieldedItems();
  void refreshEquipment();
  float computeCarriedWeight() const;
  // Starts the upper-body holding pose of the wielded items; true when one
  // was started.
  bool chooseHoldingPose();
  // Whether an attack may start now.
  bool canStartAction() const;

  // The ammunition a weapon slot fires (-1: the right hand's slot): the
  // item, the rounds left and the capacity over every matching weapon slot,
  // and the chosen slot. All counts -1 for an empty or negative slot.
  struct AmmunitionInfo {
    ItemSlot item;
    int32_t left = -1;
    int32_t capacity = -1;
    int32_t chosenSlot = -1;
  };
  AmmunitionInfo ammunitionFor(int32_t slot) const;
  int32_t ammoOfSlot(int32_t slot) const { return ammunitionFor(slot).left; }
  int32_t totalAmmo() const;
  void refillAmmo();
  void setAmmoOfItem(int32_t kind, int32_t amount);

  // Drops a weapon slot into the scene (pickedType: the type of an item
  // taken in its place, -1 none); the only launcher of its type takes its
  // ammunition along.
  void dropItemSlot(int32_t slot, int32_t pickedType);
  void spawnDroppedItem(int32_t slot, float scatter);
  // The frame a dropped item is placed at: the body frame on the ground
  // + 0.1, moved scatter units in a random horizontal direction.
  Position droppedItemFrame(float scatter) const;

  // AI weapons: kind 1 melee, 2 ranged, 3 a type-4 weapon.
  bool hasUsableWeapon(int32_t kind) const;
  void chooseWeapon();
  // The score of the weapon in a slot at the given distance to the target.
  float weaponScore(int32_t slot, float distance) const;
  // The best score of the usable slots of the kind; 0 when none.
  float bestWeaponScore(int32_t kind, float distance = 20.0f) const;
  void wieldBestWeapon(int32_t kind, float distance = 20.0f);
  // The first bone capsule of the skeleton (scaled, placed by the bone's
  // frame) that touches the part: where the part enters and leaves the
  // capsule's segment, the contact normal and the bone. False without a
  // contact or a skeleton.
  bool findBoneContact(const BodyPart& part, Vector3& entryPoint, Vector3& exitPoint, Vector3& normal,
                       int32_t& bone);

  // Spawning (mission/agent_spawn.cpp).
  void setUpAfterSpawn();
  void equipFromTroop();
  // The spawn block of message 5 into the message's ints (see
  // agent_spawn.cpp for the order).
  void writeSpawnMessage(MissionMessageFields& message) const;
  // Returns the leader's group's agents to their troop's default division.
  void regroupFollowers();

  // Items from the scene (mission/agent_pickup.cpp).
  bool pickUpItem(const ItemSlot& item);
  bool canUseItem(const ItemSlot& item) const;
  void dropWieldedItem(int32_t hand);
  float eyeHeight() const;
  bool canUseProp(int32_t object) const;
  // A player's request to use a scene prop whose kind has a -44 trigger (or,
  // with cancel, to stop using any): the use timer runs for the kind's use
  // time and the agent's player is told (message 42). A request that fails
  // a condition is ignored.
  void startUsingProp(int32_t object, bool cancel);
  // The server player's own use of a prop, asked for by its use-pending
  // flag (Game::propUseValue): the mission's player agent takes the object,
  // the game's use progress and timer start over for the kind's use time,
  // and the flag is cleared. Nothing without the flag.
  void beginPropUse(int32_t object);
  void setUsedProp(int32_t object);

  // Sounds: the server tells the ready players in hearing range which sound
  // to play; it plays none itself. Modes: 0 a fixed engine sound, 1 an agent
  // sound, 2 a flagged agent sound.
  void broadcastSound(bool send, int32_t mode, bool useOwnSound, int32_t sound, int32_t ownSound,
                      const Vector3& at, float pitch) const;
  void playSound(bool send, int32_t sound, bool flagged) const;
  void playHitSound(int32_t sound, int32_t ownSound, float pitchSpread) const;
  void playVoice(bool send, int32_t voice) const;
  // The pitch of every sound of a human of skin 0 (1.0 for the others).
  float ownSoundPitch() const;

  // The hit capsule in world coordinates (op 3620's body); stored into
  // capsule when given.
  AgentCapsule computeHitCapsule(CapsuleBodyPart* capsule);
  // The local collision capsule the frame computes.
  AgentCapsule collisionCapsule;
  // The physics proxy (there is never a physics world in the product).
  void createPhysicsProxy();
  void removePhysicsProxy();
  void placePhysicsProxy();

  // Fields, in their record order.
  PaddedVector3 movementDirection{{0.0f, 1.0f, 0.0f}, 0.0f};
  float yaw = 0.0f;
  int32_t usedObject = -1;
  int32_t creatureKind = kHuman;
  int32_t skin = 0;
  int32_t lifeState = 0;
  int32_t player = -1;
  uint8_t clientValueFlag = 0;
  PaddedVector3 position{{0.0f, 0.0f, 0.0f}, 0.0f};
  PaddedVector3 positionOffset{{0.0f, 0.0f, 0.0f}, 0.0f};
  float yawOffset = 0.0f;
  std::array<int32_t, 3> gridCell{};
  std::array<Position, 2> frames{gIdentityFrame, gIdentityFrame};
  int32_t horse = -1;
  int32_t rider = -1;
  int32_t thirdLink = -1;
  std::array<int32_t, 2> placementPair{1, 74};
  uint16_t shortValue = 1;
  GameTimer lastTurnTimer{kMissionClock};
  GameTimer stateTimer{kMissionClock};
  std::vector<int32_t> timedMarkIds;
  std::vector<float> timedMarkExpiries;
  uint8_t relationOverridesActive = 0;
  std::vector<int32_t> overrideAgents;
  std::vector<int32_t> overrideRelations;
  GameTimer useTimer{kMissionClock};
  std::array<float, 2> actionTimes{kUnsetActionTime, kUnsetActionTime};
  int32_t controller = kClientController;
  float scale = 1.0f;
  float groundBlend = 0.0f;
  int32_t troop = -1;
  ItemSlot horseItem;
  int32_t seed = -1;
  Vector3 secondOffset{0.0f, 0.0f, 0.0f};
  std::array<float, 2> movementSpeeds{};
  FaceBodyPart* groundFace = nullptr;
  // How the ground face was last found (5: re-queried under a moving prop).
  int32_t groundContact = 0;
  float hundredValue = 100.0f;
  std::array<AgentContactCollector, 2> contactCollectors;
  void* physicsObject = nullptr;
  std::array<AgentActionChannel, 2> channels;
  uint8_t hasOwnActionRows = 0;
  int32_t ownActionRowCount = 0;
  std::map<int32_t, int32_t> actionReplacements;
  int32_t weaponStanceBits = 0;
  int32_t teamNumber = -1;
  int32_t group = -1;
  int32_t divisionNumber = -1;
  int32_t savedDivision = -1;
  GameTimer divisionChangeDeadline{kMissionClock};
  std::array<ItemSlot, kItemSlotCount> items{};
  // Slot index held in the right (0) and left (1) hand, -1 none.
  std::array<int32_t, 2> wieldedSlots{-1, -1};
  std::array<int32_t, 2> shownSlots{-1, -1};
  uint8_t handBlocked = 0;
  std::array<int32_t, kWeaponSlotCount> alternateMode{};
  std::array<int32_t, 3> armour{};
  float carriedWeight = 0.0f;
  float unitValue = 1.0f;
  SceneObject* visual = nullptr;
  // The AI block: the chase target and the body yaw with its direction and
  // turning measure that client input updates. The chase target is written
  // through setChaseTarget, which keeps the mission's count of chasing
  // agents.
  int32_t chaseTarget = -1;
  void setChaseTarget(int32_t target);
  float bodyYaw = 0.0f;
  Vector2 bodyDirection{0.0f, 1.0f};
  float turning = 0.0f;
  int32_t pursuerCount = 0;
  int32_t reloadState = 0;
  float leftGuard = 0.0f;
  std::array<PaddedVector3, 2> previousPositions{};
  uint8_t pendingBlow = 0;
  std::array<float, 7> speedFactors{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  Vector3 velocity{0.0f, 0.0f, 0.0f};
  int32_t itemOverrideCount = 0;
  std::array<int32_t, kItemSlotCount> itemOverrides{};
  uint32_t itemOverrideFlags = 0;
  uint8_t placeOnDefaultFace = 0;
  float spawnHealth = 0.0f;
  float maxHealth = 0.0f;
  float health = 0.0f;
  int32_t roundedHealth = 0;
  GameTimer stunDeadline{kMissionClock};
  // Script slots; a reused agent slot starts with none.
  SlotVector slots;
  uint8_t stunned = 0;
  GameTimer ragdollStateTimer{kMissionClock};
  GameTimer attackTimer{kMissionClock};
  int32_t ragdollState = 2;
  AgentGridHandle gridEntry;
  PaddedVector3 lookDirection{{0.0f, 1.0f, 0.0f}, 0.0f};
  std::array<int32_t, kSoundOverrideCount> soundOverrides{-2, -2, -2, -2, -2};
  std::array<int32_t, kVoiceOverrideCount> voiceOverrides{-2, -2, -2, -2, -2, -2, -2, -2};
  float secondUnitValue = 1.0f;
  float droppedItemPruneTime = 180.0f;
  float missileItemPruneTime = 180.0f;
  // (minimum, maximum) angles in radians of the mounted attack sectors.
  std::array<std::array<float, 2>, kAttackSectorCount> attackSectors = kMountedAttackSectors;
  AgentAi ai;

  // Blows (mission/blow.cpp). The pending blow, valid while pendingBlow.
  Blow blow;
  // The upper-body action is a couched lance.
  bool isCouching() const;
  // Caps raw damage, prepares when asked, and keeps the blow when none is
  // pending or the pending one's damage is not greater.
  void queueBlow(const Blow& b, bool prepare);
  // Armour: writes the blow's absorbed and damage.
  void preprocessBlow(Blow& b) const;
  ItemSlot backShieldSlot() const;
  // Mode 0 mounted, 1 on foot, 2 knock-down; read from the pending blow.
  int32_t hitReactionAction(int32_t mode) const;
  int32_t deathAction(int32_t killer) const;
  // Applies and clears the pending blow (mission/blow_apply.cpp).
  void applyPendingBlow();

  // Death (mission/agent_death.cpp). The killer may name no valid agent;
  // cells are the dying horse's rider's grid cell, or -10000 three times.
  void die(int32_t killer, int32_t killFeedClass, const std::array<int32_t, 3>& cells);
  void surviveFatalBlow(int32_t killer);
  // The player's name, the troop's, the horse item's, or "unknown agent".
  EngineString name(bool plain) const;

  // Blow and death state.
  uint8_t noDeath = 0;
  int32_t lastHumanAttacker = -1;
  int32_t lastHorse = -1;
  uint8_t knockBackReady = 1;
  GameTimer knockBackDeadline{kMissionClock};
  int32_t knockBackSource = -1;
  Vector3 accumulatedImpulse{0.0f, 0.0f, 0.0f};
  int32_t headshotPart = -1;
  Vector3 headshotDirection{0.0f, 0.0f, 0.0f};
  int32_t ragdollHitPart = -1;
  Vector3 ragdollHitDirection{0.0f, 0.0f, 0.0f};
  GameTimer deathStamp{kMissionClock};
  GameTimer secondDeathStamp{kMissionClock};
  GameTimer deathAnimationDeadline{kMissionClock};
  // The value the dying human's horse gets, with its timer.
  float horseValue = 0.0f;
  GameTimer horseValueTimer{kMissionClock};
  int32_t killCounter = 0;
  int32_t woundCounter = 0;
  int32_t experienceCounter = 0;

  // Script-controlled state of the agent query and state operations. The
  // spawn values are the initialisers. Beside these the operations use
  // placementPair (the two base actions), killCounter and woundCounter,
  // placeOnDefaultFace (the ground flag), deathStamp (restarted at spawn and
  // by die: the agent's life timer) and ragdollStateTimer.
  int32_t spawnWord = 0;
  int32_t voiceVariant = -1;
  int32_t scriptWordA = -1;
  // The AI state that the last decision chose (Agent::think).
  int32_t aiDecisionWord = 0;
  // Non-zero while an attack / a defence action runs on the upper body
  // (noteUpperBodyClass).
  int32_t attackState = 0;
  int32_t defendState = 0;
  uint8_t scriptFlagA = 0;
  uint8_t scriptFlagB = 1;
  float speedFactor = 1.0f;
  float scriptSpeed = 0.0f;
  int32_t scriptWordB = 0;
  int32_t scriptChoiceA = -1;
  int32_t scriptChoiceFlagA = 0;
  int32_t scriptChoiceB = -1;
  float scriptDelayB = 0.0f;
  GameTimer scriptTimerB{kMissionClock};
  float aiDelay = 0.0f;
  int32_t ragdollFlag = 0;
  // Factors that scripts set as percent / 100 (0.0 .. 10.0). The damage
  // factor scales the blows the agent deals; the stored factor is kept for
  // scripts only; the two client factors only travel to the clients. The
  // listed-action and prop-use speed factors are speedFactors[4] and [5];
  // the speed factor of every other action, which scripts set as the
  // animation speed factor, is speedFactors[6].
  static constexpr size_t kListedActionSpeedFactor = 4;
  static constexpr size_t kUseSpeedFactor = 5;
  static constexpr size_t kAnimationSpeedFactor = 6;
  float damageFactor = 1.0f;
  float storedFactor = 1.0f;
  float clientFactor0 = 1.0f;
  float clientFactor1 = 1.0f;
  // The lowered posture: the eye point sits 0.6 above the position, not 1.2.
  uint8_t lowEyeFlag = 0;
  // Flags only scripts read.
  uint8_t scriptFlagC = 0;
  uint8_t scriptFlagD = 0;
  // A prop instance a script attached to the agent, with three values, a
  // bone and a flag that only scripts use.
  struct AttachedProp {
    int32_t prop = -1;
    std::array<float, 3> values{};
    int32_t bone = 0;
    uint8_t flag = 0;
  };
  static constexpr int32_t kAttachedPropSlots = 4;
  std::array<AttachedProp, kAttachedPropSlots> attachedProps{};
  // Relation overrides and timed marks a script may add per agent; a new id
  // beyond this many is refused.
  static constexpr size_t kMaxScriptListEntries = 4096;
  // The team whose alive count holds this agent, -1 none (kept by
  // Mission::noteAgentAliveState).
  int32_t countedAliveTeam = -1;
  // State that the script operations on equipment, blows and the extension
  // agent band read and write (most of it only they use).
  // Bits of inputFlags a script's unwield sets: both hands put away.
  static constexpr uint32_t kInputSheathRight = 1u << 9;
  static constexpr uint32_t kInputSheathLeft = 1u << 10;
  // Action flags from the controlling client's input.
  uint32_t inputFlags = 0;
  // The slot a script wielded (-1 after a script unwields); read by the AI.
  int32_t scriptWieldSlot = -1;
  // A float of each action channel that scripts read as a percentage.
  std::array<float, 2> channelValue{};
  // The direction the AI moves toward its move target.
  PaddedVector3 moveTargetDirection{{0.0f, 1.0f, 0.0f}, 0.0f};
  // A push accumulated by scripts, its flag and its timer.
  Vector3 pushVector{0.0f, 0.0f, 0.0f};
  uint8_t pushFlag = 0;
  GameTimer pushTimer{kMissionClock};
  // A motion value that spawn and placement on the ground leave at 0.
  float motionValue = 0.0f;
  // Movement flags: a horse moving forward or backward.
  static constexpr uint32_t kMovingForward = 1u << 4;
  static constexpr uint32_t kMovingBackward = 1u << 5;
  uint32_t movementFlags = 0;
  // Multiplies the time step of the skeleton animation (the scene asks
  // for it through the time factor hook the mission installs).
  float animationTimeScale = 1.0f;
  // A kick's cooldown and the kicking state (1 while kicking).
  GameTimer kickTimer{kMissionClock};
  int32_t kickState = 0;
  // Set: a change of AI state between the melee and ranged groups resets
  // the path.
  uint8_t pathResetFlag = 0;
  // Set: the frame update also rolls the body frame about its forward axis.
  uint8_t frameRollFlag = 1;
  // Bytes that scripts set and nothing in the server reads.
  uint8_t scriptByteA = 0;
  uint8_t scriptByteB = 0;
  uint8_t scriptByteC = 0;
  // The agent's own copy of the action table (with hasOwnActionRows, the
  // row count in ownActionRowCount and, per row, the global action copied
  // into it in actionReplacements); made by the first override, freed with
  // the record. actionTable() is the table the agent's animations use.
  std::unique_ptr<std::vector<Action>> ownActions;
  const std::vector<Action>& actionTable() const;
};

// Events of the mission template the blow and death code raises.
inline constexpr int32_t kEventAgentHit = -28;
inline constexpr int32_t kEventAgentKilled = -26;
inline constexpr int32_t kEventAgentSurvived = -27;
inline constexpr int32_t kEventRiderDismounted = -56;

// The wield and unwield events of the mission template.
inline constexpr int32_t kEventItemWielded = -57;
inline constexpr int32_t kEventItemUnwielded = -58;
// The events through which module scripts reshape an agent's hit capsule
// and its collision capsule.
inline constexpr int32_t kEventHitCapsule = -109;
inline constexpr int32_t kEventCollisionCapsule = -110;
