// Blows: weapon classification, queueing, armour, the friendly-fire rules
// and the reaction and death action tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/base_settings.h"
#include "campaign/game.h"
#include "mission/agent.h"
#include "mission/agent_physics.h"
#include "mission/blow.h"
#include "mission/kill_line.h"
#include "mission/missile.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/mission_players.h"
#include "mission/test_seam.h"
#include "module/action.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/item_slot.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/trigger.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "settings/config.h"

namespace {

// No player slots; the friendly-fire rules the test sets.
class BlowRulesPlayers : public MissionPlayers {
 public:
  int32_t slotCount() const override { return 0; }
  bool isActive(int32_t) const override { return false; }
  bool isReady(int32_t) const override { return false; }
  int32_t agent(int32_t) const override { return -1; }
  void setAgent(int32_t, int32_t) override {}
  uint16_t priority(int32_t) const override { return 0; }
  FriendlyFireRules friendlyFireRules() const override { return rules; }
  // Tests write this directly before they call deliverBlow. The initialisers used below put the
  // on/off switch first, then the percentage the friend takes, then the percentage turned back on
  // the attacker: {1, 50, 25} means on, half, a quarter.
  FriendlyFireRules rules;
};

// Item kinds of the fixture (index = id).
enum BlowKind : int32_t {
  // The values must match the order in which SetUp pushes the kinds, because ItemSlot takes them
  // as indices into gItemKinds. A kind added by a single test, such as the back shield, gets the
  // next index, 4.
  kBlowNone = 0,
  kBlowBow = 1,
  kBlowSpear = 2,
  kBlowSword = 3,
};

// Fields not passed in keep the defaults of ItemKind, so a kind has no name, length or armour
// until a test sets them. The damage type of a swing sits above the low byte of swingWord; the
// classification test passes it shifted left by 8.
ItemKind blowKind(uint64_t flags, uint64_t capabilities = 0, int32_t swingWord = 0) {
  ItemKind kind;
  kind.flags = flags;
  kind.capabilities = capabilities;
  kind.swingDamageWord = swingWord;
  return kind;
}

class BlowTest : public ::testing::Test {
 protected:
  // Tests may change the globals freely because this saves or rebuilds them and TearDown puts them
  // back. A new global touched by several tests belongs in both functions.
  void SetUp() override {
    gItemKinds.clear();
    gItemKinds.push_back(blowKind(item_type::kGoods));
    gItemKinds.push_back(blowKind(item_type::kBow));
    gItemKinds.push_back(blowKind(item_type::kPolearm));
    gItemKinds.push_back(blowKind(item_type::kOneHanded));
    previousPlayers_ = setMissionPlayers(&players_);
    // The old pointer has to be saved before freshMission, which overwrites gMission. Saved
    // afterwards it would be the fixture's own mission, and TearDown would leave gMission pointing
    // at a destroyed object.
    previous_ = gMission;
    freshMission();
    savedReduce_ = bReduceDamageRandomness;
    savedNoBots_ = bNoFriendlyFireForBots;
  }
  // Table tests call this again for each row to start without agents or pending blows. It destroys
  // the former mission, so any Agent reference taken earlier dangles, and settings made on that
  // mission, such as missionTemplate, have to be made again.
  void freshMission() {
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    // Teams 0 and 1 are allies of themselves and enemies of each other;
    // team 2 is neutral to both.
    for (int32_t t = 0; t < 3; ++t) {
      // Fills the 3 x 3 relation table: 1 on the diagonal, 0 where either side is team 2, -1
      // otherwise. So [0][1] is -1, [2][0] is 0 and [2][2] is 1, since the equality test comes
      // first.
      for (int32_t u = 0; u < 3; ++u) {
        mission_->teams[static_cast<size_t>(t)].relations[static_cast<size_t>(u)] =
            (t == u) ? 1 : (t == 2 || u == 2) ? 0 : -1;
      }
    }
  }
  void TearDown() override {
    bReduceDamageRandomness = savedReduce_;
    bNoFriendlyFireForBots = savedNoBots_;
    // The global is pointed away from the fixture's mission before that mission is destroyed, so
    // nothing that reads gMission later can reach freed memory. The same reasoning unregisters
    // players_ here, while the member still exists.
    gMission = previous_;
    mission_.reset();
    setMissionPlayers(previousPlayers_);
    gItemKinds.clear();
  }
  // Produces a bare living agent without troop, health, armour or position; tests set what they
  // need. Several tests hold these references across later spawns, so they rely on allocateAgent
  // leaving existing agents where they are.
  Agent& spawn(int32_t team, int32_t creatureKind = Agent::kHuman) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.creatureKind = creatureKind;
    a.teamNumber = team;
    // A client controller is the default so that bNoFriendlyFireForBots does not apply; the
    // delivery test switches to kAiController where it wants a bot.
    a.controller = Agent::kClientController;
    return a;
  }
  // Sets rawDamage and leaves the final damage at its default. preprocessBlow, called directly or
  // through deliverBlow, derives damage from the raw value; a test that goes straight to queueBlow
  // must fill in damage itself if the amount matters.
  static Blow rawBlow(float raw, int32_t type, int32_t part, int32_t attacker = -1) {
    Blow b;
    b.rawDamage = raw;
    b.damageType = type;
    b.hitPart = part;
    b.attacker = attacker;
    return b;
  }

  BlowRulesPlayers players_;
  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
  MissionPlayers* previousPlayers_ = nullptr;
  bool savedReduce_ = false;
  bool savedNoBots_ = false;
};

// Other tests lean on these defaults: the weapon kind -1 is what classifies as a punch, attacker
// -1 means nobody, and the null missile marks a blow that no projectile has to be released for.
TEST(BlowRecord, ConstructorValues) {
  const Blow b;
  EXPECT_EQ(b.kind, 0);
  EXPECT_EQ(b.flags, 0u);
  EXPECT_EQ(b.attacker, -1);
  EXPECT_FLOAT_EQ(b.blowDirection.x, 1.0f);
  EXPECT_FLOAT_EQ(b.pushDirection.x, 1.0f);
  EXPECT_FLOAT_EQ(b.pushDirection.y, 0.0f);
  EXPECT_EQ(b.hitPart, 0);
  EXPECT_EQ(b.canMakeHorseRear, 1);
  EXPECT_EQ(b.weapon.kindId, -1);
  EXPECT_EQ(b.weapon.packed, 0u);
  EXPECT_EQ(b.missile, nullptr);
  EXPECT_EQ(b.killFeedClass, 0);
}

// Each row builds one weapon and one victim, then checks both results. Every armed row yields kind
// 6, so the kill feed class alone separates the weapons; it depends on the item type, the swing
// type, some flag and capability bits and, for shooting weapons, the part hit.
TEST_F(BlowTest, ClassifyWeaponGivesKindAndKillFeedClass) {
  struct ClassifyCase {
    uint64_t flags;
    uint64_t capabilities;
    int32_t swingType;
    int32_t creature;
    int32_t part;
    int32_t kind;
    int32_t cls;
  };
  // This bit moves the one-handed class from 12 to 14 and the two-handed class from 13 to 15 when
  // the swing type is 0. With swing type 1 the one-handed weapon ends at 16, the same class as
  // without the bit for type 2.
  constexpr uint64_t kAxe = 1ull << 26;
  // A number in the bits from 56 up overrides the class taken from the item type. In the rows
  // below the result is that number plus 19: 3 gives 22 on a polearm and 7 gives 26 on a
  // two-handed weapon. A headshot still wins over it.
  constexpr uint64_t kIcon3 = 3ull << 56;
  const ClassifyCase cases[] = {
      {item_type::kBow, 0, 0, Agent::kHuman, 0, 6, 4},
      {item_type::kBow, 0, 0, Agent::kHuman, 9, 6, 0},             // headshot
      {item_type::kBow | kIcon3, 0, 0, Agent::kHuman, 9, 6, 0},    // headshot keeps icon 0
      {item_type::kCrossbow, 0, 0, Agent::kHorse, 7, 6, 0},        // horse head
      {item_type::kCrossbow, 0, 0, Agent::kHorse, 9, 6, 5},        // part 9 is no horse head
      {item_type::kThrown, 0x10ull << 12, 0, Agent::kHuman, 0, 6, 9},
      {item_type::kThrown, 0x20ull << 12, 0, Agent::kHuman, 0, 6, 7},
      {item_type::kThrown, 0x30ull << 12, 0, Agent::kHuman, 0, 6, 6},
      {item_type::kThrown, 0x40ull << 12, 0, Agent::kHuman, 0, 6, 8},
      {item_type::kThrown, 0x50ull << 12, 0, Agent::kHuman, 0, 6, 0},
      {item_type::kPistol, 0, 0, Agent::kHuman, 1, 6, 10},
      {item_type::kMusket, 0, 0, Agent::kHuman, 9, 6, 0},
      {item_type::kOneHanded, 0, 0, Agent::kHuman, 9, 6, 12},      // no headshot for melee
      {item_type::kOneHanded | kAxe, 0, 0, Agent::kHuman, 0, 6, 14},
      {item_type::kOneHanded | kAxe, 0, 1, Agent::kHuman, 0, 6, 16},
      {item_type::kOneHanded, 0, 2, Agent::kHuman, 0, 6, 16},
      {item_type::kTwoHanded, 0, 0, Agent::kHuman, 0, 6, 13},
      {item_type::kTwoHanded | kAxe, 0, 0, Agent::kHuman, 0, 6, 15},
      {item_type::kTwoHanded, 0, 1, Agent::kHuman, 0, 6, 18},
      {item_type::kTwoHanded, 0, 2, Agent::kHuman, 0, 6, 19},
      {item_type::kPolearm, 0, 0, Agent::kHuman, 0, 6, 17},
      {item_type::kPolearm | kIcon3, 0, 0, Agent::kHuman, 0, 6, 22},
      {item_type::kTwoHanded | (7ull << 56), 0, 0, Agent::kHuman, 0, 6, 26},
      {item_type::kShield, 0, 0, Agent::kHuman, 0, 6, 0},
  };
  Agent& victim = spawn(0);
  for (const ClassifyCase& c : cases) {
    // The bow's index merely serves as a scratch entry here: each row overwrites it with its own
    // kind, whatever the type. The shift puts swing type 1 at 0x100 and 2 at 0x200, leaving the
    // low byte, the amount, at zero.
    gItemKinds[kBlowBow] = blowKind(c.flags, c.capabilities, c.swingType << 8);
    victim.creatureKind = c.creature;
    Blow b;
    b.weapon = ItemSlot(kBlowBow);
    b.hitPart = c.part;
    b.classifyWeapon(victim);
    EXPECT_EQ(b.kind, c.kind) << "flags " << c.flags << " part " << c.part;
    EXPECT_EQ(b.killFeedClass, c.cls) << "flags " << c.flags << " part " << c.part;
  }
  // The last row left the victim human, so part 9 is its head. A blow without a weapon must still
  // come out as a punch and not take the headshot class that a bow would get there.
  Blow punch;
  punch.hitPart = 9;
  punch.classifyWeapon(victim);
  EXPECT_EQ(punch.kind, Blow::kPunch);
  EXPECT_EQ(punch.killFeedClass, Blow::kClassPunch);
}

// Three things must hold together: the weapon is a polearm, the attacker has a horse, and its
// channel 1 plays one of the listed actions. The later steps take away one condition at a time and
// expect the plain spear class.
TEST_F(BlowTest, CouchedPolearmOfAMountedAttackerIsTheCouchedLance) {
  Agent& rider = spawn(0);
  Agent& horse = spawn(0, Agent::kHorse);
  Agent& victim = spawn(1);
  // Spawning does not mount anybody, so both links are set by hand: the rider names its horse and
  // the horse names its rider.
  rider.horse = horse.id;
  horse.rider = rider.id;
  Blow b;
  b.attacker = rider.id;
  b.weapon = ItemSlot(kBlowSpear);
  for (const int32_t action : {132, 133, 476}) {
    rider.channels[1].currentAction = action;
    // The same blow is classified again and again, which also shows that classifyWeapon overwrites
    // the class of an earlier call instead of keeping it.
    b.classifyWeapon(victim);
    EXPECT_EQ(b.killFeedClass, Blow::kClassCouchedLance) << action;
  }
  rider.channels[1].currentAction = 134;
  b.classifyWeapon(victim);
  EXPECT_EQ(b.killFeedClass, Blow::kClassSpear);
  // The action goes back to a couching one, so the missing horse is the sole reason for the spear
  // class in the last check.
  rider.channels[1].currentAction = 132;
  rider.horse = -1;
  b.classifyWeapon(victim);
  EXPECT_EQ(b.killFeedClass, Blow::kClassSpear) << "on foot";
}

// An agent holds a single pending blow, not a list. A newcomer takes the place if its damage is at
// least that of the one waiting: 20 against 20 replaces it, 19.9 does not, and pendingBlow stays 1
// either way.
TEST_F(BlowTest, QueueReplacesWhenThePendingDamageIsNotGreaterAndCapsRaw) {
  Agent& a = spawn(0);
  struct QueueCase {
    float pending;
    float incoming;
    bool replaced;
  };
  const QueueCase cases[] = {{20.0f, 20.0f, true}, {20.0f, 19.9f, false}, {20.0f, 20.5f, true}};
  for (const QueueCase& c : cases) {
    Blow first;
    first.damage = c.pending;
    first.attacker = 1;
    // Clearing the mark makes the next queueBlow accept its blow unconditionally; otherwise the
    // damage left from the previous row would compete with it.
    a.pendingBlow = 0;
    a.queueBlow(first, false);
    Blow second;
    second.damage = c.incoming;
    second.attacker = 2;
    a.queueBlow(second, false);
    EXPECT_EQ(a.pendingBlow, 1);
    EXPECT_EQ(a.blow.attacker, c.replaced ? 2 : 1) << c.incoming;
  }
  a.pendingBlow = 0;
  // This blow carries no final damage, and it is accepted because nothing is pending. The cap
  // concerns rawDamage, which drops from 1500 to 1000 as the blow is stored.
  a.queueBlow(rawBlow(1500.0f, Blow::kCut, 0), false);
  EXPECT_FLOAT_EQ(a.blow.rawDamage, 1000.0f);
}

TEST_F(BlowTest, ZeroArmourGivesRawTimesNinetyToHundredPercent) {
  Agent& a = spawn(0);
  // The result is random, so the bounds are checked over 200 draws, with the remainder by 3
  // cycling through cut, pierce and blunt. Part 0 is used because it brings no head or leg
  // multiplier into the range.
  for (int32_t i = 0; i < 200; ++i) {
    Blow b = rawBlow(100.0f, i % 3, 0);
    a.preprocessBlow(b);
    EXPECT_EQ(b.absorbed, 0);
    EXPECT_GE(b.damage, 90.0f);
    EXPECT_LE(b.damage, 100.0f);
  }
}

// Raw 100 against armour 20 with the narrow randomness: by hand,
// cut: soak 16 x 0.70..0.75 = 11.2..12, K = 20 x 0.70..0.75 x 0.014 =
//   0.196..0.21, absorbed (1 - e^-K)(raw - S') + S' over raw 90..100 is
//   25.23..28.67 -> 25..29;
// pierce: soak 13 -> 9.1..9.75, reduce 10 -> K 0.098..0.105, absorbed
//   9.1 + 0.0934 x 80.9 = 16.65 .. 9.75 + 0.0997 x 90.25 = 18.75 -> 17..19;
// blunt: soak 10 -> 7..7.5, reduce 15 -> K 0.147..0.1575, absorbed
//   7 + 0.1367 x 83 = 18.35 .. 7.5 + 0.1457 x 92.5 = 20.98 -> 18..21;
// type 3 (none): nothing absorbed.
TEST_F(BlowTest, ArmourSoaksAndReducesByDamageType) {
  // The hand-computed bounds above hold for the narrow factor of 0.70 to 0.75, which this setting
  // selects. TearDown restores the saved value.
  bReduceDamageRandomness = true;
  struct ArmourCase {
    int32_t type;
    int32_t minAbsorbed;
    int32_t maxAbsorbed;
  };
  const ArmourCase cases[] = {{0, 25, 29}, {1, 17, 19}, {2, 18, 21}, {3, 0, 0}};
  Agent& a = spawn(0);
  // The order is head, body, leg. A hit on part 0 of a human meets the body value, so 20 is the
  // armour used in the calculation.
  a.armour = {0, 20, 0};
  for (const ArmourCase& c : cases) {
    for (int32_t i = 0; i < 100; ++i) {
      Blow b = rawBlow(100.0f, c.type, 0);
      a.preprocessBlow(b);
      EXPECT_GE(b.absorbed, c.minAbsorbed) << c.type;
      EXPECT_LE(b.absorbed, c.maxAbsorbed) << c.type;
      // Damage is the randomised raw value of 90 to 100 minus what was absorbed. As absorbed
      // differs from draw to draw, the limits shift with it: with 27 absorbed, damage has to lie
      // between 63 and 73.
      EXPECT_GE(b.damage, 90.0f - static_cast<float>(b.absorbed)) << c.type;
      EXPECT_LE(b.damage, 100.0f - static_cast<float>(b.absorbed)) << c.type;
    }
  }
}

TEST_F(BlowTest, ArmourIsChosenByCreatureAndHitPart) {
  struct PartCase {
    int32_t creature;
    int32_t part;
    int32_t armourIndex;  // 0 head, 1 body, 2 leg
  };
  const PartCase cases[] = {
      {Agent::kHuman, -1, 1}, {Agent::kHuman, 0, 1}, {Agent::kHuman, 1, 2}, {Agent::kHuman, 6, 2},
      {Agent::kHuman, 7, 1},  {Agent::kHuman, 8, 1}, {Agent::kHuman, 9, 0}, {Agent::kHuman, 12, 1},
      {Agent::kHorse, 3, 1},  {Agent::kHorse, 9, 1},
  };
  Agent& a = spawn(0);
  for (const PartCase& c : cases) {
    // Armour is put in one place at a time, and absorption must appear exactly when that place
    // covers the part hit. For a human hit on part 1, index 2 absorbs something while 0 and 1
    // absorb nothing. The value 100 is large enough that absorption cannot round down to zero.
    for (int32_t index = 0; index < 3; ++index) {
      a.creatureKind = c.creature;
      a.armour = {0, 0, 0};
      a.armour[static_cast<size_t>(index)] = 100;
      Blow b = rawBlow(50.0f, Blow::kCut, c.part);
      a.preprocessBlow(b);
      EXPECT_EQ(b.absorbed > 0, index == c.armourIndex) << "creature " << c.creature << " part " << c.part;
    }
  }
}

// A head hit multiplies by 1.2, and a bow by a further 1.75, so raw 100 gives 189 to 210. Human
// legs multiply by 0.9, giving 81 to 90; horse legs do not. The result is finally held within 0
// and 500, so raw 1000 ends at 500 and raw -50 at 0.
TEST_F(BlowTest, HeadAndLegMultipliersAndTheClamp) {
  struct MultiplierCase {
    int32_t creature;
    int32_t part;
    int32_t weapon;
    float raw;
    float lowest;
    float highest;
  };
  const MultiplierCase cases[] = {
      {Agent::kHuman, 9, kBlowBow, 100.0f, 90.0f * 1.2f * 1.75f, 100.0f * 1.2f * 1.75f},
      {Agent::kHuman, 9, kBlowSword, 100.0f, 90.0f * 1.2f, 100.0f * 1.2f},
      {Agent::kHuman, 9, -1, 100.0f, 90.0f * 1.2f, 100.0f * 1.2f},
      {Agent::kHorse, 7, kBlowBow, 100.0f, 90.0f * 1.2f * 1.75f, 100.0f * 1.2f * 1.75f},
      {Agent::kHorse, 9, kBlowBow, 100.0f, 90.0f, 100.0f},
      {Agent::kHuman, 3, kBlowBow, 100.0f, 81.0f, 90.0f},
      {Agent::kHorse, 3, kBlowBow, 100.0f, 90.0f, 100.0f},
      {Agent::kHuman, 9, kBlowBow, 1000.0f, 500.0f, 500.0f},
      {Agent::kHuman, 0, kBlowSword, -50.0f, 0.0f, 0.0f},
  };
  Agent& a = spawn(0);
  for (const MultiplierCase& c : cases) {
    a.creatureKind = c.creature;
    for (int32_t i = 0; i < 50; ++i) {
      Blow b = rawBlow(c.raw, Blow::kBlunt, c.part);
      // A weapon of -1 in the table stands for an empty slot, which keeps the head multiplier but
      // misses the extra one for the bow.
      b.weapon = c.weapon < 0 ? ItemSlot() : ItemSlot(c.weapon);
      a.preprocessBlow(b);
      // The small factors absorb float rounding. Where both limits are 0 they change nothing, so
      // the negative blow has to give exactly 0.
      EXPECT_GE(b.damage, c.lowest * 0.9999f) << c.creature << " " << c.part << " " << c.weapon;
      EXPECT_LE(b.damage, c.highest * 1.0001f) << c.creature << " " << c.part << " " << c.weapon;
    }
  }
}

// Checks the action for a surviving victim from three inputs: whether the attacker stands in front
// or behind, where the blow direction points along the victim's side axis, and the part hit. The
// mode picks one of the three expected columns.
TEST_F(BlowTest, HitReactionActionByDirectionPartAndMode) {
  Agent& attacker = spawn(1);
  Agent& victim = spawn(0);
  victim.position.set(10.0f, 10.0f, 0.0f);
  // The victim faces +y with its side axis along +x. An attacker at y 11 is therefore in front and
  // one at y 9 behind, while blowX alone decides how far the blow goes sideways.
  victim.movementDirection.set(0.0f, 1.0f, 0.0f);
  victim.frames[0].rot.s.set(1.0f, 0.0f, 0.0f);
  struct ReactionCase {
    float attackerY;      // in front (11) or behind (9)
    float blowX;          // blow direction along the side axis
    int32_t part;
    // On foot the action is the mounted one plus 16 in each row, for example 387 and 403. The
    // knock-down column is coarser: parts 0 and 5 share 423 for a blow along the negative side
    // axis, though their other two actions differ.
    int32_t expected[3];  // mounted, on foot, knock-down
  };
  const ReactionCase cases[] = {
      {9.0f, 1.0f, 9, {387, 403, 419}},  {9.0f, 0.0f, 3, {399, 415, 426}},
      {11.0f, 1.0f, 9, {385, 401, 417}}, {11.0f, 1.0f, 12, {389, 405, 421}},
      {11.0f, -1.0f, 0, {392, 408, 423}}, {11.0f, -1.0f, 5, {396, 412, 423}},
      {11.0f, 0.0f, 7, {394, 410, 425}},  {11.0f, 0.5f, 8, {390, 406, 422}},
  };
  for (const ReactionCase& c : cases) {
    attacker.position.set(10.0f, c.attackerY, 0.0f);
    victim.blow = Blow();
    victim.blow.attacker = attacker.id;
    // A row with no sideways part gets +y as its direction, so the vector is not zero.
    victim.blow.blowDirection.set(c.blowX, c.blowX == 0.0f ? 1.0f : 0.0f, 0.0f);
    victim.blow.hitPart = c.part;
    for (int32_t mode = 0; mode < 3; ++mode) {
      EXPECT_EQ(victim.hitReactionAction(mode), c.expected[mode]) << c.attackerY << " " << c.blowX << " " << c.part;
    }
  }
  // An invalid attacker stands at the origin: behind this victim.
  victim.blow.attacker = -1;
  // The origin lies at (-10, -10) from the victim, which is opposite to its facing +y. Hence part
  // 9 gives 403 on foot, the same action as in the first row with an attacker behind.
  victim.blow.hitPart = 9;
  EXPECT_EQ(victim.hitReactionAction(1), 403);
}

// The death action depends on the killer's position, the part, the ranged flag and the sideways
// share of the blow. For a frontal melee hit on part 3, blowX 1.0 gives 432 while 0.3 gives 429;
// the ranged flag also turns the strong sideways hit into 429.
TEST_F(BlowTest, DeathActionByMountAndDirectionAndPart) {
  Agent& killer = spawn(1);
  Agent& victim = spawn(0);
  victim.position.set(10.0f, 10.0f, 0.0f);
  victim.movementDirection.set(0.0f, 1.0f, 0.0f);
  victim.frames[0].rot.s.set(1.0f, 0.0f, 0.0f);
  struct DeathCase {
    float killerY;
    int32_t part;
    uint32_t flags;
    float blowX;
    int32_t expected;
  };
  const DeathCase cases[] = {
      {9.0f, 0, 0, 0.0f, 433},          {11.0f, 9, Blow::kRanged, 0.0f, 428}, {11.0f, 0, 0, 0.0f, 430},
      {11.0f, 7, 0, 1.0f, 430},         {11.0f, 3, Blow::kRanged, 1.0f, 429}, {11.0f, 3, 0, 1.0f, 432},
      {11.0f, 3, 0, 0.3f, 429},         {11.0f, 12, 0, 0.0f, 429},
  };
  for (const DeathCase& c : cases) {
    killer.position.set(10.0f, c.killerY, 0.0f);
    // The attacker of this new blow stays -1, so the position used to tell front from behind has
    // to come from the id passed to deathAction, not from the blow.
    victim.blow = Blow();
    victim.blow.hitPart = c.part;
    victim.blow.flags = c.flags;
    victim.blow.blowDirection.set(c.blowX, 0.0f, 0.0f);
    EXPECT_EQ(victim.deathAction(killer.id), c.expected) << c.killerY << " " << c.part;
  }
  // The killer still stands in front after the last row. A melee hit on the head picks between 428
  // and 431 by chance, unlike the ranged head hit in the table, which gives 428. The loop checks
  // membership in the pair, not that both values turn up.
  victim.blow.hitPart = 9;
  victim.blow.flags = 0;
  for (int32_t i = 0; i < 30; ++i) {
    const int32_t action = victim.deathAction(killer.id);
    EXPECT_TRUE(action == 428 || action == 431) << action;
  }
  Agent& horse = spawn(0, Agent::kHorse);
  // The victim's own link to a horse is enough for the mounted range 434 to 436; the horse's rider
  // field is left unset. Head part and melee flag from above no longer decide the action.
  victim.horse = horse.id;
  for (int32_t i = 0; i < 30; ++i) {
    const int32_t action = victim.deathAction(killer.id);
    EXPECT_TRUE(action >= 434 && action <= 436) << action;
  }
}

// An enemy takes the whole prepared damage and a neutral victim none. Between allies the damage is
// shared out by the two percentages, unless the friendly-fire switch, noTeamDamage or the bot rule
// cancels the blow for both sides.
TEST_F(BlowTest, DeliverBlowFollowsRelationAndFriendlyFireRules) {
  struct DeliverCase {
    const char* name;
    int32_t attackerTeam;
    int32_t victimTeam;
    FriendlyFireRules rules;
    uint8_t noTeamDamage;
    bool aiAttacker;
    bool noBots;
    bool victimHit;
    // The friend's percentage is capped at 100, so 200 gives a share of 1.0. A percentage of zero
    // or below queues no blow at all, which is why the row with self -5 expects the attacker
    // untouched.
    float victimShare;  // of the prepared damage
    bool attackerHit;
    float attackerShare;
  };
  const DeliverCase cases[] = {
      {"enemy", 0, 1, {1, 0, 100}, 0, false, false, true, 1.0f, false, 0.0f},
      {"neutral", 0, 2, {1, 0, 100}, 0, false, false, false, 0.0f, false, 0.0f},
      {"ally, friend 0, self 100", 0, 0, {1, 0, 100}, 0, false, false, false, 0.0f, true, 1.0f},
      {"ally, friend 50, self 25", 0, 0, {1, 50, 25}, 0, false, false, true, 0.5f, true, 0.25f},
      {"ally, friend 200, self 0", 0, 0, {1, 200, 0}, 0, false, false, true, 1.0f, false, 0.0f},
      {"ally, self -5", 0, 0, {1, 0, -5}, 0, false, false, false, 0.0f, false, 0.0f},
      {"friendly fire off", 0, 0, {0, 100, 100}, 0, false, false, false, 0.0f, false, 0.0f},
      {"no team damage", 0, 0, {1, 100, 100}, 1, false, false, false, 0.0f, false, 0.0f},
      {"bot, no bot fire", 0, 0, {1, 100, 100}, 0, true, true, false, 0.0f, false, 0.0f},
      {"bot, bot fire", 0, 0, {1, 100, 0}, 0, true, false, true, 1.0f, false, 0.0f},
  };
  for (const DeliverCase& c : cases) {
    // A new mission per row removes agents with blows still pending and resets noTeamDamage before
    // the row sets it. It has to come before the spawns, as their references belong to the current
    // mission.
    freshMission();
    players_.rules = c.rules;
    mission_->noTeamDamage = c.noTeamDamage;
    bNoFriendlyFireForBots = c.noBots;
    Agent& attacker = spawn(c.attackerTeam);
    Agent& victim = spawn(c.victimTeam);
    if (c.aiAttacker) attacker.controller = Agent::kAiController;
    Blow b = rawBlow(1500.0f, 3, 4, attacker.id);  // damage type 3: no armour counts
    const float result = mission_->deliverBlow(attacker.id, victim.id, b);
    // Type 3 on part 4 (legs): raw 1000 x 0.9..1.0 x 0.9, clamped to 500
    // before the ratios.
    EXPECT_EQ(victim.pendingBlow != 0, c.victimHit) << c.name;
    if (c.victimHit) {
      EXPECT_FLOAT_EQ(victim.blow.rawDamage, 1000.0f) << c.name;
      // The return value is the damage as queued on the victim, after the friend's share was
      // applied. It is 0 when the victim is spared, even if the attacker was hit by the returned
      // part.
      EXPECT_FLOAT_EQ(result, victim.blow.damage) << c.name;
      // The spread of 810 to 900 lies wholly above the clamp, so the prepared damage is 500
      // whatever the random draw. A share of 0.5 then means 250 and a share of 0.25 means 125.
      // Applying the clamp after the ratios would give 405 to 450 for the half.
      EXPECT_GE(victim.blow.damage, std::min(500.0f, 810.0f) * c.victimShare * 0.9999f) << c.name;
      EXPECT_LE(victim.blow.damage, std::min(500.0f, 900.0f) * c.victimShare * 1.0001f) << c.name;
    } else {
      EXPECT_FLOAT_EQ(result, 0.0f) << c.name;
    }
    EXPECT_EQ(attacker.pendingBlow != 0, c.attackerHit) << c.name;
    if (c.attackerHit) {
      // The share turned back on the attacker lands on part 0, although the original blow struck
      // part 4 of the victim.
      EXPECT_EQ(attacker.blow.hitPart, 0) << c.name;
      EXPECT_GE(attacker.blow.damage, std::min(500.0f, 810.0f) * c.attackerShare * 0.9999f) << c.name;
      EXPECT_LE(attacker.blow.damage, std::min(500.0f, 900.0f) * c.attackerShare * 1.0001f) << c.name;
    }
  }
}

// With the friend at 0 and self at 100, the struck horse goes free and the full share returns.
// Horse legs have no multiplier, so the prepared damage is 90 to 100; an attacker on foot takes a
// tenth of it, 9 to 10.
TEST_F(BlowTest, AlliedHitOnAHorseFallsOnTheAttackersHorseOrAtATenth) {
  players_.rules = FriendlyFireRules{1, 0, 100};
  Agent& attacker = spawn(0);
  Agent& rider = spawn(0);
  Agent& victimHorse = spawn(0, Agent::kHorse);
  rider.horse = victimHorse.id;
  victimHorse.rider = rider.id;
  Blow b = rawBlow(100.0f, 3, 4, attacker.id);
  mission_->deliverBlow(attacker.id, victimHorse.id, b);
  EXPECT_EQ(victimHorse.pendingBlow, 0);
  ASSERT_EQ(attacker.pendingBlow, 1) << "on foot: the attacker takes a tenth";
  EXPECT_GE(attacker.blow.damage, 9.0f * 0.9999f);
  EXPECT_LE(attacker.blow.damage, 10.0f * 1.0001f);
  // Clearing the first returned blow lets the later check on pendingBlow prove that the mounted
  // attacker itself received nothing the second time.
  attacker.pendingBlow = 0;
  Agent& ownHorse = spawn(0, Agent::kHorse);
  attacker.horse = ownHorse.id;
  ownHorse.rider = attacker.id;
  Blow again = rawBlow(100.0f, 3, 4, attacker.id);
  mission_->deliverBlow(attacker.id, victimHorse.id, again);
  EXPECT_EQ(attacker.pendingBlow, 0);
  ASSERT_EQ(ownHorse.pendingBlow, 1) << "mounted: the attacker's own horse takes it";
  EXPECT_GE(ownHorse.blow.damage, 90.0f * 0.9999f);
  EXPECT_EQ(ownHorse.blow.hitPart, 0);
}

// A horse of team -1 is neutral to the attacker, so the blow is dropped and 0 is returned until
// the mission flag allows it.
TEST_F(BlowTest, NeutralBlowLandsOnAHorseOnlyWithTheMissionFlag) {
  Agent& attacker = spawn(0);
  Agent& horse = spawn(-1, Agent::kHorse);
  Blow b = rawBlow(50.0f, 3, 0, attacker.id);
  EXPECT_FLOAT_EQ(mission_->deliverBlow(attacker.id, horse.id, b), 0.0f);
  EXPECT_EQ(horse.pendingBlow, 0);
  mission_->flags = Mission::kFlagNeutralHitsHorses;
  Blow again = rawBlow(50.0f, 3, 0, attacker.id);
  EXPECT_GT(mission_->deliverBlow(attacker.id, horse.id, again), 0.0f);
  EXPECT_EQ(horse.pendingBlow, 1);
  // No agent was allocated under this id, so there is no team to compare. The blow lands on a
  // human of team 2, who would be spared as neutral if a member of team 0 or 1 had struck.
  Blow invalid = rawBlow(50.0f, 3, 0, 1023);
  Agent& human = spawn(2);
  EXPECT_GT(mission_->deliverBlow(1023, human.id, invalid), 0.0f) << "an invalid attacker hits as an enemy";
}

// recordBlowDeathMessage appends each message sent through the sink to this list, and SetUp
// empties it for every test. lastOfKind returns a pointer into it, so such a pointer must not be
// used once another message may have been recorded.
std::vector<MissionMessageFields> gBlowDeathMessages;
void recordBlowDeathMessage(const MissionMessageFields& fields) { gBlowDeathMessages.push_back(fields); }

// Troops 0 regular "Recruit" (level 5), 1 hero "Hero", 2 regular that is
// never wounded; a template whose kill trigger can be set; actions 0..599.
class BlowDeathTest : public BlowTest {
 protected:
  // The base SetUp has to run first, because it creates mission_, whose missionTemplate is set
  // below.
  void SetUp() override {
    BlowTest::SetUp();
    previousGame_ = gGame;
    game_ = std::make_unique<Game>();
    gGame = game_.get();
    game_->troops.resize(3);
    game_->troops[0].name = "Recruit";
    game_->troops[0].customName = 1;
    game_->troops[0].level = 5;
    game_->troops[1].name = "Hero";
    game_->troops[1].customName = 1;
    game_->troops[1].flags = troop_flag::kHero;
    game_->troops[2].name = "Veteran";
    game_->troops[2].customName = 1;
    game_->troops[2].flags = troop_flag::kNeverWounded;
    gActions.assign(600, Action());
    for (Action& a : gActions) a.secondFlags = 1;
    // Swapping in a new vector leaves exactly one untouched template, whatever an earlier test
    // stored. The mission then refers to it by index 0, a setting that is lost with each
    // freshMission and therefore repeated in the tests that call it.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    mission_->missionTemplate = 0;
    gBlowDeathMessages.clear();
    previousMessages_ = setMissionMessageSink(recordBlowDeathMessage);
    savedAdvanced_ = bAdvancedLogFormat;
    savedSeparator_ = cLogSeparatorChar;
  }
  void TearDown() override {
    bAdvancedLogFormat = savedAdvanced_;
    cLogSeparatorChar = savedSeparator_;
    setMissionMessageSink(previousMessages_);
    gMissionTemplates.clear();
    gActions.clear();
    gGame = previousGame_;
    game_.reset();
    // The base goes last, as it destroys the mission and the item kinds. The extra globals of this
    // fixture are restored before that, in roughly the reverse order of SetUp.
    BlowTest::TearDown();
  }
  Agent& spawnTroop(int32_t team, int32_t troop, float health) {
    Agent& a = spawn(team);
    a.troop = troop;
    a.maxHealth = health;
    a.health = health;
    return a;
  }
  // The kill trigger (-26) leaves this result.
  void killTriggerResult(ScriptHarness& h, int32_t result) {
    Trigger trigger;
    trigger.checkInterval = static_cast<float>(kEventAgentKilled);
    trigger.consequences = h.parse(ScriptHarness::text({{op::set_trigger_result, result}}));
    gMissionTemplates[0].triggers.clear();
    gMissionTemplates[0].triggers.add(trigger);
  }
  // Searches from the newest message backwards and returns null if none of that kind was recorded.
  // Tests use the null to show that no message went out.
  const MissionMessageFields* lastOfKind(int32_t kind) const {
    for (auto it = gBlowDeathMessages.rbegin(); it != gBlowDeathMessages.rend(); ++it) {
      if (it->kind == kind) return &*it;
    }
    return nullptr;
  }

  std::unique_ptr<Game> game_;
  Game* previousGame_ = nullptr;
  MissionMessageSink previousMessages_ = nullptr;
  bool savedAdvanced_ = false;
  char savedSeparator_ = ',';
};

// A shield carried on the back (carry position 9: on the back, facing out
// of it) of an agent spawned on the flat scene at (200, 200, 0) facing +y.
// A ranged blow whose path crosses it from behind adds the shield's body
// armour + 10 to the torso's armour of 0; a blow from the front, a melee
// blow, or a path 1.5 units aside does not.
struct BackShieldCase {
  const char* name;
  bool ranged;
  Vector3 direction;
  Vector3 point;
  bool shielded;
};

// The torso has no armour of its own, so any absorption must come from the shield. The first row
// satisfies all the conditions; the others, and the two checks after the loop, each break one and
// expect 0.
TEST_F(BlowDeathTest, AShieldOnTheBackTakesRangedBlowsFromBehind) {
  constexpr int32_t kBlowShield = 4;
  // The carry position lives in the capability bits from 28 up. Setting capabilities to 0 near the
  // end removes it and with it the protection.
  gItemKinds.push_back(blowKind(item_type::kShield, uint64_t{9} << 28));
  gItemKinds[kBlowShield].weaponLength = 60;
  gItemKinds[kBlowShield].missileSpeed = 100;
  gItemKinds[kBlowShield].bodyArmor = 20;
  gItemKinds[kBlowShield].hitPoints = 60;
  gFace.skins.assign(1, Skin());
  gFace.skins[0].scale = 1.0f;
  // The scene has to exist before the agent is spawned on it. The position checks that follow
  // guard the table, whose impact points are world coordinates measured from (200, 200).
  ASSERT_TRUE(setUpFlatTestScene(0));
  const int32_t id = mission_->spawnTroopAgent(0);
  ASSERT_GE(id, 0);
  Agent& a = mission_->agent(id);
  ASSERT_FLOAT_EQ(a.position.x, 200.0f);
  ASSERT_FLOAT_EQ(a.position.y, 200.0f);
  a.armour = {0, 0, 0};
  a.items[2] = ItemSlot(kBlowShield);
  // The slot's packed value is the shield's remaining strength, here below the kind's full 60.
  a.items[2].packed = 50;  // hit points
  bReduceDamageRandomness = true;
  const BackShieldCase kBackShieldRows[] = {
      {"ranged, from behind", true, {0.0f, 1.0f, 0.0f}, {200.0f, 199.5f, 0.2f}, true},
      {"ranged, from the front", true, {0.0f, -1.0f, 0.0f}, {200.0f, 200.5f, 0.2f}, false},
      {"melee, from behind", false, {0.0f, 1.0f, 0.0f}, {200.0f, 199.5f, 0.2f}, false},
      {"ranged, from behind, 1.5 aside", true, {0.0f, 1.0f, 0.0f}, {201.5f, 199.5f, 0.2f}, false},
  };
  // The agent is captured by reference and gItemKinds is global, so the changes made after the
  // loop take effect at the next call. Each call builds a new blow, so nothing absorbed earlier
  // carries over.
  const auto absorbedBy = [&a](const BackShieldCase& c) {
    Blow b = rawBlow(40.0f, Blow::kPierce, 0);
    if (c.ranged) b.flags |= Blow::kRanged;
    b.impactDirection = PaddedVector3{c.direction, 0.0f};
    b.impactPoint = PaddedVector3{c.point, 0.0f};
    a.preprocessBlow(b);
    EXPECT_LE(b.damage, 40.0f) << c.name;
    return b.absorbed;
  };
  for (const BackShieldCase& c : kBackShieldRows) {
    // Armour 30 soaks at least 0.7 x 0.65 x 30 = 13.65; armour 0 nothing.
    if (c.shielded) {
      // The soak alone is 13.65, and the reduction adds to it: at the lowest raw value, 36, with K
      // = 30 x 0.5 x 0.7 x 0.014 = 0.147, it takes 0.1367 x 22.35, about 3.05. The total of about
      // 16.7 clears 14 whichever way it is rounded.
      EXPECT_GE(absorbedBy(c), 14) << c.name;
    } else {
      EXPECT_EQ(absorbedBy(c), 0) << c.name;
    }
  }
  // The shield in the left hand is not on the back; a kind without a carry
  // position is not carried there.
  a.wieldedSlots[1] = 2;
  EXPECT_EQ(absorbedBy(kBackShieldRows[0]), 0) << "held in the left hand";
  a.wieldedSlots[1] = -1;
  gItemKinds[kBlowShield].capabilities = 0;
  EXPECT_EQ(absorbedBy(kBackShieldRows[0]), 0) << "no carry position";
  gFace.skins.clear();
}

// With 11 health, 10 damage leaves exactly 1 and the victim lives, while 10.01 leaves 0.99 and it
// dies. The limit for a human is therefore 1, not 0.
TEST_F(BlowDeathTest, AHumanAtExactlyOneHealthLivesAndBelowItDies) {
  struct EdgeCase {
    float damage;
    int32_t life;
  };
  const EdgeCase cases[] = {{10.0f, Agent::kAlive}, {10.01f, Agent::kKilled}};
  for (const EdgeCase& c : cases) {
    freshMission();
    mission_->missionTemplate = 0;
    Agent& attacker = spawnTroop(1, 0, 100.0f);
    Agent& victim = spawnTroop(0, 0, 11.0f);
    Blow b = rawBlow(10.0f, Blow::kCut, 0, attacker.id);
    // The damage is set by hand because queueBlow and applyPendingBlow do not go through
    // preprocessBlow. The random factor would make an edge as fine as 0.01 impossible to test.
    b.damage = c.damage;
    b.flags = Blow::kSilent;
    victim.queueBlow(b, false);
    victim.applyPendingBlow();
    EXPECT_EQ(victim.lifeState, c.life) << c.damage;
    EXPECT_EQ(victim.pendingBlow, 0);
    EXPECT_EQ(attacker.killCounter, c.life == Agent::kKilled ? 1 : 0);
  }
}

// The damage of 100 far exceeds the 40 health, yet health is left as it was and not merely held
// above the limit. Channel 0 shows action 440, outside the death actions 428 to 436.
TEST_F(BlowDeathTest, ANoDeathAgentKeepsFullHealthAndPlaysNoDeathAction) {
  Agent& attacker = spawnTroop(1, 0, 100.0f);
  Agent& victim = spawnTroop(0, 0, 40.0f);
  victim.noDeath = 1;
  Blow b = rawBlow(100.0f, Blow::kCut, 0, attacker.id);
  b.damage = 100.0f;
  victim.queueBlow(b, false);
  victim.applyPendingBlow();
  EXPECT_EQ(victim.lifeState, Agent::kAlive);
  EXPECT_FLOAT_EQ(victim.health, 40.0f);
  EXPECT_EQ(victim.roundedHealth, 40);
  EXPECT_EQ(lastOfKind(13), nullptr) << "no death message";
  EXPECT_EQ(victim.channels[0].currentAction, 440) << "the fall, not a death action";
}

// Without a trigger, blunt damage wounds a regular and a cut kills him, a hero is wounded even by
// a cut, and the never-wounded troop is killed even by a blunt blow. Trigger result 1 forces a
// kill and 2 a wound; with 3 the hero stays wounded as usual.
TEST_F(BlowDeathTest, WoundOrKillByBlowTroopAndKillTrigger) {
  struct WoundCase {
    const char* name;
    int32_t troop;
    int32_t damageType;
    int32_t triggerResult;  // -1: no trigger
    int32_t life;
  };
  const WoundCase cases[] = {
      {"blunt regular", 0, Blow::kBlunt, -1, Agent::kWounded},
      {"blunt regular, trigger 1", 0, Blow::kBlunt, 1, Agent::kKilled},
      {"cut regular", 0, Blow::kCut, -1, Agent::kKilled},
      {"cut regular, trigger 2", 0, Blow::kCut, 2, Agent::kWounded},
      {"cut hero", 1, Blow::kCut, -1, Agent::kWounded},
      {"cut hero, trigger 3", 1, Blow::kCut, 3, Agent::kWounded},
      {"cut hero, trigger 1", 1, Blow::kCut, 1, Agent::kKilled},
      {"blunt never-wounded troop", 2, Blow::kBlunt, -1, Agent::kKilled},
  };
  for (const WoundCase& c : cases) {
    ScriptHarness h;
    if (c.triggerResult >= 0) {
      killTriggerResult(h, c.triggerResult);
    } else {
      gMissionTemplates[0].triggers.clear();
    }
    Agent& attacker = spawnTroop(1, 0, 100.0f);
    Agent& victim = spawnTroop(0, c.troop, 5.0f);
    Blow b = rawBlow(50.0f, c.damageType, 0, attacker.id);
    b.damage = 50.0f;
    b.flags = Blow::kSilent;
    victim.queueBlow(b, false);
    victim.applyPendingBlow();
    EXPECT_EQ(victim.lifeState, c.life) << c.name;
    // Both agents are new in each row, so the expected counter must be exactly 1. The kill counter
    // is read for a death and the wound counter for a wound.
    EXPECT_EQ(c.life == Agent::kKilled ? attacker.killCounter : attacker.woundCounter, 1) << c.name;
    gMissionTemplates[0].triggers.clear();
  }
}

// An ally is counted twice, in the total and in the ally figure beside it, so killing one gives
// {1, 1, 0, 0}. The attacker is on team 1, which makes a victim of team 1 the ally and one of team
// 0 the enemy.
TEST_F(BlowDeathTest, TheGameCountsWhatThePlayersOwnAgentFells) {
  struct TallyCase {
    const char* name;
    bool playerAttacker;
    int32_t victimTeam;
    int32_t damageType;
    std::array<int32_t, 4> counters;  // killed, of them allies, wounded, of them allies
  };
  const TallyCase cases[] = {
      {"the player kills an enemy", true, 0, Blow::kCut, {1, 0, 0, 0}},
      {"the player kills an ally", true, 1, Blow::kCut, {1, 1, 0, 0}},
      {"the player wounds an enemy", true, 0, Blow::kBlunt, {0, 0, 1, 0}},
      {"the player wounds an ally", true, 1, Blow::kBlunt, {0, 0, 1, 1}},
      {"another agent kills", false, 0, Blow::kCut, {0, 0, 0, 0}},
  };
  for (const TallyCase& c : cases) {
    freshMission();
    mission_->missionTemplate = 0;
    // The Game object outlives freshMission, so its counters would add up from row to row unless
    // they are cleared here.
    game_->playerBattleCounters = {};
    Agent& attacker = spawnTroop(1, 0, 100.0f);
    if (c.playerAttacker) mission_->playerAgentId = attacker.id;
    Agent& victim = spawnTroop(c.victimTeam, 0, 5.0f);
    Blow b = rawBlow(50.0f, c.damageType, 0, attacker.id);
    b.damage = 50.0f;
    b.flags = Blow::kSilent;
    victim.queueBlow(b, false);
    victim.applyPendingBlow();
    EXPECT_EQ(game_->playerBattleCounters, c.counters) << c.name;
  }
}

// Counts the proxies a dying horse's rider asks for.
class DyingHorsePhysicsWorld : public AgentPhysicsWorld {
 public:
  // The address of handle serves as the proxy, and its value is not read. That lets the test tell
  // a proxy made here from one the rider already had by comparing pointers.
  void* createProxy(const AgentProxyParameters& p) override {
    createdFor.push_back(p.agent);
    return &handle;
  }
  void removeProxy(void*) override {}
  void placeProxy(void* proxy, const Vector3&, int32_t) override { placed.push_back(proxy); }
  int32_t handle = 0;
  std::vector<int32_t> createdFor;
  std::vector<void*> placed;
};

// When the horse dies its rider is left on foot. With a physics world he gets a proxy if he has
// none, and in both cases it is placed; without a world neither step happens, yet the link to the
// horse is still cut.
TEST_F(BlowDeathTest, TheRiderOfADyingHorseGetsAPlacedProxyWhenAPhysicsWorldExists) {
  struct ProxyCase {
    const char* name;
    bool world;
    bool riderHasProxy;
    size_t created;
    size_t placed;
  };
  const ProxyCase cases[] = {
      {"no world", false, false, 0, 0},
      {"a rider without a proxy", true, false, 1, 1},
      {"a rider with a proxy", true, true, 0, 1},
  };
  int32_t ownProxy = 0;
  for (const ProxyCase& c : cases) {
    freshMission();
    mission_->missionTemplate = 0;
    DyingHorsePhysicsWorld world;
    AgentPhysicsWorld* previous = setAgentPhysicsWorld(c.world ? &world : nullptr);
    Agent& rider = spawnTroop(0, 0, 100.0f);
    Agent& horse = spawn(0, Agent::kHorse);
    rider.horse = horse.id;
    horse.rider = rider.id;
    if (c.riderHasProxy) rider.physicsObject = &ownProxy;
    horse.die(-1, 0, {1, 2, 3});
    EXPECT_EQ(rider.horse, -1) << c.name;
    EXPECT_EQ(world.createdFor.size(), c.created) << c.name;
    if (!world.createdFor.empty()) {
      EXPECT_EQ(world.createdFor[0], rider.id) << c.name;
    }
    ASSERT_EQ(world.placed.size(), c.placed) << c.name;
    if (c.placed > 0) {
      EXPECT_EQ(world.placed[0], c.riderHasProxy ? static_cast<void*>(&ownProxy) : &world.handle) << c.name;
    }
    // The proxy may be the handle inside the local world, which ends with this pass of the loop.
    // Both the rider's pointer and the registered world are therefore taken back before that
    // happens.
    rider.physicsObject = nullptr;
    setAgentPhysicsWorld(previous);
  }
}

// Whether the missile was released shows in the id of the next launch: a freed entry is handed out
// again, while a missile stuck in the victim keeps its entry and the next one gets another id.
TEST_F(BlowDeathTest, AMissileThatDoesNotStickIsReleasedBeforeTheNextLaunch) {
  struct MissileHitCase {
    const char* name;
    float damage;
    bool reused;
  };
  const MissileHitCase cases[] = {
      {"7 or less never sticks", 7.0f, true},
      {"above 7 sticks", 8.0f, false},
  };
  for (const MissileHitCase& c : cases) {
    freshMission();
    mission_->missionTemplate = 0;
    Agent& attacker = spawnTroop(1, 0, 100.0f);
    Agent& victim = spawnTroop(0, 0, 100.0f);
    const int32_t first = mission_->addMissile(Vector3{0.0f, 0.0f, 1.0f}, Vector3{0.0f, 1.0f, 0.0f}, ItemSlot(kBlowBow),
                                               ItemSlot(kBlowSpear), -1, 30.0f, 0.0f);
    ASSERT_GE(first, 0) << c.name;
    Blow b = rawBlow(50.0f, Blow::kPierce, 0, attacker.id);
    b.damage = c.damage;
    b.flags = Blow::kSilent | Blow::kRanged;
    // The pointer refers to the mission's own missile entry, so the blow does not own it, and
    // applyPendingBlow can release or keep that entry after deciding whether it sticks.
    b.missile = &mission_->missile(first);
    victim.queueBlow(b, false);
    victim.applyPendingBlow();
    const int32_t next = mission_->addMissile(Vector3{0.0f, 0.0f, 1.0f}, Vector3{0.0f, 1.0f, 0.0f}, ItemSlot(kBlowBow),
                                              ItemSlot(kBlowSpear), -1, 30.0f, 0.0f);
    EXPECT_EQ(next == first, c.reused) << c.name;
  }
}

// Calls die directly, without a blow. The message must carry the victim, the killer id as given,
// even -1, the second argument of die, and the same death action that channel 0 of the victim then
// plays.
TEST_F(BlowDeathTest, KillOnFootQueuesMessageThirteenForEveryone) {
  Agent& victim = spawnTroop(0, 0, 100.0f);
  // From (150, 150) the origin lies behind an agent facing +y. A missing killer counts as standing
  // there, which leads to 433.
  victim.position.set(150.0f, 150.0f, 0.0f);
  victim.movementDirection.set(0.0f, 1.0f, 0.0f);
  victim.die(-1, 2, {-10000, -10000, -10000});
  const MissionMessageFields* m = lastOfKind(13);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->audience, MissionAudience::kAll);
  ASSERT_GE(m->intCount, 10);
  EXPECT_EQ(m->ints[0], victim.id);
  EXPECT_EQ(m->ints[1], -1);
  EXPECT_EQ(m->ints[2], 2);
  EXPECT_EQ(m->ints[3], 2) << "a human's death mode";
  EXPECT_EQ(m->ints[4], 0);
  EXPECT_EQ(m->ints[8], 433) << "the killer at the origin stands behind";
  EXPECT_EQ(victim.lifeState, Agent::kKilled);
  EXPECT_EQ(victim.channels[0].currentAction, 433);
}

// The line is built from the rider's id, as the horse was spawned without a troop of its own, and
// class 3 supplies the icon. The id passed to die reaches the message unchanged, so its receiver
// sees the horse.
TEST_F(BlowDeathTest, HorseKillerCreditsItsRiderInTheLineWhileMessageCarriesTheHorse) {
  Agent& rider = spawnTroop(1, 0, 100.0f);
  Agent& horse = spawn(1, Agent::kHorse);
  rider.horse = horse.id;
  horse.rider = rider.id;
  Agent& victim = spawnTroop(0, 0, 5.0f);
  victim.blow = Blow();
  victim.blow.killFeedClass = 3;
  victim.pendingBlow = 1;
  EXPECT_EQ(killLineFor(victim, rider.id, 3), "Recruit <img=ico_horseimpact> Recruit");
  victim.die(horse.id, 3, {-10000, -10000, -10000});
  const MissionMessageFields* m = lastOfKind(13);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->ints[1], horse.id);
}

TEST_F(BlowDeathTest, KillLineInThePlainAndTheFieldFormat) {
  Agent& killer = spawnTroop(1, 0, 100.0f);
  Agent& ally = spawnTroop(0, 1, 100.0f);
  Agent& victim = spawnTroop(0, 0, 100.0f);
  // The name holds a comma and a line break. The plain format turns the break into a space and
  // keeps the comma, giving "Ana, B"; the field format replaces the separator as well, which
  // leaves two spaces in "Ana  B".
  game_->troops[0].name = "Ana,\nB";
  ItemSlot spear(kBlowSpear);
  gItemKinds[kBlowSpear].name = "Spear";
  gItemKinds[kBlowSpear].id = "itm_spear";
  struct LineCase {
    const char* name;
    bool advanced;
    // A code rather than an id: 0 is the enemy killer, 1 the ally, -1 nobody and -2 the victim
    // itself.
    int32_t killer;
    bool pending;
    int32_t kind;
    uint32_t flags;
    int32_t cls;
    bool weapon;
    const char* expected;
  };
  // In the plain format a class beyond the icons drops the icon with its surrounding spaces, so
  // the names run together. In the field format a ranged kill ends with an extra empty field after
  // the weapon, a missing killer turns the line into "death", and killing oneself is no teamkill.
  const LineCase cases[] = {
      {"plain, suicide", false, -2, true, Blow::kPunch, 0, 2, false, " <img=ico_punch> Ana, B"},
      {"plain, no killer", false, -1, true, Blow::kPunch, 0, 2, false, " <img=ico_punch> Ana, B"},
      {"plain, killer", false, 0, true, Blow::kMelee, 0, 17, true, "Ana, B <img=ico_spear> Ana, B"},
      {"plain, class out of range", false, 0, true, Blow::kMelee, 0, 27, true, "Ana, BAna, B"},
      {"advanced, punch", true, 0, true, Blow::kPunch, 0, 2, false, "kill,Ana  B,Ana  B,punch"},
      {"advanced, no killer", true, -1, true, Blow::kPunch, 0, 2, false, "death,Ana  B"},
      {"advanced, no pending blow", true, 0, false, 0, 0, 0, false, "kill,Ana  B,Ana  B"},
      {"advanced, melee", true, 0, true, Blow::kMelee, 0, 17, true, "kill,Ana  B,Ana  B,melee,Spear"},
      {"advanced, couch", true, 0, true, Blow::kCouch, 0, 1, true, "kill,Ana  B,Ana  B,couch,Spear"},
      {"advanced, ranged", true, 0, true, Blow::kMelee, Blow::kRanged, 17, true, "kill,Ana  B,Ana  B,ranged,Spear,"},
      {"advanced, fall", true, 0, true, Blow::kFall, 0, 0, false, "kill,Ana  B,Ana  B,fall"},
      {"advanced, odd kind", true, 0, true, 11, 0, 0, false, "kill,Ana  B,Ana  B,unknown"},
      {"advanced, ally", true, 1, true, Blow::kStun, 0, 0, false, "teamkill,Ana  B,Hero,stun"},
      {"advanced, self", true, -2, true, Blow::kStun, 0, 0, false, "kill,Ana  B,Ana  B,stun"},
  };
  for (const LineCase& c : cases) {
    bAdvancedLogFormat = c.advanced;
    cLogSeparatorChar = ',';
    const int32_t k = c.killer == -2 ? victim.id : c.killer == 0 ? killer.id : c.killer == 1 ? ally.id : -1;
    victim.pendingBlow = c.pending ? 1 : 0;
    victim.blow = Blow();
    victim.blow.kind = c.kind;
    victim.blow.flags = c.flags;
    victim.blow.killFeedClass = c.cls;
    if (c.weapon) victim.blow.weapon = spear;
    EXPECT_EQ(killLineFor(victim, k, c.cls), c.expected) << c.name;
  }
  // The advanced format is still on from the last row. The ally kill that read "teamkill" in the
  // table now has to read "kill".
  mission_->noTeamDamage = 1;
  victim.blow = Blow();
  victim.blow.kind = Blow::kStun;
  EXPECT_EQ(killLineFor(victim, ally.id, victim.blow.killFeedClass), "kill,Ana  B,Hero,stun") << "no team damage: no teamkill";
}

TEST_F(BlowDeathTest, FieldKillLineEndsWithTheHitBoneOfTheVictimsSkin) {
  Agent& killer = spawnTroop(1, 0, 100.0f);
  Agent& victim = spawnTroop(0, 0, 100.0f);
  gItemKinds[kBlowSpear].name = "Spear";
  SkeletonModel model;
  model.bones.resize(2);
  model.bones[0].name = "abdomen";
  model.bones[1].name = "thigh,l";
  std::vector<Skin> savedSkins(1);
  savedSkins[0].skeleton = &model;
  // The swap installs one skin that points at the local skeleton and parks the former skins in
  // savedSkins. The second swap at the end restores them, so the global does not keep a pointer to
  // a model that has gone out of scope.
  gFace.skins.swap(savedSkins);
  bAdvancedLogFormat = true;
  cLogSeparatorChar = ',';
  struct BoneCase {
    const char* name;
    int32_t skin;
    int32_t kind;
    uint32_t flags;
    int32_t part;
    const char* expected;
  };
  // The bone name is a last field, added if both the skin and the part are in range, and cleaned
  // of the separator like the other names. In a ranged line the empty field stays between weapon
  // and bone, so the bone stands one column further on than in a melee line.
  const BoneCase cases[] = {
      {"melee, bone 0", 0, Blow::kMelee, 0, 0, "kill,Recruit,Recruit,melee,Spear,abdomen"},
      {"melee, a name holding the separator", 0, Blow::kMelee, 0, 1, "kill,Recruit,Recruit,melee,Spear,thigh l"},
      {"ranged, bone 0", 0, Blow::kMelee, Blow::kRanged, 0, "kill,Recruit,Recruit,ranged,Spear,,abdomen"},
      {"a part the skeleton lacks", 0, Blow::kMelee, 0, 2, "kill,Recruit,Recruit,melee,Spear"},
      {"a negative part", 0, Blow::kMelee, 0, -1, "kill,Recruit,Recruit,melee,Spear"},
      {"a skin outside the skins", 1, Blow::kMelee, 0, 0, "kill,Recruit,Recruit,melee,Spear"},
      {"a punch names no bone", 0, Blow::kPunch, 0, 0, "kill,Recruit,Recruit,punch"},
  };
  for (const BoneCase& c : cases) {
    victim.skin = c.skin;
    victim.pendingBlow = 1;
    victim.blow = Blow();
    victim.blow.kind = c.kind;
    victim.blow.flags = c.flags;
    victim.blow.hitPart = c.part;
    if (c.kind != Blow::kPunch) victim.blow.weapon = ItemSlot(kBlowSpear);
    EXPECT_EQ(killLineFor(victim, killer.id, 17), c.expected) << c.name;
  }
  gFace.skins.swap(savedSkins);
}

// The hit event comes before health is reduced, and the script's result of 0 takes the place of
// the 50.5 damage, so the victim keeps its 30 health and survives a blow that would have killed
// it.
TEST_F(BlowDeathTest, HitTriggerSeesTheBlowAndItsResultReplacesTheDamage) {
  ScriptHarness h;
  Trigger trigger;
  trigger.checkInterval = static_cast<float>(kEventAgentHit);
  trigger.consequences = h.parse(ScriptHarness::text({{op::set_trigger_result, 0}}));
  gMissionTemplates[0].triggers.add(trigger);
  Agent& attacker = spawnTroop(1, 0, 100.0f);
  Agent& victim = spawnTroop(0, 0, 30.0f);
  std::vector<MissionEventRecord> events;
  // The observer lambda captures nothing and reaches the local vector through this static pointer.
  // The pointer is assigned separately because a static initialiser runs once, whereas the vector
  // is new in each run of the test.
  static std::vector<MissionEventRecord>* blowEventSink = nullptr;
  blowEventSink = &events;
  const MissionEventObserver old = setMissionEventObserver([](const MissionEventRecord& r) { blowEventSink->push_back(r); });
  Blow b = rawBlow(77.9f, Blow::kPierce, 4, attacker.id);
  b.damage = 50.5f;
  b.weapon = ItemSlot(kBlowSword);
  victim.queueBlow(b, false);
  victim.applyPendingBlow();
  // The old observer returns before the checks, since a failing ASSERT leaves the function at once
  // and the vector would then be gone while still being written to.
  setMissionEventObserver(old);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].code, kEventAgentHit);
  // Damage is passed as a whole number with the fraction cut off, so 50.5 arrives as 50; the raw
  // 77.9 likewise arrives as 77 in the trigger parameters. The last value, 4, is the part hit.
  EXPECT_EQ(events[0].params, (std::array<int64_t, 4>{victim.id, attacker.id, 50, 4}));
  EXPECT_EQ(gTriggerParams[5], 77);
  EXPECT_EQ(gTriggerParams[8], Blow::kPierce);
  EXPECT_EQ(gRegisters[0], kBlowSword);
  EXPECT_FLOAT_EQ(victim.health, 30.0f) << "the trigger left 0 damage";
  EXPECT_EQ(victim.lifeState, Agent::kAlive);
}

TEST_F(BlowDeathTest, InvalidKillersAndAttackersNeverCrashAndLogADeath) {
  bAdvancedLogFormat = true;
  Agent& freed = spawnTroop(1, 0, 100.0f);
  Agent& victim = spawnTroop(0, 0, 5.0f);
  Agent& other = spawnTroop(0, 0, 5.0f);
  Agent& third = spawnTroop(0, 0, 500.0f);
  const int32_t freedId = freed.id;
  // Releasing the agent yields an id that once was valid, a different case from numbers that were
  // not handed out. It is added to the list together with 1023 and the harness's sweep values.
  mission_->releaseAgent(freedId);
  std::vector<int64_t> killers = ScriptHarness::sweepValues();
  killers.push_back(1023);
  killers.push_back(freedId);
  for (const int64_t raw : killers) {
    const auto k = static_cast<int32_t>(raw);
    // The sweep may contain ids of the agents spawned here. Those are genuine killers and would
    // not give the "death" line, so they are skipped.
    if (mission_->isValidAgentId(k)) continue;
    // Each pass kills or hurts these agents, so they are revived and their pending blows dropped.
    // This also lowers the third agent from 500 to 5 health.
    for (Agent* a : {&victim, &other, &third}) {
      a->lifeState = Agent::kAlive;
      a->health = 5.0f;
      a->pendingBlow = 0;
    }
    Blow b = rawBlow(50.0f, Blow::kCut, 9, k);
    b.damage = 50.0f;
    b.classifyWeapon(victim);
    victim.queueBlow(b, false);
    // The line is requested while the blow is still pending, and it names no killer and no weapon,
    // just as it does for the id -1.
    EXPECT_EQ(killLineFor(victim, k, 0), "death,Recruit") << k;
    victim.applyPendingBlow();
    EXPECT_EQ(victim.lifeState, Agent::kKilled) << k;
    other.die(k, 26, {-10000, -10000, -10000});
    EXPECT_EQ(other.lifeState, Agent::kKilled) << k;
    Blow delivered = rawBlow(50.0f, Blow::kCut, 0, k);
    // An attacker that does not exist has no team, so the blow is treated as an enemy's and
    // returns some damage. Applying it afterwards only has to run through without a crash.
    EXPECT_GT(mission_->deliverBlow(k, third.id, delivered), 0.0f) << k;
    third.applyPendingBlow();
  }
}

// Slots 0..4 with views; slot 3 is not ready.
class BloodPlayers : public BlowRulesPlayers {
 public:
  int32_t slotCount() const override { return 5; }
  bool isActive(int32_t) const override { return true; }
  bool isReady(int32_t slot) const override { return slot != 3; }
  Vector3 viewPosition(int32_t slot) const override {
    // The squares of 8.3 and 8.4 are 68.89 and 70.56, which puts the two views on either side of
    // the distance limit. The array needs one entry for each of the five slots, as the slot is
    // used as an index unchecked.
    constexpr float kViewX[] = {0.0f, 8.3f, 8.4f, 0.0f, 0.0f};
    return Vector3{kViewX[slot], 0.0f, 0.0f};
  }
};

TEST_F(BlowDeathTest, BloodGoesToNearbyReadyPlayersWithOffsetsOfNearSides) {
  BloodPlayers players;
  MissionPlayers* previous = setMissionPlayers(&players);
  const int32_t savedLimit = iNumPlayersLimit;
  iNumPlayersLimit = 5;
  SceneObject nearVisual(nullptr, 0);
  SceneObject farVisual(nullptr, 0);
  Agent& attacker = spawnTroop(1, 0, 100.0f);
  Agent& victim = spawnTroop(0, 0, 100.0f);
  attacker.position.set(5.0f, 0.0f, 0.0f);  // 5 units away: sent as -1
  // Both agents get a visual from the stack, so that distance is what tells them apart. The
  // pointers are cleared after the call, before the two objects go out of scope.
  attacker.visual = &farVisual;
  victim.position.set(1.0f, 2.0f, 0.0f);
  victim.visual = &nearVisual;
  mission_->broadcastBloodEffect(attacker.id, victim.id, Vector3{0.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}, 12.0f,
                                 Blow::kPierce);
  attacker.visual = nullptr;
  victim.visual = nullptr;
  setMissionPlayers(previous);
  iNumPlayersLimit = savedLimit;
  // Slot 0 never; slot 1 at squared 68.89; slot 2 at 70.56 is too far;
  // slot 3 not ready; slot 4 at the point.
  std::vector<int32_t> slots;
  // The attacker is too far from the point and goes out as -1 with a zero offset. The victim,
  // about 2.24 away, is named, and its offset is the point minus its position: (0, 0) - (1, 2) =
  // (-1, -2). Then follow the direction, whose y of 1 is at index 7, and the damage of 12.
  for (const MissionMessageFields& m : gBlowDeathMessages) {
    if (m.kind != 28) continue;
    slots.push_back(m.slot);
    EXPECT_EQ(m.ints[0], -1);
    EXPECT_EQ(m.ints[1], victim.id);
    EXPECT_EQ(m.ints[2], Blow::kPierce);
    EXPECT_FLOAT_EQ(m.floats[0], 0.0f);
    EXPECT_FLOAT_EQ(m.floats[3], -1.0f);
    EXPECT_FLOAT_EQ(m.floats[4], -2.0f);
    EXPECT_FLOAT_EQ(m.floats[7], 1.0f);
    EXPECT_FLOAT_EQ(m.floats[9], 12.0f);
  }
  EXPECT_EQ(slots, (std::vector<int32_t>{1, 4}));
}

}  // namespace
