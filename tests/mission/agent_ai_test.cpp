// The AI of agents: decisions, the nearest-enemies list against the full
// scan, retreat, and seeded runs of the seam's frames.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "mission/mission.h"
#include "mission/test_seam.h"
#include "module/mission_template.h"
#include "platform/process.h"
#include "scene/body_part.h"
#include "scene/scene_object.h"
#include "scene/skeleton.h"
#include "scene/skeleton_instance.h"

namespace {

// Each test runs on its own Mission, published through the global gMission because the agents are
// reached through it. SetUp remembers the mission that was installed before and TearDown puts it
// back. Tests that loop over rows call freshMission per row, so agents of one row cannot count as
// allies or enemies in the next.
class AgentAiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Swapping with a new vector leaves exactly one default template, whatever an earlier test put
    // there, and needs no copy of a template.
    std::vector<MissionTemplate>(1).swap(gMissionTemplates);
    // Must be read before freshMission, which overwrites gMission; otherwise TearDown would
    // restore the wrong pointer.
    previous_ = gMission;
    freshMission();
    // Seeded after the scene is built, so the draws of a test start from the same point whatever
    // the set-up consumed.
    platform::cSrand(3);
  }
  // A new mission on the flat scene, teams 0 and 1 enemies.
  void freshMission() {
    // make_unique builds the new mission while the old one still exists, and the assignment then
    // destroys the old one. With gMission null during both steps, it never points at a destroyed
    // mission.
    gMission = nullptr;
    mission_ = std::make_unique<Mission>();
    gMission = mission_.get();
    ASSERT_TRUE(setUpFlatTestScene(0));
    // Teams 0 and 1 are enemies; each is its own ally.
    mission_->teams[0].relations[1] = -1;
    // A relation is stored per side, so both directions are written. Team 2 is left alone here,
    // and the seek rows rely on it being neutral.
    mission_->teams[1].relations[0] = -1;
    mission_->teams[0].relations[0] = 1;
    mission_->teams[1].relations[1] = 1;
  }
  void TearDown() override {
    // The global is put back first, so it does not point at this test's mission once reset
    // destroys it.
    gMission = previous_;
    mission_.reset();
    gMissionTemplates.clear();
  }
  // Adds a living AI agent and places it on the ground. Placement comes last because it works from
  // the position just set and enters the agent in the grid that neighbour queries walk. The
  // returned reference ends with the mission, so it must not be kept across freshMission.
  Agent& spawnAt(int32_t team, float x, float y, bool alarmed = true) {
    const int32_t id = mission_->allocateAgent();
    Agent& a = mission_->agent(id);
    a.lifeState = Agent::kAlive;
    a.controller = Agent::kAiController;
    a.setTeam(team);
    a.position.set(x, y, 0.0f);
    if (alarmed) a.ai.stateFlags |= AgentAi::kAlarmed;
    a.placeOnGround(true);
    return a;
  }
  // Two teams of n in two facing blocks.
  void spawnTwoTeams(int32_t n, bool alarmed) {
    // k % 5 is the column and k / 5 the row, both 2 units apart: k = 7 gives column 2, row 1, so
    // team 0 stands at (154, 152) and team 1 at (154, 192). The blocks start 40 units apart along
    // y.
    for (int32_t k = 0; k < n; ++k) {
      spawnAt(0, 150.0f + 2.0f * static_cast<float>(k % 5), 150.0f + 2.0f * static_cast<float>(k / 5), alarmed);
      spawnAt(1, 150.0f + 2.0f * static_cast<float>(k % 5), 190.0f + 2.0f * static_cast<float>(k / 5), alarmed);
    }
  }
  // Averages the positions of each team and returns the distance between the two centres. Dead
  // agents count as well. Both teams need at least one agent, or the division is by zero, and team
  // numbers other than 0 and 1 would index past the arrays.
  float meanTeamDistance() const {
    Vector3 centre[2] = {{0, 0, 0}, {0, 0, 0}};
    int32_t count[2] = {0, 0};
    const Mission& m = *mission_;
    // Agent ids can have gaps, so the walk goes from one used slot to the next; nextUsed advances
    // id itself.
    for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
      const Agent& a = m.agent(id);
      centre[a.teamNumber].addInPlace(a.position);
      ++count[a.teamNumber];
    }
    return centre[0].scale(1.0f / static_cast<float>(count[0]))
        .subtract(centre[1].scale(1.0f / static_cast<float>(count[1])))
        .length();
  }

  std::unique_ptr<Mission> mission_;
  Mission* previous_ = nullptr;
};

// The enemies are spawned farthest first, at distances 20 down to 1, so spawn order is the reverse
// of the wanted order. The list must end with distances 1 to 16, squared 1 to 256, and drop the
// four at 17 to 20. The ally at 0.5 would come first if it were listed.
TEST_F(AgentAiTest, NearestEnemiesKeepsTheSixteenNearestInOrder) {
  Agent& me = spawnAt(0, 200.0f, 200.0f);
  for (int32_t k = 0; k < 20; ++k) spawnAt(1, 200.0f, 201.0f + static_cast<float>(19 - k));
  spawnAt(0, 200.0f, 200.5f);  // an ally is never listed
  me.collectNearestEnemies();
  ASSERT_EQ(me.ai.nearestCount, 16);
  for (int32_t k = 0; k < 16; ++k) {
    EXPECT_FLOAT_EQ(me.ai.nearest[static_cast<size_t>(k)].distanceSquared,
                    static_cast<float>((k + 1) * (k + 1)))
        << k;
  }
}

TEST_F(AgentAiTest, GridWalkEqualsTheFullScanOnSeededCrowds) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    freshMission();
    platform::cSrand(seed);
    // 300 agents: dense knots and a sparse spread, some dead, some horses,
    // some on equal distances.
    for (int32_t k = 0; k < 300; ++k) {
      // Every third agent is spread over about 10 to 390 units, the others are packed between 10
      // and 30, so both thin and crowded grid cells are walked.
      const float spread = k % 3 == 0 ? 380.0f : 20.0f;
      // x and y are drawn in separate statements because the order in which function arguments are
      // evaluated is not fixed; a seed thus gives the same crowd each time.
      const float x = 10.0f + spread * static_cast<float>(platform::cRand() % 1000) / 1000.0f;
      const float y = 10.0f + spread * static_cast<float>(platform::cRand() % 1000) / 1000.0f;
      // Every 17th agent stands on exactly (15, 15). These 18 agents are equally far from anyone
      // else, which makes ties in the sorting.
      Agent& a = spawnAt(k % 2, k % 17 == 0 ? 15.0f : x, k % 17 == 0 ? 15.0f : y);
      // Death and creature kind are set after placement, so the grid already holds these agents
      // and the walk meets them.
      if (k % 11 == 0) a.lifeState = Agent::kKilled;
      if (k % 13 == 0) a.creatureKind = Agent::kHorse;
    }
    const Mission& m = *mission_;
    for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
      Agent& a = mission_->agent(id);
      a.collectNearestEnemies();
      // Copied because the scan writes its result into the same ai fields.
      const AgentAi grid = a.ai;
      a.collectNearestEnemiesByScan();
      ASSERT_EQ(grid.nearestCount, a.ai.nearestCount) << seed << " " << id;
      for (int32_t k = 0; k < grid.nearestCount; ++k) {
        // Ids are compared, not distances, so both methods must also break ties in the same order.
        EXPECT_EQ(grid.nearest[static_cast<size_t>(k)].agent, a.ai.nearest[static_cast<size_t>(k)].agent)
            << seed << " " << id << " " << k;
      }
    }
  }
}

// One further agent of a row. Team 1 makes it an enemy and alive can be false, so the rows also
// cover agents that must not count.
struct LineOfFireAlly {
  float x;
  float y;
  float speed;  // along y
  int32_t team;
  bool alive;
};

// The expected value is 1 for a clear line and 2 when allies stand in it.
struct LineOfFireCase {
  const char* what;
  std::vector<LineOfFireAlly> others;
  int32_t expected;
};

// The terms are summed before the last threshold. One ally at the edge gives about 0.81, which
// passes 0.7 but stays below 0.9, so the result is 1; two give about 1.62 and the result is 2.
TEST_F(AgentAiTest, AlliesInTheLineOfFireCountByTheirAimTermNotByTheirDistance) {
  // An empty hand shoots at 12: the drop saturates, the aim rises by about
  // 0.1 and an ally's own drop term makes its dot product exceed 1 along a
  // wide wedge, at any distance. A term counts when q cubed is above 0.7; a
  // sum above 0.9 gives 2. Shooter at (50, 100), target 30 units east.
  const std::vector<LineOfFireCase> kLineOfFireRows = {
      {"nobody else", {}, 1},
      {"ally on the line in front", {{60.0f, 100.0f, 0.0f, 0, true}}, 2},
      {"ally on the line 270 units beyond the target", {{350.0f, 100.0f, 0.0f, 0, true}}, 2},
      {"ally 80 units off the line 200 units out", {{250.0f, 180.0f, 0.0f, 0, true}}, 2},
      {"ally behind the shooter", {{30.0f, 100.0f, 0.0f, 0, true}}, 1},
      {"ally beside the shooter", {{50.0f, 120.0f, 0.0f, 0, true}}, 1},
      {"still ally well off the line", {{70.0f, 130.0f, 0.0f, 0, true}}, 1},
      {"fast ally well off the line", {{70.0f, 130.0f, 100.0f, 0, true}}, 2},
      {"enemy on the line", {{60.0f, 100.0f, 0.0f, 1, true}}, 1},
      {"dead ally on the line", {{60.0f, 100.0f, 0.0f, 0, false}}, 1},
      // q cubed about 0.81 each: one is not enough, two are.
      {"one ally at the edge of the line", {{60.0f, 102.855f, 0.0f, 0, true}}, 1},
      {"two allies at the edges of the line", {{60.0f, 102.855f, 0.0f, 0, true}, {60.0f, 97.145f, 0.0f, 0, true}}, 2},
  };
  for (const LineOfFireCase& c : kLineOfFireRows) {
    freshMission();
    Agent& shooter = spawnAt(0, 50.0f, 100.0f);
    // The row with nobody else gives 1, so neither the shooter nor the target may count as an ally
    // in the way.
    const int32_t target = spawnAt(1, 80.0f, 100.0f).id;
    for (const LineOfFireAlly& o : c.others) {
      Agent& a = spawnAt(o.team, o.x, o.y);
      // The velocity enters the aim term: the two rows at (70, 130) differ only in speed, 0
      // against 100, and go from 1 to 2.
      a.velocity = Vector3{0.0f, o.speed, 0.0f};
      if (!o.alive) a.lifeState = Agent::kKilled;
    }
    // The positions in the table are worked out for a launch speed of 12, so a different speed
    // ends the test here rather than in confusing row failures.
    ASSERT_FLOAT_EQ(shooter.missileLaunchSpeed(), 12.0f);
    EXPECT_EQ(shooter.alliesInLineOfFire(target), c.expected) << c.what;
  }
}

// With a base of 8 the period must lie from 6 up to, but not including, 10. Each state is set 50
// times in a row, so the range must also hold when an agent enters the state it is already in.
TEST_F(AgentAiTest, DecisionPeriodLiesWithinAQuarterOfItsBase) {
  struct PeriodCase {
    int32_t state;
    float base;
  };
  const PeriodCase kPeriodRows[] = {{4, 8.0f}, {5, 10.0f}, {11, 10.0f}, {7, 9.0f}, {8, 2.0f}, {1, 5.0f}, {15, 5.0f}};
  Agent& a = spawnAt(0, 100.0f, 100.0f);
  for (const PeriodCase& c : kPeriodRows) {
    for (int32_t k = 0; k < 50; ++k) {
      a.setAiState(c.state);
      EXPECT_EQ(a.ai.state, c.state);
      EXPECT_GE(a.ai.decisionPeriod, 0.75f * c.base) << c.state;
      EXPECT_LT(a.ai.decisionPeriod, 1.25f * c.base) << c.state;
    }
  }
}

// An alarmed enemy 5 units away gives the agent a reason to fight, yet five decisions in a row
// must leave both the state and the chosen edge alone.
TEST_F(AgentAiTest, ThinkingInRetreatKeepsRetreating) {
  Agent& a = spawnAt(0, 200.0f, 200.0f);
  spawnAt(1, 200.0f, 205.0f);
  a.startRetreat(Vector3{0.0f, 0.0f, 0.0f});
  ASSERT_EQ(a.ai.state, AgentAi::kRetreat);
  EXPECT_EQ(a.ai.fleeing, 1);
  const Vector3 target = a.ai.retreatTarget;
  for (int32_t k = 0; k < 5; ++k) a.think();
  EXPECT_EQ(a.ai.state, AgentAi::kRetreat);
  EXPECT_FLOAT_EQ(a.ai.retreatTarget.y, target.y);
}

struct RetreatCase {
  const char* what;
  Vector3 me;
  Vector3 enemy;
  Vector3 target;
};

// The target keeps the agent's coordinate along the edge and moves the other one to the border:
// from (200, 30) to (200, 0), from (385, 200) to (400, 200).
TEST_F(AgentAiTest, RetreatHeadsForTheEdgeTheScoresPick) {
  const RetreatCase kRetreatRows[] = {
      // Near the south edge, the enemy north: south.
      {"south", {200.0f, 30.0f, 0.0f}, {200.0f, 60.0f, 0.0f}, {200.0f, 0.0f, 0.0f}},
      // Near the north edge: north scores the same as south would far away.
      {"north", {200.0f, 380.0f, 0.0f}, {200.0f, 350.0f, 0.0f}, {200.0f, 400.0f, 0.0f}},
      // Near the east edge: east.
      {"east", {385.0f, 200.0f, 0.0f}, {350.0f, 200.0f, 0.0f}, {400.0f, 200.0f, 0.0f}},
  };
  for (const RetreatCase& c : kRetreatRows) {
    freshMission();
    Agent& a = spawnAt(0, c.me.x, c.me.y);
    spawnAt(1, c.enemy.x, c.enemy.y);
    // The zero vector does not name a destination: the same argument leads to three different
    // edges in the three rows.
    a.startRetreat(Vector3{0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(a.ai.retreatTarget.x, c.target.x) << c.what;
    EXPECT_FLOAT_EQ(a.ai.retreatTarget.y, c.target.y) << c.what;
    EXPECT_NE(a.ai.stateFlags & AgentAi::kMovingToTarget, 0u) << c.what;
  }
}

TEST_F(AgentAiTest, SeededRunsOfAlarmedTeamsRepeatAndCloseIn) {
  std::vector<std::string> runs[2];
  float before = 0.0f;
  float after = 0.0f;
  for (int32_t run = 0; run < 2; ++run) {
    freshMission();
    // Seeded again for each run, because the first run has used up an unknown number of draws.
    platform::cSrand(3);
    spawnTwoTeams(10, true);
    before = meanTeamDistance();
    for (int32_t frame = 0; frame < 50; ++frame) runMissionTestFrame(0.1f);
    after = meanTeamDistance();
    runs[run] = describeMissionTestState();
    runs[run].erase(runs[run].begin());  // the mission line carries the clock
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_LT(after, before - 5.0f);
  // After the loop mission_ is the mission of the second run, so these are its agents.
  const Mission& m = *mission_;
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
    EXPECT_EQ(m.agent(id).ai.state, AgentAi::kMelee) << id;
  }
}

// The teams are hostile and face each other as in the seeded runs; the missing alarm flag is what
// keeps them idle.
TEST_F(AgentAiTest, UnalarmedAgentsStandIdleWhereTheyAre) {
  spawnTwoTeams(5, false);
  std::vector<Vector3> start;
  const Mission& m = *mission_;
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id)) {
    // Taken after spawning, since placement may itself move an agent.
    start.push_back(m.agent(id).position);
  }
  for (int32_t frame = 0; frame < 30; ++frame) runMissionTestFrame(0.1f);
  size_t k = 0;
  // k advances together with id. Both walks visit the agents in the same order, so start[k]
  // belongs to this agent as long as none is added or removed between them.
  for (int32_t id = m.agents.firstUsed(); id < m.agents.usedEnd(); m.agents.nextUsed(id), ++k) {
    EXPECT_EQ(m.agent(id).ai.state, AgentAi::kIdle) << id;
    EXPECT_FLOAT_EQ(m.agent(id).position.x, start[k].x) << id;
    EXPECT_FLOAT_EQ(m.agent(id).position.y, start[k].y) << id;
  }
}

struct SeekCase {
  const char* what;
  int32_t flags;
  uint8_t seek;
  int32_t otherTeam;     // the team of the one other agent
  bool otherAlive;
  bool seeks;
};

// Seeking needs three things at once: the mission flag, the seek byte and a living member of a
// hostile team. Each failing row takes away one of them.
TEST_F(AgentAiTest, WithNoEnemyInSightTheSeekFlagsSendAnAgentAfterTheHostileTeams) {
  // The other agent is a horse, so it is never in the nearest-enemies list
  // yet counts as a living member of its team.
  const SeekCase kSeekRows[] = {
      {"both set, hostile team alive", Mission::kFlagSeekEnemies, 1, 1, true, true},
      {"flag without the seek byte", Mission::kFlagSeekEnemies, 0, 1, true, false},
      {"seek byte without the flag", 0, 1, 1, true, false},
      {"other flag bits only", ~Mission::kFlagSeekEnemies, 1, 1, true, false},
      {"hostile team all dead", Mission::kFlagSeekEnemies, 1, 1, false, false},
      {"only a neutral team alive", Mission::kFlagSeekEnemies, 1, 2, true, false},
      {"only the own team alive", Mission::kFlagSeekEnemies, 1, 0, true, false},
  };
  for (const SeekCase& c : kSeekRows) {
    freshMission();
    mission_->flags = c.flags;
    mission_->enemySeek = c.seek;
    Agent& me = spawnAt(0, 100.0f, 100.0f);
    Agent& other = spawnAt(c.otherTeam, 300.0f, 300.0f);
    other.creatureKind = Agent::kHorse;
    if (!c.otherAlive) other.lifeState = Agent::kKilled;
    me.think();
    // An empty list in every row shows that the outcome does not come from an enemy in sight.
    EXPECT_EQ(me.ai.nearestCount, 0) << c.what;
    EXPECT_EQ(me.ai.state == AgentAi::kSeekEnemies, c.seeks) << c.what;
  }
}

// Both switches are on and a hostile team is alive, so seeking would start if the enemy 4 units
// away were not in the list.
TEST_F(AgentAiTest, SeekingNeverOverridesAnEnemyInSight) {
  mission_->flags = Mission::kFlagSeekEnemies;
  mission_->enemySeek = 1;
  Agent& me = spawnAt(0, 100.0f, 100.0f);
  spawnAt(1, 100.0f, 104.0f);
  me.think();
  EXPECT_EQ(me.ai.nearestCount, 1);
  EXPECT_NE(me.ai.state, AgentAi::kSeekEnemies);
}

// A skeleton of ten unparented bones, every one at head height facing +y,
// so the eye lies 0.2 ahead of (0, 0, 1.6) in the agent's frame.
std::unique_ptr<SkeletonModel> standingModel() {
  auto model = std::make_unique<SkeletonModel>();
  model->bones.resize(10);
  // All ten bones share one frame, so the eye is at the same place whichever bone it is taken
  // from.
  for (SkeletonModelBone& bone : model->bones) {
    bone.parent = -1;
    bone.localFrame = gIdentityFrame;
    bone.localFrame.o = Vector3{0.0f, 0.0f, 1.6f};
  }
  return model;
}

// The part is given as a function because a unique_ptr cannot be copied out of a table row; each
// row builds its own part when it runs.
struct SightBlockCase {
  const char* what;
  std::unique_ptr<BodyPart> (*part)();
  bool sees;
};

// The sight line rises from 1.6 to 1.8, so at y = 105 it is about 1.7 high. The sphere there
// covers it, while the one at height 3 ends at 2.7. The pole stands 0.5 to the side with a radius
// of 0.02, and the last sphere begins at y = 112.5, past the second eye.
TEST_F(AgentAiTest, ABodyPartOnTheSightLineHidesTheOtherAgent) {
  // Eyes at about (100, 100.2, 1.6) and (100, 110.2, 1.8).
  const SightBlockCase kSightRows[] = {
      {"no part", [] { return std::unique_ptr<BodyPart>(); }, true},
      {"sphere on the line",
       [] { return std::unique_ptr<BodyPart>(new SphereBodyPart(Vector3{100.0f, 105.0f, 1.7f}, 0.3f)); }, false},
      {"sphere above the line",
       [] { return std::unique_ptr<BodyPart>(new SphereBodyPart(Vector3{100.0f, 105.0f, 3.0f}, 0.3f)); }, true},
      {"thin bar across the line",
       [] {
         return std::unique_ptr<BodyPart>(
             new CapsuleBodyPart(Vector3{99.0f, 105.0f, 1.7f}, Vector3{101.0f, 105.0f, 1.7f}, 0.02f));
       },
       false},
      {"upright pole beside the line",
       [] {
         return std::unique_ptr<BodyPart>(
             new CapsuleBodyPart(Vector3{100.5f, 105.0f, 0.0f}, Vector3{100.5f, 105.0f, 3.0f}, 0.02f));
       },
       true},
      {"sphere behind the other agent",
       [] { return std::unique_ptr<BodyPart>(new SphereBodyPart(Vector3{100.0f, 113.0f, 1.8f}, 0.5f)); }, true},
  };
  // Declared before the bodies, so it is destroyed after them; the skeletons get a raw pointer to
  // it.
  const std::unique_ptr<SkeletonModel> model = standingModel();
  Agent& me = spawnAt(0, 100.0f, 100.0f);
  Agent& other = spawnAt(1, 100.0f, 110.0f);
  SceneObject myBody(nullptr, 1);
  SceneObject otherBody(nullptr, 2);
  for (SceneObject* body : {&myBody, &otherBody}) {
    body->skeleton = new SkeletonInstance();
    body->skeleton->resetChannels();
    body->skeleton->setModel(model.get());
    body->skeleton->staticPose = true;
  }
  me.visual = &myBody;
  other.visual = &otherBody;
  me.setYawDirect(0.0f);
  other.setYawDirect(0.0f);
  // The eye is placed through the agent's frame, so the frame is rebuilt after the yaw is set.
  me.updateFrame();
  other.updateFrame();
  me.lookDirection = Vector3{0.0f, 1.0f, 0.0f};
  for (const SightBlockCase& c : kSightRows) {
    // The part lives for one row. The first row passes null, which means nothing blocks the view.
    const std::unique_ptr<BodyPart> part = c.part();
    EXPECT_EQ(me.canSeeAgent(other.id, part.get()), c.sees) << c.what;
  }
  // The bodies are locals and the agents live until TearDown, so the pointers are cleared before
  // the bodies go away.
  me.visual = nullptr;
  other.visual = nullptr;
}

// The line of fire from an archer at (100, 100) looking along +y, with an
// ally at (100, 105): the enemy straight ahead behind the ally, one off to
// the side, one behind the archer's back. The shooting target is the first
// candidate the archer can see, whether allies stand in the way or not.
TEST_F(AgentAiTest, TheShootingTargetIsTheFirstVisibleCandidateEvenBehindAllies) {
  const std::unique_ptr<SkeletonModel> model = standingModel();
  // Held by pointer so that a body keeps its address when the vector grows; the agents store that
  // address.
  std::vector<std::unique_ptr<SceneObject>> bodies;
  // The return type is spelled out because a lambda would otherwise return a copy of the agent.
  const auto sighted = [&](int32_t team, float x, float y, float yaw) -> Agent& {
    Agent& a = spawnAt(team, x, y);
    bodies.push_back(std::make_unique<SceneObject>(nullptr, a.id + 1));
    SceneObject& body = *bodies.back();
    body.skeleton = new SkeletonInstance();
    body.skeleton->resetChannels();
    body.skeleton->setModel(model.get());
    body.skeleton->staticPose = true;
    a.visual = &body;
    a.setYawDirect(yaw);
    a.updateFrame();
    return a;
  };
  Agent& archer = sighted(0, 100.0f, 100.0f, 0.0f);
  archer.lookDirection = Vector3{0.0f, 1.0f, 0.0f};
  spawnAt(0, 100.0f, 105.0f);  // the ally in the way
  Agent& ahead = sighted(1, 100.0f, 110.0f, 3.14159265f);
  Agent& aside = sighted(1, 120.0f, 130.0f, 3.14159265f);
  Agent& behind = sighted(1, 100.0f, 80.0f, 0.0f);
  // The result is 0 when the target is not visible, 1 when the line is clear and 2 when an ally is
  // in it.
  struct LineOfFireRow {
    const char* what;
    int32_t target;
    int32_t result;
  };
  const LineOfFireRow rows[] = {
      {"ahead, the ally on the line", ahead.id, 2},
      {"aside, the ally off the line", aside.id, 1},
      {"behind the archer's back", behind.id, 0},
  };
  for (const LineOfFireRow& row : rows) EXPECT_EQ(archer.checkLineOfFire(row.target), row.result) << row.what;
  // The list is ahead at 10 units, behind at 20, aside at about 36. Ahead is chosen although an
  // ally blocks it and aside has a clear line; twenty calls show that the choice does not vary.
  archer.collectNearestEnemies();
  ASSERT_EQ(archer.ai.nearestCount, 3);
  for (int32_t k = 0; k < 20; ++k) EXPECT_EQ(archer.chooseShootingTarget(), ahead.id);
  // With only the enemy behind listed, none is visible: the nearest living
  // human enemy of the mission.
  archer.ai.nearestCount = 1;
  // The list is cut down by hand to the one enemy that cannot be seen. The fallback looks beyond
  // the list, so it finds ahead at 10 units rather than behind at 20.
  archer.ai.nearest[0].agent = behind.id;
  EXPECT_EQ(archer.chooseShootingTarget(), ahead.id);
  for (int32_t id = mission_->agents.firstUsed(); id < mission_->agents.usedEnd(); mission_->agents.nextUsed(id)) {
    mission_->agent(id).visual = nullptr;
  }
}

TEST_F(AgentAiTest, AMoveTargetIsWalkedToAcrossTheNavigationFaces) {
  Agent& a = spawnAt(0, 50.0f, 300.0f);
  a.ai.state = AgentAi::kRetreat;
  // The walk lasts 2000 frames of 0.1, 200 in all, so a period of 1000 keeps a new decision from
  // replacing the move target.
  a.ai.decisionPeriod = 1000.0f;
  a.ai.decisionTimer.reset();
  a.setMoveTarget(Vector3{300.0f, 50.0f, 0.0f}, 0.0f);
  // Without a face under the target there is no route over the navigation faces to test.
  ASSERT_NE(a.ai.moveTargetFace, nullptr);
  // Steps this one agent and not the whole mission. The straight way is about 354 units long.
  for (int32_t frame = 0; frame < 2000; ++frame) a.frameStep(0.1f);
  EXPECT_NEAR(a.position.x, 300.0f, 0.5f);
  EXPECT_NEAR(a.position.y, 50.0f, 0.5f);
}

}  // namespace
