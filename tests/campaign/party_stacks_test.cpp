/*
 * Checks how a party keeps its list of troop stacks: where additions land, when they merge or are
 * refused, and how removal, sorting, limits, counts, experience and network messages follow from
 * it. A test builds a party, changes it through its methods or by writing stack fields directly,
 * then compares the stacks that result. The party also reads shared state outside itself, namely
 * game_.troops, gSkills and gNetworkMode, so several tests set those before calling it. Bit 0 of a
 * stack's flags word marks prisoners, which stay behind the members.
 */
#include <gtest/gtest.h>

#include "campaign/campaign_fixture.h"
#include "campaign/party.h"
#include "campaign/troop_rules.h"

using namespace campaign_test;

namespace {

class PartyStacksTest : public CampaignTest {};

// Walks stackCount entries rather than the whole stacks container, because the container can hold
// unused slots past the count.
std::vector<std::pair<int32_t, uint32_t>> stacksOf(const Party& p) {
  std::vector<std::pair<int32_t, uint32_t>> out;
  for (int32_t i = 0; i < p.stackCount; ++i) out.emplace_back(p.stack(i).troop, p.stack(i).flags);
  return out;
}

TEST_F(PartyStacksTest, AResetPartyHasItsResetValues) {
  Party& p = newParty();
  p.addTroops(kFootman, 3, 0, 0, true);
  p.behaviour = 5;
  p.object = 9;
  p.name = "kept";
  p.reset();
  EXPECT_EQ(p.faction, -1);
  EXPECT_EQ(p.templateId, 0);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.stackCount, 0);
  EXPECT_EQ(p.behaviour, 0);
  EXPECT_EQ(p.object, -1);
  EXPECT_EQ(p.controlMode, 1);
  EXPECT_EQ(p.host, -1);
  EXPECT_FLOAT_EQ(p.morale, 0.7f);
  EXPECT_FLOAT_EQ(p.radius, 0.15f);
  EXPECT_EQ(p.name, "kept");
  // The spacing and the offset are checked as half-open ranges, so a reset may pick a value
  // anywhere inside them.
  EXPECT_GE(p.trackSpacing, 0.5f);
  EXPECT_LT(p.trackSpacing, 1.9f);
  EXPECT_GE(p.escortOffset.x, -1.0f);
  EXPECT_LT(p.escortOffset.x, 1.0f);
  // The storage keeps 32 slots although stackCount is 0, so the size of the container says nothing
  // about how many stacks are in use.
  EXPECT_EQ(p.stacks.size(), 32u);
}

TEST_F(PartyStacksTest, AMemberStackGoesInFrontOfThePrisoners) {
  Party& p = newParty();
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kFootman, 4, 1, 0, true);
  p.addTroops(kRider, 2, 1, 0, true);
  // The two prisoner stacks sit at 1 and 2. The archers are members, so they take index 1 and push
  // the prisoners to 2 and 3.
  EXPECT_EQ(p.addTroops(kArcher, 5, 0, 0, true), 1);  // where the stack ended up
  EXPECT_EQ(stacksOf(p), (std::vector<std::pair<int32_t, uint32_t>>{
                             {kHero, 0}, {kArcher, 0}, {kFootman, 1}, {kRider, 1}}));
  // The pair holds troops first and stacks second: 1 hero + 5 archers = 6 troops in 2 stacks.
  EXPECT_EQ(p.memberCount(), std::make_pair(6, 2));
  EXPECT_EQ(p.prisonerCount(), 6);
  EXPECT_EQ(p.prisonerStackCount(), 2);
  EXPECT_EQ(p.totalTroopCount(), 12);
}

TEST_F(PartyStacksTest, TheLimitLooksOnlyAtTheCountBeforeTheAddition) {
  Party& p = newParty();
  p.flags = party_flag::kLimitsApply;
  // No leader skill: the limit is iBaseCompanionLimit (20) + the leader's
  // fourth attribute (1).
  game_.troops[kHero].attributes[3] = 1;
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kFootman, 18, 0, 0, true);
  ASSERT_EQ(p.memberLimit(), 21);
  p.stack(1).count = 19;  // 20 members: one below the limit
  // 20 is below 21, so the whole group of ten goes in and the party ends at 30, nine over its
  // limit. The next addition starts from 30 and is refused with -1.
  EXPECT_EQ(p.addTroops(kFootman, 10, 0, 0, false), 1);
  EXPECT_EQ(p.memberCount().first, 30);
  EXPECT_EQ(p.addTroops(kFootman, 1, 0, 0, false), -1);
  EXPECT_EQ(p.memberCount().first, 30);
  // ignoreLimits still adds.
  EXPECT_EQ(p.addTroops(kFootman, 1, 0, 0, true), 1);
}

TEST_F(PartyStacksTest, AnotherFlagsWordMakesASecondStack) {
  Party& p = newParty();
  EXPECT_EQ(p.addTroops(kFootman, 2, 0, 0, true), 0);
  EXPECT_EQ(p.addTroops(kFootman, 2, 4, 0, true), 1);
  // Troop and flags word both match stack 1, so this merges: 2 + 2 = 4 troops, and the wounded one
  // is added to the stack's wounded.
  EXPECT_EQ(p.addTroops(kFootman, 2, 4, 1, true), 1);
  EXPECT_EQ(p.stackCount, 2);
  EXPECT_EQ(p.stack(1).count, 4);
  EXPECT_EQ(p.stack(1).wounded, 1);
}

TEST_F(PartyStacksTest, FiveHundredTwelveStacksAreTheMost) {
  Party& p = newParty();
  p.setStackCount(512);
  // Even flags words keep bit 0 clear, so these are all members, and their being distinct keeps
  // two stacks of the same troop from matching each other.
  for (int32_t i = 0; i < 512; ++i) p.stack(i) = PartyStack{.troop = kFootman, .count = 1, .flags = static_cast<uint32_t>(i * 2)};
  // No stack has flags 5000, so a new one would be needed. The ignoreLimits argument lifts the
  // troop limit but not the stack maximum.
  EXPECT_EQ(p.addTroops(kFootman, 1, 5000, 0, true), -1);
  EXPECT_EQ(p.addTroops(kFootman, 1, 2, 0, true), 1);  // an existing stack still takes troops
  // Unlike addTroops, this succeeds on a full list: the stacks move back one place and the last
  // one, with flags 1022, drops off.
  p.insertFirstStack(kRider, 7);
  EXPECT_EQ(p.stackCount, 512);
  EXPECT_EQ(p.stack(0).troop, kRider);
  EXPECT_EQ(p.stack(0).count, 7);
  EXPECT_EQ(p.stack(1).flags, 0u);
  EXPECT_EQ(p.stack(511).flags, 510u * 2);  // the old last one is gone
}

TEST_F(PartyStacksTest, RemovingAStackShiftsTheMainPartysSeedRows) {
  Party& p = newParty();
  for (int32_t t : {kHero, kFootman, kRider}) p.addTroops(t, 2, 0, 0, true);
  Party::SeedTable seeds{};
  // A row is 32 entries long and belongs to the stack of the same index. Only the first entry of a
  // row is marked, with the row number, to show where the row moves.
  for (int32_t row = 0; row < 32; ++row) seeds[static_cast<size_t>(row * 32)] = row;
  const PartyStack removed = p.removeStack(0, &seeds);
  EXPECT_EQ(removed.troop, kHero);
  EXPECT_EQ(stacksOf(p), (std::vector<std::pair<int32_t, uint32_t>>{{kFootman, 0}, {kRider, 0}}));
  // The slot just past the new count is cleared to troop -1, not left with a copy of the riders.
  EXPECT_EQ(p.stack(2).troop, -1);
  EXPECT_EQ(seeds[0], 1);
  EXPECT_EQ(seeds[32], 2);
  EXPECT_EQ(seeds[64], 2);  // rows stop at the new stack count
}

TEST_F(PartyStacksTest, RemovingTroopsFromAStack) {
  // Removing 3 of 10 leaves 7. Wounded first takes them from the 4 wounded, leaving 1; otherwise
  // the wounded stay, cut down to the new count, so 9 become 7. Ready troops are capped the same
  // way, 8 to 7. Asking for the full count or more drops the stack, and the call returns true.
  struct Case {
    int32_t count, wounded, ready, n;
    bool woundedFirst;
    bool removed;
    int32_t countAfter, woundedAfter, readyAfter;
  };
  const Case cases[] = {
      {10, 4, 8, 3, true, false, 7, 1, 7},  {10, 4, 8, 3, false, false, 7, 4, 7},
      {10, 9, 2, 3, false, false, 7, 7, 2}, {10, 4, 8, 10, false, true, 0, 0, 0},
      {10, 4, 8, 15, true, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Party p;
    p.addTroops(kFootman, c.count, 0, c.wounded, true);
    p.stack(0).readyToUpgrade = c.ready;
    EXPECT_EQ(p.removeTroopsFromStack(0, c.n, nullptr, c.woundedFirst), c.removed);
    if (c.removed) {
      EXPECT_EQ(p.stackCount, 0);
      continue;
    }
    EXPECT_EQ(p.stack(0).count, c.countAfter);
    EXPECT_EQ(p.stack(0).wounded, c.woundedAfter);
    EXPECT_EQ(p.stack(0).readyToUpgrade, c.readyAfter);
  }
}

TEST_F(PartyStacksTest, HeroesMoveFirstAmongMembersAndAmongPrisoners) {
  Party& p = newParty();
  p.addTroops(kFootman, 1, 0, 0, true);
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kRider, 1, 1, 0, true);
  p.addTroops(kPlayer, 1, 1, 0, true);
  // The player troop sorts as a hero too. Members and prisoners are ordered separately, so the
  // captive player passes the riders but not the footmen in front.
  p.sortHeroesFirst();
  EXPECT_EQ(stacksOf(p), (std::vector<std::pair<int32_t, uint32_t>>{
                             {kHero, 0}, {kFootman, 0}, {kPlayer, 1}, {kRider, 1}}));
}

TEST_F(PartyStacksTest, MaintenancePassesClampAndRemove) {
  Party& p = newParty();
  p.addTroops(kHero, 1, 0, 5, true);
  p.addTroops(kFootman, 3, 0, 7, true);
  p.addTroops(kRider, 2, 0, 0, true);
  p.stack(1).readyToUpgrade = 9;
  p.stack(2).count = 0;
  // One pass drops the emptied rider stack and caps the footmen's ready and wounded numbers at
  // their count of 3.
  game_.tidyPartyStacks(p.id);
  EXPECT_EQ(p.stackCount, 2);
  EXPECT_EQ(p.stack(1).readyToUpgrade, 3);
  EXPECT_EQ(p.stack(1).wounded, 3);
  EXPECT_EQ(p.stack(0).wounded, 5);  // a hero's wounds are its health
}

TEST_F(PartyStacksTest, UniqueStacksAreNotMerged) {
  Party& p = newParty();
  p.addUniqueStack(kHero, 1, 0, 0);
  // Repeating the same hero gives no second stack, and the call with zero troops below adds none
  // either, so one stack remains.
  p.addUniqueStack(kHero, 1, 0, 0);
  p.addUniqueStack(kFootman, 0, 0, 0);
  EXPECT_EQ(p.stackCount, 1);
  // With 512 member stacks a hero makes room by removing all troops of the
  // first regular stack's troop with its flags word, taken from the last
  // stack of that troop.
  p.setStackCount(512);
  for (int32_t i = 1; i < 512; ++i) p.stack(i) = PartyStack{.troop = kFootman, .count = 2, .flags = static_cast<uint32_t>(i * 2)};
  p.stack(1).flags = 0;
  // Stack 1 is the first regular stack with flags 0 and holds 2 footmen. Those 2 are taken from
  // the last footman stack, index 511, which empties and disappears, and the player takes its
  // place.
  p.addUniqueStack(kPlayer, 1, 0, 0);
  EXPECT_EQ(p.stackCount, 512);
  EXPECT_EQ(p.stack(511).troop, kPlayer);
  EXPECT_EQ(p.stack(510).flags, 1020u);
  EXPECT_EQ(p.stack(1).flags, 0u);
}

TEST_F(PartyStacksTest, MeetingTheStackLimitMarksTheStacksChanged) {
  // 512 member stacks of footmen, none with the flags word 0: the addition
  // finds no room (a regular troop never makes room, a hero finds no regular
  // stack of its flags word), adds nothing, and still marks the stacks.
  struct StackLimitCase {
    const char* what;
    int32_t troop;
  };
  const StackLimitCase kStackLimitRows[] = {{"a regular troop", kRider}, {"a hero", kHero}};
  for (const StackLimitCase& c : kStackLimitRows) {
    Party& p = newParty();
    p.setStackCount(Party::kMaxStacks);
    for (int32_t i = 0; i < Party::kMaxStacks; ++i) {
      // The words run from 2 upwards, so none is 0 and the hero row finds nothing to displace.
      p.stack(i) = PartyStack{.troop = kFootman, .count = 2, .flags = static_cast<uint32_t>(i * 2 + 2)};
    }
    // Cleared after the setup, so the 1 expected below can only come from addUniqueStack.
    p.changed = 0;
    p.addUniqueStack(c.troop, 1, 0, 0);
    EXPECT_EQ(p.changed, 1) << c.what;
    EXPECT_EQ(p.stackCount, Party::kMaxStacks) << c.what;
    EXPECT_EQ(p.stack(Party::kMaxStacks - 1).troop, kFootman) << c.what;
  }
}

TEST_F(PartyStacksTest, ExperienceFillsReadyToUpgrade) {
  ASSERT_EQ(upgradeXpCost(kFootman), 38);  // level 1, no hook 43
  EXPECT_EQ(upgradeXpCost(-1), 1000);
  struct Case {
    int32_t troops, ready;
    float xp;
  };
  // At 38 a troop, 100 points pay for 2 upgrades and leave 24. With 5 troops the 24 stay in the
  // stack; with 2 both are ready already and the rest is dropped to 0.
  for (const Case& c : {Case{2, 2, 0.0f}, Case{5, 2, 24.0f}}) {
    Party p;
    p.addTroops(kFootman, c.troops, 0, 0, true);
    EXPECT_EQ(p.addStackXp(0, 100), c.ready);
    EXPECT_EQ(p.stack(0).readyToUpgrade, c.ready);
    EXPECT_FLOAT_EQ(p.stack(0).xp, c.xp);
  }
  Party p;
  p.addTroops(kArcher, 5, 0, 0, true);  // no upgrade troop
  EXPECT_EQ(p.addStackXp(0, 100), 0);
  p.addTroops(kHero, 1, 0, 0, true);
  // A hero's points go to the troop's own experience, and the return value is the amount given
  // instead of a number of ready troops.
  EXPECT_EQ(p.addStackXp(1, 70), 70);
  EXPECT_EQ(game_.troops[kHero].experience, 70);
}

TEST_F(PartyStacksTest, CountersFilterStacks) {
  Party& p = newParty();
  game_.playerTroop = kPlayer;
  p.addTroops(kPlayer, 1, 0, 0, true);
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kFootman, 10, 0, 4, true);
  p.addTroops(kRider, 3, 1, 1, true);
  game_.troops[kHero].hitPoints = 1.0f;  // wounded
  struct Case {
    int32_t filter, expected;
  };
  // Unfiltered, 1 + 1 + 10 + 3 = 15. The 12 fits leaving out the 3 prisoners, and the 10 fits
  // leaving out the 4 + 1 wounded held in the stacks; the hero's low hit points do not lower it.
  // Bits combine: 272 is 256 + 16 and gives 8.
  const Case cases[] = {{0, 15}, {1, 14}, {2, 13}, {4, 14}, {8, 2}, {16, 12}, {32, 14},
                        {256, 10}, {272, 8}, {308, 6}};
  for (const Case& c : cases) EXPECT_EQ(p.countTroops(c.filter), c.expected) << c.filter;
  // Healthy troops: the player and the wounded hero give none, prisoners none.
  EXPECT_EQ(p.stackOfNthHealthyTroop(0), 2);
  // The footmen have 10 - 4 = 6 healthy soldiers, so n from 0 to 5 finds them and 6 runs past the
  // end.
  EXPECT_EQ(p.stackOfNthHealthyTroop(5), 2);
  EXPECT_EQ(p.stackOfNthHealthyTroop(6), -1);

  // Stacks without healthy soldiers between and after healthy ones: the
  // nth healthy soldier's stack, counting from 0, skips them all; a
  // negative n names the first stack with anyone healthy.
  game_.troops[kHero].hitPoints = 100.0f;  // healthy again: counts 1
  p.addTroops(kFootman, 2, 0, 2, false);      // joins stack 2: 12, 6 wounded
  // The reference p is used again after this call, so newParty must leave existing parties where
  // they are.
  Party& q = newParty();
  q.addTroops(kRider, 4, 0, 4, true);   // 0 healthy
  q.addTroops(kFootman, 3, 0, 0, true); // 3
  q.addTroops(kPlayer, 1, 0, 0, true);  // 0
  q.addTroops(kHero, 1, 0, 0, true);    // 1
  q.addTroops(kRider, 2, 1, 0, false);  // prisoners: 0
  struct NthCase {
    const Party* party;
    int32_t n, stack;
  };
  // In p the hero takes n = 0 and the 6 healthy footmen take 1 to 6. In q the footmen take 0 to 2
  // and the hero 3.
  const NthCase nth[] = {{&p, -1, 1}, {&p, 0, 1}, {&p, 1, 2}, {&p, 6, 2}, {&p, 7, -1},
                         {&q, -5, 1}, {&q, 0, 1}, {&q, 2, 1}, {&q, 3, 3}, {&q, 4, -1}, {&q, 1000, -1}};
  for (const NthCase& c : nth) {
    EXPECT_EQ(c.party->stackOfNthHealthyTroop(c.n), c.stack) << (c.party == &p ? "p " : "q ") << c.n;
  }
}

TEST_F(PartyStacksTest, AWoundedLeaderCountsNeitherAsBestNorAsLead) {
  gSkills[15].flags = 0x10;
  game_.troops[kPlayer].setSkillLevel(15, 9);
  game_.troops[kHero].setSkillLevel(15, 3);
  Party& p = newParty();
  p.addTroops(kPlayer, 1, 0, 0, true);
  p.addTroops(kHero, 1, 0, 0, true);
  EXPECT_EQ(p.bestSkillLevel(15), 9 + 3);  // lead 9: +1 at 2, 5 and 8
  game_.troops[kPlayer].hitPoints = 1.0f;
  // The hero's 3 is now the best level, and it earns no lead bonus although 3 passes the first
  // step at 2: the hero does not replace the wounded leader.
  EXPECT_EQ(p.bestSkillLevel(15), 3);
  // Without this flag the skill gets no lead bonus, and the result is the plain best level.
  gSkills[15].flags = 0;
  game_.troops[kPlayer].hitPoints = 50.0f;
  EXPECT_EQ(p.bestSkillLevel(15), 9);
}

TEST_F(PartyStacksTest, LimitsOfAPartyWithoutStacksTakeNoLeaderSkill) {
  Party& p = newParty();
  EXPECT_EQ(p.memberLimit(), 20);
  EXPECT_EQ(p.prisonerLimit(), 0);
  game_.troops[kHero].setSkillLevel(1, 2);
  game_.troops[kHero].setSkillLevel(2, 3);
  p.addTroops(kHero, 1, 0, 0, true);
  EXPECT_EQ(p.memberLimit(), 2 * 3 + 20);
  EXPECT_EQ(p.prisonerLimit(), 3 * 5);
}

TEST_F(PartyStacksTest, Visibility) {
  Party& p = newParty();
  EXPECT_FLOAT_EQ(p.visibility(), 0.4f);
  p.addTroops(kHero, 1, 0, 0, true);
  p.addTroops(kRider, 2, 0, 0, true);
  p.addTroops(kFootman, 4, 1, 0, true);
  // Members weigh three times as much as prisoners: 3 * 3 + 4 = 13, times 0.02 is 0.26, plus the
  // base 0.4 gives 0.66.
  EXPECT_FLOAT_EQ(p.visibility(), (3.0f * 3 + 4) * 0.02f + 0.4f);
  // 103 members would give 6.66, so the result is capped at 1.
  p.addTroops(kFootman, 100, 0, 0, true);
  EXPECT_FLOAT_EQ(p.visibility(), 1.0f);
  p.stackCount = 0;
  // With no stacks the sum would be 0.4 again; being in a map event raises it to the full 1.
  p.mapEvent = 2;
  EXPECT_FLOAT_EQ(p.visibility(), 1.0f);
}

TEST_F(PartyStacksTest, MessagesPassOnlyTheGate) {
  Party& p = newParty();
  p.addTroops(kFootman, 2, 0, 0, true);
  EXPECT_TRUE(recordedMessages().empty());  // not the network server
  gNetworkMode = 5;
  p.addTroops(kFootman, 3, 0, 1, true);
  p.flags = party_flag::kLimitsApply;
  // Writing the field directly sends no message, and 500 is far over the member limit, so the next
  // addition is refused.
  p.stack(0).count = 500;
  EXPECT_EQ(p.addTroops(kFootman, 1, 0, 0, false), -1);  // refused: nothing sent
  p.insertFirstStack(kRider, 4);
  // The inserted riders moved the footmen to index 1. This one call sends two messages, the new
  // count of 499 and then the wounded number.
  p.removeTroopsFromStack(1, 1, nullptr, false);
  p.removeStack(0, nullptr);
  p.flags |= party_flag::kNotReplicated;
  // The troop limit is ignored here, so the silence comes from the kNotReplicated flag and the
  // total stays at five messages.
  p.addTroops(kFootman, 3, 0, 0, true);
  const auto& m = recordedMessages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].kind, PartyMessage::kAddMembers);
  EXPECT_EQ(m[0].party, p.id);
  EXPECT_EQ(std::vector<int32_t>({m[0].a, m[0].b, m[0].c, m[0].d}), std::vector<int32_t>({kFootman, 3, 0, 1}));
  EXPECT_EQ(m[1].kind, PartyMessage::kPrependStack);
  EXPECT_EQ(m[2].kind, PartyMessage::kStackCount);
  EXPECT_EQ(m[2].b, 499);
  EXPECT_EQ(m[3].kind, PartyMessage::kStackWounded);
  EXPECT_EQ(m[4].kind, PartyMessage::kRemoveStack);
  EXPECT_EQ(m[4].a, 0);
}

}  // namespace
