// The kept visibility figures against the records: a look at the parties
// around one keeps the visibility figure it worked out for each party it
// read (campaign/party_sight.cpp), and later looks use it while nothing it
// reads has been written since. What it reads is held in members whose every
// write notes the change (a party's map event, stack count and stacks; a
// troop's flags), and the looks compare the game and its troop table
// themselves. Each way the game writes what a figure reads (a stack through
// each accessor, the stack count and its array, the map-event paths of
// battles, the map set-up, the savegame load, a script's changes, a troop's
// flags, another troop table or game) runs between two looks: the second
// look must see what a look that reads every party's record sees, both
// between passes (the figures kept by slot) and inside one pass (the figures
// filed with the grid's entries), and each change must change what is seen,
// or it would prove nothing. A change that went around the notes leaves a
// stale figure: the two looks then differ, in every build.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/stream.h"
#include "campaign/campaign_world_fixture.h"
#include "campaign/map_event.h"
#include "campaign/ops/families.h"
#include "campaign/party_movement.h"
#include "campaign/savegame.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

using namespace campaign_test;
using H = ScriptHarness;

namespace {

constexpr int64_t kFigureUnitsPerHour = 100000;

// What a figure reads can only be written through the members that note it:
// a plain field in their place (which code could write without a note) fails
// the build here.
static_assert(std::is_same_v<decltype(Party::mapEvent), PartyVisibilityInput>);
static_assert(std::is_same_v<decltype(Party::stackCount), PartyVisibilityInput>);
static_assert(std::is_same_v<decltype(Party::stacks), PartyStackArray>);
static_assert(std::is_same_v<decltype(Troop::flags), TroopFlagWord>);
static_assert(!std::is_assignable_v<decltype((std::declval<const PartyStackArray&>()[0].count)), int32_t>);

// The parties of one run: the viewer, and the parties each path prepares.
struct FigureWorld {
  Game* game = nullptr;
  int32_t viewer = -1;
  int32_t near = -1;     // 0.7 of the viewer's range away
  int32_t second = -1;   // as far, on the other side
  int32_t farA = -1;     // out of every look's reach
  int32_t farB = -1;
  int32_t event = -1;    // a map event the path prepared
  std::string savePath;  // a savegame the path wrote
  std::vector<Troop> table;  // a troop table the path made
  Party& party(int32_t id) const { return *game->party(id); }
};

struct FigureWritePath {
  const char* what;
  // Before the looks: anything, noted or not.
  std::function<void(FigureWorld&)> prepare;
  // Between the looks: the write path alone.
  std::function<void(FigureWorld&)> write;
};

class KeptVisibilityFigures : public CampaignWorldTest {
 protected:
  KeptVisibilityFigures() {
    buildMap(40, 40, [](int, int) { return 2; });
    installCampaignOperationFamilies();
    gGameClocks[kCampaignClock] = 12 * kFigureUnitsPerHour;
  }
  ~KeptVisibilityFigures() override {
    setSightVisibilityMemo(true);
    gGameClocks[kCampaignClock] = 0;
    gGame = &game_;
  }

  // A party of count troops at (x, y), placed on the map.
  static int32_t placedParty(Game& g, float x, float y, int32_t troop, int32_t count) {
    const int32_t id = g.parties.allocate();
    Party& p = *g.party(id);
    p.reset();
    p.position = {x, y, 0.0f, 0.0f};
    p.addTroops(troop, count, 0, 0, true);
    EXPECT_TRUE(p.placeOnMap());
    return id;
  }

  // The lists of a pass of their own.
  static std::vector<std::vector<int32_t>> listsInPass(const Game& g) {
    beginPartyPass();
    auto seen = listsSeen(g);
    endPartyPass();
    return seen;
  }

  // Runs the path in a game of its own: between the passes of two looks
  // (the figures kept by slot, which the next pass's grid files too), or
  // inside one pass between two looks (the figures filed with the grid).
  void runPath(const FigureWritePath& path, bool inOnePass) {
    SCOPED_TRACE(std::string(path.what) + (inOnePass ? ", inside a pass" : ", between passes"));
    Game game;
    game.troops = game_.troops;
    game.factions = game_.factions;
    game.mainPartyId = -1;
    gGame = &game;
    // The viewer's range: no spotting skill, by day.
    const float range = fSpottingMultiplier;
    FigureWorld w;
    w.game = &game;
    w.savePath = dir_.path() + "/figures.sav";
    w.viewer = placedParty(game, 20.0f, 20.0f, kFootman, 1);
    w.near = placedParty(game, 20.0f + 0.7f * range, 20.0f, kFootman, 1);
    w.second = placedParty(game, 20.0f - 0.7f * range, 20.0f, kFootman, 1);
    w.farA = placedParty(game, 2.0f, 2.0f, kFootman, 1);
    w.farB = placedParty(game, 3.0f, 2.0f, kFootman, 1);
    path.prepare(w);
    setSightVisibilityMemo(true);
    // The looks of a pass keep a figure for every party in reach.
    const auto before = listsInPass(game);
    std::vector<std::vector<int32_t>> kept;
    if (inOnePass) {
      beginPartyPass();
      EXPECT_EQ(listsSeen(game), before);
      path.write(w);
      kept = listsSeen(game);
      endPartyPass();
    } else {
      path.write(w);
      kept = listsInPass(game);
    }
    setSightVisibilityMemo(false);
    const auto read = listsInPass(game);
    setSightVisibilityMemo(true);
    // Outside a pass every look walks every party and keeps nothing.
    EXPECT_EQ(read, listsSeen(game));
    EXPECT_EQ(kept, read) << "a kept figure outlived a change of what it reads";
    EXPECT_NE(read, before) << "the change did not change what the viewer sees";
    gGame = &game_;
  }

  TempDir dir_;
};

// The kept figure of a party 0.7 of the range away decides whether it is
// seen: one footman gives 0.42 (unseen), forty 1.0 (seen), and so does a
// map event.
TEST_F(KeptVisibilityFigures, EveryWriteOfWhatAFigureReadsIsSeenByTheNextLook) {
  const auto nothing = [](FigureWorld&) {};
  // A battle between the two far parties, which stays out of reach.
  const auto farBattle = [](FigureWorld& w) {
    w.event = w.game->createMapEvent(Vector2{2.5f, 2.0f}, w.farA, w.farB);
  };
  const FigureWritePath paths[] = {
      {"a stack written through stack()", nothing, [](FigureWorld& w) { w.party(w.near).stack(0).count = 40; }},
      {"a stack written through stackAt()", nothing,
       [](FigureWorld& w) { w.party(w.near).stackAt(0).count = 40; }},
      {"the stack count lowered",
       [](FigureWorld& w) { w.party(w.near).addTroops(kRider, 40, 0, 0, true); },
       [](FigureWorld& w) { w.party(w.near).setStackCount(1); }},
      {"the stack count raised over a kept stack",
       [](FigureWorld& w) {
         Party& p = w.party(w.near);
         p.addTroops(kRider, 40, 0, 0, true);
         p.setStackCount(1);
       },
       [](FigureWorld& w) { w.party(w.near).setStackCount(2); }},
      {"the stack array shrunk with the count",
       [](FigureWorld& w) {
         Party& p = w.party(w.near);
         p.setStackCount(Party::kMinStackArray + 8);
         for (int32_t i = 1; i < p.stackCount; ++i) p.stackAt(i) = PartyStack{kRider, 2, 0, 0};
       },
       [](FigureWorld& w) { w.party(w.near).setStackCount(1); }},
      {"troops added", nothing, [](FigureWorld& w) { w.party(w.near).addTroops(kRider, 40, 0, 0, true); }},
      {"troops taken out of a stack",
       [](FigureWorld& w) { w.party(w.near).addTroops(kRider, 40, 0, 0, true); },
       [](FigureWorld& w) { w.party(w.near).removeTroopsFromStack(1, 40, nullptr, false); }},
      {"a battle begins between two parties", nothing,
       [](FigureWorld& w) { w.game->createMapEvent(Vector2{20.0f, 20.0f}, w.near, w.second); }},
      {"the main party joins a battle under way",
       [&](FigureWorld& w) {
         farBattle(w);
         w.game->mainPartyId = w.near;
       },
       [](FigureWorld& w) { w.game->startEncounter(w.near, w.farB); }},
      {"a battle ends",
       [](FigureWorld& w) { w.event = w.game->createMapEvent(Vector2{20.0f, 20.0f}, w.near, w.second); },
       [](FigureWorld& w) { w.game->mapEvents.recordAt(w.event).end(); }},
      {"an event that is no battle ends under the main party",
       [&](FigureWorld& w) {
         farBattle(w);
         w.game->mainPartyId = w.near;
         w.game->startEncounter(w.near, w.farB);
         w.game->mapEvents.recordAt(w.event).eventState = MapEvent::kShipLanding;
       },
       [](FigureWorld& w) { w.game->mapEvents.recordAt(w.event).end(); }},
      {"a party that joined a battle leaves it",
       [&](FigureWorld& w) {
         farBattle(w);
         w.party(w.near).controlMode = 0;
         w.game->startEncounter(w.near, w.farB);
         w.game->mapEvents.recordAt(w.event).attachedParties.push_back(w.near);
       },
       [](FigureWorld& w) { w.party(w.near).leaveMapEvent(); }},
      {"the map set-up marks the sides of a battle",
       [](FigureWorld& w) {
         // A battle record whose sides' own records do not name it yet (as a
         // savegame may hold it).
         w.event = w.game->mapEvents.allocate();
         MapEvent& e = w.game->mapEvents.recordAt(w.event);
         e.reset();
         e.eventState = MapEvent::kBattle;
         e.position = {20.0f, 20.0f};
         e.attackerId = w.near;
         e.defenderId = w.second;
       },
       [](FigureWorld& w) { w.game->placeMapEventEntity(w.event); }},
      {"a savegame loaded over the game",
       [](FigureWorld& w) {
         // Saved with ten mounted footmen (1.0); then the footmen are on
         // foot (0.6) when the looks begin.
         w.party(w.near).addTroops(kFootman, 9, 0, 0, true);
         w.game->troops[kFootman].flags |= troop_flag::kMounted;
         BinaryWriter out;
         writeGameState(out);
         writeFile(w.savePath, out.buffer().str());
         w.game->troops[kFootman].flags &= ~troop_flag::kMounted;
       },
       [](FigureWorld& w) {
         BinaryReader in;
         ASSERT_TRUE(in.open(EngineString(w.savePath.c_str())));
         gLoadedSaveVersion = kSavegameVersion;
         loadGameState(in);
       }},
      {"a script adds troops", nothing,
       [this](FigureWorld& w) { ASSERT_TRUE(h_.runText(H::text({{op::party_add_members, w.near, kRider, 40}}))); }},
      // Ten footmen on foot give 0.6, mounted 1.0.
      {"a troop's flags written",
       [](FigureWorld& w) { w.party(w.near).addTroops(kFootman, 9, 0, 0, true); },
       [](FigureWorld& w) { w.game->troops[kFootman].flags |= troop_flag::kMounted; }},
      {"the troop table replaced by another",
       [](FigureWorld& w) {
         w.party(w.near).addTroops(kFootman, 9, 0, 0, true);
         w.table = w.game->troops;
         w.table[kFootman].flags |= troop_flag::kMounted;
       },
       [](FigureWorld& w) { w.game->troops = std::move(w.table); }},
      // Ten riders and a footman give 1.0; without the riders' troop in the
      // table, eleven troops on foot 0.62.
      {"the troop table shortened in place",
       [](FigureWorld& w) { w.party(w.near).addTroops(kRider, 10, 0, 0, true); },
       [](FigureWorld& w) { w.game->troops.resize(kRider); }},
  };
  for (const FigureWritePath& path : paths) {
    for (const bool inOnePass : {false, true}) runPath(path, inOnePass);
  }
}

// Two games alive at once, whose parties have the same slots and ids (and
// whose troop tables, both empty, have the same storage): a look in one
// after looks in the other must not take the other's figures.
TEST_F(KeptVisibilityFigures, ALookInAnotherGameTakesNoFigureOfTheFirst) {
  const float range = fSpottingMultiplier;
  // One troop gives 0.42 (out of sight at 0.7 of the range), forty 1.0.
  auto build = [&](Game& g, int32_t nearCount) {
    g.mainPartyId = -1;
    gGame = &g;
    for (const auto& [x, count] : {std::pair{20.0f, 1}, std::pair{20.0f + 0.7f * range, nearCount}}) {
      const int32_t id = g.parties.allocate();
      Party& p = *g.party(id);
      p.reset();
      p.position = {x, 20.0f, 0.0f, 0.0f};
      p.setStackCount(1);
      p.stackAt(0) = PartyStack{kFootman, count, 0, 0};
      EXPECT_TRUE(p.placeOnMap());
    }
  };
  Game first;
  Game second;
  build(first, 1);
  build(second, 40);
  ASSERT_EQ(first.troops.data(), second.troops.data());
  for (const bool inOnePass : {false, true}) {
    SCOPED_TRACE(inOnePass ? "the second game's looks in one pass" : "the second game's looks in passes of their own");
    setSightVisibilityMemo(true);
    gGame = &first;
    const auto before = listsInPass(first);
    gGame = &second;
    std::vector<std::vector<int32_t>> kept;
    if (inOnePass) {
      beginPartyPass();
      kept = listsSeen(second);
      endPartyPass();
    } else {
      kept = listsInPass(second);
    }
    setSightVisibilityMemo(false);
    const auto read = listsInPass(second);
    setSightVisibilityMemo(true);
    EXPECT_EQ(kept, read) << "a figure of the first game was taken for a party of the second";
    EXPECT_NE(read, before) << "the two games look alike";
  }
  gGame = &game_;
}

}  // namespace
