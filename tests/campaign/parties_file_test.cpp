#include <gtest/gtest.h>

#include <string>

#include "campaign/campaign_fixture.h"
#include "campaign/game.h"
#include "module/record_fixture.h"

using namespace campaign_test;

namespace {

class PartiesFileTest : public CampaignTest {
 protected:
  // The demo module's six factions and six party templates, which the
  // files' parties name.
  PartiesFileTest() {
    game_.factions.resize(6);
    gPartyTemplates.resize(6);
  }
  std::string load(const std::string& body) {
    module_.write("parties.txt", "partiesfile version 1\n" + body);
    return record_test::fatalTextOf([&] { game_.loadParties(); });
  }
  ModuleFolder module_;
};

// Two parties in slots 0 and 2 (slot 1 free), the next id 5.
const char* const kFile =
    "3 5\n"
    "1 0 0 p_town Sir_Ulf 100663296 0 1 0 7 0 0 0 0 1.5 2.5 0 0 10 20 0.5 2  2 6 1 0  1 1 0 1 0.75\n"
    "0\n"
    "1 2 3 p_band Band 1024 4 0 2 0 0 0 -1 -1 0 0 0 0 -3 4 0 1  9 5 0 0 0\n";

TEST_F(PartiesFileTest, LoadsThePoolAndItsRecords) {
  ASSERT_EQ(load(kFile), "");
  EXPECT_EQ(game_.parties.nextNewId(), 5);
  ASSERT_TRUE(game_.partyExists(0));
  ASSERT_TRUE(game_.partyExists(3));
  EXPECT_FALSE(game_.partyExists(1));
  const Party& town = *game_.party(0);
  EXPECT_EQ(town.idString, "p_town");
  EXPECT_EQ(town.name, "Sir Ulf");
  EXPECT_EQ(town.flags, 100663296u);  // bits 24-27 = 6
  EXPECT_FLOAT_EQ(town.attraction, 0.2f);
  EXPECT_EQ(town.templateId, 1);
  EXPECT_EQ(town.aiTraits, 7u);
  EXPECT_FLOAT_EQ(town.position[0], 10.0f);
  EXPECT_FLOAT_EQ(town.position[1], 20.0f);
  ASSERT_EQ(town.stackCount, 2);
  EXPECT_EQ(town.stack(0).troop, kFootman);
  EXPECT_EQ(town.stack(0).count, 6);
  EXPECT_EQ(town.stack(0).wounded, 1);
  EXPECT_EQ(town.stack(1).troop, kHero);
  EXPECT_EQ(town.stack(1).flags, 1u);
  EXPECT_FLOAT_EQ(town.heading, 0.75f);
  // The other fields keep their reset values.
  EXPECT_FLOAT_EQ(town.morale, 0.7f);
  EXPECT_EQ(town.controlMode, 1);
  const Party& band = *game_.party(3);
  EXPECT_EQ(band.flags, 1024u);
  EXPECT_EQ(band.stackCount, 0);  // troop 9 is not in the module
  EXPECT_FLOAT_EQ(band.attraction, 0.0f);
}

// A party's ids of records the game lacks are taken out as a savegame's
// load takes them out (so that the game saves what it loads back): each row
// puts one value into the town's line ("<templateId> <faction> ... <object>"
// after the flags) and reads the field.
TEST_F(PartiesFileTest, IdsOfRecordsTheGameLacksAreTakenOut) {
  const struct {
    const char* fields;  // templateAux templateId faction aiTraits behaviours objects
    int32_t templateId;
    int32_t faction;
    int32_t object;
  } kIdRows[] = {
      {"0 1 0 7 0 0 0 0", 1, 0, 0},
      {"0 5 5 7 0 0 0 4", 5, 5, 4},
      {"0 6 0 7 0 0 0 0", -1, 0, 0},
      {"0 1 6 7 0 0 0 0", 1, -1, 0},
      {"0 1 0 7 0 0 0 5", 1, 0, -1},
      {"0 -2 -7 7 0 0 0 -3", -1, -1, -1},
  };
  for (const auto& c : kIdRows) {
    std::string file = kFile;
    const size_t at = file.find("0 1 0 7 0 0 0 0");
    ASSERT_NE(at, std::string::npos);
    file.replace(at, 15, c.fields);
    ASSERT_EQ(load(file), "") << c.fields;
    const Party& town = *game_.party(0);
    EXPECT_EQ(town.templateId, c.templateId) << c.fields;
    EXPECT_EQ(town.faction, c.faction) << c.fields;
    EXPECT_EQ(town.object, c.object) << c.fields;
  }
}

// A parties file's records carry no host and no attached parties: read
// into a pool whose parties were linked before (a reload, a new game after
// a game), every party read holds no link at all, so no id of a party that
// is gone can stay behind.
TEST_F(PartiesFileTest, PartiesReadOverLinkedOnesHoldNoLink) {
  // Every slot of the pool's page holds a linked party (the pool hands out
  // slots from the top down), the file's slots 0 and 2 among them.
  ASSERT_EQ(game_.parties.allocate(), 0);
  const int32_t slots = game_.parties.slotCount();
  for (int32_t k = 1; k < slots; ++k) ASSERT_EQ(game_.parties.allocate(), k);
  for (int32_t k = 0; k < slots; ++k) {
    Party& p = *game_.party(k);
    p.host = (k + 1) % slots;
    p.attached = {(k + 2) % slots, 3, slots + 40};
  }
  ASSERT_EQ(load(kFile), "");
  int32_t read = 0;
  for (int32_t slot = 0; slot < game_.parties.slotCount(); ++slot) {
    const Party& p = game_.parties.recordAt(slot);
    if (p.state != PooledRecord::kUsed) continue;
    ++read;
    EXPECT_EQ(p.host, -1) << p.id;
    EXPECT_TRUE(p.attached.empty()) << p.id;
  }
  EXPECT_EQ(read, 2);
}

TEST_F(PartiesFileTest, AnEmptyTableLoadsNoParty) {
  EXPECT_EQ(load("0 0\n"), "");
  EXPECT_EQ(game_.parties.firstUsedId(), game_.parties.nextNewId());
}

TEST_F(PartiesFileTest, DamagedFilesStopWithAnErrorNamingTheFile) {
  const std::string path = module_.path("parties.txt");
  const std::string eof = "ERROR: Unexpected End of File while reading file: " + path;
  struct Case {
    std::string body;
    std::string error;
  };
  // One party with the stack count given, its other numbers 0.
  auto oneParty = [](const std::string& frame, const std::string& stackCount) {
    std::string body = frame + " a b";
    for (int i = 0; i < 16; ++i) body += " 0";
    return body + " " + stackCount + " 0";
  };
  const Case cases[] = {
      {"-1 0", "ERROR: Invalid record count -1 in file: " + path},
      {"2147483647 0", eof},
      {"1 -4", "ERROR: Invalid record count -4 in file: " + path},
      {oneParty("1 1 1 0 0", "-1"), "ERROR: Invalid record count -1 in file: " + path},
      {oneParty("1 1 1 0 0", "2147483647"), eof},
      {oneParty("1 1 1 0 0", "3"), eof},
      {oneParty("1 1 1 3 0", "0"), "ERROR: Invalid party records in file: " + path},
      {oneParty("1 1 1 0 1", "0"), "ERROR: Invalid party records in file: " + path},
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.body), c.error) << c.body;
  EXPECT_EQ(load(oneParty("1 1 1 0 0", "0")), "");
}

TEST_F(PartiesFileTest, AFileCutAtAnyTokenStops) {
  const std::string whole = kFile;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    if (cut > 0 && whole[cut - 1] != ' ' && whole[cut - 1] != '\n') continue;
    const std::string text = load(whole.substr(0, cut));
    EXPECT_NE(text, "") << cut;
    EXPECT_NE(text.find(module_.path("parties.txt")), std::string::npos) << text;
  }
}

TEST_F(PartiesFileTest, AMissingFileIsFatal) {
  EXPECT_EQ(record_test::fatalTextOf([&] { game_.loadParties(); }),
            "ERROR: Unable to open file " + module_.path("parties.txt"));
}

}  // namespace

namespace {

// The demo module's parties, over a table of its sixteen troops.
TEST_F(PartiesFileTest, TheDemoModulesPartiesLoad) {
  module_.copyFrom(std::string(TOLVARK_SOURCE_DIR) + "/modules/Heartland");
  game_.troops.resize(16);
  ASSERT_EQ(record_test::fatalTextOf([&] { game_.loadParties(); }), "");
  std::vector<std::string> names;
  for (int32_t id = game_.parties.firstUsedId(); id < game_.parties.nextNewId(); game_.parties.nextUsedId(id)) {
    const Party& p = *game_.party(id);
    names.push_back(p.name.str());
    EXPECT_GT(p.stackCount, 0) << p.name.str();
  }
  EXPECT_EQ(names.size(), 13u);
  EXPECT_TRUE(game_.party(0)->isStatic());
  EXPECT_EQ(game_.party(1)->prisonerCount(), 3);
  EXPECT_TRUE(game_.party(2)->isShip());
  EXPECT_EQ(game_.party(4)->name, "Sir Ulf the Lost");
  // The party that the first campaign frame removes.
  EXPECT_EQ(game_.party(5)->behaviour, 8);
  EXPECT_EQ(game_.party(5)->flags, 0x20000u);
  // The movers: a wandering patrol, a travelling merchant, a raider band
  // (aggressiveness 15) and the farmstead it hunts, of a hostile faction.
  EXPECT_EQ(game_.party(6)->defaultBehaviour, 2);
  EXPECT_EQ(game_.party(7)->defaultBehaviour, 6);
  EXPECT_EQ(game_.party(9)->aggressiveness(), 15);
  EXPECT_NE(game_.party(9)->faction, game_.party(8)->faction);
}

}  // namespace
