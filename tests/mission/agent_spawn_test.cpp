// Spawning and removal of agents, reinforcements, mission objects with
// their pick-up, and missiles, on the flat test scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "campaign/game.h"
#include "mission/mission.h"
#include "mission/mission_messages.h"
#include "mission/test_seam.h"
#include "module/face.h"
#include "module/item_kind.h"
#include "module/mission_template.h"
#include "module/skin.h"
#include "module/troop.h"
#include "scene/body_part.h"
#include "scene/scene_object.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "script/script_harness.h"
#include "script/registers.h"
#include "settings/config.h"

namespace {

// The recorder below is a free function that cannot reach the fixture, so messages are kept at
// namespace scope. SetUp empties the list, and a test empties it again before a step whose
// messages it counts or indexes from 0.
std::vector<MissionMessageFields> gSpawnMessages;
void recordSpawnMessage(const MissionMessageFields& fields) { gSpawnMessages.push_back(fields); }

// The hook slot of yot_get_agent_scale.
constexpr int32_t kHookAgentScaleSlot = 59;

// The values are indices into gItemKinds, which SetUp fills by push_back in this same order. A new
// item needs its enumerator and its push_back at the same position, or the items after it change
// kind.
enum SpawnItem : int32_t {
  kSpNothing = 0,
  kSpHorse = 1,
  kSpArrows = 2,
  kSpBow = 3,
  kSpBullets = 4,
  kSpSword = 5,
  kSpHelmet = 6,
  kSpShield = 7,
  kSpSpear = 8,
};

// Indices into game_->troops, so the order must match the list that SetUp assigns.
enum SpawnTroop : int32_t {
  kSpFootman = 0,
  kSpRider = 1,
  kSpHero = 2,
};

ItemKind spawnItemKind(uint64_t type, int32_t maxAmmo, int32_t hitPoints) {
  ItemKind kind;
  // The item type occupies the low part of the flags word, and other flags are or-ed in above it.
  // MissileFlight, for instance, rewrites the arrows as 5 | 0x10000 and they remain arrows.
  kind.flags = type;
  kind.maxAmmo = maxAmmo;
  kind.hitPoints = hitPoints;
  kind.speedRating = 100;
  return kind;
}

// A troop that keeps the equipment it is given (a hero with automatic
// equipment off), unhurt.
Troop spawnTroop(int32_t strength) {
  Troop t;
  t.flags = troop_flag::kHero | troop_flag::kAutoEquipOff;
  t.attributes[0] = strength;
  // Read after the flags and the attribute are stored, so the maximum already reflects them. The
  // footman, made with 5, comes to the 40 hit points that SpawnValuesFromTheRequest expects.
  t.hitPoints = static_cast<float>(t.maxHitPoints());
  return t;
}

// Gives each test its own Game and Mission, published through the globals gGame and gMission, over
// small module tables built from scratch. The tests then spawn through the mission and compare
// agents, objects and missiles with the messages caught by the sink. What was installed before is
// remembered in SetUp and put back in TearDown, so tests do not depend on the order they run in.
class AgentSpawnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping in a fresh vector leaves exactly one default template and copies no element. Tests
    // change it as gMissionTemplates[0], and index 0 is also what setUpFlatTestScene receives
    // below.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    gItemKinds.clear();
    gItemKinds.push_back(spawnItemKind(11, 0, 0));
    gItemKinds.push_back(spawnItemKind(1, 0, 90));
    // back() is the horse just added, so this line has to stay directly below its push_back. The
    // value 20 comes back in all three armour entries of a spawned horse.
    gItemKinds.back().bodyArmor = 20;
    gItemKinds.push_back(spawnItemKind(5, 30, 0));
    gItemKinds.push_back(spawnItemKind(8, 0, 0));
    gItemKinds.push_back(spawnItemKind(18, 20, 0));
    gItemKinds.push_back(spawnItemKind(2, 0, 0));
    gItemKinds.push_back(spawnItemKind(12, 0, 0));
    gItemKinds.back().headArmor = 10;
    gItemKinds.push_back(spawnItemKind(7, 0, 60));
    gItemKinds.push_back(spawnItemKind(4, 0, 0));
    gFace.skins.assign(1, Skin());
    gFace.skins[0].scale = 1.0f;

    game_ = std::make_unique<Game>();
    previousGame_ = gGame;
    gGame = game_.get();
    Troop footman = spawnTroop(5);
    // Slot 0 is a weapon slot, slot 4 the head slot and slot 8 the horse slot.
    // OverriddenSlotsTakeTheFirstFittingListedItem relies on the same numbering.
    footman.equipment[0] = ItemSlot(kSpSword);
    footman.equipment[4] = ItemSlot(kSpHelmet);
    Troop rider = spawnTroop(10);
    rider.equipment[8] = ItemSlot(kSpHorse);
    Troop hero = spawnTroop(0);
    // Replaces the flags from spawnTroop, so this troop lacks kAutoEquipOff. Its 12.3 hit points
    // are deliberately fractional: the spawn test checks that health keeps the fraction while
    // roundedHealth becomes 13.
    hero.flags = troop_flag::kHero;
    hero.hitPoints = 12.3f;
    game_->troops = {footman, rider, hero};
    // Makes the rider the player's troop, which is why its horse is expected in playerHorseId
    // after the spawn.
    game_->playerTroop = kSpRider;

    gSpawnMessages.clear();
    previousSink_ = setMissionMessageSink(recordSpawnMessage);
    mission_ = std::make_unique<Mission>();
    previousMission_ = gMission;
    gMission = mission_.get();
    // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so the
    // globals are restored even when the scene cannot be built.
    ASSERT_TRUE(setUpFlatTestScene(0));
  }
  void TearDown() override {
    // The global is redirected before the object it pointed to is destroyed, so gMission does not
    // dangle. The mission goes before the game, the reverse of their creation, and gGame still
    // names this test's game while the mission is destroyed.
    gMission = previousMission_;
    mission_.reset();
    gGame = previousGame_;
    game_.reset();
    setMissionMessageSink(previousSink_);
    gMissionTemplates.clear();
    gItemKinds.clear();
    gFace.skins.clear();
    fBattleSize = savedBattleSize_;
  }
  Mission& m() { return *mission_; }
  std::array<int32_t, Agent::kItemSlotCount> noOverrides() const {
    std::array<int32_t, Agent::kItemSlotCount> o;
    // -1 stands for no item in an override list, so a spawn given this array has nothing to choose
    // from but the troop's own equipment.
    o.fill(-1);
    return o;
  }
  Position frameAt(float x, float y) const {
    Position p = gIdentityFrame;
    p.o.set(x, y, 0.0f);
    return p;
  }
  // Counts by message kind, since one action may send several kinds. In these tests 5 announces a
  // spawned agent, 7 an item put into the scene and 17 an object taken away.
  int32_t countKind(int32_t kind) const {
    int32_t n = 0;
    for (const MissionMessageFields& f : gSpawnMessages) n += f.kind == kind ? 1 : 0;
    return n;
  }

  std::unique_ptr<Game> game_;
  std::unique_ptr<Mission> mission_;
  Game* previousGame_ = nullptr;
  Mission* previousMission_ = nullptr;
  MissionMessageSink previousSink_ = nullptr;
  // Initialised when the fixture is constructed, before SetUp and the test body, so it holds the
  // value from before ReinforcementCounts overwrites the setting. TearDown writes it back.
  float savedBattleSize_ = fBattleSize;
};

TEST_F(AgentSpawnTest, TroopSpawnsWithItsHorseLinkedBothWays) {
  struct Case {
    const char* name;
    int32_t troop;
    bool horse;
  };
  const Case cases[] = {{"footman", kSpFootman, false}, {"rider", kSpRider, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gSpawnMessages.clear();
    const int32_t rider = m().spawnTroopAgent(c.troop);
    ASSERT_GE(rider, 0);
    const int32_t horse = m().lastSpawnedHorse();
    // Fatal on purpose: the checks below index messages 0 and 1, which must exist. The rider's
    // message comes first and the horse's second.
    ASSERT_EQ(countKind(5), c.horse ? 2 : 1);
    EXPECT_EQ(gSpawnMessages[0].ints[0], rider);
    const Agent& r = m().agent(rider);
    EXPECT_TRUE(r.isAlive());
    EXPECT_EQ(r.teamNumber, 0);
    EXPECT_EQ(r.maxHealth, static_cast<float>(r.troopRecord()->maxHitPoints()));
    if (!c.horse) {
      EXPECT_EQ(horse, -1);
      EXPECT_EQ(r.horse, -1);
      EXPECT_EQ(r.items[0].kindId, kSpSword);
      // The helmet's headArmor of 10 is the footman's only armour, and it arrives in entry 0.
      EXPECT_EQ(r.armour[0], 10);
      continue;
    }
    ASSERT_GE(horse, 0);
    EXPECT_EQ(gSpawnMessages[1].ints[0], horse);
    const Agent& h = m().agent(horse);
    EXPECT_EQ(r.horse, horse);
    EXPECT_EQ(h.rider, rider);
    EXPECT_EQ(h.creatureKind, Agent::kHorse);
    EXPECT_EQ(h.health, 90.0f);
    EXPECT_EQ(h.armour, (std::array<int32_t, 3>{20, 20, 20}));
    EXPECT_EQ(h.teamNumber, -1);
    EXPECT_EQ(m().playerHorseId, horse);
    // The horse's message names its rider, the rider's its horse.
    EXPECT_EQ(gSpawnMessages[0].ints[17], horse);
    EXPECT_EQ(gSpawnMessages[1].ints[18], rider);
  }
}

TEST_F(AgentSpawnTest, SpawnValuesFromTheRequest) {
  struct Case {
    const char* name;
    int32_t troop;
    int32_t team;
    Vector3 forward;
    int32_t wantTeam;
    float wantYaw;
    float wantHealth;
    int32_t wantRounded;
  };
  const float quarter = 1.5707964f;
  // Yaw is 0 toward +y and grows counter-clockwise: facing +x gives minus a quarter turn, facing
  // -x plus a quarter turn. A vertical axis has no horizontal heading and falls back to 0. For
  // teams, 7 is kept as given while 9 ends as -1.
  const Case cases[] = {
      {"team 9 leaves the spawn team", kSpFootman, 9, {0, 1, 0}, -1, 0.0f, 40.0f, 40},
      {"team -1 is stored", kSpFootman, -1, {1, 0, 0}, -1, -quarter, 40.0f, 40},
      {"team 7 is stored", kSpFootman, 7, {-1, 0, 0}, 7, quarter, 40.0f, 40},
      {"a vertical forward axis faces +y", kSpFootman, 3, {0, 0, 1}, 3, 0.0f, 40.0f, 40},
      {"a hero starts with its own hit points", kSpHero, 0, {0, 1, 0}, 0, 0.0f, 12.3f, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Position frame = frameAt(150.0f, 160.0f);
    frame.rot.f = c.forward;
    ItemSlot horseOut;
    // Goes below spawnTroopAgent and passes frame, team and seed directly; the 7 here is the seed
    // read back further down. The agents of earlier cases stay in the mission, so each case gets a
    // new one.
    const int32_t id = m().spawnAgent(frame, c.troop, c.team, 0, 7, 0, noOverrides(), horseOut, ItemSlot(), -1);
    ASSERT_GE(id, 0);
    const Agent& a = m().agent(id);
    EXPECT_EQ(a.teamNumber, c.wantTeam);
    EXPECT_NEAR(a.yaw, c.wantYaw, 1e-6);
    EXPECT_FLOAT_EQ(a.health, c.wantHealth);
    // Rounded up, not to nearest: 12.3 gives 13.
    EXPECT_EQ(a.roundedHealth, c.wantRounded);
    EXPECT_EQ(a.gridCell, (std::array<int32_t, 3>{7, 8, 0}));
    EXPECT_EQ(a.seed, 7);
    EXPECT_EQ(a.controller, Agent::kAiController);
    EXPECT_NE(a.visual, nullptr);
  }
}

struct SpawnFieldWrite {
  int32_t agent;
  int32_t field;
  int32_t value;
  bool mark;
};
// The sink is a lambda without captures, so it has to write to something with static storage. Each
// element holds the four arguments of one call, in call order.
std::vector<SpawnFieldWrite> gSpawnFieldWrites;

TEST_F(AgentSpawnTest, SetUpWritesBothClearedChannelsAsChangedFields) {
  gSpawnFieldWrites.clear();
  const AgentFieldSink previous = setAgentFieldSink([](int32_t agent, int32_t field, int32_t value, bool mark) {
    gSpawnFieldWrites.push_back({agent, field, value, mark});
  });
  const int32_t id = m().spawnTroopAgent(kSpFootman);
  // Restored before the first assertion that can leave the test, so a failed spawn does not leave
  // this sink installed for later tests.
  setAgentFieldSink(previous);
  ASSERT_GE(id, 0);
  // A cleared channel's action -1 is stored as -2 x (1 & 0xfff); the last
  // write of each field is the set-up's, marked so that a change is sent.
  for (const int32_t field : {4, 5}) {
    // A spawn can write a field several times. Overwriting the pointer on each match leaves the
    // final write, the one that decides what the field holds.
    const SpawnFieldWrite* last = nullptr;
    for (const SpawnFieldWrite& w : gSpawnFieldWrites) {
      if (w.agent == id && w.field == field) last = &w;
    }
    ASSERT_NE(last, nullptr) << field;
    EXPECT_EQ(last->value, -2) << field;
    EXPECT_TRUE(last->mark) << field;
  }
}

TEST_F(AgentSpawnTest, ScaleHookReplacesTheSkinScale) {
  struct Case {
    const char* name;
    bool bound;
    int64_t result;
    float scale;
  };
  // The hook leaves result / gFixedPointMultiplier; 0 (or no script) keeps
  // the skin's scale. The collision capsule that the frame places grows
  // with the scale (0.7 of it from end to end).
  const Case cases[] = {
      {"no script", false, 0, 1.2f},
      {"script leaves 150", true, 150, 1.5f},
      {"script leaves 0", true, 0, 1.2f},
      {"script leaves -5", true, -5, 1.2f},
  };
  gFace.skins[0].scale = 1.2f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptHarness h;
    gFixedPointMultiplier = 100;
    // With the multiplier at 100, a result of 150 becomes 1.5 and the capsule measures 0.7 x 1.5 =
    // 1.05 between its end points. Results of 0 and -5 both leave the skin's 1.2, so the length is
    // 0.84: a scale has to be above zero to be taken.
    gHookScripts[kHookAgentScaleSlot] =
        c.bound ? h.addScript("yot_get_agent_scale", ScriptHarness::text({{op::set_trigger_result, c.result}})) : -1;
    const int32_t id = m().spawnTroopAgent(kSpFootman);
    // The script belongs to the harness of this loop pass, so the slot is emptied at once, before
    // an assertion can return and before the harness is destroyed.
    gHookScripts[kHookAgentScaleSlot] = -1;
    ASSERT_GE(id, 0);
    const Agent& a = m().agent(id);
    EXPECT_FLOAT_EQ(a.scale, c.scale);
    ASSERT_NE(a.visual, nullptr);
    const auto* capsule = dynamic_cast<const CapsuleBodyPart*>(a.visual->part);
    ASSERT_NE(capsule, nullptr);
    EXPECT_NEAR(capsule->localB.subtract(capsule->localA).length(), 0.7f * c.scale, 1e-5);
    m().removeAgent(id);
  }
}

TEST_F(AgentSpawnTest, RemovalFreesTheIdForTheNextSpawn) {
  const int32_t rider = m().spawnTroopAgent(kSpRider);
  const int32_t horse = m().lastSpawnedHorse();
  ASSERT_GE(horse, 0);
  // Removing a rider does not remove its horse. The horse stays valid in its own slot with the
  // link cleared, which matters because the rider's id is handed out again to the next agent
  // below.
  m().removeAgent(rider);
  EXPECT_FALSE(m().isValidAgentId(rider));
  EXPECT_TRUE(m().isValidAgentId(horse));
  EXPECT_EQ(m().agent(horse).rider, -1) << "the horse keeps no link to the removed rider";
  m().removeAgent(rider);  // a second removal changes nothing
  EXPECT_EQ(m().spawnTroopAgent(kSpFootman), rider);
  // The other way round: a removed horse leaves its rider on foot.
  const int32_t second = m().spawnTroopAgent(kSpRider);
  const int32_t secondHorse = m().lastSpawnedHorse();
  ASSERT_GE(secondHorse, 0);
  ASSERT_EQ(m().agent(second).horse, secondHorse);
  m().removeAgent(secondHorse);
  EXPECT_EQ(m().agent(second).horse, -1);
}

// A spawned agent is a member of its troop's division from the start: a
// later division change moves it from that count to the new one, and
// removal takes it out. A horse has no division and counts nowhere.
TEST_F(AgentSpawnTest, SpawnedAgentsCountInTheirDivision) {
  // Set before the spawn, because the division is taken from the troop when the agent is created.
  // The rider is therefore counted in entry 2 and the footman in entry 0.
  game_->troops[kSpRider].classValue = 2;
  Group& g = m().groupAt(0);
  // Reads all the counts afresh on each call, so the whole vector is compared and a member left
  // behind in an old division shows up as well as one missing from the new.
  const auto members = [&g]() {
    std::vector<int32_t> counts;
    for (const Division& d : g.divisions) counts.push_back(d.memberCount);
    return counts;
  };
  const int32_t footman = m().spawnTroopAgent(kSpFootman);
  const int32_t rider = m().spawnTroopAgent(kSpRider);
  ASSERT_GE(m().lastSpawnedHorse(), 0);
  EXPECT_EQ(members(), (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0}));
  ASSERT_TRUE(m().agent(footman).setDivision(4));
  EXPECT_EQ(members(), (std::vector<int32_t>{0, 0, 1, 0, 1, 0, 0, 0, 0}));
  m().removeAgent(footman);
  m().removeAgent(rider);
  m().removeAgent(m().lastSpawnedHorse());
  EXPECT_EQ(members(), (std::vector<int32_t>(9, 0)));
}

TEST_F(AgentSpawnTest, NoSceneNoSpawn) {
  // The mission holds the collision scene by raw pointer. It is set to null right after the delete
  // so that nothing later uses or frees it again; the spawns take null as no scene and return -1
  // without a message.
  delete m().sceneCollision;
  m().sceneCollision = nullptr;
  EXPECT_EQ(m().spawnTroopAgent(kSpRider), -1);
  EXPECT_EQ(m().spawnHorse(kSpHorse, 0), -1);
  ItemSlot arrows(kSpArrows);
  EXPECT_EQ(m().spawnItemAtSpawnPosition(arrows, 10.0f), -1);
  EXPECT_TRUE(gSpawnMessages.empty());
}

TEST_F(AgentSpawnTest, ReinforcementCounts) {
  MissionTemplate& t = gMissionTemplates[0];
  t.spawnGroups.resize(2);
  // The count is kept beside the vector and has to be set with it. With two groups, index 2 is the
  // first one refused at the end of this test, as is -1.
  t.spawnGroupCount = 2;
  fBattleSize = 0.3422f;
  EXPECT_NEAR(battleSizeFactor(0), 2.6188f, 1e-5);
  struct Case {
    const char* name;
    uint32_t flags;
    int32_t request;
    int32_t added;
  };
  // The factor of about 2.6188 turns a request for 7 into 18.33, cut to 18. A request of 0 stays
  // 0, so the minimum of one troop checked below applies to positive requests. Flag 0x4 bypasses
  // the scaling, and 0x8 adds one whatever was asked.
  const Case cases[] = {
      {"scaled by the battle size", 0, 7, 18},
      {"a request of 0 adds nothing", 0, 0, 0},
      {"as given", 0x4, 7, 7},
      {"one", 0x8, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.spawnGroups[1].spawnFlags = c.flags;
    t.spawnGroups[1].troopCount = 0;
    m().addReinforcementCount(1, c.request);
    EXPECT_EQ(t.spawnGroups[1].troopCount, c.added);
  }
  // Advantage -15 gives 2.6188 x 0.2 = 0.52 for one troop: at least 1; with
  // flag 0x1 the advantage counts for the other side: 2 x 2.6188 = 5.2376.
  m().battleAdvantage = -15;
  t.spawnGroups[1].spawnFlags = 0;
  t.spawnGroups[1].troopCount = 0;
  m().addReinforcementCount(1, 1);
  EXPECT_EQ(t.spawnGroups[1].troopCount, 1);
  t.spawnGroups[1].spawnFlags = 0x1;
  m().addReinforcementCount(1, 1);
  // Counts accumulate: the 1 from the previous call stays, and 5.2376 is cut to 5.
  EXPECT_EQ(t.spawnGroups[1].troopCount, 1 + 5);
  EXPECT_FALSE(m().addReinforcements(2, 3));
  EXPECT_FALSE(m().addReinforcements(-1, 3));
}

TEST_F(AgentSpawnTest, AllyArrivalIsClearedByTheFirstAlly) {
  MissionTemplate& t = gMissionTemplates[0];
  t.spawnGroups.resize(1);
  t.spawnGroupCount = 1;
  t.spawnGroups[0].spawnFlags = 0x2;
  m().entrySpawnRecords[0].rowCount = 3;
  // Spawned footmen are on team 0, so the team has to be its own ally for the second footman to
  // count as an ally of the first.
  m().teamInfo(0).relations[0] = 1;
  ASSERT_TRUE(m().addReinforcements(0, 2));
  // Repeated to show that the arrival flag is set, not counted: it is still 1 after two calls.
  ASSERT_TRUE(m().addReinforcements(0, 2));
  EXPECT_EQ(m().entrySpawnRecords[0].rowCount, 0);
  EXPECT_EQ(m().allyArrivalFlag, 1);
  const int32_t player = m().spawnTroopAgent(kSpFootman);
  m().playerAgentId = player;
  EXPECT_EQ(m().allyArrivalFlag, 1);  // no player agent yet at that spawn
  m().spawnTroopAgent(kSpFootman);
  EXPECT_EQ(m().allyArrivalFlag, 0);
}

TEST_F(AgentSpawnTest, PickUpReachAndSlots) {
  struct Case {
    const char* name;
    float distance;
    int32_t item;
    uint32_t packed;
    int32_t slot0Kind;
    uint32_t slot0Packed;
    bool taken;
    uint8_t wantSpent;
  };
  // The reach limit is exclusive: 3.49 is taken and 3.5 is not. For ammunition the packed word
  // holds spent rounds, so the 10 arrows left in a stack of 30 reduce the slot's 12 spent to 2.
  const Case cases[] = {
      {"within reach", 3.49f, kSpSword, 0, -1, 0, true, 0},
      {"out of reach", 3.5f, kSpSword, 0, -1, 0, false, 0},
      // 10 rounds left (20 spent) merge into a slot with 12 spent.
      {"arrows merge", 1.0f, kSpArrows, 20, kSpArrows, 12, true, 2},
      {"bullets need a firearm", 1.0f, kSpBullets, 0, -1, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = m().spawnTroopAgent(kSpFootman);
    ASSERT_GE(id, 0);
    Agent& a = m().agent(id);
    a.items[1] = ItemSlot(kSpBow);
    // Replaces the sword the footman spawned with. A kind of -1 makes the slot empty, ready to
    // receive an item.
    a.items[0] = ItemSlot(c.slot0Kind);
    a.items[0].packed = c.slot0Packed;
    const float eye = a.position.z + a.eyeHeight();
    Position at = frameAt(a.position.x + c.distance, a.position.y);
    // Placing the object at eye height removes the vertical part of the distance, so the case's
    // distance is exactly what the reach check measures.
    at.o.z = eye;
    ItemSlot item(c.item);
    item.packed = c.packed;
    const int32_t object = m().addMissionObject(mission_object_kind::kItem, c.item, c.packed, at);
    ASSERT_GE(object, 0);
    m().missionObject(object).entity = nullptr;
    m().missionObject(object).frame = at;
    gSpawnMessages.clear();
    EXPECT_EQ(m().pickUpItemObject(id, object), c.taken);
    EXPECT_EQ(m().isValidMissionObjectId(object), !c.taken);
    EXPECT_EQ(countKind(17), c.taken ? 1 : 0);
    if (c.taken && c.slot0Kind >= 0) {
      EXPECT_EQ(a.items[0].amount(), c.wantSpent);
    }
    m().removeAgent(id);
    // After a successful pick-up the id is already invalid, so this call also covers removing an
    // object that is gone. In the refused cases it clears the scene for the next one.
    m().removeMissionObject(object, false);
  }
  EXPECT_FALSE(m().pickUpItemObject(-1, 0));
  EXPECT_FALSE(m().pickUpItemObject(0, 16000));
}

TEST_F(AgentSpawnTest, PruneTimesBelowOneNeverPrune) {
  for (const float prune : {0.5f, 0.0f, 5.0f}) {
    SCOPED_TRACE(prune);
    gSpawnMessages.clear();
    const int32_t id = m().spawnItemAtSpawnPosition(ItemSlot(kSpSword), prune);
    ASSERT_GE(id, 0);
    // The limit is inclusive at 1: 5.0 marks the object prunable, while 0.5 and 0.0 leave it to
    // stay. The message repeats the mark in entry 5.
    EXPECT_EQ(m().missionObject(id).prunable, prune >= 1.0f ? 1 : 0);
    ASSERT_EQ(countKind(7), 1);
    EXPECT_EQ(gSpawnMessages[0].ints[0], id);
    EXPECT_EQ(gSpawnMessages[0].ints[5], prune >= 1.0f ? 1 : 0);
    m().removeMissionObject(id, true);
    EXPECT_EQ(countKind(17), 1);
  }
}

TEST_F(AgentSpawnTest, MissileFlight) {
  struct Case {
    const char* name;
    uint64_t ammoFlags;
    Vector3 direction;
  };
  const Case cases[] = {
      {"straight up", 0, {0, 0, 1}},
      {"without friction", 0x10000, {0, 1, 0}},
  };
  fAirFrictionArrow = 0.002f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gItemKinds[kSpArrows].flags = 5 | c.ammoFlags;
    const float speed = 49.0f;
    const int32_t id = m().addMissile(Vector3{100, 100, 1}, c.direction, ItemSlot(kSpBow), ItemSlot(kSpArrows), -1,
                                      speed, 0.0f);
    ASSERT_GE(id, 0);
    const Missile& s = m().missile(id);
    if (c.ammoFlags == 0) {
      // Friction only shortens the climb: the turn comes before speed / 9.8
      // seconds (250 points), and a friction-free climb turns at it.
      int32_t top = 0;
      for (int32_t k = 1; k < Missile::kTrajectoryPoints; ++k) {
        if (s.trajectory[static_cast<size_t>(k)].z < s.trajectory[static_cast<size_t>(k - 1)].z) {
          top = k;
          break;
        }
      }
      EXPECT_GT(top, 150);
      EXPECT_LE(top, 251);
    } else {
      // Horizontal speed stays 49 (0.98 units a point).
      for (int32_t k = 30; k < 40; ++k) {
        EXPECT_NEAR(s.trajectory[static_cast<size_t>(k)].y - s.trajectory[static_cast<size_t>(k - 1)].y, 0.98f,
                    1e-3);
      }
    }
  }
  // A friction-free climb turns exactly after speed / 9.8 seconds.
  gItemKinds[kSpArrows].flags = 5 | 0x10000;
  const int32_t up =
      m().addMissile(Vector3{0, 0, 0}, Vector3{0, 0, 1}, ItemSlot(kSpBow), ItemSlot(kSpArrows), -1, 9.8f, 0.0f);
  const Missile& s = m().missile(up);
  // Entry i lies at (i + 1) x 0.02 seconds, so the turn after one second is entry 49: the path
  // still rises into 48 and no longer rises into 50.
  EXPECT_GT(s.trajectory[48].z, s.trajectory[47].z);
  EXPECT_LE(s.trajectory[50].z, s.trajectory[49].z);
}

TEST_F(AgentSpawnTest, MarkedMissilesAreReleasedBeforeTheNextLaunch) {
  const int32_t first =
      m().addMissile(Vector3{0, 0, 1}, Vector3{0, 1, 0}, ItemSlot(kSpBow), ItemSlot(kSpArrows), -1, 30.0f, 0.0f);
  // Marking does not free the slot by itself. The next addMissile releases marked missiles before
  // it takes a slot, so the second launch gets the same id and one missile remains in use.
  m().missile(first).markedForRemoval = 1;
  const int32_t second =
      m().addMissile(Vector3{0, 0, 1}, Vector3{0, 1, 0}, ItemSlot(kSpBow), ItemSlot(kSpArrows), -1, 30.0f, 0.0f);
  EXPECT_EQ(second, first);
  int32_t used = 0;
  for (int32_t i = m().missiles.firstUsed(); i < m().missiles.usedEnd(); m().missiles.nextUsed(i)) ++used;
  EXPECT_EQ(used, 1);
}

}  // namespace

namespace {

TEST_F(AgentSpawnTest, SecondPathJoinsTheFirstOverHalfASecond) {
  Missile s;
  s.position = PaddedVector3{{0.0f, 0.0f, 10.0f}, 0.0f};
  s.direction = PaddedVector3{{0.0f, 1.0f, 0.0f}, 0.0f};
  s.speed = 10.0f;
  s.startPosition = PaddedVector3{{5.0f, 0.0f, 10.0f}, 0.0f};
  s.velocity = PaddedVector3{{0.0f, 10.0f, 0.0f}, 0.0f};
  s.init();
  // Point k (from 1) is (k P + (25 - k) Q) x 0.04; P and Q keep their 5
  // units apart across.
  for (int32_t k = 1; k < Missile::kBlendPoints; ++k) {
    // P starts at position and Q at startPosition, 5 units across. Point 1 is thus 24 x 5 x 0.04 =
    // 4.8 off the line, point 24 is 0.2 off, and from point 25 the path is P alone.
    EXPECT_NEAR(s.trajectory[static_cast<size_t>(k - 1)].x, 0.2f * static_cast<float>(25 - k), 1e-4) << k;
  }
  for (int32_t k = Missile::kBlendPoints; k <= 40; ++k) EXPECT_EQ(s.trajectory[static_cast<size_t>(k - 1)].x, 0.0f);
  s.currentPoint = 30;
  s.nextPoint = 31;
  const Vector3 d = s.flightDirection();
  EXPECT_NEAR(d.length(), 1.0f, 1e-5);
  // After about 0.63 seconds the fall is near 6.2 against 10 forward, so y is about 10 / 11.75 =
  // 0.85 and z is negative.
  EXPECT_GT(d.y, 0.8f);
  EXPECT_LT(d.z, 0.0f);
}

TEST_F(AgentSpawnTest, MissilesStickUnlessTheirItemsAreBlunt) {
  struct Case {
    const char* name;
    uint64_t launcherGroup;
    uint64_t ammoGroup;
    int32_t state;
  };
  const Case cases[] = {
      {"arrow sticks", 0, 0, Missile::kStuckInAgent},
      {"blunt launcher", 0x10000, 0, Missile::kDropped},
      {"launcher group 0x70000", 0x70000, 0, Missile::kDropped},
      {"blunt arrow", 0, 0x10000, Missile::kDropped},
      {"other arrow group", 0, 0x20000, Missile::kStuckInAgent},
  };
  const int32_t target = m().spawnTroopAgent(kSpFootman);
  ASSERT_GE(target, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gItemKinds[kSpBow].capabilities = c.launcherGroup;
    gItemKinds[kSpArrows].capabilities = c.ammoGroup;
    const int32_t id = m().addMissile(Vector3{150, 150, 1.2f}, Vector3{0, 1, 0}, ItemSlot(kSpBow),
                                      ItemSlot(kSpArrows), -1, 30.0f, 0.0f);
    Missile& s = m().missile(id);
    s.stickInAgent(target, 0, Vector3{200.0f, 201.0f, 1.2f});
    EXPECT_EQ(s.stuckState, c.state);
    // A dropped missile is marked rather than removed, so it can still be read here. It records
    // the agent it hit just like one that stuck.
    EXPECT_EQ(s.markedForRemoval, c.state == Missile::kDropped ? 1 : 0);
    EXPECT_EQ(s.stuckAgent, target);
    m().removeMissile(id);
  }
}

TEST_F(AgentSpawnTest, HorseItemSlotFromTheModifier) {
  struct Case {
    int32_t modifier;
    bool normalised;
  };
  // Below 43 the slot is normalised (full hit points for its modifier, the
  // modifier on top); from 43 on the word is 0.
  const Case cases[] = {{0, true}, {5, true}, {42, true}, {43, false}, {200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modifier);
    const int32_t id = m().spawnHorse(kSpHorse, c.modifier);
    ASSERT_GE(id, 0);
    const ItemSlot& got = m().agent(id).horseItem;
    if (c.normalised) {
      EXPECT_EQ(got.modifier(), c.modifier);
      EXPECT_EQ(got.hitPoints(), got.maxHitPoints());
      EXPECT_GT(got.hitPoints(), 0);
    } else {
      EXPECT_EQ(got.packed, 0u);
    }
    EXPECT_EQ(m().agent(id).troop, 1);
    m().removeAgent(id);
  }
}

TEST_F(AgentSpawnTest, OverriddenSlotsTakeTheFirstFittingListedItem) {
  std::array<int32_t, Agent::kItemSlotCount> list{};
  list.fill(-1);
  list[0] = kSpHelmet;
  list[1] = kSpSpear;
  list[2] = kSpBow;
  struct Case {
    const char* name;
    int32_t slot;
    uint32_t flags;
    bool strike;
    int32_t want;
    bool fixed;
    int32_t countAfter;
  };
  const Case cases[] = {
      {"no override bit: the troop's own", 0, 0, true, kSpSword, true, 3},
      {"override: the first weapon listed", 0, 1, false, kSpSpear, false, 3},
      {"override, struck from the list", 0, 1, true, kSpSpear, false, 2},
      {"head slot takes the helmet", 4, 1u << 4, true, kSpHelmet, false, 2},
      {"nothing fits the horse slot", 8, 1u << 8, true, -1, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because striking an item changes both the list and its count.
    std::array<int32_t, Agent::kItemSlotCount> work = list;
    int32_t count = 3;
    bool fixed = false;
    // Bit n of the flags overrides slot n. The list is searched in order for an item that suits
    // the slot, so a weapon slot passes over the helmet at 0 and takes the spear at 1. Without the
    // bit the troop's sword is returned as fixed and the list stays whole, even when striking is
    // asked for.
    const ItemSlot got = chooseTroopEquipmentItem(kSpFootman, c.slot, c.flags, count, work, c.strike, fixed);
    EXPECT_EQ(got.kindId, c.want);
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(count, c.countAfter);
  }
}

TEST_F(AgentSpawnTest, RegroupingReturnsFollowersToTheirTroopDivision) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "division reset off" : "division reset on");
    bDisableDivisionReset = keep;
    const int32_t leader = m().spawnTroopAgent(kSpFootman);
    const int32_t follower = m().spawnTroopAgent(kSpFootman);
    Group& g = m().groupAt(0);
    g.division(0).leader = leader;  // the footman's own division (class 0)
    g.division(2).leader = -1;
    g.division(2).memberCount = 4;
    // Written directly instead of through setDivision, so no count is adjusted and the 4 set above
    // stands. Regrouping then has to take the follower out itself, giving 3.
    m().agent(follower).divisionNumber = 2;
    m().agent(leader).regroupFollowers();
    EXPECT_EQ(m().agent(follower).divisionNumber, keep ? 2 : -1);
    EXPECT_EQ(g.division(2).memberCount, keep ? 4 : 3);
    m().removeAgent(leader);
    m().removeAgent(follower);
  }
  // The last pass leaves the switch on, and TearDown does not reset it.
  bDisableDivisionReset = false;
}

TEST_F(AgentSpawnTest, DropRequestsNeedALivingHuman) {
  const int32_t id = m().spawnTroopAgent(kSpFootman);
  Agent& a = m().agent(id);
  a.setWieldedSlot(0, 0);
  ASSERT_EQ(a.wieldedSlots[0], 0);
  gSpawnMessages.clear();
  a.lifeState = Agent::kKilled;
  a.dropWieldedItem(-1);
  EXPECT_EQ(a.items[0].kindId, kSpSword);
  a.lifeState = Agent::kAlive;
  a.dropWieldedItem(1);  // nothing in the left hand
  EXPECT_EQ(a.items[0].kindId, kSpSword);
  a.dropWieldedItem(-1);
  EXPECT_EQ(a.items[0].kindId, -1);
  // One message in total: neither the request of the killed agent nor the one for the empty left
  // hand put anything into the scene.
  EXPECT_EQ(countKind(7), 1);
}

}  // namespace

namespace {

TEST_F(AgentSpawnTest, FullHandsTakeAmmunitionOnlyBesideASecondLauncher) {
  struct Case {
    const char* name;
    int32_t slot3;
    uint32_t arrowsSpent;
    bool taken;
  };
  // Slots: 0 a bow in the right hand, 1 a sword, 2 a shield, 3 as given.
  const Case cases[] = {
      {"no second bow", kSpSpear, 0, false},
      {"a second bow", kSpBow, 0, true},
      {"one round left", kSpBow, 29, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = m().spawnTroopAgent(kSpFootman);
    Agent& a = m().agent(id);
    a.items[0] = ItemSlot(kSpBow);
    a.items[1] = ItemSlot(kSpSword);
    a.items[2] = ItemSlot(kSpShield);
    a.items[2].packed = 60;
    a.items[3] = ItemSlot(c.slot3);
    a.setWieldedSlot(0, 0);
    a.setWieldedSlot(1, -1);
    ItemSlot arrows(kSpArrows);
    arrows.packed = c.arrowsSpent;
    gSpawnMessages.clear();
    EXPECT_EQ(a.pickUpItem(arrows), c.taken);
    EXPECT_EQ(a.items[0].kindId, c.taken ? kSpArrows : kSpBow);
    // The bow that made room lies in the scene.
    EXPECT_EQ(countKind(7), c.taken ? 1 : 0);
    m().removeAgent(id);
  }
}

}  // namespace

namespace {

TEST_F(AgentSpawnTest, KindsTheModuleLacksSpawnNothing) {
  EXPECT_EQ(m().spawnTroopAgent(99), -1);
  EXPECT_EQ(m().spawnTroopAgent(-1), -1);
  EXPECT_EQ(m().spawnHorse(99, 0), -1);
  EXPECT_EQ(m().spawnHorse(-3, 0), -1);
  EXPECT_EQ(m().spawnItemAtSpawnPosition(ItemSlot(99), 0.0f), -1);
  EXPECT_EQ(m().spawnPropAtSpawnPosition(0, 0), -1);  // no prop kinds at all
  EXPECT_TRUE(gSpawnMessages.empty());
  // No agent slot was used at all, so the kinds are rejected before a slot is taken.
  EXPECT_EQ(m().agents.usedEnd(), 0);
}

}  // namespace
