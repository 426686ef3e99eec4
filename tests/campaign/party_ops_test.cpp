// The party placement, party attribute and campaign state operations run as
// statements on a small generated map (10 x 10 unit quads, column x = 5
// water): each row's effect, its refusals and error texts, the random points
// against draws of the process generator worked out by hand, and the
// updates that changes queue for the clients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "campaign/campaign_messages.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/game.h"
#include "campaign/map_mesh.h"
#include "campaign/ops/families.h"
#include "campaign/party_spawning.h"
#include "module/map_icon.h"
#include "module/party_template.h"
#include "platform/process.h"
#include "script/registers.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::recordedMessages;

// Every test starts from the same small world: four factions, four party templates, eight map
// icons and two parties. The constructor adds main_ first and other_ second, and the tests rely on
// the ids this gives, 0 and 1, in their error texts. Tests run script statements through
// runPartyOps or stored, then look at the Game, the Party records or the registers directly.
class PartyOpsTest : public campaign_test::CampaignWorldTest {
 protected:
  PartyOpsTest() {
    // Past the start-up: a placement off the map is a script's error.
    gCampaignMapSetUp = true;
    // The operations have to be installed before a test runs its first statement; the test without
    // a game, which does not use this fixture, makes the same call itself.
    installCampaignOperationFamilies();
    // Factions 0 to 3 exist, so 4 is the first id that party_set_faction refuses.
    game_.factions.resize(4);
    // Template ids run from 0 to 3. The spawn refusals use 4 and -1, the ids just outside both
    // ends, and the hero party takes the last one, 3.
    gPartyTemplates.resize(4);
    for (PartyTemplate& t : gPartyTemplates) {
      t.id = "pt_band";
      t.name = "Band";
      t.stacks[0].troop = kFootman;
      // Equal minimum and maximum leave no range for the stack's size.
      t.stacks[0].minimum = 2;
      t.stacks[0].maximum = 2;
    }
    // Icons 0 to 7 exist. The icon rows use 7 as a valid id and 8 as the first refused one.
    gMapIcons = std::vector<MapIcon>(8);
    // The main party has to be added before the other one: the error texts expected below name it
    // as party 0 and other_ as party 1.
    main_ = addParty(2.5f, 2.5f);
    game_.mainPartyId = main_;
    other_ = addParty(3.5f, 3.5f);
  }

  // Runs the statements; returns the first console line ("" for none).
  std::string runPartyOps(std::initializer_list<std::vector<int64_t>> statements, bool* result = nullptr) {
    // All the statements go into one script text, so they run in order within a single run.
    const bool r = h_.runText(H::text(statements));
    if (result != nullptr) *result = r;
    // Without a newline find returns npos, and substr then gives the whole console text, so an
    // empty console yields "".
    return h_.console().substr(0, h_.console().find('\n'));
  }
  // The value one storing statement leaves in register 0 (preset first).
  int64_t stored(std::vector<int64_t> statement, int64_t preset = -12345) {
    // The preset tells "nothing stored" apart from a stored -1 or 0, both of which are real
    // answers of the reading statements. A caller that expects no store compares with -12345.
    gRegisters[0] = preset;
    runPartyOps({statement});
    return gRegisters[0];
  }
  Party& party(int32_t id) { return *game_.party(id); }
  // Counts the existing parties made from one template. nextUsedId moves id forward in place,
  // which is what advances the loop, and partyExists leaves out parties that have been removed.
  int32_t partiesOfTemplate(int32_t t) {
    int32_t n = 0;
    for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
      if (game_.partyExists(id) && game_.party(id)->templateId == t) ++n;
    }
    return n;
  }

  int32_t main_ = -1;
  int32_t other_ = -1;
};

// ---- party placement

TEST_F(PartyOpsTest, SpawnAroundPartyReturnsTheNewIdOrLeavesRegisterZero) {
  // The radius is a global that the spawn statement reads; at 1 it gives the bound for the
  // distance check below.
  gPartySpawnRadius = 1.0f;
  const int32_t made = static_cast<int32_t>(stored({op::spawn_around_party, other_, 2}));
  ASSERT_TRUE(game_.partyExists(made));
  EXPECT_EQ(party(made).templateId, 2);
  // The spawn point is random, so only its distance from other_ at (3.5, 3.5) is checked, with a
  // little room for float rounding.
  EXPECT_LE(std::hypot(party(made).position[0] - 3.5f, party(made).position[1] - 3.5f), 1.0f + 1e-5f);

  struct SpawnRefusal {
    std::vector<int64_t> statement;
    const char* error;
  };
  const SpawnRefusal kSpawnRefusals[] = {
      {{op::spawn_around_party, 99, 2}, "SCRIPT ERROR: Invalid Party ID: 99"},
      {{op::spawn_around_party, other_, 4}, "SCRIPT ERROR: Invalid Party Template ID: 4"},
      {{op::spawn_around_party, other_, -1}, "SCRIPT ERROR: Invalid Party Template ID: -1"},
  };
  for (const SpawnRefusal& c : kSpawnRefusals) {
    // Register 0 gets a known value before each refusal, so the check for 77 shows that a refused
    // spawn stores nothing, not even -1.
    gRegisters[0] = 77;
    EXPECT_EQ(runPartyOps({c.statement}), c.error);
    EXPECT_EQ(gRegisters[0], 77) << c.error;
  }
  // The operand is taken as whole map units: 7 becomes 7.0.
  runPartyOps({{op::set_spawn_radius, 7}});
  EXPECT_EQ(gPartySpawnRadius, 7.0f);
}

// Unlike spawn_around_party, this statement does not report the new id, so the test finds the
// party through the template count and the id counter. The new party takes its morale from the
// main party and its faction from the hero troop, which is why both are set to unusual values
// first.
TEST_F(PartyOpsTest, HeroPartyLeavesRegisterZeroAndJoinsThePartyLoop) {
  party(main_).morale = 0.4f;
  game_.troops[kHero].faction = 2;
  // Taken before the spawn, so that the later count proves exactly one party of template 3 was
  // added.
  const int32_t before = partiesOfTemplate(3);
  gRegisters[0] = 55;
  EXPECT_EQ(runPartyOps({{op::spawn_hero_party, kHero}}), "");
  EXPECT_EQ(gRegisters[0], 55);
  ASSERT_EQ(partiesOfTemplate(3), before + 1);
  // nextNewId is one past the highest id handed out, so the party just added has the id before it.
  // This holds here because no party was removed earlier in the test.
  const int32_t id = game_.parties.nextNewId() - 1;
  const Party& p = party(id);
  EXPECT_EQ(p.templateId, 3);
  EXPECT_NE(p.flags & party_flag::kLimitsApply, 0u);
  EXPECT_EQ(p.defaultBehaviour, 6);
  EXPECT_EQ(p.morale, 0.4f);
  EXPECT_EQ(p.faction, 2);
  EXPECT_EQ(runPartyOps({{op::spawn_hero_party, 40}}), "SCRIPT ERROR: Invalid Troop ID: 40");
}

// Removal takes effect at once for partyExists, while partyRemovalPending records that work is
// still to be done. A second removal of the same id is therefore refused as an invalid party.
TEST_F(PartyOpsTest, RemovingMarksThePartyButNeverTheMainParty) {
  EXPECT_EQ(runPartyOps({{op::remove_party, main_}}), "SCRIPT ERROR: The main party (0) cannot be removed.");
  EXPECT_TRUE(game_.partyExists(main_));
  EXPECT_EQ(runPartyOps({{op::remove_party, other_}}), "");
  EXPECT_FALSE(game_.partyExists(other_));
  EXPECT_TRUE(game_.partyRemovalPending);
  EXPECT_EQ(runPartyOps({{op::remove_party, other_}}), "SCRIPT ERROR: Invalid Party ID: 1");
}

TEST_F(PartyOpsTest, StartEncounterValidatesAPositiveAttacker) {
  // A positive second id is looked up, and when no such party exists the encounter does not start,
  // so other_ stays out of any map event.
  EXPECT_EQ(runPartyOps({{op::start_encounter, other_, 99}}), "SCRIPT ERROR: Invalid Party ID: 99");
  EXPECT_FALSE(party(other_).inMapEvent());
  // 0 and negative attackers mean the main party.
  EXPECT_EQ(runPartyOps({{op::start_encounter, other_, -4}}), "");
  // The first encounter id holds the party that meets the main party, here other_.
  EXPECT_EQ(game_.encounterPartyIds[0], other_);
  EXPECT_TRUE(party(other_).inMapEvent());
}

// The encounter is refused only while the main party rests hidden, which takes hours to rest and a
// last operand of 0. Being disabled has no influence: the two disabled rows differ only in the
// rest, and only the resting one blocks the meeting.
TEST_F(PartyOpsTest, AnAiPartyMeetsTheMainPartyUnlessItRestsHidden) {
  // Each row: a new main party in the rest the statement leaves (none when
  // it is empty), then 1300 with an AI attacker.
  struct HiddenRestCase {
    const char* what;
    std::vector<int64_t> rest;
    bool mainDisabled;
    bool encounter;
  };
  const HiddenRestCase kHiddenRestRows[] = {
      {"resting hidden", {op::rest_for_hours, 5, 1, 0}, false, false},
      {"resting interactively hidden", {op::rest_for_hours_interactive, 5, 1, 0}, false, false},
      {"resting attackable", {op::rest_for_hours, 5, 1, 1}, false, true},
      {"no hours to rest", {op::rest_for_hours, 0, 1, 0}, false, true},
      {"disabled but not resting", {}, true, true},
      {"disabled and resting hidden", {op::rest_for_hours, 5, 1, 0}, true, false},
  };
  for (const HiddenRestCase& c : kHiddenRestRows) {
    // The rows share one game, so the wait and encounter fields are put back first; otherwise the
    // rest or the encounter of one row would decide the next.
    game_.waitHours = -10.0f;
    game_.waitHeld = 0;
    game_.encounterPartyIds = {-100000, -100000};
    // Both parties are new in each row because those of an earlier row may already be in a map
    // event.
    const int32_t main = addParty(1.5f, 1.5f);
    game_.mainPartyId = main;
    if (c.mainDisabled) party(main).flags |= party_flag::kDisabled;
    const int32_t raider = addParty(2.5f, 1.5f);
    // The rest has to come before start_encounter, which decides by the wait state it finds at
    // that moment.
    if (!c.rest.empty()) runPartyOps({c.rest});
    EXPECT_EQ(runPartyOps({{op::start_encounter, main, raider}}), "") << c.what;
    EXPECT_EQ(party(main).inMapEvent(), c.encounter) << c.what;
    EXPECT_EQ(party(raider).inMapEvent(), c.encounter) << c.what;
    // When the meeting is refused, the id still holds the -100000 written at the top of the loop,
    // which shows that the statement left it alone.
    EXPECT_EQ(game_.encounterPartyIds[0], c.encounter ? raider : -100000) << c.what;
  }
}

TEST_F(PartyOpsTest, PositionRegistersCarryThePartysFrame) {
  Party& p = party(other_);
  // A direction of length 1 (0.36 + 0.64), so it can pass through the register's rotation and come
  // back unchanged.
  p.moveDirection = {0.6f, 0.8f};
  // Reads the frame into register 3 and sets it straight back, so position and direction must
  // survive the round trip.
  runPartyOps({{op::party_get_position, 3, other_}, {op::party_set_position, other_, 3}});
  EXPECT_FLOAT_EQ(p.position[0], 3.5f);
  EXPECT_FLOAT_EQ(p.position[1], 3.5f);
  EXPECT_FLOAT_EQ(p.position[2], 0.5f);
  EXPECT_NEAR(p.moveDirection.x, 0.6f, 1e-6f);
  EXPECT_NEAR(p.moveDirection.y, 0.8f, 1e-6f);
  EXPECT_NEAR(gPositionRegisters[3].rot.f.x, 0.6f, 1e-6f);
  EXPECT_NEAR(gPositionRegisters[3].rot.u.z, 1.0f, 1e-6f);

  // A zero forward row gives the direction (0, 1); the height follows the face.
  gPositionRegisters[4] = gIdentityFrame;
  // Forward points straight up, so its part on the map plane is zero and gives no heading.
  gPositionRegisters[4].rot.f = Vector3{0.0f, 0.0f, 1.0f};
  // The height 9 is there to be ignored: the party ends at 0.5, the height of the ground under
  // (7.25, 1.5).
  gPositionRegisters[4].o = Vector3{7.25f, 1.5f, 9.0f};
  EXPECT_EQ(runPartyOps({{op::party_set_position, other_, 4}}), "");
  EXPECT_FLOAT_EQ(p.position[0], 7.25f);
  EXPECT_FLOAT_EQ(p.position[2], 0.5f);
  EXPECT_EQ(p.moveDirection.x, 0.0f);
  EXPECT_EQ(p.moveDirection.y, 1.0f);

  // Off the map: the script error, and the party stays where it was.
  gPositionRegisters[4].o = Vector3{40.0f, -3.0f, 0.0f};
  // This forward row would turn the party to (1, 0). The direction still being (0, 1) afterwards
  // shows that the refusal comes before anything is written.
  gPositionRegisters[4].rot.f = Vector3{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(runPartyOps({{op::party_set_position, other_, 4}}),
            "SCRIPT ERROR: Unable to position party  at (40.00, -3.00).");
  EXPECT_FLOAT_EQ(p.position[0], 7.25f);
  EXPECT_FLOAT_EQ(p.position[1], 1.5f);
  EXPECT_EQ(p.moveDirection.y, 1.0f);

  EXPECT_EQ(runPartyOps({{op::party_get_position, 128, other_}}), "SCRIPT ERROR: Invalid Register ID: 128");
}

TEST_F(PartyOpsTest, RelocateNearPartyStaysNearItsCentre) {
  // The seed makes the random placement repeatable from run to run.
  platform::cSrand(3);
  runPartyOps({{op::party_relocate_near_party, other_, main_, 1}});
  const Party& p = party(other_);
  EXPECT_LE(std::hypot(p.position[0] - 2.5f, p.position[1] - 2.5f), 1.0f + 1e-5f);
  // A face index of 0 or more means the party was put on the mesh and not merely given
  // coordinates.
  EXPECT_GE(p.currentFace, 0);
}

// Seed 1 and radius 1: the first draw (-0.99482, -0.66492) lies outside the
// circle; the second (-0.19909, 0.35083) inside. From (4.5, 2.5) the first
// draw on the water column is the 17th, (0.86774, 0.45894).
TEST_F(PartyOpsTest, RandomPointsFollowTheGeneratorsDraws) {
  struct PointCase {
    const char* name;
    int32_t opcode;
    float cx, cy;
    int64_t radius;
    bool found;
    float x, y;
  };
  // The expected points are the centre plus the accepted draw times the radius. For "near", 2.5 -
  // 0.19909 gives 2.30091 and 2.5 + 0.35083 gives 2.85083. For "water", 4.5 + 0.86774 gives
  // 5.36774, which lies in the water column from x = 5 to 6. The "land" row matches "near" because
  // that point is already on land.
  const PointCase kPointCases[] = {
      {"near", op::map_get_random_position_around_position, 2.5f, 2.5f, 1, true, 2.300910f, 2.850825f},
      {"land", op::map_get_land_position_around_position, 2.5f, 2.5f, 1, true, 2.300910f, 2.850825f},
      {"water", op::map_get_water_position_around_position, 4.5f, 2.5f, 1, true, 5.367737f, 2.958937f},
      {"radius 0 copies the centre", op::map_get_random_position_around_position, 6.25f, 8.75f, 0, true, 6.25f,
       8.75f},
      {"negative radius: nothing", op::map_get_random_position_around_position, 6.25f, 8.75f, -1, true, -7.0f,
       -7.0f},
  };
  for (const PointCase& c : kPointCases) {
    // Every row starts the generator again, since the worked-out draws count from the first one
    // after seed 1.
    platform::cSrand(1);
    gPositionRegisters[1] = gIdentityFrame;
    // The target starts at a point that no search would give. The negative radius row expects it
    // untouched, and the height 4 must survive in all rows.
    gPositionRegisters[1].o = Vector3{-7.0f, -7.0f, 4.0f};
    gPositionRegisters[2] = gIdentityFrame;
    gPositionRegisters[2].o = Vector3{c.cx, c.cy, 0.0f};
    bool result = false;
    EXPECT_EQ(runPartyOps({{c.opcode, 1, 2, c.radius}}, &result), "") << c.name;
    EXPECT_EQ(result, c.found) << c.name;
    EXPECT_NEAR(gPositionRegisters[1].o.x, c.x, 1e-5f) << c.name;
    EXPECT_NEAR(gPositionRegisters[1].o.y, c.y, 1e-5f) << c.name;
    // Only x and y are written: even radius 0, which copies the centre, leaves the target's own
    // height and not the centre's 0.
    EXPECT_EQ(gPositionRegisters[1].o.z, 4.0f) << c.name;
  }
}

TEST_F(PartyOpsTest, LandSearchFailsInDeepWaterAndHoldsOnLand) {
  // 20 x 20, land only in column 0.
  buildMap(20, 20, [](int i, int) { return i == 0 ? 2 : 0; });
  // Set again after the new map is built, so that the searches below run as they do past the
  // start-up.
  gCampaignMapSetUp = true;
  gPositionRegisters[2] = gIdentityFrame;
  // With radius 1 the search covers x from 9.5 to 11.5 and can never reach the land in column 0,
  // so it has to give up.
  gPositionRegisters[2].o = Vector3{10.5f, 10.5f, 0.0f};
  bool result = true;
  EXPECT_EQ(runPartyOps({{op::map_get_land_position_around_position, 1, 2, 1}}, &result), "");
  EXPECT_FALSE(result);
  // The failed search still leaves a point within the radius in the target register, so a script
  // has to go by the statement's result and not by the register.
  EXPECT_LE(std::hypot(gPositionRegisters[1].o.x - 10.5f, gPositionRegisters[1].o.y - 10.5f), 1.0f + 1e-5f);

  // Radius 2 around x = 1.5 spans -0.5 to 3.5: a strip off the map, the land from 0 to 1, and
  // water beyond it. The search must pass over the points that are not on land.
  gPositionRegisters[2].o = Vector3{1.5f, 10.5f, 0.0f};
  // Several seeds give different runs of draws, so the outcome does not hang on one lucky first
  // point.
  for (int32_t seed = 1; seed <= 5; ++seed) {
    platform::cSrand(static_cast<uint32_t>(seed));
    runPartyOps({{op::map_get_land_position_around_position, 1, 2, 2}}, &result);
    EXPECT_TRUE(result);
    // The point is looked up on the mesh again, so the terrain is checked independently of the
    // result that the statement reported.
    const int32_t face = findMapFace({gPositionRegisters[1].o.x, gPositionRegisters[1].o.y}, -1);
    ASSERT_GE(face, 0);
    EXPECT_EQ(gCampaignMap.mesh->faces[static_cast<size_t>(face)].kind, 2);
  }
}

TEST_F(PartyOpsTest, AttachmentRefusesLoopsAndNamesTheAttachedParties) {
  const int32_t third = addParty(4.5f, 4.5f);
  EXPECT_EQ(runPartyOps({{op::party_attach_to_party, other_, main_}, {op::party_attach_to_party, third, main_}}), "");
  EXPECT_EQ(party(other_).host, main_);
  // Attached parties are listed in the order they were attached. The rank reads below depend on
  // it: rank 0 is other_, rank 1 is third, and rank 2 is already past the end.
  EXPECT_EQ(party(main_).attached, (std::vector<int32_t>{other_, third}));

  struct AttachCase {
    std::vector<int64_t> statement;
    const char* error;
  };
  // A party counts as carrying itself, so attaching main_ to itself is refused with the same text
  // as attaching it to other_, which it carries by now.
  const AttachCase kAttachRefusals[] = {
      {{op::party_attach_to_party, main_, main_}, "SCRIPT ERROR: Party 0 cannot be attached to party 0, which it carries."},
      {{op::party_attach_to_party, main_, other_}, "SCRIPT ERROR: Party 0 cannot be attached to party 1, which it carries."},
      {{op::party_attach_to_party, main_, 50}, "SCRIPT ERROR: Invalid Party ID: 50"},
  };
  for (const AttachCase& c : kAttachRefusals) {
    EXPECT_EQ(runPartyOps({c.statement}), c.error);
    // After each refusal the main party still has no host, so the check comes before any change.
    EXPECT_EQ(party(main_).host, -1);
  }

  struct AttachedReadCase {
    std::vector<int64_t> statement;
    int64_t want;
  };
  const AttachedReadCase kAttachedReads[] = {
      {{op::party_get_attached_to, H::reg(0), other_}, main_},
      {{op::party_get_attached_to, H::reg(0), main_}, -1},
      {{op::party_get_num_attached_parties, H::reg(0), main_}, 2},
      {{op::party_get_attached_party_with_rank, H::reg(0), main_, 1}, third},
      {{op::party_get_attached_party_with_rank, H::reg(0), main_, 2}, -1},
      {{op::party_get_attached_party_with_rank, H::reg(0), main_, -1}, -1},
      // Invalid parties: -1, 0, and nothing stored.
      {{op::party_get_attached_to, H::reg(0), 70}, -1},
      {{op::party_get_num_attached_parties, H::reg(0), 70}, 0},
      {{op::party_get_attached_party_with_rank, H::reg(0), 70, 0}, -12345},
  };
  // The first element of the statement is its opcode; printing it tells which row failed.
  for (const AttachedReadCase& c : kAttachedReads) EXPECT_EQ(stored(c.statement), c.want) << c.statement[0];
  // Run once more through runPartyOps because stored drops the console text. Here the statement
  // reports an error as well as storing nothing.
  EXPECT_EQ(runPartyOps({{op::party_get_attached_party_with_rank, H::reg(0), 70, 0}}),
            "SCRIPT ERROR: Invalid Party ID: 70");

  // Set by hand, to show that attaching to a new host clears it.
  party(third).joinedEncounter = 1;
  // third is not detached first: attaching it to other_ moves it over from main_. Since other_ has
  // just left main_, it is free to act as a host.
  runPartyOps({{op::party_detach, other_}, {op::party_attach_to_party, third, other_}});
  EXPECT_EQ(party(other_).host, -1);
  EXPECT_EQ(party(third).host, other_);
  EXPECT_EQ(party(third).joinedEncounter, 0);
}

// A group larger than the 128 parties a group walk holds: the host far
// down (the last of many attached parties, or the foot of a long chain) is
// still found, and the loop refused.
TEST_F(PartyOpsTest, AttachmentRefusesLoopsBeyondAGroupWalk) {
  struct LargeGroupCase {
    const char* name;
    bool chain;  // each new party below the previous one, else all below the top
  };
  const LargeGroupCase kLargeGroups[] = {{"150 attached to one host", false}, {"a chain of 150", true}};
  for (const LargeGroupCase& c : kLargeGroups) {
    const int32_t top = addParty(6.5f, 6.5f);
    int32_t last = top;
    for (int32_t k = 0; k < 150; ++k) {
      const int32_t next = addParty(6.5f, 6.5f);
      // The group is built with the game's own call; the script statement is used only for the
      // attachment that must be refused.
      game_.attachParty(next, c.chain ? last : top);
      last = next;
    }
    // Ids are handed out one after another here, so in the chain the host of the last party is the
    // id just before it.
    ASSERT_EQ(party(last).host, c.chain ? last - 1 : top) << c.name;
    EXPECT_EQ(runPartyOps({{op::party_attach_to_party, top, last}}),
              "SCRIPT ERROR: Party " + std::to_string(top) + " cannot be attached to party " + std::to_string(last) +
                  ", which it carries.")
        << c.name;
    EXPECT_EQ(party(top).host, -1) << c.name;
    // The engine's own attach refuses it as well.
    game_.attachParty(top, last);
    EXPECT_EQ(party(top).host, -1) << c.name;
    // The walk up to the root is not cut off at 128 either: from the foot of the chain it passes
    // 150 hosts to reach top.
    EXPECT_EQ(game_.rootParty(last), top) << c.name;
  }
}

TEST_F(PartyOpsTest, EncounterSidesAndOpponents) {
  // No encounter: joining a side does nothing.
  const int32_t guest = addParty(4.5f, 4.5f);
  runPartyOps({{op::party_join_encounter_side, guest, 1}});
  EXPECT_EQ(party(guest).host, -1);
  EXPECT_EQ(party(guest).joinedEncounter, 0);
  // A party without a battle has no opponent, reported as -1; the -2 further down is a different
  // answer.
  EXPECT_EQ(stored({op::party_get_battle_opponent, H::reg(0), guest}), -1);

  // A battle of main (attacker) against other; guest attached to main.
  const int32_t slot = game_.createMapEvent({3.0f, 3.0f}, main_, other_);
  // With the event in place, each side reads the other as its opponent, and the guest gets other_
  // through its host main_.
  game_.placeMapEventEntity(slot);
  game_.attachParty(guest, main_);
  EXPECT_EQ(stored({op::party_get_battle_opponent, H::reg(0), main_}), other_);
  EXPECT_EQ(stored({op::party_get_battle_opponent, H::reg(0), other_}), main_);
  EXPECT_EQ(stored({op::party_get_battle_opponent, H::reg(0), guest}), other_);
  const int32_t joiner = addParty(4.5f, 4.5f);
  party(joiner).mapEvent = slot;
  // The joiner is linked by hand in both directions: its own mapEvent and the event's list. It
  // belongs to neither side, so its opponent reads as -2.
  game_.mapEvents.recordAt(slot).attachedParties.push_back(joiner);
  EXPECT_EQ(stored({op::party_get_battle_opponent, H::reg(0), joiner}), -2);

  runPartyOps({{op::party_set_map_event_value, other_, 25}});
  EXPECT_EQ(game_.mapEvents.recordAt(slot).eventValue, 25.0f);
  // The guest is merely attached to a side, so its 99 changes nothing and the event keeps the 25
  // set through other_.
  runPartyOps({{op::party_set_map_event_value, guest, 99}});
  EXPECT_EQ(game_.mapEvents.recordAt(slot).eventValue, 25.0f);

  // Leaving undoes both links, the party's mapEvent and its entry in the event's list.
  runPartyOps({{op::party_leave_map_event, joiner}});
  EXPECT_FALSE(party(joiner).inMapEvent());
  EXPECT_TRUE(game_.mapEvents.recordAt(slot).attachedParties.empty());

  game_.encounterOpen = 1;
  // Opens an encounter with other_ by hand. Joining side 1 then attaches ally to other_ and marks
  // it as joined, while other_ itself stays without a host.
  game_.encounterPartyIds = {other_, -100000};
  const int32_t ally = addParty(5.5f, 4.5f);
  runPartyOps({{op::party_join_encounter_side, ally, 1}, {op::party_join_encounter_side, other_, 0}});
  EXPECT_EQ(party(ally).host, other_);
  EXPECT_EQ(party(ally).joinedEncounter, 1);
  EXPECT_EQ(party(other_).host, -1);
}

// ---- party attributes

struct PartyAttributeCase {
  // A row runs its statements in order on a freshly reset party, reads one value through field and
  // compares it with want. A row with several statements uses the earlier ones to prepare what the
  // last one must change, or must leave alone.
  const char* name;
  std::vector<std::vector<int64_t>> statements;
  // A plain function pointer, so each reader below reduces a party to a single integer that the
  // table can compare exactly.
  int64_t (*field)(const Party&);
  int64_t want;
};

int64_t partyOpsFlags(const Party& p) { return static_cast<int64_t>(p.flags); }
int64_t partyOpsChanged(const Party& p) { return p.changed; }
// One byte holds two traits: aggressiveness in the high four bits and courage in the low four.
// Aggressiveness 40 is clamped to 15 and reads 0xf0; courage -3 is clamped to 0, so with
// aggressiveness 2 the byte is 0x20.
int64_t partyOpsTraits(const Party& p) { return p.aiTraits; }
// Scripts give hundredths, so 33 is stored as 0.33. Scaling by 10000 and rounding keeps two digits
// below the script's unit, so a small error in the stored float would show: 0.33 reads as 3300.
int64_t partyOpsAttack(const Party& p) { return std::lround(p.aggression * 10000.0f); }
// 20000 is clamped to 9999, stored as 99.99 and read here as 999900.
int64_t partyOpsPursuit(const Party& p) { return std::lround(p.engagedFactor * 10000.0f); }
int64_t partyOpsRatio(const Party& p) { return std::lround(p.morale * 10000.0f); }
// Scaled by 100 this gives back the script's own number: 25000 is stored as 250 and not clamped.
int64_t partyOpsWeight(const Party& p) { return std::lround(p.attraction * 100.0f); }
int64_t partyOpsScatter(const Party& p) { return std::lround(p.wanderLeash); }
// Packs both behaviours into one number, so the expected 5 means that the current behaviour is 0
// and the default one is 5.
int64_t partyOpsAi(const Party& p) { return p.behaviour * 100 + p.defaultBehaviour; }
int64_t partyOpsObject(const Party& p) { return p.defaultObject; }
int64_t partyOpsExtraInt(const Party& p) { return p.extraInt; }
int64_t partyOpsFaction(const Party& p) { return p.faction; }
int64_t partyOpsGate(const Party& p) { return p.treatAsPlayer; }
int64_t partyOpsMode(const Party& p) { return p.cautious; }
// Packs three fields into decimal groups. With the multiplier at 100, the operands 3, 150 and 25
// are stored as 3, 1.5 and 0.25 and read as 3000000 + 150000 + 25 = 3150025.
int64_t partyOpsParams(const Party& p) {
  return p.extraParamInt * 1000000 + std::lround(p.extraParams[0] * 100.0f) * 1000 + std::lround(p.extraParams[3] * 100.0f);
}

TEST_F(PartyOpsTest, AttributeRowsSetTheirFieldsInTheirUnits) {
  // Bits in both halves, for the icon row: setting icon 5 replaces the low byte 0x34, keeps the
  // 0x12 above it and clears the high half, which leaves 0x1205.
  const int64_t kHigh = static_cast<int64_t>(0xABCD000000001234ull);
  const int32_t o = 1;  // other_
  // Flag operands are full 64-bit values. Setting mask -1 and then clearing mask -2 leaves just
  // bit 0, hence 1, and a set switch of 1 << 40 counts as set although its low 32 bits are 0. For
  // the object, -1 is accepted as "none", while -2 is refused and the earlier 0 stays.
  const PartyAttributeCase kPartyAttributeCases[] = {
      {"1230 disables", {{op::disable_party, o}}, partyOpsFlags, 0x100},
      {"1231 enables", {{op::disable_party, o}, {op::enable_party, o}}, partyOpsFlags, 0},
      {"1603 mask 0x100 set 1 disables like 1230", {{op::party_set_flags, o, 0x100, 1}}, partyOpsFlags, 0x100},
      {"1603 sets the changed flag", {{op::party_set_flags, o, 0x100, 1}}, partyOpsChanged, 1},
      {"1603 clears both halves", {{op::party_set_flags, o, -1, 1}, {op::party_set_flags, o, -2, 0}}, partyOpsFlags, 1},
      {"1603 a 64-bit set switch", {{op::party_set_flags, o, 0x200, int64_t{1} << 40}}, partyOpsFlags, 0x200},
      {"1676 keeps bits 8-31, clears 32-63",
       {{op::party_set_flags, o, kHigh, 1}, {op::party_set_icon, o, 5}}, partyOpsFlags, 0x1205},
      {"1676 refuses an icon outside the table", {{op::party_set_icon, o, 8}}, partyOpsFlags, 0},
      {"1677 the second icon", {{op::party_set_extra_icon, o, 7}}, partyOpsExtraInt, 7},
      {"1606 high trait clamped", {{op::party_set_aggressiveness, o, 40}}, partyOpsTraits, 0xf0},
      {"1607 low trait clamped", {{op::party_set_courage, o, -3}, {op::party_set_aggressiveness, o, 2}},
       partyOpsTraits, 0x20},
      {"1639 33", {{op::party_set_attack_weight, o, 33}}, partyOpsAttack, 3300},
      {"1639 150 clamps to 100", {{op::party_set_attack_weight, o, 150}}, partyOpsAttack, 10000},
      {"1647 20000 clamps to 9999", {{op::party_set_pursuit_weight, o, 20000}}, partyOpsPursuit, 999900},
      {"1647 -1 clamps to 0", {{op::party_set_pursuit_weight, o, -1}}, partyOpsPursuit, 0},
      {"1672 -5 clamps to 0", {{op::party_set_script_ratio, o, -5}}, partyOpsRatio, 0},
      {"1672 45", {{op::party_set_script_ratio, o, 45}}, partyOpsRatio, 4500},
      {"1645 not clamped", {{op::party_set_ai_weight, o, 25000}}, partyOpsWeight, 25000},
      {"1643 the scatter as a float", {{op::party_set_ai_scatter, o, 12}}, partyOpsScatter, 12},
      {"1640 sets the AI behaviour", {{op::party_set_ai_behavior, o, 5}}, partyOpsAi, 5},
      {"1641 -1 clears the object", {{op::party_set_ai_object, o, 0}, {op::party_set_ai_object, o, -1}},
       partyOpsObject, -1},
      {"1641 -2 is refused", {{op::party_set_ai_object, o, 0}, {op::party_set_ai_object, o, -2}}, partyOpsObject, 0},
      {"1620 sets the faction", {{op::party_set_faction, o, 3}}, partyOpsFaction, 3},
      {"1620 refuses faction 4", {{op::party_set_faction, o, 3}, {op::party_set_faction, o, 4}}, partyOpsFaction, 3},
      {"1648 the timer gate", {{op::party_set_timer_gate, o, -9}}, partyOpsGate, -9},
      {"1604 the weight mode", {{op::party_set_ai_weight_mode, o, 2}}, partyOpsMode, 2},
      {"1682 divides by the fixed-point multiplier", {{op::party_set_extra_params, o, 3, 150, 0, 0, 25}},
       partyOpsParams, 3150025},
      {"1682 refuses a negative value", {{op::party_set_extra_params, o, 3, 150, 0, -1, 25}}, partyOpsParams, 0},
  };
  for (const PartyAttributeCase& c : kPartyAttributeCases) {
    Party& p = party(other_);
    // All rows use the same party, so it is reset here; the expected zeros and the refusal rows
    // need a known start.
    p.reset();
    // Cleared so that the 1 expected in the changed flag row can come only from the statement.
    p.changed = 0;
    p.aggression = 0.0f;
    p.engagedFactor = 0.0f;
    gPositionRegisters[5] = gIdentityFrame;
    // The extra parameters are divided by this global, so it is set here and not left to what an
    // earlier script chose.
    gFixedPointMultiplier = 100;
    // Each statement is a script of its own, and its result is ignored: the refusal rows judge by
    // the field, which must keep its earlier value.
    for (const std::vector<int64_t>& s : c.statements) h_.runText(H::text({s}));
    EXPECT_EQ(c.field(p), c.want) << c.name;
  }
}

TEST_F(PartyOpsTest, AttributesReadBackInTheirUnits) {
  struct PartyReadCase {
    const char* name;
    std::vector<int64_t> set;
    std::vector<int64_t> get;
    int64_t want;
  };
  // Pairs a setter with its getter. The value that comes back is the clamped one: 20000 returns as
  // 9999. In the template and terrain rows the icon statement merely fills the setter's place, as
  // neither reading depends on it.
  const PartyReadCase kPartyReads[] = {
      {"1639 33 then 1638", {op::party_set_attack_weight, other_, 33}, {op::party_get_attack_weight, H::reg(0), other_}, 33},
      {"1647 20000 then 1646", {op::party_set_pursuit_weight, other_, 20000},
       {op::party_get_pursuit_weight, H::reg(0), other_}, 9999},
      {"1672 70 then 1671", {op::party_set_script_ratio, other_, 70}, {op::party_get_script_ratio, H::reg(0), other_}, 70},
      {"1648 then 1649", {op::party_set_timer_gate, other_, 4}, {op::party_get_timer_gate, H::reg(0), other_}, 4},
      {"1676 then 1681", {op::party_set_icon, other_, 6}, {op::party_get_icon, H::reg(0), other_}, 6},
      {"1609 the template", {op::party_set_icon, other_, 6}, {op::party_get_template_id, H::reg(0), other_}, 0},
      {"1608 the terrain", {op::party_set_icon, other_, 6}, {op::party_get_current_terrain, H::reg(0), other_}, 2},
  };
  // The terrain row needs the party placed on the map; it stands on land, which is kind 2.
  party(other_).placeOnMap();
  for (const PartyReadCase& c : kPartyReads) {
    runPartyOps({c.set});
    EXPECT_EQ(stored(c.get), c.want) << c.name;
  }
}

TEST_F(PartyOpsTest, HeldPartiesAreLetGoAndTheirTargetRead) {
  Party& p = party(other_);
  // Puts the party in the held state by hand: it has arrived at main_ and waits three units before
  // its next decision.
  p.behaviour = party_behaviour::kArrived;
  p.object = main_;
  p.decisionInterval = 3.0f;
  EXPECT_EQ(stored({op::party_get_held_target, H::reg(0), other_}), main_);
  // A new AI behaviour goes to the default one, while the current behaviour and the decision
  // interval drop to 0. That releases the party, and the held target then reads -1.
  runPartyOps({{op::party_set_ai_behavior, other_, 3}});
  EXPECT_EQ(p.behaviour, 0);
  EXPECT_EQ(p.defaultBehaviour, 3);
  EXPECT_EQ(p.decisionInterval, 0.0f);
  EXPECT_EQ(stored({op::party_get_held_target, H::reg(0), other_}), -1);

  gPositionRegisters[6] = gIdentityFrame;
  gPositionRegisters[6].o = Vector3{4.25f, 6.5f, 1.0f};
  runPartyOps({{op::party_set_ai_target_position, other_, 6}});
  // The register's x and y are taken as they are, without division by the multiplier.
  EXPECT_EQ(p.defaultTargetPosition.x, 4.25f);
  EXPECT_EQ(p.defaultTargetPosition.y, 6.5f);

  // The ignore-player timer: hours ahead of the campaign clock; a negative
  // number of hours is now.
  runPartyOps({{op::party_ignore_player, other_, 3}});
  // Three hours are 300000 ticks of the campaign clock, so one hour is 100000.
  EXPECT_EQ(p.ignorePlayerTimer.stamp - gameClockNow(kCampaignClock), 300000);
  runPartyOps({{op::party_ignore_player, other_, -3}});
  EXPECT_EQ(p.ignorePlayerTimer.stamp, gameClockNow(kCampaignClock));

  p.auxList = {1, 2};
  runPartyOps({{op::party_clear_particle_systems, other_}});
  EXPECT_TRUE(p.auxList.empty());
}

TEST_F(PartyOpsTest, ObjectRefusalsNameTheId) {
  // -1 means "no object" and passes without an error; the first id below it is refused and named.
  EXPECT_EQ(runPartyOps({{op::party_set_ai_object, other_, -1}}), "");
  EXPECT_EQ(runPartyOps({{op::party_set_ai_object, other_, -2}}), "SCRIPT ERROR: Invalid Party ID: -2");
  EXPECT_EQ(runPartyOps({{op::party_add_particle_system, other_, 0}}), "SCRIPT ERROR: Invalid particle_system ID: 0");
  EXPECT_EQ(runPartyOps({{op::party_set_icon, other_, 8}}), "SCRIPT ERROR: Invalid Map Icon ID: 8");
  EXPECT_EQ(runPartyOps({{op::party_set_faction, 9, 1}}), "SCRIPT ERROR: Invalid Party ID: 9");
}

TEST_F(PartyOpsTest, ChangesQueueTheirFlagsFactionAndNameUpdates) {
  // Puts the game in a network mode in which changes are queued for the clients; the recorded
  // messages are checked below.
  gNetworkMode = 5;
  // Bits in the upper half show how a flags update is split: a carries the low 32 bits, b the high
  // ones. After disabling, that is 0x100 and 5.
  party(other_).flags = 0x500000000ull;
  gStringRegisters[2] = "Wolves";
  runPartyOps({{op::disable_party, other_},
               {op::party_set_faction, other_, 2},
               {op::party_set_name, other_, 2},
               {op::party_set_icon, other_, 3}});
  // A reference to the recorded list itself, so the clear further down empties the record for the
  // second half of the test.
  std::vector<PartyMessageFields>& m = recordedMessages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0].kind, PartyMessage::kFlags);
  EXPECT_EQ(m[0].party, other_);
  EXPECT_EQ(m[0].a, 0x100);
  EXPECT_EQ(m[0].b, 5);
  EXPECT_EQ(m[1].kind, PartyMessage::kFaction);
  EXPECT_EQ(m[1].a, 2);
  // The icon change comes last, so its update is read from the back. Icon 3 joins the disabled bit
  // to give 0x103, and the high half is 0 because setting an icon clears it.
  EXPECT_EQ(m.back().kind, PartyMessage::kFlags);
  EXPECT_EQ(m.back().a, 0x103);
  EXPECT_EQ(m.back().b, 0);

  // A party that is not replicated queues nothing.
  m.clear();
  // Replaces all the flags, the disabled bit included. Both statements that follow would otherwise
  // be expected to queue an update.
  party(other_).flags = party_flag::kNotReplicated;
  runPartyOps({{op::enable_party, other_}, {op::party_set_faction, other_, 1}});
  EXPECT_TRUE(m.empty());
}

// ---- campaign state

TEST_F(PartyOpsTest, WaitHoldsTheMainPartyUntilItsBehaviourIsSet) {
  Party& main = party(main_);
  main.behaviour = 2;
  // Zero hours store the hours and the time factor but do not hold the party: its behaviour stays
  // 2.
  runPartyOps({{op::rest_for_hours, 0, 3, 0}});
  EXPECT_EQ(main.behaviour, 2);
  EXPECT_EQ(game_.waitHours, 0.0f);
  EXPECT_EQ(game_.waitTimeFactor, 3);
  // With hours to rest and a last operand of 0, the party is held in behaviour 8 and counts as
  // resting hidden.
  runPartyOps({{op::rest_for_hours, 5, 2, 0}});
  EXPECT_EQ(main.behaviour, 8);
  EXPECT_EQ(game_.waitHeld, 1);
  EXPECT_EQ(game_.waitInteractive, 0);
  EXPECT_TRUE(game_.restsHidden());
  // Giving the main party a behaviour ends the hold: its current behaviour goes from 8 to 0.
  runPartyOps({{op::party_set_ai_behavior, main_, 1}});
  EXPECT_EQ(main.behaviour, 0);
  // The last operand is read at its full 64 bits: 1 << 40 has a low word of 0 but still makes the
  // party attackable. So it is not held, and restsHidden is false.
  runPartyOps({{op::rest_for_hours_interactive, 5, 2, int64_t{1} << 40}});
  EXPECT_EQ(main.behaviour, 0);
  EXPECT_EQ(game_.waitHeld, 0);
  EXPECT_EQ(game_.waitInteractive, 1);
  EXPECT_FALSE(game_.restsHidden());
  // Hours beyond 32 bits: the float keeps them, the low word (0) decides.
  runPartyOps({{op::rest_for_hours, int64_t{1} << 32, 2, 0}});
  // 2 to the power of 32 has an exact float value, so plain equality is enough.
  EXPECT_EQ(game_.waitHours, 4294967296.0f);
  EXPECT_EQ(game_.waitHeld, 0);
}

TEST_F(PartyOpsTest, GameValuesStoreAndClamp) {
  // The first two rows check the values after a reset, so the reset comes before the table.
  game_.reset();
  struct GameValueCase {
    const char* name;
    std::vector<std::vector<int64_t>> statements;
    std::vector<int64_t> get;
    int64_t want;
  };
  // The rows share one game and are not reset in between, so the "after a reset" rows must stay
  // ahead of those that set the same amounts. Cloud amounts are clamped to 0 to 99.
  const GameValueCase kGameValueCases[] = {
      {"90 after a reset", {}, {op::get_global_cloud_amount, H::reg(0)}, 50},
      {"92 after a reset", {}, {op::get_global_haze_amount, H::reg(0)}, 50},
      {"91 100 gives 99", {{op::set_global_cloud_amount, 100}}, {op::get_global_cloud_amount, H::reg(0)}, 99},
      {"91 -5 gives 0", {{op::set_global_cloud_amount, -5}}, {op::get_global_cloud_amount, H::reg(0)}, 0},
      {"93 37", {{op::set_global_haze_amount, 37}}, {op::get_global_haze_amount, H::reg(0)}, 37},
      {"50 stores 0", {}, {op::store_unset_game_value, H::reg(0)}, 0},
  };
  for (const GameValueCase& c : kGameValueCases) {
    for (const std::vector<int64_t>& s : c.statements) h_.runText(H::text({s}));
    EXPECT_EQ(stored(c.get), c.want) << c.name;
  }

  struct ShareCase {
    int64_t lower, upper;
    int32_t min, max;
  };
  // A negative lower bound becomes 0 and an upper bound of 150 becomes 101. A lower bound just
  // above the upper one is pulled down to it, so 31 and 30 give 30 and 30. The pair 150 and 20 is
  // different: it ends as the full range 0 to 100, not as 20 and 20.
  const ShareCase kShareCases[] = {{150, 20, 0, 100}, {-5, 150, 0, 101}, {30, 30, 30, 30}, {31, 30, 30, 30}};
  for (const ShareCase& c : kShareCases) {
    runPartyOps({{op::set_template_share_range, c.lower, c.upper}});
    EXPECT_EQ(game_.templateShareMin, c.min) << c.lower << " " << c.upper;
    EXPECT_EQ(game_.templateShareMax, c.max) << c.lower << " " << c.upper;
  }

  // The operand is in hundredths and the result is clamped to 0 to 1000: 250000 would be 2500 and
  // becomes 1000, -4 becomes 0, and 150 gives 1.5.
  runPartyOps({{op::set_script_factor, 250000}});
  EXPECT_EQ(game_.scriptFactor, 1000.0f);
  runPartyOps({{op::set_script_factor, -4}});
  EXPECT_EQ(game_.scriptFactor, 0.0f);
  runPartyOps({{op::set_script_factor, 150}});
  EXPECT_EQ(game_.scriptFactor, 1.5f);
  runPartyOps({{op::set_script_flag}, {op::set_script_party, other_}, {op::set_focus_party, other_}});
  EXPECT_EQ(game_.scriptFlags, 1u);
  EXPECT_EQ(game_.scriptPartyId, other_);
  EXPECT_EQ(game_.focusParty, other_);
  EXPECT_EQ(game_.focusPartyFlag, 1);
  EXPECT_EQ(runPartyOps({{op::set_focus_party, 44}}), "SCRIPT ERROR: Invalid Party ID: 44");
  // The refused id 44 leaves the earlier focus party in place.
  EXPECT_EQ(game_.focusParty, other_);

  // The third operand decides the kind: at 0 the kind is 5 and the 17 is passed over, at 1 the
  // kind is 17. In the second run secondByte reads 1 although the last operand is 0.
  runPartyOps({{op::set_pending_request, 4, 9, 0, 17, 1}});
  EXPECT_EQ(game_.pendingRequest.first, 4);
  EXPECT_EQ(game_.pendingRequest.second, 9);
  EXPECT_EQ(game_.pendingRequest.kind, 5);
  EXPECT_EQ(game_.pendingRequest.secondByte, 1);
  EXPECT_EQ(game_.pendingRequest.firstByte, 0);
  runPartyOps({{op::set_pending_request, 4, 9, 1, 17, 0}});
  EXPECT_EQ(game_.pendingRequest.kind, 17);
  EXPECT_EQ(game_.pendingRequest.firstByte, 1);
  EXPECT_EQ(game_.pendingRequest.secondByte, 1);
}

TEST_F(PartyOpsTest, PlayerTroopAndEncounterFlag) {
  // Starts as true, so the false expected below must come from the run itself.
  bool result = true;
  runPartyOps({{op::encounter_is_active}}, &result);
  EXPECT_FALSE(result);
  game_.encounterFlag = 1;
  runPartyOps({{op::encounter_is_active}}, &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(runPartyOps({{op::set_player_troop, 9}}, &result), "SCRIPT ERROR: Invalid Troop ID: 9");
  // An invalid troop id prints an error and leaves playerTroop as it was, but the run still
  // succeeds, so a script cannot notice the refusal by the result.
  EXPECT_TRUE(result);
  EXPECT_EQ(game_.playerTroop, 0);
  runPartyOps({{op::set_player_troop, kHero}});
  EXPECT_EQ(game_.playerTroop, kHero);
}

TEST_F(PartyOpsTest, ApproachTestNeedsTheTargetBeyondTheRadius) {
  Party& main = party(main_);
  main.radius = 0.5f;  // 2.3 radii: 1.15
  struct ApproachCase {
    const char* name;
    int32_t behaviour;
    int32_t object;
    int64_t operand;
    float tx, ty, tz;
    bool want;
  };
  // With a limit of 1.15, the offset (1, 1) at distance 1.41 passes and (0.5, 0.5) at 0.71 does
  // not. In the height row the target is straight above, and 1.2 passes by height alone. The
  // remaining rows break one condition each: behaviour 4, an operand equal to the party's object,
  // and a target that exists.
  const ApproachCase kApproachCases[] = {
      {"far enough", 4, 1, 1, 3.5f, 3.5f, 0.0f, true},
      {"within 2.3 radii", 4, 1, 1, 3.0f, 3.0f, 0.0f, false},
      {"the height counts", 4, 1, 1, 2.5f, 2.5f, 1.2f, true},
      {"another behaviour", 3, 1, 1, 3.5f, 3.5f, 0.0f, false},
      {"another target", 4, 1, 0, 3.5f, 3.5f, 0.0f, false},
      {"a target not in use", 4, 9, 9, 3.5f, 3.5f, 0.0f, false},
  };
  for (const ApproachCase& c : kApproachCases) {
    main.position = {2.5f, 2.5f, 0.0f, 0.0f};
    main.behaviour = c.behaviour;
    main.object = c.object;
    party(other_).position = {c.tx, c.ty, c.tz, 0.0f};
    // Starts as the opposite of the expected value, so a run that never wrote the result would
    // fail the check.
    bool result = !c.want;
    EXPECT_EQ(runPartyOps({{op::main_party_is_approaching_party, c.operand}}, &result), "") << c.name;
    EXPECT_EQ(result, c.want) << c.name;
    // The negated form must give the opposite in every row, including the one whose target is not
    // in use.
    runPartyOps({{H::neg(op::main_party_is_approaching_party), c.operand}}, &result);
    EXPECT_EQ(result, !c.want) << c.name;
  }
}

TEST_F(PartyOpsTest, FamiliesSurviveHostileOperands) {
  // The network mode is on, so the sweep also runs through the code that queues updates for the
  // clients.
  gNetworkMode = 5;
  for (const char* family : {"party placement", "party attributes", "campaign state"}) {
    // The sweep returns a count; requiring more than 0 keeps a misspelt family name from passing
    // without running anything.
    EXPECT_GT(H::sweepFamily(family), 0) << family;
  }
}

// A plain TEST without the fixture, so no campaign game exists and the statements have to cope
// with a null gGame. The harness and the operation families are therefore set up by hand.
TEST(PartyOpsWithoutGame, StateRowsChangeNothing) {
  ScriptHarness h;
  installCampaignOperationFamilies();
  // The precondition of the whole test: with a game left over from elsewhere, the sweep would not
  // exercise the case meant here.
  ASSERT_EQ(gGame, nullptr);
  for (const char* family : {"party placement", "party attributes", "campaign state"}) {
    EXPECT_GT(H::sweepFamily(family), 0) << family;
  }
}

}  // namespace
