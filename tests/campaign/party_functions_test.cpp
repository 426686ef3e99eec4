// The party and troop functions of the game: creation, removal, attachment,
// troop additions and removals, merges, template troops, experience and
// upgrades, casualties, encounters and the battle advantage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/random.h"
#include "campaign/campaign_hooks.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/party_spawning.h"
#include "campaign/troop_rules.h"
#include "module/party_template.h"
#include "module/record_fixture.h"
#include "platform/process.h"
#include "script/hook_scripts.h"
#include "script/opcodes.h"
#include "settings/config.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

// Builds small parties in the fixture's game, makes a call or two on them and compares the records
// that result, mostly as ordered lists of stacks. Party ids tie the steps together: addParty
// returns one, the game functions take ids, and game_.party(id) gives the record behind it. Much
// of the state is global to the process, such as the templates, the hook scripts, the spawn radius
// and the random generator, so a test sets what it relies on before its call. Expected random
// values come from seeding the generator twice alike, while spreads are checked as bounds over
// many repeats.
class PartyFunctionsTest : public CampaignWorldTest {
 protected:
  PartyFunctionsTest() {
    // An id away from the parties the tests add, so that none of them counts as the main party by
    // accident. Tests about the main party put a real id here themselves.
    game_.mainPartyId = 1000;
    fLevelBoundaryMultiplier = 1.0f;
    fWeaponPointsPerLevel = 10.0f;
    fSkillPointsPerLevel = 1.0f;
    fAttributePointsPerLevel = 1.0f;
  }
  ~PartyFunctionsTest() override {
    fLevelBoundaryMultiplier = 1.0f;
    fWeaponPointsPerLevel = 10.0f;
  }

  // A template with one stack entry of the troop.
  static int32_t addTemplate(int32_t troop, int32_t minimum, int32_t maximum, uint32_t flags = 0) {
    PartyTemplate t;
    t.id = "pt_band";
    t.name = "Band";
    // The values from here to the flags differ from one another, so a test can tell which template
    // field a party value came from: menu 7 arrives in templateAux, personality 9 in aiTraits.
    t.faction = 2;
    t.menu = 7;
    t.personality = 9;
    t.flags = 0x1234;
    t.stacks[0] = PartyTemplateStack{troop, minimum, maximum, flags};
    gPartyTemplates.push_back(std::move(t));
    return static_cast<int32_t>(gPartyTemplates.size()) - 1;
  }

  // Stack (troop, count, wounded, prisoner) in order.
  struct PartyFnStack {
    int32_t troop;
    int32_t count;
    int32_t wounded;
    bool prisoner;
    // Lets whole vectors be compared with EXPECT_EQ: all four fields of each stack and the order
    // of the stacks must agree.
    bool operator==(const PartyFnStack&) const = default;
  };
  // Reads the first stackCount stacks, since that field and not the size of the stacks vector says
  // how many are in use. The party is dereferenced unchecked, so the id must exist.
  std::vector<PartyFnStack> stacksOf(int32_t id) {
    std::vector<PartyFnStack> out;
    const Party& p = *game_.party(id);
    for (int32_t i = 0; i < p.stackCount; ++i) {
      out.push_back({p.stack(i).troop, p.stack(i).count, p.stack(i).wounded, p.stack(i).isPrisoner()});
    }
    return out;
  }
};

TEST_F(PartyFunctionsTest, AddingAndRemovingTroopsReportsWhatChanged) {
  struct PartyFnAddCase {
    const char* name;
    int32_t start;
    int32_t add;
    int32_t remove;
    int32_t added;
    int32_t removed;
    int32_t left;
  };
  const PartyFnAddCase cases[] = {
      {"four added, ten asked back", 0, 4, 10, 4, 4, 0},
      {"added to a stack of three", 3, 4, 2, 4, 2, 5},
      {"nothing added for a count of 0", 2, 0, 0, 0, 0, 2},
      {"nothing added for a negative count", 2, -5, -3, 0, 0, 2},
  };
  // Every row gets a party of its own, so no count carries over. In the second row 3 + 4 gives 7,
  // and taking 2 leaves 5; in the first, ten are asked for but only the 4 present are reported as
  // removed.
  for (const PartyFnAddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = addParty(2.5f, 2.5f, c.start);
    EXPECT_EQ(game_.addTroopsToParty(id, kFootman, c.add, false), c.added);
    EXPECT_EQ(game_.countTroopInParty(id, kFootman, false), c.start + c.added);
    EXPECT_EQ(game_.countTroopInParty(id, kFootman, true), 0);
    EXPECT_EQ(game_.removeTroopsFromParty(id, kFootman, c.remove, false, false), c.removed);
    EXPECT_EQ(game_.countTroopInParty(id, kFootman, false), c.left);
  }
}

TEST_F(PartyFunctionsTest, RemovalTakesFromTheLastStackOfTheKindOnly) {
  const int32_t id = addParty(2.5f, 2.5f, 0);
  Party& p = *game_.party(id);
  p.addTroops(kFootman, 3, 0, 0, true);
  p.addTroops(kFootman, 5, PartyStack::kPrisoner, 0, true);
  p.addTroops(kFootman, 2, 0x4, 0, true);  // another member stack of the troop
  // Nine are asked for and the party has 3 + 2 footmen as members, yet only the 2 of the last
  // member stack go. That stack vanishes once empty, and the prisoner stack between the two is
  // passed over.
  EXPECT_EQ(game_.removeTroopsFromParty(id, kFootman, 9, false, false), 2);
  EXPECT_EQ(stacksOf(id), (std::vector<PartyFnStack>{{kFootman, 3, 0, false}, {kFootman, 5, 0, true}}));
  EXPECT_EQ(game_.removeTroopsFromParty(id, kFootman, 1, true, false), 1);
  EXPECT_EQ(game_.removeTroopsFromParty(id, kArcher, 1, false, false), 0);
  // A missing party is answered with 0, the same result as a party without the troop, so a caller
  // can't tell the two apart by the return value.
  EXPECT_EQ(game_.removeTroopsFromParty(999, kFootman, 1, false, false), 0);
  EXPECT_EQ(game_.addTroopsToParty(999, kFootman, 1, false), 0);
}

TEST_F(PartyFunctionsTest, TheMainPartysNewSoldiersGetNewSeeds) {
  const int32_t id = addParty(2.5f, 2.5f, 0);
  game_.mainPartyId = id;
  // A marker value: entries that still hold it afterwards were not written.
  game_.mainPartySeeds.fill(-7);
  platform::cSrand(11);
  ASSERT_EQ(game_.addTroopsToParty(id, kFootman, 3, false), 3);
  // Row 0, soldiers 0..2 drew; soldier 3 on is untouched.
  platform::cSrand(11);
  // Replays the generator from the same seed. This matches only while addTroopsToParty makes one
  // draw for each new soldier, in order, with no other draw before or between them.
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(game_.mainPartySeeds[static_cast<size_t>(k)], platform::cRand());
  EXPECT_EQ(game_.mainPartySeeds[3], -7);
  EXPECT_EQ(game_.mainPartySeeds[32], -7);
}

TEST_F(PartyFunctionsTest, MergingCarriesHealthyTroopsAndRemovesTheSource) {
  const int32_t target = addParty(2.5f, 2.5f, 1);
  const int32_t source = addParty(3.5f, 2.5f, 0);
  game_.party(source)->addTroops(kFootman, 20, 0, 10, true);
  game_.party(source)->addTroops(kArcher, 2, PartyStack::kPrisoner, 0, true);
  game_.mergePartyInto(source, target, false);
  // 1 + 20 makes 21 footmen with none wounded: the ten wounded men of the source come along but
  // count as healthy in the target. The archers stay prisoners because the flip argument is false.
  EXPECT_EQ(stacksOf(target), (std::vector<PartyFnStack>{{kFootman, 21, 0, false}, {kArcher, 2, 0, true}}));
  EXPECT_FALSE(game_.partyExists(source));

  // Flipped: members become prisoners and prisoners members.
  const int32_t other = addParty(4.5f, 2.5f, 3);
  const int32_t captor = addParty(4.5f, 3.5f, 0);
  game_.mergePartyInto(other, captor, true);
  EXPECT_EQ(stacksOf(captor), (std::vector<PartyFnStack>{{kFootman, 3, 0, true}}));
}

TEST_F(PartyFunctionsTest, MergingAPartyIntoItselfChangesNothing) {
  const int32_t id = addParty(2.5f, 2.5f, 6);
  // A merge ends by removing its source, so a party merged into itself would be lost, troops and
  // all, if this case were not caught first.
  game_.mergePartyInto(id, id, false);
  EXPECT_TRUE(game_.partyExists(id));
  EXPECT_EQ(stacksOf(id), (std::vector<PartyFnStack>{{kFootman, 6, 0, false}}));
}

TEST_F(PartyFunctionsTest, MergingIntoTheMainPartySeedsItsNewSoldiers) {
  const int32_t main = addParty(2.5f, 2.5f, 2);
  const int32_t source = addParty(3.5f, 2.5f, 3);
  game_.mainPartyId = main;
  game_.mainPartySeeds.fill(-1);
  game_.mergePartyInto(source, main, false);
  // Row 0 (the footman stack), soldiers 2..4: troop x 447 + 17883 + source x 31671 + j.
  for (int32_t j = 0; j < 3; ++j) {
    // The main party already has soldiers 0 and 1, so the new ones are written from entry 2, while
    // j counts from 0 as in the source. The value is the one individualTroopSeed gives soldier j
    // of the source's stack 0, so a soldier's seed survives the merge; nothing is drawn.
    EXPECT_EQ(game_.mainPartySeeds[static_cast<size_t>(2 + j)], kFootman * 447 + 17883 + source * 31671 + j);
  }
  // Entry 1 belongs to a soldier who was there before and entry 5 lies just past the last new one,
  // so both ends of the written range are checked.
  EXPECT_EQ(game_.mainPartySeeds[1], -1);
  EXPECT_EQ(game_.mainPartySeeds[5], -1);
}

TEST_F(PartyFunctionsTest, TheIndividualSeedFollowsPartyStackAndSoldier) {
  const int32_t id = addParty(2.5f, 2.5f, 0);
  game_.party(id)->addTroops(kArcher, 2, 0, 0, true);
  EXPECT_EQ(game_.individualTroopSeed(id, 0, 5), id * 31671 + 17883 + 5 + kArcher * 447);
  // A missing party is no error here: its id enters the sum as it stands and its troop counts as
  // -1, which gives -31671 + 17883 + 5 - 447 = -14230.
  EXPECT_EQ(game_.individualTroopSeed(-1, 0, 5), -31671 + 17883 + 5 - 447);
}

TEST_F(PartyFunctionsTest, TemplateTroopsFollowTheShareRange) {
  struct PartyFnShareCase {
    int32_t shareMin;
    int32_t shareMax;
    int32_t low;
    int32_t high;
  };
  // The share is a percentage of the way from the entry's minimum 5 to its maximum 15: 50 gives 5
  // + 10 x 50 / 100 = 10. Equal limits fix the number, while 0 to 100 allows anything from 5 to
  // 15, hence the repeats below.
  const PartyFnShareCase cases[] = {{50, 50, 10, 10}, {0, 100, 5, 15}, {0, 0, 5, 5}, {100, 100, 15, 15}};
  const int32_t t = addTemplate(kFootman, 5, 15);
  for (const PartyFnShareCase& c : cases) {
    SCOPED_TRACE(c.shareMin);
    game_.templateShareMin = c.shareMin;
    game_.templateShareMax = c.shareMax;
    for (int32_t i = 0; i < 30; ++i) {
      const int32_t id = addParty(2.5f, 2.5f, 0);
      game_.addTemplateTroops(id, t, false);
      const int32_t n = game_.countTroopInParty(id, kFootman, false);
      EXPECT_GE(n, c.low);
      EXPECT_LE(n, c.high);
    }
  }
}

TEST_F(PartyFunctionsTest, TemplatePrisonerEntriesFlipWithAsPrisoners) {
  const int32_t t = addTemplate(kFootman, 4, 4, PartyStack::kPrisoner);
  const int32_t a = addParty(2.5f, 2.5f, 0);
  const int32_t b = addParty(2.5f, 2.5f, 0);
  game_.addTemplateTroops(a, t, false);
  // The argument inverts the entry's own kind instead of forcing prisoners: an entry marked as
  // prisoner joins as members when it is true.
  game_.addTemplateTroops(b, t, true);
  EXPECT_EQ(game_.countTroopInParty(a, kFootman, true), 4);
  EXPECT_EQ(game_.countTroopInParty(b, kFootman, false), 4);
}

TEST_F(PartyFunctionsTest, ANewPartyTakesItsTemplatesFieldsAndPlace) {
  // Leaves two templates ahead of the new one, so its index is 2 and a templateId left at 0 would
  // be noticed.
  gPartyTemplates.resize(2);
  const int32_t t = addTemplate(kArcher, 3, 3);
  const int32_t id = game_.createParty({2.5f, 3.5f}, t);
  ASSERT_TRUE(game_.partyExists(id));
  const Party& p = *game_.party(id);
  EXPECT_EQ(p.templateId, t);
  EXPECT_EQ(p.name, "Band");
  EXPECT_EQ(p.idString, "pt_band");
  EXPECT_EQ(p.customName, 1);
  EXPECT_EQ(p.flags, 0x1234u);
  EXPECT_EQ(p.templateAux, 7);
  EXPECT_EQ(p.faction, 2);
  EXPECT_EQ(p.aiTraits, 9u);
  EXPECT_EQ(p.defaultBehaviour, 2);
  EXPECT_FLOAT_EQ(p.defaultTargetPosition.x, 2.5f);
  EXPECT_FLOAT_EQ(p.defaultTargetPosition.y, 3.5f);
  EXPECT_NEAR(std::hypot(p.moveDirection.x, p.moveDirection.y), 1.0f, 1e-5f);
  EXPECT_EQ(stacksOf(id), (std::vector<PartyFnStack>{{kArcher, 3, 0, false}}));
  EXPECT_NE(p.mapEntity, nullptr);
  EXPECT_GE(p.currentFace, 0);
  // createParty is given only x and y; the height comes from placing the party on the map.
  EXPECT_FLOAT_EQ(p.position[2], 0.5f);
  EXPECT_EQ(gPartyTemplates[static_cast<size_t>(t)].counters[0], 1);
  EXPECT_EQ(game_.createParty({2.5f, 3.5f}, 99), -1);
}

TEST_F(PartyFunctionsTest, SpawnedPartiesLandOnTheCentresSideOfTheWater) {
  const int32_t t = addTemplate(kFootman, 1, 1);
  gPartySpawnRadius = 3.0f;
  // The circle reaches x = 3.5 + 3 = 6.5, past the water column, so a choice by distance alone
  // would sooner or later land a party on the far side. Forty tries make such a miss likely to
  // show.
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t id = spawnPartyNear({3.5f, 4.5f}, t);
    const Party& p = *game_.party(id);
    EXPECT_LE(std::hypot(p.position[0] - 3.5f, p.position[1] - 4.5f), 3.0f + 1e-4f);
    // Column x = 5 is water; the centre's region is the land left of it.
    EXPECT_LT(p.position[0], 5.0f);
    EXPECT_EQ(p.terrain, 2);
  }
}

TEST_F(PartyFunctionsTest, AHerosPartyIsNamedAndSidedAfterTheHero) {
  // spawnHeroParty takes its template from index 3, so the table must reach that far. The test
  // gives this template no stacks, which leaves the hero as the only one in the party.
  gPartyTemplates.resize(4);
  gPartyTemplates[3].id = "pt_hero";
  gPartyTemplates[3].name = "Hero party";
  game_.troops[kHero].name = "Ysolde";
  game_.troops[kHero].customName = 1;
  game_.troops[kHero].faction = 4;
  const int32_t id = game_.spawnHeroParty({6.5f, 6.5f}, kHero);
  const Party& p = *game_.party(id);
  EXPECT_EQ(p.templateId, 3);
  EXPECT_EQ(p.name, "Ysolde");
  EXPECT_EQ(p.faction, 4);
  EXPECT_EQ(stacksOf(id), (std::vector<PartyFnStack>{{kHero, 1, 0, false}}));
  EXPECT_EQ(game_.spawnHeroParty({6.5f, 6.5f}, 77), -1);
}

TEST_F(PartyFunctionsTest, RemovingAPartyFreesThePartiesThatReferToIt) {
  const int32_t gone = addParty(2.5f, 2.5f);
  const int32_t escort = addParty(3.5f, 2.5f);
  const int32_t hunter = addParty(4.5f, 2.5f);
  const int32_t guest = addParty(2.5f, 3.5f);
  // Three kinds of reference are set up: a current order, a default order and an attachment.
  // Removal must clear both halves of an order, the behaviour to 0 and the object to -1, or the
  // party would go on acting on an id that is gone.
  game_.party(escort)->behaviour = 4;
  game_.party(escort)->object = gone;
  game_.party(hunter)->defaultBehaviour = 3;
  game_.party(hunter)->defaultObject = gone;
  game_.attachParty(guest, gone);
  game_.removeParty(gone);
  EXPECT_EQ(game_.party(escort)->behaviour, 0);
  EXPECT_EQ(game_.party(escort)->object, -1);
  EXPECT_EQ(game_.party(hunter)->defaultBehaviour, 0);
  EXPECT_EQ(game_.party(hunter)->defaultObject, -1);
  EXPECT_EQ(game_.party(guest)->host, -1);
  EXPECT_FALSE(game_.partyExists(gone));
  game_.purgeRemovedParties();
  const int32_t next = addParty(2.5f, 2.5f);
  // The guest had the highest id so far, so a larger one shows that the purged id is not handed
  // out again. An old id kept somewhere therefore can't come to mean a new party.
  EXPECT_GT(next, guest);
  EXPECT_FALSE(game_.partyExists(gone));
}

// Receives the player number from the release hook. It stands outside the test so that a lambda
// without captures can write it; -1 means the hook was not called.
int32_t gReleasedPlayer = -1;

TEST_F(PartyFunctionsTest, RemovingAPlayersPartyReleasesThePlayer) {
  const PlayerPartyRelease previous = setPlayerPartyRelease([](int32_t player) { gReleasedPlayer = player; });
  struct PartyFnOwnerCase {
    int32_t owner;
    int32_t released;
    int32_t mainAfter;
  };
  // A mainAfter of -2 means that mainPartyId keeps the removed party's id. Only the row with owner
  // 0 resets it, to 0; owner 3 is released without touching it, and owner -1 releases nobody.
  const PartyFnOwnerCase cases[] = {{3, 3, -2}, {0, 0, 0}, {-1, -1, -2}};
  for (const PartyFnOwnerCase& c : cases) {
    SCOPED_TRACE(c.owner);
    gReleasedPlayer = -1;
    const int32_t id = addParty(2.5f, 2.5f);
    game_.party(id)->ownerPlayer = c.owner;
    game_.mainPartyId = id;
    game_.removeParty(id);
    EXPECT_EQ(gReleasedPlayer, c.released);
    EXPECT_EQ(game_.mainPartyId, c.mainAfter == -2 ? id : c.mainAfter);
  }
  setPlayerPartyRelease(previous);
}

TEST_F(PartyFunctionsTest, AttachmentsThatWouldLoopAreRefused) {
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t b = addParty(3.5f, 2.5f);
  const int32_t c = addParty(4.5f, 2.5f);
  game_.attachParty(b, a);
  game_.attachParty(c, b);
  struct PartyFnLoopCase {
    const char* name;
    int32_t party;
    int32_t host;
  };
  const PartyFnLoopCase cases[] = {{"to itself", a, a}, {"to its child", a, b}, {"to its grandchild", a, c},
                                   {"to a missing host", a, 999}};
  // The rows run one after another on the same chain, c under b under a, so a refused call must
  // leave every link as it was, not only that of the party it names.
  for (const PartyFnLoopCase& k : cases) {
    SCOPED_TRACE(k.name);
    game_.attachParty(k.party, k.host);
    EXPECT_EQ(game_.party(a)->host, -1);
    EXPECT_EQ(game_.party(b)->host, a);
    EXPECT_EQ(game_.party(c)->host, b);
    EXPECT_EQ(game_.party(a)->attached, std::vector<int32_t>{b});
    EXPECT_EQ(game_.rootParty(c), a);
  }
  int32_t group[128];
  // The count includes the root itself: a, b and c.
  EXPECT_EQ(game_.collectPartyGroup(a, group, 128), 3);
}

TEST_F(PartyFunctionsTest, RootPartyEndsOnAHostLoopInTheRecords) {
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t b = addParty(3.5f, 2.5f);
  // A loop written into the records (a damaged savegame) rather than made
  // by attachParty.
  game_.party(a)->host = b;
  game_.party(b)->host = a;
  // Following the host links here would go round forever, so the main point is that the call
  // returns. Which of the two parties it stops on is left open.
  const int32_t root = game_.rootParty(a);
  EXPECT_TRUE(root == a || root == b);
}

TEST_F(PartyFunctionsTest, ReattachingMovesThePartyToItsNewHost) {
  const int32_t a = addParty(2.5f, 2.5f);
  const int32_t b = addParty(3.5f, 2.5f);
  const int32_t c = addParty(4.5f, 2.5f);
  game_.attachParty(c, a);
  // No detachParty comes between the two calls: attaching must itself take the party off the old
  // host's list, or both hosts would claim it.
  game_.attachParty(c, b);
  EXPECT_TRUE(game_.party(a)->attached.empty());
  EXPECT_EQ(game_.party(b)->attached, std::vector<int32_t>{c});
  EXPECT_EQ(game_.party(c)->host, b);
  game_.detachParty(c);
  EXPECT_TRUE(game_.party(b)->attached.empty());
  EXPECT_EQ(game_.party(c)->host, -1);
}

TEST_F(PartyFunctionsTest, EncounterSidesTakePartiesOnlyWhileAnEncounterIsOpen) {
  const int32_t main = addParty(2.5f, 2.5f);
  const int32_t attacker = addParty(3.5f, 2.5f);
  const int32_t defender = addParty(4.5f, 2.5f);
  const int32_t helper = addParty(2.5f, 3.5f);
  game_.mainPartyId = main;
  game_.encounterPartyIds = {attacker, defender};
  game_.attachPartyToEncounterSide(helper, 1);
  EXPECT_EQ(game_.party(helper)->host, -1);
  game_.encounterOpen = 1;
  struct PartyFnSideCase {
    int32_t side;
    int32_t host;
  };
  // The same helper goes through all rows, each attachment replacing the last. Side 0 is the main
  // party, sides 1 and 2 are the two encounter parties in order, and side 3 only takes the helper
  // off the defender, with joinedEncounter still 1.
  for (const PartyFnSideCase& c : {PartyFnSideCase{0, main}, {1, attacker}, {2, defender}, {3, -1}}) {
    SCOPED_TRACE(c.side);
    game_.attachPartyToEncounterSide(helper, c.side);
    EXPECT_EQ(game_.party(helper)->host, c.host);
    EXPECT_EQ(game_.party(helper)->joinedEncounter, 1);
  }
  // Parties that are themselves part of the encounter are not put under another one.
  game_.attachPartyToEncounterSide(attacker, 2);
  game_.attachPartyToEncounterSide(main, 1);
  EXPECT_EQ(game_.party(attacker)->host, -1);
  EXPECT_EQ(game_.party(main)->host, -1);
}

TEST_F(PartyFunctionsTest, CopyingAGroupGathersEveryStackHeroesFirst) {
  const int32_t root = addParty(2.5f, 2.5f, 2);
  const int32_t child = addParty(3.5f, 2.5f, 0);
  game_.party(child)->addTroops(kHero, 1, 0, 0, true);
  game_.party(child)->addTroops(kArcher, 4, 0, 1, true);
  const int32_t grandchild = addParty(4.5f, 2.5f, 3);
  game_.attachParty(child, root);
  game_.attachParty(grandchild, child);
  const int32_t target = addParty(5.5f, 5.5f, 9);
  // The target's own 9 footmen are replaced, not added to. The 2 of the root and 3 of the
  // grandchild join into one stack of 5, the hero moves to the front, and the wounded archer stays
  // wounded, unlike in a merge.
  game_.copyGroupTroopsInto(root, target);
  EXPECT_EQ(stacksOf(target), (std::vector<PartyFnStack>{
                                  {kHero, 1, 0, false}, {kFootman, 5, 0, false}, {kArcher, 4, 1, false}}));
}

TEST_F(PartyFunctionsTest, PartiesFitWhenTheTargetIgnoresLimitsOrHasRoom) {
  // Limits of 10 members and 4 prisoners.
  gHookScripts[21] = h_.addScript("game_get_party_companion_limit", H::text({{op::set_trigger_result, 10}}));
  gHookScripts[22] = h_.addScript("game_get_party_prisoner_limit", H::text({{op::set_trigger_result, 4}}));
  const int32_t small = addParty(2.5f, 2.5f, 3);
  game_.party(small)->addTroops(kArcher, 2, PartyStack::kPrisoner, 0, true);
  const int32_t open = addParty(3.5f, 2.5f, 50);
  // 50 + 3 members are far above the limit of 10, but this party lacks the flag that makes limits
  // apply.
  EXPECT_TRUE(game_.partyFitsInto(small, open, false));
  struct PartyFnFitCase {
    int32_t members;
    int32_t prisoners;
    bool fits;
    bool fitsSwapped;
  };
  // The small party brings 3 members and 2 prisoners, or 2 and 3 when swapped. Reaching a limit
  // exactly still fits, and both limits must hold at once.
  const PartyFnFitCase cases[] = {
      {7, 0, true, true},    // 10 members, 2 prisoners; swapped 9 and 3
      {8, 0, false, true},   // 11 members; swapped 10 and 3
      {7, 2, true, false},   // swapped 5 prisoners
      {7, 3, false, false},  // 5 prisoners
  };
  for (const PartyFnFitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.members << " " << c.prisoners);
    const int32_t limited = addParty(4.5f, 2.5f, c.members);
    game_.party(limited)->flags = party_flag::kLimitsApply;
    if (c.prisoners > 0) game_.party(limited)->addTroops(kRider, c.prisoners, PartyStack::kPrisoner, 0, true);
    EXPECT_EQ(game_.partyFitsInto(small, limited, false), c.fits);
    EXPECT_EQ(game_.partyFitsInto(small, limited, true), c.fitsSwapped);
  }
  EXPECT_FALSE(game_.partyFitsInto(small, 999, false));
}

TEST_F(PartyFunctionsTest, AScriptsPlacementOffTheMapIsAScriptErrorThatChangesNothing) {
  const int32_t id = addParty(2.5f, 2.5f);
  Party& p = *game_.party(id);
  p.name = "Lost";
  // A valid placement first, so that there is a face and a height for the failed one to leave
  // alone.
  p.placeOnMap();
  const int32_t face = p.currentFace;
  ASSERT_GE(face, 0);
  gCampaignMapSetUp = true;
  p.position[0] = 40.0f;
  testing::internal::CaptureStdout();
  p.placeOnMap();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("SCRIPT ERROR: Unable to position party Lost at (40.00, 2.50)."), std::string::npos);
  EXPECT_EQ(p.currentFace, face);
  EXPECT_FLOAT_EQ(p.position[2], 0.5f);
}

TEST_F(PartyFunctionsTest, AGroupCopyEqualsTheStackByStackAdditions) {
  // A target with limits (set far out by the limit hooks) takes the stacks
  // one addition at a time; any other target gets the same stacks.
  gHookScripts[21] = h_.addScript("game_get_party_companion_limit", H::text({{op::set_trigger_result, 1000000}}));
  gHookScripts[22] = h_.addScript("game_get_party_prisoner_limit", H::text({{op::set_trigger_result, 1000000}}));
  game_.troops.resize(12);
  // Two troops are made heroes so that the random parties also exercise the heroes-first order.
  game_.troops[7].flags = troop_flag::kHero;
  game_.troops[9].flags = troop_flag::kHero;
  const uint32_t stackFlags[] = {0, PartyStack::kPrisoner, 0x4, 0x5};
  platform::cSrand(3);
  for (int32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    int32_t ids[5];
    for (int32_t& id : ids) {
      id = addParty(2.5f, 2.5f, 0);
      const int32_t stacks = platform::cRand() % 9;
      for (int32_t k = 0; k < stacks; ++k) {
        // Troop 12 and -1 lie outside the table.
        const int32_t troop = platform::cRand() % 14 - 1;
        const int32_t count = platform::cRand() % 6;  // 0: not copied
        game_.party(id)->addTroops(troop, count, stackFlags[platform::cRand() % 4], count / 2, true);
      }
    }
    // Forms a tree: 1 and 3 under 0, and 2 under 1. The fifth party stays unattached, so its
    // stacks must not turn up in either copy.
    game_.attachParty(ids[1], ids[0]);
    game_.attachParty(ids[2], ids[1]);
    game_.attachParty(ids[3], ids[0]);
    // The two targets start with different numbers of footmen, so they can agree only if both
    // copies discard what was there.
    const int32_t plain = addParty(5.5f, 5.5f, 3);
    const int32_t limited = addParty(5.5f, 5.5f, 2);
    game_.party(limited)->flags = party_flag::kLimitsApply;
    game_.copyGroupTroopsInto(ids[0], plain);
    game_.copyGroupTroopsInto(ids[0], limited);
    EXPECT_EQ(stacksOf(plain), stacksOf(limited));
    // The vectors' sizes are compared as well, since stacksOf looks no further than stackCount.
    EXPECT_EQ(game_.party(plain)->stacks.size(), game_.party(limited)->stacks.size());
  }
}

TEST_F(PartyFunctionsTest, AGroupCopiedIntoOneOfItsPartiesCountsThatPartyEmpty) {
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    gHookScripts[21] = h_.addScript("game_get_party_companion_limit", H::text({{op::set_trigger_result, 1000}}));
    const int32_t root = addParty(2.5f, 2.5f, 2);
    const int32_t child = addParty(3.5f, 2.5f, 0);
    game_.party(child)->addTroops(kArcher, 4, 0, 0, true);
    const int32_t grandchild = addParty(4.5f, 2.5f, 0);
    game_.party(grandchild)->addTroops(kRider, 3, 0, 0, true);
    game_.attachParty(child, root);
    game_.attachParty(grandchild, child);
    if (limited) game_.party(child)->flags = party_flag::kLimitsApply;
    // The target is itself in the middle of the group. Its 4 archers are dropped rather than
    // copied back, but the walk must still go through it to reach the grandchild's riders. Both
    // ways of copying, with limits and without, must agree on this.
    game_.copyGroupTroopsInto(root, child);
    EXPECT_EQ(stacksOf(child), (std::vector<PartyFnStack>{{kFootman, 2, 0, false}, {kRider, 3, 0, false}}));
  }
}

}  // namespace
