// Agent spawning and removal: the one spawn routine behind the spawn-agent
// and spawn-horse operations, the set-up of a new agent's entity, scale,
// capsule, equipment and armour, the spawn announcement (message 5) and
// the regrouping of a leader's followers.
#include <algorithm>
#include <cmath>

#include "base/language_strings.h"
#include "base/random.h"
#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "module/action.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/skin.h"
#include "module/troop.h"
#include "platform/process.h"
#include "platform/script_memory.h"
#include "scene/body_part.h"
#include "scene/scene_collision.h"
#include "scene/scene_object.h"
#include "scene/skeleton_instance.h"
#include "script/hook_scripts.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

constexpr int32_t kSpawnEvent = -25;
constexpr int32_t kSpawnAgentKind = 5;
constexpr int32_t kSpawnDivisionAgentKind = 57;
constexpr int32_t kSpawnHookAgentScale = 59;
constexpr int32_t kSpawnHorseSlot = 8;
constexpr int32_t kSpawnHeadSlot = 4;
constexpr int32_t kSpawnLowerBodyField = 4;
constexpr int32_t kSpawnUpperBodyField = 5;
constexpr float kSpawnRaise = 0.3f;
constexpr float kSpawnGridCell = 20.0f;
// The override flag that lets a head item with item flag bit 31 be
// replaced from the override list.
constexpr uint32_t kOverrideHeadFlag = 0x200;
constexpr uint64_t kHeadReplaceableItem = 1ull << 31;
// Override flag bits handed to the automatic equipment.
constexpr uint32_t kOverrideHeroArmorFilter = 1u << 28;
// This is the same bit as kOverrideHeadFlag (1 << 9 is 0x200), so setting it affects both the head
// slot's choice and the call to autoEquip.
constexpr uint32_t kOverrideHeroWeaponFilter = 1u << 9;
// Troops that keep their equipment: heroes with the automatic equipment
// turned off.
constexpr uint64_t kKeepsEquipment = troop_flag::kHero | troop_flag::kAutoEquipOff;

const Troop* spawnTroopAt(int32_t troop) {
  if (gGame == nullptr || troop < 0 || static_cast<size_t>(troop) >= gGame->troops.size()) return nullptr;
  return &gGame->troops[static_cast<size_t>(troop)];
}

// floor or ceil of v as an int, clamped to the int range (0 for NaN): a
// position or a value from a script can lie anywhere.
int32_t spawnClampedInt(double v) {
  // Only NaN differs from itself. The clamp must come before the cast, because converting a double
  // outside the int range is undefined in C++.
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// A negative action value as the replicated field stores it.
int32_t spawnActionFieldValue(int32_t v) { return v < 0 ? -2 * ((-v) & 0xFFF) : v; }

// The slot's item when the troop's own one applies; else the first listed
// id the troop may wear there (struck from the list when asked).
ItemSlot chooseSpawnSlotItem(const Troop* t, int32_t slot, uint32_t overrideFlags, int32_t& count,
                        std::array<int32_t, Agent::kItemSlotCount>& list, bool strike, bool& isFixed) {
  isFixed = false;
  if (t == nullptr) return ItemSlot();
  const ItemSlot own = t->equipment[static_cast<size_t>(slot)];
  // Bit n of the flags overrides slot n, so the head slot, 4, answers to 0x10 as well as to the
  // conditional head flag below.
  bool overridden = (overrideFlags & (1u << slot)) != 0;
  if (!overridden && slot == kSpawnHeadSlot && (overrideFlags & kOverrideHeadFlag) != 0 && own.isValid()) {
    const ItemKind* k = own.kindRecord();
    overridden = k != nullptr && (k->flags & kHeadReplaceableItem) != 0;
  }
  if (!overridden) {
    // isFixed reports that the troop's own slot was used, even when that slot is empty.
    isFixed = true;
    return own;
  }
  const int32_t n = std::min(count, Agent::kItemSlotCount);
  for (int32_t i = 0; i < n; ++i) {
    ItemSlot candidate(list[static_cast<size_t>(i)]);
    if (!candidate.isValid() || candidate.kindRecord() == nullptr) continue;
    if (!t->canEquipItemInSlot(candidate, slot)) continue;
    if (candidate.hasHitPoints()) candidate.packed = static_cast<uint32_t>(candidate.maxHitPoints());
    // Striking closes the gap so that one listed id is not worn in two slots. Taking index 1 from
    // {5, 9, 7} leaves {5, 7, 7} with count 2; the stale last entry lies beyond the count.
    if (strike) {
      for (int32_t k = i; k + 1 < n; ++k) list[static_cast<size_t>(k)] = list[static_cast<size_t>(k + 1)];
      --count;
    }
    return candidate;
  }
  return ItemSlot();
}

void queueSpawnToAllReady(const MissionMessageFields& fields) { queueMissionMessage(fields); }

}  // namespace

ItemSlot chooseTroopEquipmentItem(int32_t troop, int32_t slot, uint32_t overrideFlags, int32_t& count,
                                  std::array<int32_t, Agent::kItemSlotCount>& list, bool strike, bool& isFixed) {
  isFixed = false;
  // The slot is checked here because the helper uses it both as a shift count and as an array
  // index without a test of its own.
  if (slot < 0 || slot >= Agent::kItemSlotCount) return ItemSlot();
  return chooseSpawnSlotItem(spawnTroopAt(troop), slot, overrideFlags, count, list, strike, isFixed);
}

void computeAgentArmor(SceneObject* entity, int32_t creatureKind, const ItemSlot& horseItem,
                       std::array<int32_t, 3>& armour, const std::array<ItemSlot, Agent::kItemSlotCount>& items) {
  // A horse has one armour value for all three parts, taken from its item. For other agents the
  // parts are head, body and leg, summed over slots 4 to 7 only, so armour values on items in
  // other slots add nothing.
  if (creatureKind == Agent::kHorse) {
    const int32_t v = horseItem.isValid() ? horseItem.bodyArmor() : 0;
    armour = {v, v, v};
  } else {
    armour = {0, 0, 0};
    for (const int32_t s : {4, 5, 7, 6}) {
      const ItemSlot& item = items[static_cast<size_t>(s)];
      if (!item.isValid()) continue;
      armour[0] += item.headArmor();
      armour[1] += item.bodyArmor();
      armour[2] += item.legArmor();
    }
  }
  // The skeleton instance keeps no blend weights of its own in this server
  // (no pose is blended from them), so the fixed weights have no record to
  // go to.
  (void)entity;
}

void Agent::equipFromTroop() {
  for (ItemSlot& s : items) s = ItemSlot();
  if (!isHuman()) return;
  const Troop* t = troopRecord();
  if (t == nullptr) return;
  // The choice works on copies because each pick strikes an id from the list. The agent's own
  // overrides stay whole, and a later call starts from the same list.
  std::array<int32_t, kItemSlotCount> list = itemOverrides;
  int32_t count = itemOverrideCount;
  for (int32_t i = 0; i < kItemSlotCount; ++i) {
    bool fixed = false;
    items[static_cast<size_t>(i)] = chooseSpawnSlotItem(t, i, itemOverrideFlags, count, list, true, fixed);
  }
}

// Needs gMission and its sceneCollision to be set, and the agent's kind, troop, skin, seed and
// horse item to be filled in; spawnAgent sees to both before calling.
void Agent::setUpAfterSpawn() {
  Mission& m = *gMission;
  const Troop* t = troopRecord();
  // Both bits are needed to keep the equipment: a hero without the turned-off bit is still
  // equipped automatically. This works on the shared troop record and must come before
  // equipFromTroop, which copies items from that record.
  if (isHuman() && id != m.playerAgentId && t != nullptr && (t->flags & kKeepsEquipment) != kKeepsEquipment) {
    const_cast<Troop*>(t)->autoEquip(seed, (itemOverrideFlags & kOverrideHeroArmorFilter) != 0,
                                     (itemOverrideFlags & kOverrideHeroWeaponFilter) != 0);
  }
  setAnimation(0, -1);
  setAnimation(1, -1);
  // A field whose value changes takes the next replication stamp.
  writeAgentField(id, kSpawnLowerBodyField, spawnActionFieldValue(channels[0].currentAction), true);
  // Both fields are written after setAnimation so that they carry the channels' new actions. A
  // negative action is doubled for the field: -3 is stored as -6.
  writeAgentField(id, kSpawnUpperBodyField, spawnActionFieldValue(channels[1].currentAction), true);

  // The scene collision holds the object and the agent keeps a pointer to it in visual; ownerIndex
  // leads back from object to agent. removeAgent undoes both links.
  SceneObject* entity = m.sceneCollision->createObject();
  entity->kind = SceneObject::kAgent;
  entity->ownerIndex = id;
  entity->skeleton = new SkeletonInstance();
  visual = entity;

  const SkeletonModel* model = nullptr;
  if (isHuman()) {
    if (skin >= 0 && static_cast<size_t>(skin) < gFace.skins.size()) {
      const Skin& sk = gFace.skins[static_cast<size_t>(skin)];
      model = sk.skeleton;
      scale = sk.scale;
    } else {
      scale = 0.0f;
    }
  } else {
    const ItemKind* k = horseItem.kindRecord();
    model = k != nullptr ? k->skeleton : nullptr;
    // For a horse item weaponLength serves as its size in percent: 110 gives a scale of 1.1, and 0
    // means no size is given and yields 1.0.
    const int32_t size = k != nullptr ? k->weaponLength : 0;
    scale = size != 0 ? static_cast<float>(size) / 100.0f : 1.0f;
  }
  if (model != nullptr) entity->skeleton->setModel(model);
  // Cleared first so that a result left by an earlier script is not taken for this hook's answer.
  // The answer is fixed point: 1250 with a multiplier of 1000 sets the scale to 1.25, while zero
  // or less keeps the scale found above.
  gTriggerResult = 0;
  runHookScript6(kSpawnHookAgentScale, troop, horseItem.kindId, horseItem.modifier(), player, 0, 0);
  if (gTriggerResult > 0 && gFixedPointMultiplier != 0) {
    scale = static_cast<float>(gTriggerResult) / static_cast<float>(gFixedPointMultiplier);
  }

  // The capsule is measured from the final scale, so it has to be built after the hook. At scale 1
  // a human's stands nearly upright between heights 1.3 and 2.3 with radius 0.3; a horse's lies
  // along y from -0.3 to 0.8 with radius 0.4.
  const float s = scale;
  CapsuleBodyPart* capsule = isHuman() ? new CapsuleBodyPart(Vector3{0.0f, 0.01f * s, 2.3f * s},
                                                             Vector3{0.0f, 0.0f, 1.3f * s}, 0.3f * s)
                                       : new CapsuleBodyPart(Vector3{0.0f, -0.3f * s, 0.7f * s},
                                                             Vector3{0.0f, 0.8f * s, 0.8f * s}, 0.4f * s);
  capsule->flags |= body_part_flag::kDynamic;
  capsule->ownerIndex = id;
  entity->part = capsule;

  // Items come first, since both the armour sums and the carried weight are read from them.
  equipFromTroop();
  computeAgentArmor(entity, creatureKind, horseItem, armour, items);
  if (isHuman()) carriedWeight = computeCarriedWeight();
  placeOnGround(true);
}

// Makes one agent: a horse when horseItem is valid, otherwise an agent of the troop's kind. A
// troop's own horse is not spawned here; its item is handed back in horseSlotOut for the caller to
// spawn. Returns -1 when there is no scene collision or no free record.
int32_t Mission::spawnAgent(const Position& frame, int32_t troopId, int32_t team, int32_t groupId, int32_t seedValue,
                            int32_t skinIndex, const std::array<int32_t, Agent::kItemSlotCount>& overrides,
                            ItemSlot& horseSlotOut, const ItemSlot& horseItem, int32_t riderId) {
  horseSlotOut = ItemSlot();
  if (sceneCollision == nullptr) return -1;
  // A record and everything that names it are made whole or not at all:
  // refused at once when the script memory account is full, never half-way.
  const WholeUpdateScope whole;
  const int32_t id = allocateAgent();
  if (id < 0) return -1;
  Agent& a = agent(id);
  a.initForSpawn();
  a.horseItem = horseItem;
  a.seed = seedValue;
  a.troop = troopId;
  a.skin = skinIndex;
  a.player = -1;
  // With no flags and a count of zero, equipFromTroop gives every slot the troop's own item,
  // whatever itemOverrides holds.
  a.itemOverrideCount = 0;
  a.itemOverrideFlags = 0;
  a.itemOverrides = overrides;
  // A team outside -1 to 7 is ignored and leaves the value set by initForSpawn.
  if (team >= -1 && team <= 7) a.teamNumber = team;
  a.group = groupId;

  a.position = PaddedVector3{{frame.o.x, frame.o.y, frame.o.z + kSpawnRaise}, 0.0f};
  // Floor keeps cells even across zero: x = -5 falls in cell -1 and x = 5 in cell 0, where
  // truncation would put both in cell 0.
  a.gridCell = {spawnClampedInt(std::floor(a.position.x / kSpawnGridCell)),
                spawnClampedInt(std::floor(a.position.y / kSpawnGridCell)),
                spawnClampedInt(std::floor(a.position.z / kSpawnGridCell))};
  // Only the horizontal part of the frame's forward axis counts. A frame pointing straight up or
  // down has none, so +y is used instead of dividing by zero.
  Vector3 facing{frame.rot.f.x, frame.rot.f.y, 0.0f};
  const float length = facing.length();
  facing = length > 1e-10f ? facing.scale(1.0f / length) : Vector3{0.0f, 1.0f, 0.0f};
  a.setDirection(facing);
  // The body yaw block takes the same direction, its turning measure
  // updated as a turn.
  a.setYaw(a.yaw);

  const bool human = !horseItem.isValid();
  if (human) {
    const Troop* t = a.troopRecord();
    a.creatureKind = t != nullptr ? t->creatureKind : Agent::kHuman;
    a.divisionNumber = t != nullptr ? t->classValue : -1;
    // Counted only after team, group and division are set; removeAgent makes the matching call
    // with -1.
    a.countInDivision(1);
    a.maxHealth = t != nullptr ? static_cast<float>(t->maxHitPoints()) : 0.0f;
    // A hero enters with the hit points stored on the troop, others with full health.
    a.health = t != nullptr && t->isHero() ? t->hitPoints : a.maxHealth;
  } else {
    a.creatureKind = Agent::kHorse;
    a.maxHealth = static_cast<float>(horseItem.maxHitPoints());
    a.health = a.maxHealth;
    const int32_t armourValue = horseItem.bodyArmor();
    a.armour = {armourValue, armourValue, armourValue};
    // Only the horse's side is linked here. The rider's link to the horse is set by
    // spawnTroopAgent once this call has returned an id.
    gMission->setRiderLink(a.id, riderId);
    gMission->setThirdLink(a.id, riderId);
    a.teamNumber = -1;
    a.group = -1;
    a.divisionNumber = -1;
  }
  // Rounded up, so any health above zero shows as at least 1: 0.4 becomes 1.
  a.roundedHealth = spawnClampedInt(std::ceil(a.health));
  a.spawnHealth = a.health;
  a.lifeState = Agent::kAlive;
  noteAgentAliveState(a);
  a.controller = id == playerAgentId ? Agent::kMissionPlayerController : Agent::kAiController;
  for (ItemSlot& s : a.items) s = ItemSlot();
  a.ai.state = 0;

  a.setUpAfterSpawn();

  if (troopId >= 0) {
    std::array<int32_t, Agent::kItemSlotCount> list = overrides;
    int32_t count = 0;
    bool fixed = false;
    // Flags and count of zero limit the choice to the troop's own horse item; the override list is
    // not consulted.
    horseSlotOut = chooseTroopEquipmentItem(troopId, kSpawnHorseSlot, 0, count, list, false, fixed);
    // The horse agent does not exist yet, so a placeholder link of 0 marks the rider as mounted
    // while its weapons are chosen. It must go back to -1 afterwards, or the agent would keep a
    // link to agent 0.
    if (horseSlotOut.isValid()) a.horse = 0;
    a.cycleWieldedItem(1);
    a.cycleWieldedItem(0);
    a.refreshWieldedItems();
    a.horse = -1;
  }

  if (a.player >= 0) {
    Group& g = a.groupEntry();
    for (int32_t d = 0; d < 3; ++d) {
      Division& div = g.division(d);
      // A division is changed and its player told only when the new agent takes over the lead; a
      // division it already leads sends nothing.
      if (!compareAgentPriority(div.leader, id) || div.leader == id) continue;
      div.leader = id;
      div.lastLeader = id;
      MissionMessageFields message;
      message.kind = kSpawnDivisionAgentKind;
      message.audience = MissionAudience::kOneIfReady;
      message.slot = g.playerNumber;
      message.intCount = 2;
      message.ints[0] = d;
      message.ints[1] = id;
      queueMissionMessage(message);
    }
  }

  if (isValidAgentId(playerAgentId)) {
    const int32_t relation = agentRelation(playerAgentId, id);
    // Each flag is cleared by the first arrival that matches it, so later arrivals pass until the
    // flag is set again.
    if (enemyArrivalFlag != 0 && relation == -1) {
      enemyArrivalFlag = 0;
      findLanguageString(EngineString("ui_new_enemies_have_arrived"));
    } else if (allyArrivalFlag != 0 && relation == 1) {
      allyArrivalFlag = 0;
      findLanguageString(EngineString("ui_reinforcements_have_arrived"));
    }
  }

  // Comes after the set-up, so the agent is complete. A rider's horse is spawned and linked only
  // after this function returns, so a handler run here would find horse still at -1.
  raiseEvent(kSpawnEvent, id, -1);
  return id;
}

void Agent::writeSpawnMessage(MissionMessageFields& message) const {
  // ints: agent, player, troop, team, group, seed, ten item kinds, horse
  // item kind, horse, rider, grid cell x, y, z, not alive;
  // floats: position x, y, z, yaw.
  message.kind = kSpawnAgentKind;
  message.audience = MissionAudience::kAll;
  // The order of these writes is the message layout. With ten item slots n ends at 23, and a field
  // added in the middle shifts all that follow.
  int32_t n = 0;
  message.ints[n++] = id;
  message.ints[n++] = player;
  message.ints[n++] = troop;
  message.ints[n++] = teamNumber;
  message.ints[n++] = group;
  message.ints[n++] = static_cast<uint32_t>(seed);
  for (const ItemSlot& s : items) message.ints[n++] = s.kindId;
  message.ints[n++] = horseItem.kindId;
  message.ints[n++] = horse;
  message.ints[n++] = rider;
  for (const int32_t c : gridCell) message.ints[n++] = c;
  message.ints[n++] = lifeState != kAlive ? 1 : 0;
  message.intCount = n;
  // The whole array is cleared because callers reuse one record for rider and horse.
  message.floats = {};
  message.floats[0] = position.x;
  message.floats[1] = position.y;
  message.floats[2] = position.z;
  message.floats[3] = yaw;
  message.floatCount = 4;
}

int32_t Mission::spawnTroopAgent(int32_t troopId) {
  // Reset before any early return, so a failed spawn does not leave the previous horse's id
  // behind.
  lastSpawnedHorse_ = -1;
  if (gGame == nullptr || sceneCollision == nullptr) return -1;
  const Position frame = gGame->sceneFrame.frame;
  const Troop* t = spawnTroopAt(troopId);
  // A troop the module does not have spawns nothing.
  if (t == nullptr) return -1;
  std::array<int32_t, Agent::kItemSlotCount> overrides;
  overrides.fill(-1);
  ItemSlot horseSlot;
  const int32_t riderId = spawnAgent(frame, troopId, 0, 0, platform::cRand(), t->skin(),
                                     overrides, horseSlot, ItemSlot(), -1);
  if (riderId < 0) return -1;
  int32_t horseId = -1;
  // If the horse cannot be made the rider still stands, spawned on foot, and lastSpawnedHorse_
  // stays -1.
  if (horseSlot.kindId >= 0) {
    ItemSlot unused;
    // The horse is spawned with the rider's troop, so the call finds that troop's horse item
    // again; it lands in unused and is dropped, which keeps a second horse from following.
    horseId = spawnAgent(frame, troopId, -1, -1, -1, 0, overrides, unused, horseSlot, riderId);
    if (horseId >= 0) {
      setHorseLink(riderId, horseId);
      if (troopId == gGame->playerTroop) playerHorseId = horseId;
    }
  }
  lastSpawnedHorse_ = horseId;
  // The messages are written only now because they carry the horse and rider links, which are
  // complete only after setHorseLink. The rider's goes first.
  MissionMessageFields message;
  agent(riderId).writeSpawnMessage(message);
  queueSpawnToAllReady(message);
  if (horseId >= 0) {
    agent(horseId).writeSpawnMessage(message);
    queueSpawnToAllReady(message);
  }
  return riderId;
}

int32_t Mission::spawnHorseAgent(const Position& frame, const ItemSlot& horseItem) {
  std::array<int32_t, Agent::kItemSlotCount> overrides;
  overrides.fill(-1);
  ItemSlot unused;
  // horseItem must be valid here: spawnAgent would take an invalid one as a request for an agent
  // of troop 1. The horse starts without a rider, team or group.
  const int32_t id = spawnAgent(frame, 1, -1, -1, -1, 0, overrides, unused, horseItem, -1);
  if (id >= 0) {
    MissionMessageFields message;
    agent(id).writeSpawnMessage(message);
    queueSpawnToAllReady(message);
  }
  return id;
}

int32_t Mission::spawnHorse(int32_t itemKind, int32_t modifier) {
  // An item kind the module does not have makes no horse.
  if (gGame == nullptr || itemKind < 0 || static_cast<size_t>(itemKind) >= gItemKinds.size()) return -1;
  ItemSlot slot(itemKind);
  // The modifier sits in the top byte of packed: 2 becomes 0x02000000. A modifier of 43 or more is
  // dropped and the item starts with packed at 0.
  slot.packed = static_cast<uint32_t>(modifier & 0xFF) << 24;
  if (modifier < 43) {
    slot.normalize();
  } else {
    slot.packed = 0;
  }
  return spawnHorseAgent(gGame->sceneFrame.frame, slot);
}

void Mission::removeAgent(int32_t id) {
  if (!isValidAgentId(id)) return;
  Agent& a = agent(id);
  if (a.visual != nullptr) {
    a.visual->ownerIndex = -1;
    // The object is removed only if its id still leads to this same object; otherwise the id may
    // belong to another one by now.
    if (sceneCollision != nullptr && sceneCollision->findObject(a.visual->id) == a.visual) {
      sceneCollision->removeObject(a.visual->id);
    }
    a.visual = nullptr;
  }
  if (a.physicsObject != nullptr) a.removePhysicsProxy();
  if (a.gridEntry.node != nullptr) agentGrid.remove(a.gridEntry);
  // Has to run while the record still holds its group and division, before releaseAgent gives the
  // record up.
  a.countInDivision(-1);
  resetAgentFields(id);
  // Scripts can link riders and horses freely (several riders naming one
  // horse): no agent keeps a horse or rider link to the freed id.
  clearMountLinksTo(id);
  a.ownActions.reset();
  a.hasOwnActionRows = 0;
  // The player's slot is cleared only if it still names this agent, so a player already given
  // another agent keeps it.
  if (MissionPlayers* players = missionPlayers(); players != nullptr && a.player >= 0 &&
                                                  a.player < players->slotCount() && players->agent(a.player) == id) {
    players->setAgent(a.player, -1);
  }
  releaseAgent(id);
  // Past releaseAgent only the id is used, no longer the reference a.
  if (id == playerAgentId) {
    playerAgentId = -1;
    playerActionStart = 0;
    playerActionCount = 0;
  }
}

// Called on a leader. It frees members of its group whose division has no valid leader, provided
// their troop's home division is led by this agent. A troop of class 1 left in a leaderless
// division 3 leaves it if this agent leads division 1.
void Agent::regroupFollowers() {
  Mission& m = *gMission;
  const int32_t leaderGroup = groupIndex();
  for (int32_t i = m.agents.firstUsed(); i < m.agents.usedEnd(); m.agents.nextUsed(i)) {
    Agent& a = m.agent(i);
    if (a.groupIndex() != leaderGroup) continue;
    const int32_t d = a.divisionNumber;
    // Keeps the index within divisions 0 to 8 and skips agents without one, such as those already
    // freed.
    if (d < 0 || d > 8) continue;
    Group& g = a.groupEntry();
    if (m.isValidAgentId(g.division(d).leader)) continue;
    if (bDisableDivisionReset) continue;
    const Troop* t = a.troopRecord();
    if (t == nullptr) continue;
    const int32_t home = t->classValue;
    if (home < 0 || home > 8 || g.division(home).leader != id) continue;
    // The count and the agent's number change together; lowering one alone would leave memberCount
    // out of step with the agents.
    --g.division(d).memberCount;
    a.divisionNumber = -1;
  }
}
