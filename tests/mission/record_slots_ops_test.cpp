// The script slots of the mission's agents, teams and scene prop instances:
// refusals with and without a message, the 32-bit team values, and slots
// that a reused record starts without.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Runs short scripts that store, read and compare slots on agents, teams and scene prop instances,
// and checks what comes back. The fixture puts a fresh Mission with one agent and one mission
// object into gMission; scripts reach it only through that global and hand values back in
// gRegisters. The operation families are installed before a test's first script runs. Refusal
// tests cover both the stores and the conditions, since a refused store leaves the script
// succeeding while a refused condition fails it. Console text is cut at its first newline, or kept
// whole when it has none.
std::string firstMissionLineOf(const std::string& text) { return text.substr(0, text.find('\n')); }

class MissionRecordSlotOps : public ::testing::Test {
 protected:
  // The old gMission is saved in the initialiser list, before the body overwrites it.
  MissionRecordSlotOps() : mission_(std::make_unique<Mission>()), saved_(gMission) {
    gMission = mission_.get();
    agent_ = mission_->allocateAgent();
    prop_ = mission_->allocateMissionObject();
  }
  // The destructor body runs before the members are destroyed, so gMission no longer points at
  // mission_ when that Mission is freed.
  ~MissionRecordSlotOps() override { gMission = saved_; }

  std::unique_ptr<Mission> mission_;
  Mission* saved_;
  int32_t agent_ = -1;
  int32_t prop_ = -1;
};

// value is what the script stores and readBack what the get must return; they differ only where
// the record narrows the value.
struct MissionSlotValueCase {
  const char* name;
  int32_t set, get;
  bool onAgent;  // else on the prop instance, or (set == team) team 7
  int64_t value;
  int64_t readBack;
};

TEST_F(MissionRecordSlotOps, StoredValues) {
  const MissionSlotValueCase kMissionSlotValueRows[] = {
      {"agent keeps 64 bits", op::agent_set_slot, op::agent_get_slot, true, (int64_t{1} << 32) + 1,
       (int64_t{1} << 32) + 1},
      {"prop instance keeps 64 bits", op::scene_prop_set_slot, op::scene_prop_get_slot, false, INT64_MIN, INT64_MIN},
      {"team: 2^32 + 1 is 1", op::team_set_slot, op::team_get_slot, false, (int64_t{1} << 32) + 1, 1},
      {"team: 4294967295 is -1", op::team_set_slot, op::team_get_slot, false, 4294967295, -1},
      {"team: 2^31 is sign-extended", op::team_set_slot, op::team_get_slot, false, int64_t{1} << 31,
       -(int64_t{1} << 31)},
  };
  for (const MissionSlotValueCase& c : kMissionSlotValueRows) {
    H h;
    installMissionOperationFamilies();
    // The opcode is tested first because the team rows also have onAgent false and would otherwise
    // get the prop's id.
    const int32_t id = c.set == op::team_set_slot ? 7 : (c.onAgent ? agent_ : prop_);
    // Set and get run in one script, so register 0 holds what the get made of the value just
    // stored.
    EXPECT_TRUE(h.runText(H::text({{c.set, id, 1048575, c.value}, {c.get, H::reg(0), id, 1048575}}))) << c.name;
    EXPECT_EQ(gRegisters[0], c.readBack) << c.name;
    EXPECT_EQ(h.console(), "") << c.name;
  }
}

// Each opcode is tried on both sides of its boundary: -5 is above -6 but not above -5, so the test
// is strict. H::neg turns a condition that does not hold into one that does, which lets all nine
// statements pass in one script. INT64_MAX against INT64_MAX - 1 would come out wrong if the
// comparison lost precision.
TEST_F(MissionRecordSlotOps, AboveComparesTheStoredValueSigned) {
  H h;
  installMissionOperationFamilies();
  EXPECT_TRUE(h.runText(H::text({{op::agent_set_slot, agent_, 3, -5},
                                 {op::team_set_slot, 7, 3, 4},
                                 {op::scene_prop_set_slot, prop_, 3, INT64_MAX},
                                 {op::agent_slot_gt, agent_, 3, -6},
                                 {H::neg(op::agent_slot_gt), agent_, 3, -5},
                                 {op::team_slot_gt, 7, 3, 3},
                                 {H::neg(op::team_slot_gt), 7, 3, 4},
                                 {op::scene_prop_slot_gt, prop_, 3, INT64_MAX - 1},
                                 {H::neg(op::scene_prop_slot_gt), prop_, 3, INT64_MAX}})));
  EXPECT_EQ(h.console(), "");
  // A team outside 0..7 fails without a message; a bad agent says so.
  EXPECT_FALSE(h.runText(H::text({{op::team_slot_gt, 8, 3, INT64_MIN}})));
  EXPECT_EQ(h.console(), "");
  // A missing slot read as 0 would be above INT64_MIN, so a false result here can only come from
  // the refused id.
  EXPECT_FALSE(h.runText(H::text({{op::agent_slot_gt, -1, 3, INT64_MIN}})));
  EXPECT_EQ(firstMissionLineOf(h.console()), "SCRIPT ERROR: Invalid Agent ID: -1");
}

struct MissionSlotRefusalCase {
  const char* name;
  int32_t set, get, equal, atLeast;
  int32_t id;
  const char* message;  // "" for a silent refusal
};

TEST_F(MissionRecordSlotOps, Refusals) {
  const MissionSlotRefusalCase kMissionSlotRefusalRows[] = {
      {"agent -1", op::agent_set_slot, op::agent_get_slot, op::agent_slot_eq, op::agent_slot_ge, -1,
       "SCRIPT ERROR: Invalid Agent ID: -1"},
      {"agent never allocated", op::agent_set_slot, op::agent_get_slot, op::agent_slot_eq, op::agent_slot_ge, 40,
       "SCRIPT ERROR: Invalid Agent ID: 40"},
      {"prop instance 7", op::scene_prop_set_slot, op::scene_prop_get_slot, op::scene_prop_slot_eq,
       op::scene_prop_slot_ge, 7, "SCRIPT ERROR: Invalid Scene_prop Instance ID: 7"},
      {"team 8", op::team_set_slot, op::team_get_slot, op::team_slot_eq, op::team_slot_ge, 8, ""},
      {"team -1", op::team_set_slot, op::team_get_slot, op::team_slot_eq, op::team_slot_ge, -1, ""},
  };
  for (const MissionSlotRefusalCase& c : kMissionSlotRefusalRows) {
    H h;
    installMissionOperationFamilies();
    // The 5 makes the later check meaningful: a refused get must write 0, not leave the register
    // as it was.
    gRegisters[0] = 5;
    EXPECT_TRUE(h.runText(H::text({{c.set, c.id, 0, 3}, {c.get, H::reg(0), c.id, 0}}))) << c.name;
    EXPECT_EQ(gRegisters[0], 0) << c.name;
    EXPECT_EQ(firstMissionLineOf(h.console()), c.message) << c.name;
    // Comparing with 0 matters, since a refusal treated as an empty slot would read 0 and match.
    EXPECT_FALSE(h.runText(H::text({{c.equal, c.id, 0, 0}}))) << c.name;
    EXPECT_EQ(firstMissionLineOf(h.console()), c.message) << c.name;
    // Whatever value is read is at least INT64_MIN, so only the refusal can make this fail.
    EXPECT_FALSE(h.runText(H::text({{c.atLeast, c.id, 0, INT64_MIN}}))) << c.name;
    // Negated, the failed test holds.
    EXPECT_TRUE(h.runText(H::text({{H::neg(c.equal), c.id, 0, 0}}))) << c.name;
  }
  // Ids 8 and -1 must not be wrapped or clamped onto a real team; a store that went astray would
  // leave slots behind.
  for (int32_t team = 0; team < 8; ++team) EXPECT_EQ(mission_->teamInfo(team).slots.size(), 0) << team;
}

// All writes come before the first read. If teams shared storage, the last write, 71, would be
// found for team 0 instead of 1.
TEST_F(MissionRecordSlotOps, EveryTeamHasSlotsOfItsOwn) {
  H h;
  installMissionOperationFamilies();
  for (int32_t team = 0; team < 8; ++team) {
    EXPECT_TRUE(h.runText(H::text({{op::team_set_slot, team, 2, team * 10 + 1}})));
  }
  for (int32_t team = 0; team < 8; ++team) {
    EXPECT_TRUE(h.runText(H::text({{op::team_slot_eq, team, 2, team * 10 + 1}}))) << team;
  }
  EXPECT_EQ(h.console(), "");
}

TEST_F(MissionRecordSlotOps, AReusedRecordStartsWithoutSlots) {
  H h;
  installMissionOperationFamilies();
  EXPECT_TRUE(h.runText(H::text({{op::agent_set_slot, agent_, 3, 8}, {op::scene_prop_set_slot, prop_, 3, 8}})));
  mission_->agent(agent_).initForSpawn();
  mission_->missionObject(prop_).reset();
  EXPECT_TRUE(h.runText(H::text({{op::agent_get_slot, H::reg(0), agent_, 3},
                                 {op::scene_prop_get_slot, H::reg(1), prop_, 3}})));
  EXPECT_EQ(gRegisters[0], 0);
  EXPECT_EQ(gRegisters[1], 0);
}

// This does not use the fixture, which would put a mission in place.
TEST(MissionRecordSlotOpsWithoutMission, TeamsHaveNoRecord) {
  Mission* const saved = gMission;
  gMission = nullptr;
  H h;
  installMissionOperationFamilies();
  gRegisters[0] = 5;
  EXPECT_TRUE(h.runText(H::text({{op::team_set_slot, 0, 0, 3}, {op::team_get_slot, H::reg(0), 0, 0}})));
  EXPECT_EQ(gRegisters[0], 0);
  EXPECT_FALSE(h.runText(H::text({{op::team_slot_ge, 0, 0, INT64_MIN}})));
  EXPECT_EQ(h.console(), "");
  // EXPECT failures do not leave the test early, so this restore is reached even when a check
  // above fails.
  gMission = saved;
}

TEST_F(MissionRecordSlotOps, SweepOfTheFamily) {
  H h;
  installMissionOperationFamilies();
  // The fifteen are set, get, eq, ge and gt for each of the three record types.
  EXPECT_EQ(H::sweepFamily("mission record slots"), 15);
}

}  // namespace
