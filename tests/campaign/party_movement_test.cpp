// Parties moving on the campaign map: speeds, steps onto faces, arrival,
// the AI's choices, contact, healing, the client orders and the hooks the
// movement runs.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/ops/families.h"
#include "campaign/party_movement.h"
#include "campaign/party_spawning.h"
#include "module/faction.h"
#include "module/skill.h"
#include "platform/process.h"
#include "scene/scene_object.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "settings/config.h"
#include "support/allocator_figure.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

constexpr int64_t kUnitsPerHour = 100000;

class PartyMovementTest : public CampaignWorldTest {
 protected:
  PartyMovementTest() {
    game_.mainPartyId = 1000;
    setHour(12.0f);
    // Two factions at war.
    game_.factions.resize(2);
    game_.factions[0].relations = {1.0f, -1.0f};
    game_.factions[1].relations = {-1.0f, 1.0f};
  }
  ~PartyMovementTest() override { gGameClocks[kCampaignClock] = 0; }

  static void setHour(float hour) { gGameClocks[kCampaignClock] = static_cast<int64_t>(hour * kUnitsPerHour); }

  // A party placed on the map at (x, y).
  Party& placed(float x, float y, int32_t count = 5, int32_t faction = 0) {
    Party& p = *game_.party(addParty(x, y, count));
    p.faction = faction;
    p.placeOnMap();
    return p;
  }

  // The crowd tests' world: `game` gets the fixture's troops and factions,
  // no main party, the clock at noon and the random generator seeded, then
  // `count` parties of two factions at war, of footmen, riders and heroes in
  // numbers that give many visibility figures: a third wander around where
  // they stand (`at(k)`, which may draw random numbers), a third travel to
  // `travelTo(at)`, a third hold.
  template <typename At, typename TravelTo>
  void spawnCrowd(Game& game, uint32_t seed, int32_t count, At at, TravelTo travelTo) {
    game.troops = game_.troops;
    game.factions = game_.factions;
    game.mainPartyId = -1;
    gGame = &game;
    platform::cSrand(seed);
    gGameClocks[kCampaignClock] = 12 * kUnitsPerHour;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t id = game.parties.allocate();
      Party& p = *game.party(id);
      p.reset();
      const Vector2 where = at(k);
      p.position = {where.x, where.y, 0.0f, 0.0f};
      p.faction = k % 2;
      p.aiTraits = static_cast<uint32_t>(k % 16) << 4;
      p.addTroops(k % 5 == 0 ? kRider : kFootman, 1 + k % 37, 0, 0, true);
      if (k % 11 == 0) p.addTroops(kHero, 1, 0, 0, true);
      if (k % 3 == 0) {
        p.defaultBehaviour = p.behaviour = party_behaviour::kWanderAroundPoint;
        p.defaultTargetPosition = p.targetPosition = where;
      } else if (k % 3 == 1) {
        p.defaultBehaviour = p.behaviour = party_behaviour::kTravel;
        p.defaultTargetPosition = p.targetPosition = travelTo(where);
      }
      EXPECT_TRUE(p.placeOnMap());
    }
  }

  // What the crowd tests compare of every party in use between two runs.
  struct PartyState {
    int32_t id;
    std::array<float, 4> position;
    int32_t behaviour;
    int32_t object;
    float targetX;
    float targetY;
    int32_t mapEvent;
    int32_t stackCount;
    int32_t troops;
    bool operator==(const PartyState&) const = default;
  };
  static std::vector<PartyState> partyStates(const Game& game) {
    std::vector<PartyState> states;
    for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
      const Party& p = *game.party(id);
      states.push_back({id, p.position, p.behaviour, p.object, p.moveTarget.x, p.moveTarget.y, p.mapEvent,
                        p.stackCount, p.countTroops(0)});
    }
    return states;
  }

  // The parties each party in use of the fixture's game sees, in id order
  // of the viewers.
  std::vector<std::vector<int32_t>> listsSeen() { return CampaignWorldTest::listsSeen(game_); }

  // Frames of dt game hours: the campaign clock advances, then every party
  // ticks in slot order.
  void run(float hours, float dt = 0.01f) {
    const auto frames = static_cast<int32_t>(std::lround(hours / dt));
    for (int32_t f = 0; f < frames; ++f) {
      gGameClocks[kCampaignClock] += static_cast<int64_t>(std::lround(dt * kUnitsPerHour));
      for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
        game_.party(id)->tick(dt);
      }
    }
  }

  // 40 x 40, a river at x = 20..21: room for a day's wandering.
  static void buildWideMap() { buildMap(40, 40, [](int i, int) { return i == 20 ? 0 : 2; }); }

  static int32_t faceKindAt(const Party& p) {
    return gCampaignMap.mesh->faces[static_cast<size_t>(p.currentFace)].kind;
  }
};

TEST_F(PartyMovementTest, SpeedByTroopsTerrainAndTimeOfDay) {
  struct Case {
    const char* what;
    int32_t footmen, riders, prisoners;
    uint64_t cargo;
    int32_t terrain;
    float hour;
    bool ship;
    float multiplier;
    float expected;
  } cases[] = {
      // (6.9 x 0.8 + 6.9 x 0.2) x 2.6 x (1 + 0.05 x 0.2) / ln(5 + 16)
      {"five footmen by day", 5, 0, 0, 0, 2, 12.0f, false, 1.0f, 5.9514753f},
      {"five footmen and five riders", 5, 5, 0, 0, 2, 12.0f, false, 1.0f, 6.0062530f},
      // 100 weight over 5 + 3 troops: / 1.0875
      {"two units of goods", 5, 0, 0, 2, 2, 12.0f, false, 1.0f, 5.4726209f},
      // prisoners count half in the crowd: ln(5 + 2 + 16)
      {"four prisoners", 5, 0, 4, 0, 2, 12.0f, false, 1.0f, 5.7788019f},
      {"rough terrain", 5, 0, 0, 0, 11, 12.0f, false, 1.0f, 5.9514753f * 0.7f},
      {"at 21:00", 5, 0, 0, 0, 2, 21.0f, false, 1.0f, 5.9514753f * 0.6f},
      {"at 03:59", 5, 0, 0, 0, 2, 3.99f, false, 1.0f, 5.9514753f * 0.6f},
      {"at 04:00", 5, 0, 0, 0, 2, 4.0f, false, 1.0f, 5.9514753f},
      {"rough at night, doubled", 5, 0, 0, 0, 13, 22.0f, false, 2.0f, 5.9514753f * 0.7f * 0.6f * 2.0f},
      {"no troops", 0, 0, 0, 0, 2, 12.0f, false, 1.0f, 0.0f},
      {"ship at night", 5, 0, 0, 0, 0, 22.0f, true, 1.0f, 15.0f},
      {"ship, halved", 0, 0, 0, 0, 0, 12.0f, true, 0.5f, 7.5f},
  };
  for (const Case& c : cases) {
    Party& p = *game_.party(addParty(2.5f, 2.5f, c.footmen));
    if (c.riders > 0) p.addTroops(kRider, c.riders, 0, 0, true);
    if (c.prisoners > 0) p.addTroops(kFootman, c.prisoners, PartyStack::kPrisoner, 0, true);
    p.flags |= c.cargo << party_flag::kCargoShift;
    if (c.ship) p.flags |= party_flag::kShip;
    p.baseSpeed = p.computeBaseSpeed();
    p.speedMultiplier = c.multiplier;
    p.terrain = c.terrain;
    setHour(c.hour);
    EXPECT_NEAR(p.speed(), c.expected, 1e-4f) << c.what;
  }
}

TEST_F(PartyMovementTest, BaseSpeedCountsTheAttachedParties) {
  Party& host = placed(2.5f, 2.5f, 5);
  Party& guest = placed(2.5f, 2.5f, 5);
  guest.stack(0).troop = kRider;
  game_.attachParty(guest.id, host.id);
  EXPECT_NEAR(host.computeBaseSpeed(), 6.0062530f, 1e-4f);
}

TEST_F(PartyMovementTest, AShipCrossesFifteenUnitsOfOpenWaterAnHour) {
  buildMap(40, 3, [](int, int) { return 0; });
  for (float multiplier : {1.0f, 0.5f}) {
    Party& ship = placed(2.5f, 1.5f, 3);
    ship.flags |= party_flag::kShip;
    ship.controlMode = 0;
    ship.behaviour = party_behaviour::kTravel;
    ship.targetPosition = {38.5f, 1.5f};
    ship.updateMoveGoal();
    ship.changed = 0;
    ship.speedMultiplier = multiplier;
    run(1.0f);
    EXPECT_NEAR(ship.position[0], 2.5f + 15.0f * multiplier, 1e-3f) << multiplier;
    EXPECT_NEAR(ship.position[1], 1.5f, 1e-4f);
    ship.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, PartiesThatDoNotMove) {
  struct Case {
    const char* what;
    int32_t troops;
    int32_t behaviour;
    uint64_t flags;
    uint8_t visible;
  } cases[] = {
      {"no troops", 0, party_behaviour::kTravel, 0, 1},
      {"arrived", 5, party_behaviour::kArrived, 0, 0},
      {"disabled", 5, party_behaviour::kTravel, party_flag::kDisabled, 0},
  };
  setupMapObjects();
  for (const Case& c : cases) {
    Party& p = placed(1.5f, 1.5f, c.troops);
    game_.placePartyEntity(p.id);
    p.controlMode = 0;
    p.behaviour = c.behaviour;
    p.defaultBehaviour = c.behaviour;
    p.targetPosition = {3.5f, 8.5f};
    p.updateMoveGoal();
    p.flags |= c.flags;
    run(2.0f);
    EXPECT_FLOAT_EQ(p.position[0], 1.5f) << c.what;
    EXPECT_FLOAT_EQ(p.position[1], 1.5f) << c.what;
    ASSERT_NE(p.mapEntity, nullptr);
    EXPECT_EQ(p.mapEntity->visible, c.visible) << c.what;
    EXPECT_EQ(p.behaviour, c.behaviour) << c.what;
    p.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, ATravellerArrivesAndHolds) {
  struct Case {
    float fromX, fromY, toX, toY;
    int32_t controlMode;
  } cases[] = {
      {1.5f, 1.5f, 3.5f, 8.5f, 0},
      {0.5f, 9.5f, 4.25f, 0.75f, 0},
      {1.5f, 1.5f, 3.5f, 8.5f, 1},
  };
  for (const Case& c : cases) {
    Party& p = placed(c.fromX, c.fromY);
    p.controlMode = c.controlMode;
    p.behaviour = p.defaultBehaviour = party_behaviour::kTravel;
    p.targetPosition = p.defaultTargetPosition = {c.toX, c.toY};
    p.updateMoveGoal();
    run(4.0f);
    const float d = std::hypot(p.position[0] - c.toX, p.position[1] - c.toY);
    EXPECT_LT(d, 0.01f) << c.toX << ", " << c.toY;
    EXPECT_EQ(p.behaviour, party_behaviour::kHold) << c.toX << ", " << c.toY;
    p.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, ALandPartyStopsAtTheRiverBank) {
  for (int32_t controlMode : {0, 1}) {
    Party& p = placed(2.5f, 2.5f);
    p.controlMode = controlMode;
    p.behaviour = p.defaultBehaviour = party_behaviour::kTravel;
    p.targetPosition = p.defaultTargetPosition = {8.5f, 2.5f};
    p.updateMoveGoal();
    for (int32_t i = 0; i < 40; ++i) {
      run(0.1f);
      ASSERT_GE(p.currentFace, 0);
      EXPECT_NE(faceKindAt(p) & 7, 0) << controlMode;
      EXPECT_LT(p.position[0], 5.0f) << controlMode;
    }
    EXPECT_GT(p.position[0], 4.5f) << "reached the bank, " << controlMode;
    p.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, WanderersStayOnLandFaces) {
  buildWideMap();
  for (int32_t i = 0; i < 6; ++i) {
    Party& p = placed(14.5f + static_cast<float>(i), 10.5f + static_cast<float>(3 * i));
    p.behaviour = p.defaultBehaviour = party_behaviour::kWanderAroundPoint;
    p.targetPosition = p.defaultTargetPosition = {17.0f, 20.0f};
    p.wanderLeash = 2.0f;
  }
  std::vector<float> start;
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    start.push_back(game_.party(id)->position[0]);
  }
  for (int32_t step = 0; step < 50; ++step) {
    run(0.2f);
    for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
      const Party& p = *game_.party(id);
      ASSERT_GE(p.currentFace, 0) << id;
      EXPECT_EQ(findMapFace(p.position2(), -1), p.currentFace) << id;
      EXPECT_NE(faceKindAt(p) & 7, 0) << id;
      EXPECT_LT(p.position[0], 20.0f) << id;
    }
  }
  std::vector<float> end;
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    end.push_back(game_.party(id)->position[0]);
  }
  EXPECT_NE(start, end) << "they wandered";
}

// A raider of 20 footmen (strength 33.8) beside a band of 2 (3.38).
TEST_F(PartyMovementTest, WhoAttacksAndWhoFlees) {
  struct Case {
    const char* what;
    uint32_t raiderTraits;
    float weakAttraction;
    int32_t raiderTroops;
    int32_t raiderChoice;
    int32_t weakChoice;
  } cases[] = {
      // S = c 2 x adv 5 x rel -1 x v 0.5 x (-0.125 x 15) = 9.4; F = 25 x 2 x 2 - 1
      {"aggressive raider", 0xF0, 0.0f, 20, party_behaviour::kAttack, party_behaviour::kFlee},
      {"aggressiveness 0", 0x00, 1.0f, 20, party_behaviour::kHold, party_behaviour::kHold},
      // S = plunders 1 x v 0.5 x c 2 x adv 5 x attraction 1 = 5
      {"plunderer", 0x100, 1.0f, 20, party_behaviour::kAttack, party_behaviour::kHold},
      {"plunderer, nothing to take", 0x100, 0.0f, 20, party_behaviour::kHold, party_behaviour::kHold},
      // confidence 0.25: adv 18.7 x 0.25 = 4.7 reaches 1 / 0.25
      {"cautious raider, ten times stronger", 0xF2, 0.0f, 20, party_behaviour::kAttack, party_behaviour::kFlee},
      // two against two: adv (0.2 + 0.82) x 0.25 x 1.05 = 0.27 < 4
      {"cautious raider, even odds", 0xF2, 0.0f, 2, party_behaviour::kHold, party_behaviour::kHold},
  };
  for (const Case& c : cases) {
    Party& raider = placed(2.5f, 2.5f, c.raiderTroops, 0);
    Party& weak = placed(3.0f, 2.5f, 2, 1);
    raider.aiTraits = c.raiderTraits;
    weak.attraction = c.weakAttraction;
    raider.decideBehaviour();
    weak.decideBehaviour();
    EXPECT_EQ(raider.behaviour, c.raiderChoice) << c.what;
    EXPECT_EQ(weak.behaviour, c.weakChoice) << c.what;
    if (c.raiderChoice == party_behaviour::kAttack) {
      EXPECT_EQ(raider.object, weak.id) << c.what;
    }
    if (c.weakChoice == party_behaviour::kFlee) {
      EXPECT_EQ(weak.object, raider.id) << c.what;
    }
    raider.flags |= party_flag::kDisabled;
    weak.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, NoEnemyInSightGivesFiniteScores) {
  // Two friends: E is 0; the ratio stands at 1000 and nobody moves.
  Party& a = placed(2.5f, 2.5f, 20, 0);
  Party& b = placed(3.0f, 2.5f, 2, 0);
  a.aiTraits = 0xF0;
  a.decideBehaviour();
  EXPECT_EQ(a.behaviour, party_behaviour::kHold);
  EXPECT_TRUE(std::isfinite(a.speedMultiplier));
  EXPECT_EQ(b.behaviour, party_behaviour::kHold);
}

TEST_F(PartyMovementTest, AttackOnContactStartsAnEncounter) {
  Party& raider = placed(2.5f, 2.5f, 20, 0);
  Party& weak = placed(2.7f, 2.5f, 2, 1);
  raider.aiTraits = 0xF0;
  run(0.05f);
  EXPECT_EQ(raider.behaviour, party_behaviour::kInEncounter);
  EXPECT_EQ(weak.behaviour, party_behaviour::kInEncounter);
  EXPECT_GE(raider.mapEvent, 0);
  EXPECT_EQ(raider.mapEvent, weak.mapEvent);
}

TEST_F(PartyMovementTest, ARaiderCatchesASlowerBand) {
  Party& raider = placed(1.5f, 2.5f, 20, 0);
  raider.stack(0).troop = kRider;
  Party& weak = placed(3.5f, 2.5f, 2, 1);
  raider.aiTraits = 0xF0;
  run(3.0f);
  EXPECT_EQ(raider.behaviour, party_behaviour::kInEncounter);
  EXPECT_EQ(weak.behaviour, party_behaviour::kInEncounter);
}

// Fleeing from a pursuer 1.0 to the west: the tries start from the away
// direction plus 0.85 x the facing, each turned by at most 0.3 radians.
TEST_F(PartyMovementTest, AFleeingPartyLeansTowardItsFacing) {
  buildWideMap();
  struct Case {
    const char* what;
    float heading;
    float angle;
  } cases[] = {
      {"facing away", -1.5707964f, 0.0f},
      {"facing the pursuer", 1.5707964f, 0.0f},
      // atan(0.85)
      {"facing north", 0.0f, 0.7045f},
      {"facing south", 3.1415927f, -0.7045f},
  };
  for (const Case& c : cases) {
    Party& pursuer = placed(9.0f, 20.5f, 5, 1);
    Party& p = placed(10.0f, 20.5f, 5, 0);
    p.baseSpeed = p.computeBaseSpeed();
    p.heading = c.heading;
    p.behaviour = party_behaviour::kFlee;
    p.object = pursuer.id;
    p.steer();
    ASSERT_EQ(p.goalKind, party_goal::kPoint) << c.what;
    const float angle = std::atan2(p.goalPoint.y - p.position[1], p.goalPoint.x - p.position[0]);
    EXPECT_NEAR(angle, c.angle, 0.31f) << c.what;
    pursuer.flags |= party_flag::kDisabled;
    p.flags |= party_flag::kDisabled;
  }
}

TEST_F(PartyMovementTest, ALonelyAttackerWithAVanishedTargetWanders) {
  Party& p = placed(2.5f, 2.5f, 5, 0);
  p.defaultBehaviour = party_behaviour::kAttack;
  p.defaultObject = 77;
  p.decideBehaviour();
  EXPECT_EQ(p.behaviour, party_behaviour::kWanderAroundPoint);
  EXPECT_FLOAT_EQ(p.targetPosition.x, 2.5f);
  EXPECT_FLOAT_EQ(p.targetPosition.y, 2.5f);
}

TEST_F(PartyMovementTest, PartyStrength) {
  game_.troops[kFootman].level = 8;   // (8 + 12)^2 x 0.01 = 4
  game_.troops[kHero].level = 3;      // 2.25
  game_.troops[kHero].attributes[0] = 10;
  Party& p = placed(2.5f, 2.5f, 5);
  p.stack(0).wounded = 2;
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kFootman, 9, PartyStack::kPrisoner, 0, true);
  Party& guest = placed(2.5f, 2.5f, 1);
  game_.attachParty(guest.id, p.id);
  // 3 x 4 + 2.25 + 4
  EXPECT_FLOAT_EQ(game_.partyStrength(p.id), 18.25f);
  EXPECT_FLOAT_EQ(game_.partyStrength(999), 0.0f);
  game_.troops[kHero].hitPoints = 1.0f;
  EXPECT_FLOAT_EQ(game_.partyStrength(p.id), 16.0f);
}

TEST_F(PartyMovementTest, WoundedTroopsHealOutsideBattles) {
  Party& resting = placed(2.5f, 2.5f, 10);
  resting.stack(0).wounded = 8;
  Party& fighting = placed(3.5f, 2.5f, 10);
  fighting.stack(0).wounded = 8;
  fighting.mapEvent = 0;
  for (int32_t h = 0; h < 200; ++h) {
    resting.hourlyUpdate();
    fighting.hourlyUpdate();
  }
  EXPECT_LT(resting.stack(0).wounded, 8);
  EXPECT_EQ(fighting.stack(0).wounded, 8);
}

// A stack of more wounded than the hour draws for (a script's or a
// savegame's full stack) heals in the share of its 100,000 draws: about the
// share that a stack of 100,000 wounded, each drawn for, heals (the two
// within a fifth of each other), and its count stays.
TEST_F(PartyMovementTest, AStackOfVeryManyWoundedHealsByTheShareOfItsDraws) {
  Party& drawn = placed(2.5f, 2.5f, 0);
  drawn.addTroops(kFootman, 100000, 0, 100000, true);
  Party& full = placed(3.5f, 2.5f, 0);
  full.addTroops(kFootman, INT32_MAX, 0, INT32_MAX, true);
  ASSERT_EQ(full.stack(0).wounded, INT32_MAX);
  drawn.hourlyUpdate();
  full.hourlyUpdate();
  const double drawnShare = (100000.0 - drawn.stack(0).wounded) / 100000.0;
  const double fullShare = (static_cast<double>(INT32_MAX) - full.stack(0).wounded) / static_cast<double>(INT32_MAX);
  ASSERT_GT(drawnShare, 0.0);
  EXPECT_NEAR(fullShare / drawnShare, 1.0, 0.2);
  EXPECT_EQ(full.stack(0).count, INT32_MAX);
}

// The share of the game's uniform draws (rand() % 15817 / 15817, rand()
// giving 0..32767) that fall below chance: the draws below 1134 come up
// three times in rand()'s 32768 values, the others twice.
double healingDrawsBelow(float chance) {
  int64_t ways = 0;
  for (int32_t k = 0; k < 15817; ++k) {
    if (static_cast<float>(k) / 15817.0f < chance) ways += k < 32768 - 2 * 15817 ? 3 : 2;
  }
  return static_cast<double>(ways) / 32768.0;
}

// An hour heals each wounded regular with the chance 0.02 x h x f, where f
// = 1 - 0.75 x (the party's wounded / its members): a stack's healed share
// follows the party's share of wounded, over all its stacks, whatever their
// counts (full stacks sum past 32 bits). f is worked out by hand for each
// party; the first stack's healed share is measured (at h = 10, so that the
// hour heals thousands of its draws).
TEST_F(PartyMovementTest, HealingFollowsThePartysShareOfWoundedOverAllItsStacks) {
  const float savedFactor = fRegularHealingFactor;
  fRegularHealingFactor = 10.0f;
  struct HealingStack {
    int32_t count, wounded;
  };
  const struct {
    const char* what;
    std::vector<HealingStack> stacks;
    float f;
  } kHealingShareRows[] = {
      {"one stack, all wounded", {{100000, 100000}}, 0.25f},
      {"a quarter wounded", {{100000, 100000}, {300000, 0}}, 0.8125f},
      {"three full stacks, one wounded", {{INT32_MAX, INT32_MAX}, {INT32_MAX, 0}, {INT32_MAX, 0}}, 0.75f},
      {"three full stacks, two wounded", {{INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 0}}, 0.5f},
  };
  const int32_t kHealingTroops[] = {kFootman, kRider, kArcher};
  for (const auto& c : kHealingShareRows) {
    Party& p = placed(2.5f, 2.5f, 0);
    for (size_t i = 0; i < c.stacks.size(); ++i) {
      p.addTroops(kHealingTroops[i], c.stacks[i].count, 0, c.stacks[i].wounded, true);
    }
    ASSERT_EQ(p.stackCount, static_cast<int32_t>(c.stacks.size())) << c.what;
    const double before = p.stack(0).wounded;
    p.hourlyUpdate();
    const double healedShare = (before - p.stack(0).wounded) / before;
    const double expected = healingDrawsBelow(0.02f * 10.0f * c.f);
    EXPECT_NEAR(healedShare / expected, 1.0, 0.1) << c.what << ": healed " << healedShare;
    EXPECT_EQ(p.stack(0).count, c.stacks[0].count) << c.what;
    p.flags |= party_flag::kDisabled;
    game_.removeParty(p.id);
  }
  fRegularHealingFactor = savedFactor;
}

TEST_F(PartyMovementTest, AHeroRecoversUpToFullHealth) {
  game_.troops[kHero].attributes[0] = 10;  // full = 10 + 35 + 0
  struct Case {
    float before;
    float low, high;
  } cases[] = {{20.0f, 20.33f, 20.495f}, {44.9f, 45.0f, 45.0f}, {45.0f, 45.0f, 45.0f}};
  for (const Case& c : cases) {
    Party& p = placed(2.5f, 2.5f, 0);
    p.addTroops(kHero, 1, 0, 0, true);
    game_.troops[kHero].hitPoints = c.before;
    p.hourlyUpdate();
    EXPECT_GE(game_.troops[kHero].hitPoints, c.low - 1e-4f) << c.before;
    EXPECT_LE(game_.troops[kHero].hitPoints, c.high + 1e-4f) << c.before;
    p.flags |= party_flag::kDisabled;
    game_.removeParty(p.id);
  }
}

// A hero's full health from the values a savegame may hold (any first
// attribute, any skill maximum): the sum never overflows, and the hero
// heals by the hour's share toward it.
TEST_F(PartyMovementTest, AHeroHealsTowardAFullHealthOfAnySavedValues) {
  const struct {
    int32_t attribute, hitPointsMaximum;
  } kSavedHealthRows[] = {{INT32_MAX, 10}, {10, -1911192230}, {INT32_MAX, INT32_MAX}};
  for (const auto& c : kSavedHealthRows) {
    game_.troops[kHero].attributes[0] = c.attribute;
    gSkills[skill_role::kHitPoints].maxLevel = c.hitPointsMaximum;
    Party& p = placed(2.5f, 2.5f, 0);
    p.addTroops(kHero, 1, 0, 0, true);
    game_.troops[kHero].hitPoints = 20.0f;
    p.hourlyUpdate();
    EXPECT_GE(game_.troops[kHero].hitPoints, 20.33f - 1e-4f) << c.attribute << " " << c.hitPointsMaximum;
    EXPECT_LE(game_.troops[kHero].hitPoints, 20.495f + 1e-4f) << c.attribute << " " << c.hitPointsMaximum;
    p.flags |= party_flag::kDisabled;
    game_.removeParty(p.id);
  }
}

TEST_F(PartyMovementTest, ClientOrdersAreCheckedBeforeTheyApply) {
  Party& p = placed(2.5f, 2.5f);
  Party& other = placed(3.5f, 3.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int32_t behaviour, object;
    float x, y;
    bool applied;
  } cases[] = {
      {"hold", 0, -1, 2.0f, 2.0f, true},
      {"attack the other", 4, other.id, 2.0f, 2.0f, true},
      {"escort the other", 10, other.id, 2.0f, 2.0f, true},
      {"behaviour 12", 12, -1, 2.0f, 2.0f, false},
      {"behaviour -1", -1, -1, 2.0f, 2.0f, false},
      {"attack nobody", 4, -1, 2.0f, 2.0f, false},
      {"attack a missing party", 4, 500, 2.0f, 2.0f, false},
      {"hold with a missing party", 0, 500, 2.0f, 2.0f, false},
      {"board no landing", 9, 0, 2.0f, 2.0f, false},
      {"not a number", 6, -1, nan, 2.0f, false},
      {"infinite", 6, -1, 2.0f, inf, false},
      {"off the map", 6, -1, 12.0f, 2.0f, false},
  };
  for (const Case& c : cases) {
    p.behaviour = 0;
    p.object = -1;
    EXPECT_EQ(game_.applyPartyBehaviourOrder(p.id, c.behaviour, c.object, {c.x, c.y}), c.applied) << c.what;
    EXPECT_EQ(p.behaviour, c.applied ? c.behaviour : 0) << c.what;
    EXPECT_EQ(p.object, c.applied ? c.object : -1) << c.what;
  }
  struct MoveCase {
    float x, y;
    bool applied;
  } moves[] = {{7.5f, 8.5f, true}, {nan, 1.0f, false}, {-0.5f, 1.0f, false}, {1.0f, inf, false}};
  for (const MoveCase& m : moves) {
    const float x = p.position[0];
    EXPECT_EQ(game_.applyPartyMoveOrder(p.id, {m.x, m.y}), m.applied) << m.x;
    if (m.applied) {
      EXPECT_FLOAT_EQ(p.position[0], m.x);
      EXPECT_EQ(p.behaviour, party_behaviour::kTravel);
      EXPECT_EQ(p.currentFace, findMapFace({m.x, m.y}, -1));
      EXPECT_EQ(p.goalKind, party_goal::kNone);
    } else {
      EXPECT_FLOAT_EQ(p.position[0], x) << m.x;
    }
  }
  p.mapEvent = 0;
  EXPECT_FALSE(game_.applyPartyMoveOrder(p.id, {2.5f, 2.5f}));
  EXPECT_FALSE(game_.applyPartyMoveOrder(999, {2.5f, 2.5f}));
}

TEST_F(PartyMovementTest, TheSpeedHookScalesTheSpeed) {
  gHookScripts[kHookPartySpeedMultiplier] =
      h_.addScript("game_get_party_speed_multiplier", H::text({{op::set_trigger_result, 250}}));
  Party& p = placed(2.5f, 2.5f);
  p.controlMode = 0;
  run(0.01f);
  EXPECT_FLOAT_EQ(p.speedMultiplier, 2.5f);
  EXPECT_EQ(p.changed, 0);
}

// The pass over a pool with free slots ticks every party, also when each
// frame removes its own party (the speed hook removes the party it is asked
// about): the walk goes on from the removed party's slot.
TEST_F(PartyMovementTest, ThePassTicksEveryPartyWhileFramesRemoveThem) {
  std::vector<int32_t> ids;
  for (int32_t k = 0; k < 6; ++k) ids.push_back(placed(2.5f + static_cast<float>(k), 2.5f).id);
  game_.removeParty(ids[1]);
  game_.removeParty(ids[4]);
  game_.purgeRemovedParties();
  installCampaignOperationFamilies();
  gHookScripts[kHookPartySpeedMultiplier] = h_.addScript(
      "game_get_party_speed_multiplier",
      H::text({{op::store_script_param_1, H::reg(0)}, {op::remove_party, H::reg(0)}, {op::set_trigger_result, 100}}));
  gGameClocks[kCampaignClock] += kUnitsPerHour / 100;
  tickParties(game_, 0.01f);
  for (int32_t k : {0, 2, 3, 5}) {
    const int32_t slot = game_.parties.indexOf(ids[static_cast<size_t>(k)]);
    ASSERT_GE(slot, 0) << k;
    const Party& p = game_.parties.recordAt(slot);
    EXPECT_EQ(p.state, PooledRecord::kMarkedForRemoval) << k;
    EXPECT_EQ(p.changed, 0) << k;
  }
}

// The speed hook runs between seeing the parties around and weighing them:
// a party it removes is weighed no more (and its record is not read), so
// the decision goes on with the others.
TEST_F(PartyMovementTest, APartyTheSpeedHookRemovesIsNotWeighed) {
  Party& viewer = placed(2.5f, 2.5f, 30, 0);
  viewer.aiTraits = 15u << 4;  // the most aggressive
  Party& doomed = placed(3.0f, 2.5f, 5, 1);
  Party& other = placed(2.0f, 2.5f, 5, 1);
  game_.factions.resize(2);
  game_.factions[0].relations = {1.0f, -1.0f};
  game_.factions[1].relations = {-1.0f, 1.0f};
  installCampaignOperationFamilies();
  gHookScripts[kHookPartySpeedMultiplier] = h_.addScript(
      "game_get_party_speed_multiplier",
      H::text({{op::remove_party, doomed.id}, {op::set_trigger_result, 100}}));
  int32_t seen[Party::kMaxVisibleParties];
  ASSERT_EQ(viewer.collectVisibleParties(seen), 2);
  viewer.decideBehaviour();
  EXPECT_EQ(game_.party(doomed.id), nullptr);
  EXPECT_EQ(viewer.behaviour, party_behaviour::kAttack);
  EXPECT_EQ(viewer.object, other.id);
}

TEST_F(PartyMovementTest, TheSightHookHidesParties) {
  Party& viewer = placed(2.5f, 2.5f, 5, 0);
  placed(3.0f, 2.5f, 5, 1);
  placed(2.0f, 2.5f, 5, 1);
  int32_t seen[Party::kMaxVisibleParties];
  EXPECT_EQ(viewer.collectVisibleParties(seen), 2);
  gHookScripts[kHookPartySeesParty] =
      h_.addScript("game_check_party_sees_party", H::text({{op::set_trigger_result, 0}}));
  EXPECT_EQ(viewer.collectVisibleParties(seen), 0);
}

TEST_F(PartyMovementTest, WhoIsSeen) {
  Party& viewer = placed(2.5f, 2.5f, 5, 0);
  struct Case {
    const char* what;
    float x, y;
    uint64_t flags;
    int32_t behaviour;
    bool seen;
  } cases[] = {
      {"beside", 3.0f, 2.5f, 0, 0, true},
      // range 6.5 by day; 5 footmen: visibility 0.5, so 3.25 counts
      {"at 3.2", 2.5f, 5.7f, 0, 0, true},
      {"at 3.3", 2.5f, 5.8f, 0, 0, false},
      {"disabled", 3.0f, 2.5f, party_flag::kDisabled, 0, false},
      {"static", 3.0f, 2.5f, party_flag::kStatic, 0, false},
      {"unseen", 3.0f, 2.5f, party_flag::kUnseen, 0, false},
      {"arrived", 3.0f, 2.5f, 0, party_behaviour::kArrived, false},
      {"on water", 5.5f, 2.5f, 0, 0, false},
  };
  for (const Case& c : cases) {
    Party& p = placed(c.x, c.y, 5, 1);
    p.flags |= c.flags;
    p.behaviour = c.behaviour;
    int32_t seen[Party::kMaxVisibleParties];
    const int32_t n = viewer.collectVisibleParties(seen);
    EXPECT_EQ(n, c.seen ? 1 : 0) << c.what;
    game_.removeParty(p.id);
    game_.purgeRemovedParties();
  }
}

TEST_F(PartyMovementTest, AtMostThirtyTwoAreSeenInSlotOrder) {
  Party& viewer = placed(2.5f, 2.5f, 5, 0);
  for (int32_t i = 0; i < 40; ++i) placed(2.6f, 2.5f, 5, 1);
  // The order of the campaign's party loop.
  std::vector<int32_t> ids;
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    if (id != viewer.id) ids.push_back(id);
  }
  int32_t seen[Party::kMaxVisibleParties];
  ASSERT_EQ(viewer.collectVisibleParties(seen), 32);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(seen[i], ids[static_cast<size_t>(i)]);
}

// Inside the campaign's party pass the parties seen are looked up in a grid;
// the lists must be those of the walk over every party, also after parties
// stepped during the pass.
TEST_F(PartyMovementTest, TheSightGridSeesWhatTheWalkSees) {
  buildWideMap();
  platform::cSrand(3);
  for (int32_t i = 0; i < 120; ++i) {
    const float x = 0.5f + static_cast<float>(platform::cRand() % 1900) / 100.0f;
    const float y = 0.5f + static_cast<float>(platform::cRand() % 3900) / 100.0f;
    placed(x, y, 1 + i % 30, i % 2);
  }
  // A party whose point is not finite passes the range test (a NaN distance
  // compares false) wherever it is, so the grid must not drop it either; and
  // one with a NaN height sees everyone.
  placed(15.5f, 30.5f, 5, 1).position[1] = std::numeric_limits<float>::quiet_NaN();
  placed(2.5f, 2.5f, 5, 1).position[2] = std::numeric_limits<float>::quiet_NaN();
  // Removed parties free their slots and new ones take them, so the pool's
  // slot order is no longer its id order; one more is marked for removal
  // and still holds its slot.
  for (int32_t id = 0; id < 120; id += 7) game_.removeParty(id);
  game_.purgeRemovedParties();
  for (int32_t i = 0; i < 12; ++i) placed(1.5f + 1.5f * static_cast<float>(i), 20.5f, 4, i % 2);
  game_.removeParty(60);
  for (int32_t round = 0; round < 3; ++round) {
    const auto walked = listsSeen();
    beginPartyPass();
    EXPECT_EQ(listsSeen(), walked) << round;
    // Steps during the pass, after the grid was built: every party moves
    // 1.5 to the right, and a new party joins.
    for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
      Party& p = *game_.party(id);
      if (!std::isfinite(p.position[1]) || !std::isfinite(p.position[2])) continue;
      p.position[0] = std::min(p.position[0] + 1.5f, 19.9f);
      notePartyStep(p);
    }
    placed(10.5f, 10.5f + static_cast<float>(round), 3, 1);
    const auto fromGrid = listsSeen();
    endPartyPass();
    EXPECT_EQ(fromGrid, listsSeen()) << round;
  }
}

// Parties travelling to and fro across the map for days of frames of half
// a game hour, each laying a track at nearly every frame: the map keeps
// only the tracks of the last lifetime (a few parties) or its most (many
// parties), the oldest dropped first, so that what it keeps are the newest
// in the order laid, and the heap stops growing once it holds them.
TEST_F(PartyMovementTest, TheTracksOfManyFramesOfMovingPartiesStayBounded) {
  buildWideMap();
  struct TrackBoundCase {
    const char* what;
    int32_t parties;
    bool fullAtTheEnd;
  } cases[] = {{"the lifetime bounds them", 100, false}, {"the count bounds them", 800, true}};
  constexpr float kDt = 0.5f;
  constexpr int32_t kFrames = 250;
  constexpr auto kFrameTicks = static_cast<int64_t>(kDt * kUnitsPerHour);
  for (const TrackBoundCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
      game_.removeParty(id);
    }
    game_.purgeRemovedParties();
    game_.mapTracks.clear();
    for (int32_t k = 0; k < c.parties; ++k) {
      Party& p = placed(1.5f + static_cast<float>(k % 17), 0.5f + static_cast<float>(k % 39), 5, 0);
      p.defaultBehaviour = p.behaviour = party_behaviour::kTravel;
      p.defaultTargetPosition = p.targetPosition = {k % 2 == 0 ? 18.5f : 1.5f, p.position[1]};
    }
    size_t heldAtFrame200 = 0;
    size_t most = 0;
    for (int32_t f = 0; f < kFrames; ++f) {
      gGameClocks[kCampaignClock] += kFrameTicks;
      beginPartyPass();
      tickParties(game_, kDt);
      endPartyPass();
      for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
        Party& p = *game_.party(id);
        if (p.behaviour == party_behaviour::kTravel) continue;
        p.defaultBehaviour = p.behaviour = party_behaviour::kTravel;
        p.defaultTargetPosition = p.targetPosition = {p.position[0] < 10.0f ? 18.5f : 1.5f, p.position[1]};
      }
      const MapTrackList& tracks = game_.mapTracks;
      ASSERT_LE(tracks.size(), MapTrackList::kMostTracks) << f;
      most = std::max(most, tracks.size());
      if (f == 200) heldAtFrame200 = allocatorHeldBytes();
    }
    const MapTrackList& tracks = game_.mapTracks;
    const int64_t now = gGameClocks[kCampaignClock];
    ASSERT_FALSE(tracks.empty());
    // Nothing older than the lifetime is kept, and the tracks kept are in
    // the order laid, the last laid now.
    EXPECT_GE(tracks.laidAt(0), now - kMapTrackLifetime);
    for (size_t k = 1; k < tracks.size(); ++k) ASSERT_LE(tracks.laidAt(k - 1), tracks.laidAt(k)) << k;
    EXPECT_EQ(tracks.laidAt(tracks.size() - 1), now);
    if (c.fullAtTheEnd) {
      EXPECT_EQ(tracks.size(), MapTrackList::kMostTracks);
      EXPECT_GT(tracks.laidAt(0), now - kMapTrackLifetime + kFrameTicks) << "the count, not the lifetime, bound them";
    } else {
      // None dropped before its lifetime: the oldest kept was laid a
      // lifetime ago, to the frame.
      EXPECT_LT(tracks.laidAt(0), now - kMapTrackLifetime + kFrameTicks);
      EXPECT_LT(most, MapTrackList::kMostTracks);
    }
    // 50 frames more of tracks took no more than four of the list's blocks
    // (about 210 KB) from the heap; without a bound they take 100 bytes a
    // track.
    const size_t heldAtTheEnd = allocatorHeldBytes();
    EXPECT_LE(heldAtTheEnd, heldAtFrame200 + 4 * 53248) << heldAtTheEnd - heldAtFrame200;
  }
}

// A crowd on one spot: inside the pass one party's look asks the sight hook
// about the parties the walk outside the pass asks about, in the same order,
// however large the crowd. Where the hook sees them, that is the first 32
// (the look's work does not grow with the crowd); where it hides every one,
// the whole crowd, as the walk asks.
TEST_F(PartyMovementTest, ALookAtACrowdAsksTheSightHookAsTheWalkDoes) {
  installCampaignOperationFamilies();
  Party& viewer = placed(2.5f, 2.5f, 5, 0);
  const int32_t viewerId = viewer.id;
  int32_t crowd = 0;
  for (int32_t size : {1000, 4000}) {
    for (; crowd < size; ++crowd) placed(2.6f + 0.0001f * static_cast<float>(crowd % 100), 2.5f, 5, crowd % 2);
    for (int32_t sees : {1, 0}) {
      SCOPED_TRACE(testing::Message() << size << (sees != 0 ? " seen" : " hidden"));
      // The hook notes the party it is asked about.
      gHookScripts[kHookPartySeesParty] = h_.addScript(
          "game_check_party_sees_party",
          H::text({{op::store_script_param_2, H::reg(0)}, {H::kTraceOpcode, H::reg(0)}, {op::set_trigger_result, sees}}));
      int32_t seen[Party::kMaxVisibleParties];
      H::trace().clear();
      const int32_t walkCount = game_.party(viewerId)->collectVisibleParties(seen);
      const std::vector<int32_t> walkSeen(seen, seen + walkCount);
      const auto walkAsked = H::trace();
      EXPECT_EQ(walkAsked.size(), sees != 0 ? 32u : static_cast<size_t>(size));
      H::trace().clear();
      beginPartyPass();
      const int32_t lookCount = game_.party(viewerId)->collectVisibleParties(seen);
      endPartyPass();
      EXPECT_EQ(std::vector<int32_t>(seen, seen + lookCount), walkSeen);
      EXPECT_EQ(H::trace(), walkAsked);
    }
  }
}

// A dense world: 3,000 parties of two factions at war spawned within 30 of
// party 0, wandering, travelling and holding, attacking and meeting for 400
// frames, gather into crowds of hundreds in a look's reach. Looks that merge
// a crowd's cells in slot order make every decision that looks gathering
// and sorting all their entries make: every party's state matches at every
// 50th frame.
TEST_F(PartyMovementTest, CrowdedLooksDecideAsLooksThatGatherEveryEntry) {
  buildMap(80, 80, [](int, int) { return 2; });
  // Twice the default sight (a module's seeing_range): a look's reach takes
  // in a thousand parties and more.
  struct DenseSight {
    float before = fSpottingMultiplier;
    DenseSight() { fSpottingMultiplier = 13.0f; }
    ~DenseSight() { fSpottingMultiplier = before; }
  } sight;
  auto runFrames = [this](bool merge) {
    Game game;
    // Party 0 at the middle, the others spawned around it.
    spawnCrowd(
        game, 29, 3001,
        [](int32_t k) {
          const float a = static_cast<float>(platform::cRand() % 6283) / 1000.0f;
          const float r =
              k == 0 ? 0.0f : 30.0f * std::sqrt(static_cast<float>(platform::cRand() % 1000) / 1000.0f);
          return Vector2{40.0f + r * std::cos(a), 40.0f + r * std::sin(a)};
        },
        [](Vector2) { return Vector2{40.0f, 40.0f}; });
    setSightCrowdMerge(merge);
    std::vector<std::vector<PartyState>> frames;
    for (int32_t f = 0; f < 400; ++f) {
      gGameClocks[kCampaignClock] += kUnitsPerHour / 20;
      beginPartyPass();
      tickParties(game, 0.05f);
      endPartyPass();
      if (f % 50 == 49) frames.push_back(partyStates(game));
    }
    setSightCrowdMerge(true);
    gGame = &game_;
    return frames;
  };
  const auto merged = runFrames(true);
  const auto gathered = runFrames(false);
  ASSERT_EQ(merged.size(), gathered.size());
  int32_t attacking = 0;
  for (size_t f = 0; f < merged.size(); ++f) {
    ASSERT_EQ(merged[f].size(), gathered[f].size()) << f;
    size_t differ = 0;
    for (size_t k = 0; k < merged[f].size(); ++k) {
      if (!(merged[f][k] == gathered[f][k]) && differ++ < 3) {
        ADD_FAILURE() << "frame " << f * 50 + 49 << " party " << gathered[f][k].id << " differs";
      }
    }
    EXPECT_EQ(differ, 0u) << "parties that differ at frame " << f * 50 + 49;
  }
  for (const PartyState& st : gathered.back()) {
    if (st.behaviour == party_behaviour::kAttack) ++attacking;
  }
  EXPECT_GT(attacking, 0);
}

// Parties that a step or a script moves far during the pass (some, and more
// than the grid files again before it is built anew), and a sight hook that
// moves a party while a look runs: inside the pass the lists stay those of
// the walk.
TEST_F(PartyMovementTest, TheSightGridSeesWhatTheWalkSeesAfterLongMoves) {
  buildWideMap();
  platform::cSrand(11);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 400; ++i) {
    const float x = 0.5f + static_cast<float>(platform::cRand() % 1900) / 100.0f;
    const float y = 0.5f + static_cast<float>(platform::cRand() % 3900) / 100.0f;
    ids.push_back(placed(x, y, 1 + i % 30, i % 2).id);
  }
  // Moves `count` parties (every third from `from`) dx to the right, or to
  // the left edge where that would cross the river.
  auto moveFar = [&](size_t from, size_t count, float dx) {
    for (size_t k = from, moved = 0; moved < count && k < ids.size(); k += 3, ++moved) {
      Party& p = *game_.party(ids[k]);
      p.position[0] = p.position[0] + dx < 19.5f ? p.position[0] + dx : 0.5f + static_cast<float>(k % 7);
      EXPECT_TRUE(p.placeOnMap());
    }
  };
  const struct {
    const char* what;
    size_t count;
  } rounds[] = {{"a few long moves", 40}, {"more long moves than are filed again", 130}};
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.what);
    const auto walked = listsSeen();
    beginPartyPass();
    EXPECT_EQ(listsSeen(), walked);
    moveFar(0, round.count, 6.0f);
    moveFar(1, round.count, 9.0f);
    const auto fromGrid = listsSeen();
    // A second batch after the grid was looked at again.
    std::vector<std::array<float, 4>> before;
    for (int32_t id : ids) before.push_back(game_.party(id)->position);
    moveFar(2, round.count, 7.0f);
    const auto fromGridAgain = listsSeen();
    endPartyPass();
    EXPECT_EQ(fromGridAgain, listsSeen());
    for (size_t k = 0; k < ids.size(); ++k) {
      Party& p = *game_.party(ids[k]);
      p.position = before[k];
      p.placeOnMap();
    }
    EXPECT_EQ(fromGrid, listsSeen());
  }
  // The sight hook moves one party far away while a look runs; the next
  // looks see it where it is now.
  installCampaignOperationFamilies();
  const int32_t mover = ids[5];
  gPositionRegisters[1].o = Vector3{16.5f, 30.5f, 0.0f};
  gHookScripts[kHookPartySeesParty] =
      h_.addScript("game_check_party_sees_party", H::text({{op::party_set_position, mover, 1}}));
  beginPartyPass();
  const auto withMoves = listsSeen();
  endPartyPass();
  EXPECT_EQ(game_.party(mover)->position[0], 16.5f);
  EXPECT_EQ(withMoves, listsSeen());
}

// A crowd of hundreds within 3 of one spot, over several cells of the grid,
// one in eight of them seen by the others and each seeing more than the 32
// kept: a look inside the pass keeps 32 of them in slot order, each within
// the day's range (6.5), and a party away from the crowd still sees what
// the walk sees.
TEST_F(PartyMovementTest, ALookInsideACrowdKeepsThirtyTwoInSlotOrder) {
  buildWideMap();
  platform::cSrand(5);
  std::vector<int32_t> crowd;
  for (int32_t i = 0; i < 700; ++i) {
    const float a = static_cast<float>(platform::cRand() % 628) / 100.0f;
    const float r = static_cast<float>(platform::cRand() % 300) / 100.0f;
    Party& p = placed(10.5f + r * std::cos(a), 10.5f + r * std::sin(a), 1 + i % 30, i % 2);
    if (i % 8 != 0) p.flags |= party_flag::kUnseen;
    crowd.push_back(p.id);
  }
  std::vector<int32_t> others;
  for (float y : {30.5f, 33.5f, 36.5f}) others.push_back(placed(4.5f, y, 5, 1).id);
  std::vector<std::vector<int32_t>> walked;
  for (int32_t id : others) {
    int32_t seen[Party::kMaxVisibleParties];
    walked.emplace_back(seen, seen + game_.party(id)->collectVisibleParties(seen));
  }
  beginPartyPass();
  for (size_t k = 0; k < others.size(); ++k) {
    int32_t seen[Party::kMaxVisibleParties];
    EXPECT_EQ(std::vector<int32_t>(seen, seen + game_.party(others[k])->collectVisibleParties(seen)), walked[k]);
  }
  for (size_t k = 0; k < crowd.size(); k += 7) {
    const Party& viewer = *game_.party(crowd[k]);
    int32_t seen[Party::kMaxVisibleParties];
    ASSERT_EQ(viewer.collectVisibleParties(seen), 32);
    for (int32_t i = 0; i < 32; ++i) {
      const Party& p = *game_.party(seen[i]);
      EXPECT_NE(p.id, viewer.id);
      EXPECT_LT(std::hypot(p.position[0] - viewer.position[0], p.position[1] - viewer.position[1]), 6.5f);
      if (i > 0) { EXPECT_LT(game_.parties.indexOf(seen[i - 1]), game_.parties.indexOf(seen[i])); }
    }
  }
  endPartyPass();
}

// The looks keep the visibility figures they work out and leave out a
// candidate that its kept figure puts out of sight without reading its
// record. Two runs of the same hour of the party pass, one keeping the
// figures and one reading every candidate in full, must make the same
// decisions: every party's point, behaviour, object, move target, map event
// and troops match at every tenth frame, and the sight hook runs for the
// same viewers and candidates in the same order. Parties of two factions at
// war, of footmen, riders and heroes in numbers that give many figures,
// wander, travel and hold, meet and start encounters (which set the figure
// to 1); troops join parties between frames; the sight hook adds a rider to
// every party seen, so figures change in the middle of looks; a speed hook
// runs a script at every decision.
TEST_F(PartyMovementTest, KeptVisibilityFiguresChangeNoDecision) {
  buildWideMap();
  installCampaignOperationFamilies();
  using Frames = std::vector<std::vector<PartyState>>;
  auto runHour = [this](bool keepFigures, bool growBetweenFrames) {
    Game game;
    spawnCrowd(
        game, 17, 600,
        [](int32_t) {
          const float x = 0.5f + static_cast<float>(platform::cRand() % 1900) / 100.0f;
          return Vector2{x, 0.5f + static_cast<float>(platform::cRand() % 3900) / 100.0f};
        },
        [](Vector2 at) { return Vector2{std::min(at.x + 5.0f, 19.5f), at.y}; });
    setSightVisibilityMemo(keepFigures);
    H::trace().clear();
    Frames frames;
    for (int32_t f = 0; f < 100; ++f) {
      gGameClocks[kCampaignClock] += kUnitsPerHour / 100;
      beginPartyPass();
      tickParties(game, 0.01f);
      endPartyPass();
      if (growBetweenFrames && f % 5 == 2) {
        // Troops join some parties between the frames.
        for (int32_t id = game.parties.firstUsedId() + f % 7; id < game.parties.nextNewId(); id += 7) {
          if (Party* p = game.party(id)) p->addTroops(f % 2 == 0 ? kRider : kFootman, 3, 0, 0, true);
        }
      }
      if (f % 10 == 9) frames.push_back(partyStates(game));
    }
    setSightVisibilityMemo(true);
    gGame = &game_;
    return std::make_pair(frames, H::trace());
  };
  const struct {
    const char* what;
    bool growBetweenFrames;
    bool sightHook;
    bool speedHook;
    // The fewest candidates the kept figures must leave out in the hour.
    uint64_t rejectedAtLeast;
  } cases[] = {
      {"no scripts", false, false, false, 2000},
      {"troops join parties between frames", true, false, false, 500},
      // Each look's first party seen runs the hook: the figures a look
      // keeps after its last hook hold only until the next look runs one.
      {"a sight hook adds a rider to each party seen", true, true, false, 0},
      // Every decision runs a script: no figure outlives the look that
      // worked it out.
      {"and a speed hook runs at every decision", false, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sightHook) {
      // The hook notes the viewer and the party seen, in the order it runs.
      gHookScripts[kHookPartySeesParty] = h_.addScript(
          "game_check_party_sees_party",
          H::text({{op::store_script_param_1, H::reg(1)},
                   {op::store_script_param_2, H::reg(0)},
                   {H::kTraceOpcode, H::reg(1), H::reg(0)},
                   {op::party_add_members, H::reg(0), kRider, 1}}));
    }
    if (c.speedHook) {
      gHookScripts[kHookPartySpeedMultiplier] =
          h_.addScript("game_get_party_speed_multiplier", H::text({{op::set_trigger_result, 100}}));
    }
    const uint64_t rejectedBefore = sightCandidatesRejectedByKeptFigures();
    const auto [kept, keptHooks] = runHour(true, c.growBetweenFrames);
    const uint64_t rejected = sightCandidatesRejectedByKeptFigures() - rejectedBefore;
    const auto [full, fullHooks] = runHour(false, c.growBetweenFrames);
    EXPECT_EQ(sightCandidatesRejectedByKeptFigures() - rejectedBefore, rejected);
    // The figures were used, and the hour had decisions of every kind.
    EXPECT_GE(rejected, c.rejectedAtLeast);
    EXPECT_EQ(keptHooks, fullHooks);
    if (c.sightHook) {
      EXPECT_GT(fullHooks.size(), 1000u);
    }
    ASSERT_EQ(kept.size(), full.size());
    int32_t attacking = 0;
    int32_t inEvents = 0;
    for (size_t f = 0; f < kept.size(); ++f) {
      ASSERT_EQ(kept[f].size(), full[f].size()) << f;
      for (size_t k = 0; k < kept[f].size(); ++k) {
        EXPECT_EQ(kept[f][k], full[f][k]) << "frame " << f * 10 + 9 << " party " << full[f][k].id;
      }
    }
    for (const PartyState& s : full.back()) {
      if (s.behaviour == party_behaviour::kAttack) ++attacking;
      if (s.mapEvent >= 0) ++inEvents;
    }
    EXPECT_GT(attacking, 0);
    EXPECT_GT(inEvents, 0);
  }
}

// The lists every party sees, in slot order, are the same whether the looks
// leave candidates out by kept figures or read them all, and the same as
// the walk over every party outside a pass finds: after the looks of a pass
// kept the figures, within a pass after steps of every party (which widen
// the looks), after a script moved one party of every ten 2 to the right in
// a pass (the figures no longer hold) and after the troops of some parties
// changed between passes.
TEST_F(PartyMovementTest, KeptFiguresLeaveTheListsSeenAsTheyAre) {
  buildWideMap();
  installCampaignOperationFamilies();
  platform::cSrand(23);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 300; ++i) {
    const float x = 0.5f + static_cast<float>(platform::cRand() % 1900) / 100.0f;
    const float y = 0.5f + static_cast<float>(platform::cRand() % 3900) / 100.0f;
    ids.push_back(placed(x, y, 1 + i % 40, i % 2).id);
  }
  // The lists in a pass of its own, with and without the kept figures.
  auto inPass = [&](bool keepFigures) {
    setSightVisibilityMemo(keepFigures);
    beginPartyPass();
    auto seen = listsSeen();
    endPartyPass();
    setSightVisibilityMemo(true);
    return seen;
  };
  std::vector<std::vector<int64_t>> moves;
  for (size_t k = 0; k < ids.size(); k += 10) {
    const Party& p = *game_.party(ids[k]);
    if (p.position[0] + 2.0f > 19.5f) continue;
    moves.push_back({op::party_get_position, 2, ids[k]});
    moves.push_back({op::position_move_x, 2, 200});
    moves.push_back({op::party_set_position, ids[k], 2});
  }
  const int32_t mover = h_.addScript("mover", H::text(moves));
  const auto walked = listsSeen();
  // The first looks keep the figures; the second leave parties out by them.
  EXPECT_EQ(inPass(true), walked);
  uint64_t before = sightCandidatesRejectedByKeptFigures();
  EXPECT_EQ(inPass(true), walked);
  EXPECT_GT(sightCandidatesRejectedByKeptFigures(), before);
  EXPECT_EQ(inPass(false), walked);
  // Every party steps a little (noted, as the tick does) between two rounds
  // of looks of one pass: the second round still leaves parties out, and
  // finds what the walk finds.
  beginPartyPass();
  listsSeen();
  for (int32_t id : ids) {
    Party& p = *game_.party(id);
    p.position[0] += (id % 3 == 0 ? 0.3f : -0.2f);
    p.position[1] += (id % 2 == 0 ? 0.25f : -0.1f);
    notePartyStep(p);
  }
  before = sightCandidatesRejectedByKeptFigures();
  const auto stepped = listsSeen();
  EXPECT_GT(sightCandidatesRejectedByKeptFigures(), before);
  endPartyPass();
  EXPECT_EQ(stepped, listsSeen());
  EXPECT_NE(stepped, walked);
  // A script moves parties in the pass, each move noted as a step is: the
  // figures (which no position changes) still leave parties out, and the
  // lists are the walk's.
  beginPartyPass();
  listsSeen();
  EXPECT_TRUE(runScript2(0, 0, mover));
  before = sightCandidatesRejectedByKeptFigures();
  const auto moved = listsSeen();
  EXPECT_GT(sightCandidatesRejectedByKeptFigures(), before);
  endPartyPass();
  EXPECT_EQ(moved, listsSeen());
  EXPECT_NE(moved, stepped);
  // Riders join every fifth party and footmen leave every seventh: the
  // figures of those change, and the lists follow.
  for (size_t k = 0; k < ids.size(); ++k) {
    Party& p = *game_.party(ids[k]);
    if (k % 5 == 0) p.addTroops(kRider, 30, 0, 0, true);
    if (k % 7 == 0) p.removeTroopsFromStack(0, p.stack(0).count - 1, nullptr, false);
  }
  const auto changed = listsSeen();
  EXPECT_NE(changed, moved);
  EXPECT_EQ(inPass(true), changed);
  EXPECT_EQ(inPass(true), changed);
}

TEST_F(PartyMovementTest, AShipTouchingLandRunsTheDisembarkHookOnce) {
  buildMap(6, 3, [](int i, int) { return i < 3 ? 0 : 2; });
  gHookScripts[kHookDisembark] = h_.addScript("game_on_disembark", H::text({{H::kTraceOpcode, 24}}));
  Party& ship = placed(1.5f, 1.5f, 3);
  ship.flags |= party_flag::kShip;
  ship.controlMode = 0;
  ship.behaviour = party_behaviour::kTravel;
  ship.targetPosition = {4.5f, 1.5f};
  ship.updateMoveGoal();
  H::trace().clear();
  run(0.3f);
  ASSERT_EQ(H::trace().size(), 1u);
  EXPECT_EQ(H::trace()[0], 24);
  EXPECT_NEAR(gPositionRegisters[0].o.x, 3.0f, 0.2f);
  EXPECT_FLOAT_EQ(gPositionRegisters[0].o.z, 0.0f);
  EXPECT_EQ(ship.goalKind, party_goal::kNone);
}

TEST_F(PartyMovementTest, RandomPointsByTerrain) {
  struct Case {
    float x, y, radius;
    bool water;
    bool found;
  } cases[] = {{2.5f, 2.5f, 1.0f, false, true}, {5.5f, 2.5f, 0.4f, true, true},
               {2.5f, 2.5f, 1.0f, true, false}, {5.5f, 2.5f, 0.4f, false, false}};
  for (const Case& c : cases) {
    bool found = false;
    const Vector2 p = randomMapPointByTerrain({c.x, c.y}, c.water, found, c.radius);
    EXPECT_EQ(found, c.found) << c.x << " " << c.water;
    EXPECT_LE(std::hypot(p.x - c.x, p.y - c.y), c.radius + 1e-5f);
    if (c.found) {
      EXPECT_EQ((gCampaignMap.mesh->faces[static_cast<size_t>(findMapFace(p, -1))].kind & 7) == 0, c.water);
    }
  }
}

// Without a map every try fails: the point is that of the last of the
// 50,000 tries whose offset lies within the radius (the centre when none
// does), and the process's generator has made every try's two draws, as the
// tries made one by one below give them.
TEST(RandomMapPointWithoutAMap, IsTheLastTryWithinTheRadiusAfterEveryDraw) {
  ASSERT_EQ(gCampaignMap.collision, nullptr);
  const struct {
    uint32_t seed;
    float x, y, radius;
  } cases[] = {{1, 2.5f, 2.5f, 1.0f}, {12345, -40.0f, 7.0f, 0.25f}, {0xDEADBEEF, 0.0f, 0.0f, 2147483647.0f},
               {7, 1.0f, 1.0f, 0.0f}};
  for (const auto& c : cases) {
    uint32_t state = c.seed;
    Vector2 want{c.x, c.y};
    for (int i = 0; i < 50000; ++i) {
      const float ux = static_cast<float>(platform::cRandStep(state) % 15817) / 15817.0f;
      const float uy = static_cast<float>(platform::cRandStep(state) % 15817) / 15817.0f;
      const float dx = (2.0f * ux - 1.0f) * c.radius;
      const float dy = (2.0f * uy - 1.0f) * c.radius;
      if (dx * dx + dy * dy <= c.radius * c.radius) want = {c.x + dx, c.y + dy};
    }
    platform::cSrand(c.seed);
    bool found = true;
    const Vector2 got = randomMapPointByTerrain({c.x, c.y}, false, found, c.radius);
    EXPECT_FALSE(found) << c.seed;
    EXPECT_EQ(got.x, want.x) << c.seed;
    EXPECT_EQ(got.y, want.y) << c.seed;
    EXPECT_EQ(platform::cRandState(), state) << c.seed;
  }
}

TEST_F(PartyMovementTest, MovePartyNearStaysOnItsSideOfTheRiver) {
  Party& p = placed(1.5f, 1.5f);
  for (int32_t i = 0; i < 20; ++i) {
    game_.movePartyNear({4.5f, 4.5f}, p.id, 3.0f);
    EXPECT_LE(std::hypot(p.position[0] - 4.5f, p.position[1] - 4.5f), 3.0f);
    EXPECT_EQ(p.currentFace, findMapFace(p.position2(), -1));
  }
}

// The campaign under one seed is the same campaign.
TEST_F(PartyMovementTest, TheSameSeedGivesTheSamePaths) {
  buildWideMap();
  auto walk = [this](uint32_t seed) {
    platform::cSrand(seed);
    setHour(12.0f);
    Party& p = placed(10.5f, 20.5f);
    p.behaviour = p.defaultBehaviour = party_behaviour::kWanderAroundPoint;
    p.targetPosition = p.defaultTargetPosition = {10.5f, 20.5f};
    std::vector<float> trail;
    for (int32_t i = 0; i < 20; ++i) {
      run(0.25f);
      trail.push_back(p.position[0]);
      trail.push_back(p.position[1]);
    }
    p.flags |= party_flag::kDisabled;
    return trail;
  };
  // The pool builds its first page of parties (drawing numbers as it
  // does) on the first allocation; the walks compared come after it.
  walk(1);
  const std::vector<float> first = walk(7);
  EXPECT_EQ(walk(7), first);
  EXPECT_NE(walk(8), first);
}

// A search asked again from the same face to the same face under the same
// rules finds what it found before: the party keeps that path and starts it
// over; any change of the question or of the map's search table searches.
TEST_F(PartyMovementTest, ASearchAskedTheSameAgainKeepsItsPath) {
  buildWideMap();
  MapMesh& mesh = *gCampaignMap.mesh;
  Party& p = placed(2.5f, 2.5f);
  const Vector2 goal{15.5f, 30.5f};
  const int32_t target = findMapFace(goal, -1);
  ASSERT_TRUE(p.findPath(target, goal));
  ASSERT_GT(p.pathLength, 2);
  auto pathOf = [&p] {
    std::vector<float> path;
    for (int32_t i = 0; i < p.pathLength; ++i) {
      const PartyPathStep& step = p.pathSteps[static_cast<size_t>(i)];
      path.insert(path.end(), {static_cast<float>(step.face), step.x, step.y, step.z});
    }
    return path;
  };
  const std::vector<float> first = pathOf();
  const int32_t expanded = p.pathExpanded;
  int32_t searches = mesh.searchGeneration;

  p.pathCursor = 2;
  EXPECT_TRUE(p.findPath(target, {15.0f, 30.0f}));
  EXPECT_EQ(mesh.searchGeneration, searches);
  EXPECT_EQ(pathOf(), first);
  EXPECT_EQ(p.pathExpanded, expanded);
  EXPECT_EQ(p.pathCursor, 0);
  EXPECT_FLOAT_EQ(p.pathGoalPoint.x, 15.0f);

  // The table made again: a new search, the same path.
  mesh.forgetReachGroups();
  EXPECT_TRUE(p.findPath(target, goal));
  EXPECT_GT(mesh.searchGeneration, searches);
  EXPECT_EQ(pathOf(), first);
  searches = mesh.searchGeneration;

  // Another target, another start, other rules: each searches.
  const int32_t near = findMapFace({5.5f, 9.5f}, -1);
  EXPECT_TRUE(p.findPath(near, {5.5f, 9.5f}));
  EXPECT_GT(mesh.searchGeneration, searches);
  searches = mesh.searchGeneration;
  EXPECT_TRUE(p.findPath(target, goal));
  EXPECT_GT(mesh.searchGeneration, searches);
  EXPECT_EQ(pathOf(), first);
  searches = mesh.searchGeneration;
  p.currentFace = findMapFace({3.5f, 2.5f}, -1);
  EXPECT_TRUE(p.findPath(target, goal));
  EXPECT_GT(mesh.searchGeneration, searches);
  searches = mesh.searchGeneration;
  p.controlMode = 0;
  EXPECT_TRUE(p.findPath(target, goal));
  EXPECT_GT(mesh.searchGeneration, searches);
  searches = mesh.searchGeneration;

  // A reset record holds no path: it searches.
  const int32_t from = p.currentFace;
  p.reset();
  p.currentFace = from;
  p.controlMode = 0;
  EXPECT_TRUE(p.findPath(target, goal));
  EXPECT_GT(mesh.searchGeneration, searches);
  EXPECT_GT(p.pathLength, 2);
}

}  // namespace

// The sight grid asks ahead for records that may be free, past the last
// slot, or hold a face index the map does not have; asking changes nothing.
TEST_F(PartyMovementTest, AskingAheadForRecordsChangesNothing) {
  setupMapObjects();
  Party& a = placed(1.5f, 1.5f);
  game_.placePartyEntity(a.id);
  Party& gone = placed(2.5f, 2.5f);
  Party& offMap = placed(3.5f, 3.5f);
  offMap.currentFace = 1 << 30;
  Party& lost = placed(4.5f, 4.5f);
  lost.currentFace = -7;
  game_.removeParty(gone.id);
  game_.purgeRemovedParties();
  const int32_t slots = game_.parties.slotCount();
  for (int32_t slot = -3; slot < slots + 3; ++slot) {
    prefetchPartyPosition(game_, slot);
  }
  EXPECT_FLOAT_EQ(a.position[0], 1.5f);
  EXPECT_EQ(offMap.currentFace, 1 << 30);
  EXPECT_EQ(lost.currentFace, -7);
  EXPECT_EQ(game_.party(gone.id), nullptr);
}

namespace {

// One frame in which the party goes straight to the point: no decision,
// steering or path on the way, a speed that covers the distance.
void stepOnce(Party& p, Vector2 to) {
  p.behaviour = party_behaviour::kHold;
  p.changed = 0;
  p.baseSpeed = 200.0f;
  p.speedMultiplier = 1.0f;
  p.decisionTimer.reset();
  p.decisionInterval = 1.0e6f;
  p.steerTimer.reset();
  p.steerInterval = 1.0e6f;
  p.pathTimer.reset();
  p.moveTarget = to;
  gGameClocks[kCampaignClock] += 1000;
  p.tick(0.01f);
}

bool sameRecord(const MapFaceIndex::Face& a, const MapFaceIndex::Face& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The face a step ends on: the party's own face while it holds the point
// (edges and corners included), else the lowest face that holds it; a water
// face refuses a land party. On the 10 x 10 map face (i, j) is 10 j + i.
TEST_F(PartyMovementTest, AStepEndsOnTheFaceTheMapLookUpGives) {
  struct Case {
    const char* what;
    Vector2 from, to;
    int32_t fromFace, face;
    bool moves;
  } cases[] = {
      {"inside its face", {1.5f, 1.5f}, {1.9f, 1.5f}, 11, 11, true},
      {"onto its edge", {1.5f, 1.5f}, {2.0f, 1.5f}, 11, 11, true},
      {"onto the edge from the other side", {2.5f, 1.5f}, {2.0f, 1.5f}, 12, 12, true},
      {"onto its corner", {2.0f, 1.5f}, {2.0f, 2.0f}, 11, 11, true},
      {"into the next face", {1.5f, 1.5f}, {2.4f, 1.5f}, 11, 12, true},
      {"along an edge into the next row", {2.0f, 1.5f}, {2.0f, 2.5f}, 11, 21, true},
      {"onto a corner of four other faces", {3.0f, 0.5f}, {3.0f, 2.0f}, 2, 12, true},
      {"into the river", {4.5f, 1.5f}, {5.5f, 1.5f}, 14, 14, false},
  };
  for (const Case& c : cases) {
    Party& p = placed(c.from.x, c.from.y);
    ASSERT_EQ(p.currentFace, c.fromFace) << c.what;
    // A first frame in place takes the copy of its face's record.
    stepOnce(p, c.from);
    stepOnce(p, c.to);
    const Vector2 at = c.moves ? c.to : c.from;
    EXPECT_EQ(p.position[0], at.x) << c.what;
    EXPECT_EQ(p.position[1], at.y) << c.what;
    EXPECT_EQ(p.currentFace, c.face) << c.what;
    EXPECT_EQ(p.terrain, 2) << c.what;
    EXPECT_EQ(p.position[2], 0.5f) << c.what;
    p.flags |= party_flag::kDisabled;
  }
}

// The copy of a party's face record the frame reads is the face index's
// record of its current face, whoever set the face and however often the
// map was built again.
TEST_F(PartyMovementTest, APartysFaceRecordFollowsItsFaceAndTheMap) {
  Party& p = placed(1.5f, 1.5f);
  const int32_t slot = game_.parties.indexOf(p.id);
  auto current = [&]() { return game_.partyFaces.record(slot, p.currentFace); };
  auto indexed = [&]() { return gCampaignMap.faceIndex.faces[static_cast<size_t>(p.currentFace)]; };

  stepOnce(p, {1.6f, 1.5f});
  ASSERT_NE(current(), nullptr);
  EXPECT_TRUE(sameRecord(*current(), indexed()));
  // The step onto another face.
  stepOnce(p, {2.5f, 1.5f});
  EXPECT_EQ(p.currentFace, 12);
  EXPECT_TRUE(sameRecord(*current(), indexed()));
  // Set elsewhere: placed again, written directly.
  p.position = {7.5f, 3.5f, 0.0f, 0.0f};
  p.placeOnMap();
  EXPECT_EQ(p.currentFace, 37);
  EXPECT_TRUE(sameRecord(*current(), indexed()));
  p.currentFace = 3;
  EXPECT_TRUE(sameRecord(*current(), indexed()));
  // The map built again with other kinds: the same face, the new record.
  stepOnce(p, {p.position[0], p.position[1]});
  buildMap(10, 10, [](int i, int) { return i == 7 ? 4 : 2; });
  stepOnce(p, {7.6f, 3.5f});
  EXPECT_EQ(p.currentFace, 37);
  EXPECT_EQ(p.terrain, 4);
  EXPECT_EQ(current()->kind, 4);
  EXPECT_TRUE(sameRecord(*current(), indexed()));
  // No face, a face the index does not hold, no index: no record.
  EXPECT_EQ(game_.partyFaces.record(slot, -1), nullptr);
  EXPECT_EQ(game_.partyFaces.record(slot, 100), nullptr);
  EXPECT_EQ(game_.partyFaces.record(-1, 37), nullptr);
  gCampaignMap.faceIndex.clear();
  EXPECT_EQ(game_.partyFaces.record(slot, 37), nullptr);
  // Without an index the step still finds its face from the mesh.
  p.currentFace = 37;
  stepOnce(p, {8.5f, 3.5f});
  EXPECT_EQ(p.currentFace, 38);
  EXPECT_EQ(p.terrain, 2);
}

// The look-ups that read a party's own face from its copy answer as the
// map's look-ups with the party's face as the hint: its own face while it
// holds the point, edges and corners included, else the lowest face there.
TEST_F(PartyMovementTest, LookUpsFromAPartysFaceAnswerAsTheMapDoes) {
  struct Case {
    const char* what;
    Vector2 point;
    int32_t face;
    bool compatible;
  } cases[] = {
      {"inside its face", {2.5f, 1.5f}, 12, true},
      {"on its edge with a lower face", {2.0f, 1.5f}, 12, true},
      {"on its corner with lower faces", {2.0f, 1.0f}, 12, true},
      {"on an edge of other faces", {3.0f, 4.5f}, 42, true},
      {"on a corner of other faces", {4.0f, 4.0f}, 33, true},
      {"across the river", {6.5f, 1.5f}, 16, false},
      {"off the map", {-3.0f, 1.5f}, -1, false},
  };
  Party& p = placed(2.5f, 1.5f);
  ASSERT_EQ(p.currentFace, 12);
  for (const bool indexed : {true, false}) {
    if (!indexed) gCampaignMap.faceIndex.clear();
    for (const Case& c : cases) {
      EXPECT_EQ(findMapFaceFrom(p, c.point), c.face) << c.what << ", indexed " << indexed;
      EXPECT_EQ(findMapFaceFrom(p, c.point), findMapFace(c.point, p.currentFace)) << c.what;
      if (c.face < 0) continue;
      EXPECT_EQ(facesCompatibleWith(p, c.face), c.compatible) << c.what << ", indexed " << indexed;
    }
  }
}
