// Scene property operations on the game's scene records (the terrain code
// fields through their text, the checksum dropped by every row), and the
// reloads of the item kinds, troops and parties from module files: each
// good, missing, damaged and refused case with its message, the tables that
// stay, and the references the new tables must not leave dangling.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/script_memory.h"
#include "campaign/campaign_fixture.h"
#include "campaign/campaign_hooks.h"
#include "campaign/map_event.h"
#include "campaign/ops/data_reloads.h"
#include "campaign/ops/families.h"
#include "campaign/record_loops.h"
#include "module/item_kind.h"
#include "module/module_fixture.h"
#include "module/record_fixture.h"
#include "module/records.h"
#include "module/scene.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using H = ScriptHarness;
namespace fs = std::filesystem;

// A code of 40 digits (w5 missing), w0's top bit set.
constexpr const char kShortTerrainCode[] = "0x0000000500000004000000030000000280000001";

class ScenePropertyOps : public campaign_test::CampaignTest {
 protected:
  ScenePropertyOps() {
    game_.scenes.resize(3);
    game_.sceneCount = 2;
    game_.scenes[0].terrainCode = kShortTerrainCode;
    game_.scenes[1].terrainCode = "0X00000000000000000000000000000000000000000000ABCDEF";
    gFixedPointMultiplier = 100;
  }

  // Runs the statements; returns the console.
  // String register 3 holds outerText during the run.
  std::string runSceneOps(std::initializer_list<std::vector<int64_t>> statements, const char* outerText = "") {
    H h;
    installCampaignOperationFamilies();
    gStringRegisters[3] = outerText;
    EXPECT_TRUE(h.runText(H::text(statements)));
    return h.console();
  }
};

struct TerrainOpCase {
  const char* name;
  std::vector<int64_t> statement;
  const char* want;  // scene 0's code afterwards
};

TEST_F(ScenePropertyOps, TerrainCodeFieldsThroughTheText) {
  const TerrainOpCase kTerrainOpRows[] = {
      {"4515 with 20 gives F = 15", {op::scene_set_terrain_field_f, 0, 20},
       "0x00000000f0000005000000040000000300000002" "80000001"},
      {"4504 with -1 keeps w0's top bit", {op::scene_set_terrain_seed_0, 0, -1},
       "0x000000000000000500000004000000030000000" "2ffffffff"},
      {"4504 with 7", {op::scene_set_terrain_seed_0, 0, 7},
       "0x00000000000000050000000400000003000000028" "0000007"},
      {"4505 with 9", {op::scene_set_terrain_seed_1, 0, 9},
       "0x000000000000000500000004000000030000000980000001"},
      {"4506 with 9", {op::scene_set_terrain_seed_2, 0, 9},
       "0x000000000000000500000004000000090000000280000001"},
      {"4507 with 1", {op::scene_set_terrain_flag_a, 0, 1},
       "0x000000000000000500000004000000038000000280000001"},
      {"4508 with 1", {op::scene_set_terrain_flag_b, 0, 1},
       "0x000000000000000580000004000000030000000280000001"},
      {"4509 with 3 gives 2", {op::scene_set_terrain_field_h, 0, 3},
       "0x000000080000000500000004000000030000000280000001"},
      {"4510 with 150 gives 99", {op::scene_set_terrain_percentage_a, 0, 150},
       "0x000000000000006300000004000000030000000280000001"},
      {"4510 with -5 gives 0", {op::scene_set_terrain_percentage_a, 0, -5},
       "0x000000000000000000000004000000030000000280000001"},
      {"4511 with 200 gives 127", {op::scene_set_terrain_field_c, 0, 200},
       "0x00000000" "00003f85" "00000004000000030000000280000001"},
      {"4512 with -1 gives 127", {op::scene_set_terrain_field_d, 0, -1},
       "0x00000000" "001fc005" "00000004000000030000000280000001"},
      {"4513 with 50", {op::scene_set_terrain_percentage_e, 0, 50},
       "0x00000000" "06400005" "00000004000000030000000280000001"},
      {"4514 with 1500 and 2", {op::scene_set_terrain_size, 0, 1500, 2},
       "0x0000000000000005" "00000bff" "000000030000000280000001"},
      {"4516 with 9 gives 3", {op::scene_set_terrain_field_g, 0, 9},
       "0x000000030000000500000004000000030000000280000001"},
      {"a refused scene changes nothing", {op::scene_set_terrain_field_g, 2, 9}, kShortTerrainCode},
  };
  for (const TerrainOpCase& c : kTerrainOpRows) {
    game_.scenes[0].terrainCode = kShortTerrainCode;
    const std::string console = runSceneOps({c.statement});
    EXPECT_STREQ(game_.scenes[0].terrainCode.c_str(), c.want) << c.name;
    if (c.statement[1] == 2) {
      EXPECT_EQ(console.substr(0, console.find('\n')), "SCRIPT ERROR: Invalid Scene ID: 2") << c.name;
    } else {
      EXPECT_EQ(console, "") << c.name;
    }
  }
  // Upper case comes back in lower case, with every other field as it was.
  runSceneOps({{op::scene_set_terrain_field_g, 1, 0}});
  EXPECT_STREQ(game_.scenes[1].terrainCode.c_str(), "0x000000000000000000000000000000000000000000abcdef");
}

TEST_F(ScenePropertyOps, RecordFieldsAndTheChecksum) {
  Scene& s = game_.scenes[0];
  struct SceneFieldCase {
    const char* name;
    std::vector<int64_t> statement;
    bool (*holds)(const Scene&);
  };
  const SceneFieldCase kSceneFieldRows[] = {
      {"4500 sets the flags", {op::scene_set_flags, 0, 0x105}, [](const Scene& x) { return x.flags == 0x105u; }},
      {"4501 divides by the multiplier", {op::scene_set_water_level, 0, -150},
       [](const Scene& x) { return x.waterLevel == -1.5f; }},
      {"4502 sets the four bounds", {op::scene_set_bounds, 0, 100, 200, -300, 450},
       [](const Scene& x) {
         return x.bounds[0] == 1.0f && x.bounds[1] == 2.0f && x.bounds[2] == -3.0f && x.bounds[3] == 4.5f;
       }},
      {"4501 takes the whole 64-bit operand", {op::scene_set_water_level, 0, 5000000000},
       [](const Scene& x) { return x.waterLevel == 50000000.0f; }},
      {"4502 takes the whole 64-bit operands", {op::scene_set_bounds, 0, 5000000000, -5000000000, 5000000000, 100},
       [](const Scene& x) {
         return x.bounds[0] == 5e7f && x.bounds[1] == -5e7f && x.bounds[2] == 5e7f && x.bounds[3] == 1.0f;
       }},
      {"4503 takes a string register", {op::scene_set_outer_terrain, 0, 3},
       [](const Scene& x) { return x.outerTerrain.str() == "outer_sea"; }},
      {"4503 takes an unknown module string's fallback", {op::scene_set_outer_terrain, 0, H::str(999)},
       [](const Scene& x) { return x.outerTerrain.str() == "Unexisting String!"; }},
      {"4504 rewrites the code", {op::scene_set_terrain_seed_0, 0, 1},
       [](const Scene& x) { return x.terrainCode.view().size() == 50; }},
  };
  for (const SceneFieldCase& c : kSceneFieldRows) {
    ASSERT_NE(s.contentChecksum(), 0u) << c.name;
    EXPECT_EQ(runSceneOps({c.statement}, "outer_sea"), "") << c.name;
    EXPECT_TRUE(c.holds(s)) << c.name;
    EXPECT_EQ(s.cachedContentChecksum(), 0u) << c.name;
  }
}

TEST_F(ScenePropertyOps, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("scene properties"), 17);
}

// ---- reloads

// One troop record: its id, name and first inventory item kind.
std::string reloadTroopLine(const std::string& id, const std::string& name, int firstItem) {
  std::string r = id + " " + name + " " + name + " 0 16 0 0 0 0 0 " + std::to_string(firstItem) + " 0";
  for (int i = 1; i < 64; ++i) r += " -1 0";
  return r +
         " 9 9 9 9 1 60 60 60 60 60 60 60 0 131072 0 1 131072 0 4161 164703072086692425 164703072086692425 "
         "164703072086692425 4161 164703072086692425 164703072086692425 164703072086692425\n";
}

const char kReloadKindNone[] =
    "itm_no_item INVALID_ITEM INVALID_ITEM 1 invalid_item 0 0 0 1 0 1.000000 100 0 0 0 0 0 90 0 0 0 0 0 0 0\n";
const char kReloadKindArrows[] =
    "itm_arrows Arrows Arrows 1 arrows 0 32773 0 70 4398046511106 3.000000 100 0 0 0 0 0 90 0 0 30 259 0 0 0\n";

// A party of the file: two stacks, of troops 1 and 5.
std::string reloadPartyLine(const std::string& id, const std::string& name) {
  return "1 0 0 " + id + " " + name +
         " 0 0 0 0 0 0 0 0 0 12.0 -8.0 0 0 12.0 -8.0 0.0 2  1 10 0 0  5 24 0 0 0.0\n";
}

class DataReloadOps : public campaign_test::CampaignTest {
 protected:
  DataReloadOps() {
    module_.write("item_kinds1.txt", std::string("itemsfile version 3\n2\n") + kReloadKindNone + kReloadKindArrows);
    module_.write("item_kinds_one.txt", std::string("itemsfile version 3\n1\n") + kReloadKindNone);
    module_.write("troops.txt", "troopsfile version 2\n1\n" + reloadTroopLine("trp_player", "Player", 1));
    module_.write("troops_alt.txt", "troopsfile version 2\n2\n" + reloadTroopLine("trp_player", "Player", 1) +
                                        reloadTroopLine("trp_captain", "Captain_Berold", 0));
    module_.write("troops_short.txt", "troopsfile version 2\n3\n" + reloadTroopLine("trp_player", "Player", 1));
    module_.write("parties.txt", "partiesfile version 1\n1 1\n" + reloadPartyLine("p_town", "Town_A"));
    module_.write("parties_alt.txt", "partiesfile version 1\n1 1\n" + reloadPartyLine("p_fort", "Fort_B"));
    gItemKinds.resize(2);
    gItemKinds[1].price = 1234;
    record_test::registerSkeleton("skel_horse");
  }
  ~DataReloadOps() override {
    setMissionRecordsCheck(nullptr);
    gResourceManager.destroyAll();
  }

  // Runs the statements with string register 0 holding the text; returns
  // the first console line.
  std::string runReload(std::initializer_list<std::vector<int64_t>> statements, const char* text) {
    H h;
    installCampaignOperationFamilies();
    installCampaignRecordLoops();
    gStringRegisters[0] = text;
    EXPECT_TRUE(h.runText(H::text(statements)));
    return h.console().substr(0, h.console().find('\n'));
  }
  // The same, the whole console.
  std::string runReloadConsole(std::initializer_list<std::vector<int64_t>> statements, const char* text) {
    H h;
    installCampaignOperationFamilies();
    installCampaignRecordLoops();
    gStringRegisters[0] = text;
    EXPECT_TRUE(h.runText(H::text(statements)));
    return h.console();
  }

  std::string modulePath(const char* name) const { return module_.path(name); }

  ModuleFolder module_;
};

TEST_F(DataReloadOps, TroopReloads) {
  Party& p = newParty();
  p.setStackCount(2);
  p.stack(0).troop = 4;
  p.stack(1).troop = 1;
  game_.troops[0].inventory[0] = ItemSlot(1);
  // A reference the code that ran the script may still hold.
  const Troop* held = &game_.troops[3];

  EXPECT_EQ(runReload({{op::reload_troops, 1, 0}}, "troops_alt.txt"), "");
  // The replaced table lives until the next campaign frame.
  EXPECT_EQ(held->upgrade1, 4);
  releaseReplacedReloadTables();
  ASSERT_EQ(game_.troops.size(), 2u);
  EXPECT_EQ(game_.troops[1].name.str(), "Captain Berold");
  EXPECT_STREQ(gTroopsFileName.c_str(), "troops_alt.txt");
  // The stack of troop 4 went with the old table; troop 1's stays.
  ASSERT_EQ(p.stackCount, 1);
  EXPECT_EQ(p.stack(0).troop, 1);

  // With 0 the text is not read: the same file again.
  game_.troops[1].name = "changed";
  EXPECT_EQ(runReload({{op::reload_troops, 0, H::str(12345)}}, "troops.txt"), "");
  EXPECT_EQ(game_.troops[1].name.str(), "Captain Berold");

  // A sparse file past the cap: refused before it is read.
  writeFile(module_.root() + "/troops_huge.txt", "troopsfile version 2\n1\n");
  fs::resize_file(module_.root() + "/troops_huge.txt", (size_t{64} << 20) + 1);
  struct FailedReloadCase {
    const char* name;
    const char* text;
    std::string message;
  };
  const FailedReloadCase kFailedTroopReloads[] = {
      {"file past the cap", "troops_huge.txt",
       "SCRIPT ERROR: File is too large to read (more than 67108864 bytes): " + modulePath("troops_huge.txt")},
      {"missing file", "no_such_file.txt", "SCRIPT ERROR: Unable to open file " + modulePath("no_such_file.txt")},
      {"damaged file", "troops_short.txt",
       "SCRIPT ERROR: Unexpected End of File while reading file: " + modulePath("troops_short.txt")},
  };
  for (const FailedReloadCase& c : kFailedTroopReloads) {
    game_.troops[1].name = "kept";
    EXPECT_EQ(runReload({{op::reload_troops, 1, 0}}, c.text), c.message) << c.name;
    EXPECT_EQ(game_.troops.size(), 2u) << c.name;
    EXPECT_EQ(game_.troops[1].name.str(), "kept") << c.name;
    EXPECT_STREQ(gTroopsFileName.c_str(), "troops_alt.txt") << c.name;
  }
}

TEST_F(DataReloadOps, ItemKindReloads) {
  game_.troops[2].inventory[3] = ItemSlot(1);
  game_.troops[2].equipment[0] = ItemSlot(1);
  game_.troops[2].inventory[4] = ItemSlot(0);

  struct ItemReloadCase {
    const char* name;
    int64_t rename;
    const char* text;
    std::string message;
    size_t kinds;  // afterwards
    const char* fileName;
  };
  const ItemReloadCase kItemReloadRows[] = {
      {"missing file", 1, "no_such_file.txt", "SCRIPT ERROR: Unable to open file " + modulePath("no_such_file.txt"),
       2, "item_kinds1.txt"},
      {"a path out of the folder", 1, "../x.txt", "SCRIPT ERROR: invalid character in file path", 2,
       "item_kinds1.txt"},
      {"a control byte", 1, "a\tb.txt", "SCRIPT ERROR: invalid character in file path", 2, "item_kinds1.txt"},
      {"the current file", 0, "", "", 2, "item_kinds1.txt"},
      {"a file of one kind", 1, "item_kinds_one.txt", "", 1, "item_kinds_one.txt"},
  };
  for (const ItemReloadCase& c : kItemReloadRows) {
    gItemKinds[gItemKinds.size() - 1].price = 1234;
    EXPECT_EQ(runReload({{op::reload_item_kinds, c.rename, 0}}, c.text), c.message) << c.name;
    EXPECT_EQ(gItemKinds.size(), c.kinds) << c.name;
    EXPECT_STREQ(gItemKindsFileName.c_str(), c.fileName) << c.name;
  }
  // The failed reloads kept the old table; the path refusal still reloaded
  // the current file (price 70 from the file, not the 1234 set here).
  // After the one-kind file, kind 1 is gone from every troop slot.
  EXPECT_EQ(game_.troops[2].inventory[3].kindId, -1);
  EXPECT_EQ(game_.troops[2].equipment[0].kindId, -1);
  EXPECT_EQ(game_.troops[2].inventory[4].kindId, 0);
}

TEST_F(DataReloadOps, PartyReloadsAndRefusals) {
  game_.troops.resize(2);
  const Party* held = &newParty();
  EXPECT_EQ(runReload({{op::reload_parties, 1, 0}}, "parties_alt.txt"), "");
  // The replaced pool lives until the next campaign frame.
  EXPECT_EQ(held->stackCount, 0);
  releaseReplacedReloadTables();
  const Party* fort = game_.party(0);
  ASSERT_NE(fort, nullptr);
  EXPECT_EQ(fort->name.str(), "Fort B");
  // Troop 5 is beyond the table: the reader dropped its stack.
  EXPECT_EQ(fort->stackCount, 1);

  EXPECT_EQ(runReload({{op::try_for_parties, H::reg(1)}, {op::reload_parties, 1, 0}, {op::try_end}}, "parties.txt"),
            "SCRIPT ERROR: Cannot reload the parties inside a party loop");
  EXPECT_EQ(game_.party(0)->name.str(), "Fort B");
  EXPECT_EQ(openPartyLoopCount(), 0);

  setMissionRecordsCheck([] { return true; });
  EXPECT_EQ(runReload({{op::reload_troops, 1, 0}}, "troops_alt.txt"),
            "SCRIPT ERROR: Cannot reload the troops while the mission has agents or objects");
  EXPECT_EQ(runReload({{op::reload_item_kinds, 1, 0}}, "item_kinds_one.txt"),
            "SCRIPT ERROR: Cannot reload the item kinds while the mission has agents or objects");
  EXPECT_EQ(game_.troops.size(), 2u);
  EXPECT_EQ(gItemKinds.size(), 2u);
  // Parties hold no agents: they reload.
  EXPECT_EQ(runReload({{op::reload_parties, 1, 0}}, "parties.txt"), "");
  EXPECT_EQ(game_.party(0)->name.str(), "Town A");
}

// The map events that named parties of the replaced pool: a battle with a
// side gone ends (its slot freed), another event forgets the gone side and
// its gone joined parties, as a savegame's load treats them.
TEST_F(DataReloadOps, PartyReloadSettlesTheMapEventsOfGoneParties) {
  game_.troops.resize(2);
  for (int k = 0; k < 3; ++k) newParty().setStackCount(0);
  ASSERT_EQ(game_.parties.nextNewId(), 3);
  const int32_t bothGone = game_.createMapEvent({1.0f, 1.0f}, 1, 2);
  const int32_t defenderGone = game_.createMapEvent({2.0f, 1.0f}, 0, 2);
  const int32_t landing = game_.mapEvents.allocate();
  MapEvent& kept = game_.mapEvents.recordAt(landing);
  kept.reset();
  kept.eventState = MapEvent::kShipLanding;
  kept.attackerId = 0;
  kept.defenderId = 1;
  kept.attachedParties = {2, 0, 1};

  EXPECT_EQ(runReload({{op::reload_parties, 1, 0}}, "parties_alt.txt"), "");
  releaseReplacedReloadTables();
  ASSERT_EQ(game_.parties.nextNewId(), 1);
  ASSERT_NE(game_.party(0), nullptr);
  EXPECT_EQ(game_.party(0)->name.str(), "Fort B");
  EXPECT_EQ(game_.party(0)->mapEvent, -1);
  EXPECT_EQ(game_.mapEvents.recordAt(bothGone).state, PooledRecord::kFree);
  EXPECT_EQ(game_.mapEvents.recordAt(defenderGone).state, PooledRecord::kFree);
  ASSERT_EQ(game_.mapEvents.recordAt(landing).state, PooledRecord::kUsed);
  EXPECT_EQ(kept.attackerId, 0);
  EXPECT_EQ(kept.defenderId, -1);
  EXPECT_EQ(kept.attachedParties, std::vector<int32_t>{0});
}

// A replaced table is kept until the next campaign frame: a table a reload
// read is on the script memory account, so reloads in one script call stop
// with a script error once the tables fill what is left, the current table
// and its file name stay, and the next frame's release gives back all but
// the current table.
TEST_F(DataReloadOps, RepeatedReloadsStopAtTheScriptMemoryBudget) {
  game_.troops.resize(2);
  newParty();
  releaseReplacedReloadTables();
  const struct {
    const char* name;
    int64_t opcode;
    const char* file;
    const char* error;
  } rows[] = {
      {"item kinds", op::reload_item_kinds, "item_kinds1.txt", "SCRIPT ERROR: not enough script memory to reload the item kinds"},
      {"troops", op::reload_troops, "troops_alt.txt", "SCRIPT ERROR: not enough script memory to reload the troops"},
      {"parties", op::reload_parties, "parties.txt", "SCRIPT ERROR: not enough script memory to reload the parties"},
  };
  constexpr size_t kRoom = size_t{256} << 10;
  constexpr int kReloads = 5000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    settleScriptMemoryCredit();
    const size_t before = scriptMemoryInUse();
    setScriptMemoryBudget(before + kHostMemoryReserve + kRoom);
    int reloaded = 0;
    std::string message;
    while (reloaded < kReloads && (message = runReload({{row.opcode, 1, 0}}, row.file)).empty()) ++reloaded;
    // Refused by the account at an allocation, or (the file's records
    // together past what the account has left) by the reader's bound before
    // the table is allocated, which says its rule first.
    const bool byTheBound = message.rfind("WARNING: ", 0) == 0 &&
                            message.find(": the tables read from this file would take more than ") != std::string::npos;
    if (!byTheBound) {
      EXPECT_EQ(message, row.error);
    }
    EXPECT_GT(reloaded, 0);
    EXPECT_LT(reloaded, kReloads);
    settleScriptMemoryCredit();
    EXPECT_GT(scriptMemoryInUse(), before + kRoom / 4);
    releaseReplacedReloadTables();
    settleScriptMemoryCredit();
    // The current table, read by the last reload, stays the script's.
    EXPECT_LT(scriptMemoryInUse(), before + kRoom / 2);
    setScriptMemoryBudget(kScriptMemoryBudget);
  }
  EXPECT_EQ(gItemKinds.size(), 2u);
  EXPECT_EQ(game_.troops.size(), 2u);
  EXPECT_EQ(game_.party(0)->name.str(), "Town A");
  EXPECT_STREQ(gTroopsFileName.c_str(), "troops_alt.txt");
}

// A reload's new table must fit what the script memory account has left: a
// file whose count stands for more records than that (a few tokens each) is
// refused with the reader's count error before the table is allocated, and
// the old table stays.
TEST_F(DataReloadOps, ANewTablePastTheScriptMemoryLeftIsRefused) {
  game_.troops.resize(2);
  newParty().name = "Town A";
  releaseReplacedReloadTables();
  // Room for the reload's own reading (its file's bytes, the reader's
  // buffers), not for the table the count stands for.
  constexpr size_t kLeft = size_t{1} << 20;
  // Records of zeros, each at least as many tokens as the reader asks for;
  // afterCount ends the count's line (the parties' next id).
  const auto zeros = [](const char* header, size_t count, size_t tokens, const char* afterCount) {
    std::string text = std::string(header) + std::to_string(count) + afterCount + "\n";
    for (size_t i = 0; i < count * tokens; ++i) text += "0 ";
    return text + "\n";
  };
  const size_t kinds = kLeft / sizeof(ItemKind) + 1;
  const size_t troops = kLeft / sizeof(Troop) + 1;
  const size_t parties = kLeft / sizeof(Party) + 1;
  module_.write("kinds_big.txt", zeros("itemsfile version 3\n", kinds, 21, ""));
  module_.write("troops_big.txt", zeros("troopsfile version 2\n", troops, 163, ""));
  module_.write("parties_big.txt", zeros("partiesfile version 1\n", parties, 1, " 1"));
  const struct {
    int64_t opcode;
    const char* file;
    size_t count;
  } rows[] = {
      {op::reload_item_kinds, "kinds_big.txt", kinds},
      {op::reload_troops, "troops_big.txt", troops},
      {op::reload_parties, "parties_big.txt", parties},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    setScriptMemoryBudget(scriptMemoryInUse() + kHostMemoryReserve + kLeft);
    // The rule that refused it, then the reader's error as the script's.
    const std::string console = runReloadConsole({{row.opcode, 1, 0}}, row.file);
    const std::string said = "WARNING: " + modulePath(row.file) +
                             ": the tables read from this file would take more than " + std::to_string(kLeft) +
                             " bytes in memory\nSCRIPT ERROR: Invalid record count " + std::to_string(row.count) +
                             " in file: " + modulePath(row.file) + "\n";
    EXPECT_EQ(console.substr(0, said.size()), said);
    setScriptMemoryBudget(kScriptMemoryBudget);
    releaseReplacedReloadTables();
  }
  EXPECT_EQ(gItemKinds.size(), 2u);
  EXPECT_EQ(game_.troops.size(), 2u);
  ASSERT_NE(game_.party(0), nullptr);
  EXPECT_EQ(game_.party(0)->name.str(), "Town A");
}

// A reload reads its file only inside the module folder, links resolved:
// a link staying inside reloads, one leading out (straight or through a
// folder link) fails with the link rule's refusal naming that link, though
// the file outside would read; the table and the file name stay.
TEST_F(DataReloadOps, ReloadsReadOnlyFilesInsideTheModuleFolder) {
  TempDir outside;
  writeFile(outside.path() + "/troops.txt",
            "troopsfile version 2\n2\n" + reloadTroopLine("trp_player", "Player", 1) +
                reloadTroopLine("trp_spy", "Outside_Spy", 0));
  writeFile(outside.path() + "/item_kinds.txt", std::string("itemsfile version 3\n1\n") + kReloadKindNone);
  writeFile(outside.path() + "/parties.txt", "partiesfile version 1\n1 1\n" + reloadPartyLine("p_spy", "Spy_Camp"));
  const std::string root = module_.root();
  fs::create_symlink("troops_alt.txt", root + "/troops_link.txt");
  fs::create_directory_symlink(outside.path(), root + "/away");
  for (const char* name : {"troops.txt", "item_kinds.txt", "parties.txt"}) {
    fs::create_symlink(outside.path() + "/" + name, root + "/out_" + std::string(name));
    fs::create_symlink("away/" + std::string(name), root + "/deep_" + std::string(name));
  }
  game_.troops.resize(1);

  EXPECT_EQ(runReload({{op::reload_troops, 1, 0}}, "troops_link.txt"), "");
  releaseReplacedReloadTables();
  ASSERT_EQ(game_.troops.size(), 2u);
  EXPECT_EQ(game_.troops[1].name.str(), "Captain Berold");

  struct OutsideReloadCase {
    int64_t op;
    const char* text;
    const char* link;  // the link that leads out, as the refusal names it
  };
  const OutsideReloadCase kOutsideReloads[] = {
      {op::reload_troops, "out_troops.txt", "out_troops.txt"},
      {op::reload_troops, "deep_troops.txt", "away"},
      {op::reload_item_kinds, "out_item_kinds.txt", "out_item_kinds.txt"},
      {op::reload_item_kinds, "deep_item_kinds.txt", "away"},
      {op::reload_parties, "out_parties.txt", "out_parties.txt"},
      {op::reload_parties, "deep_parties.txt", "away"},
  };
  newParty().name = "Kept";
  for (const OutsideReloadCase& c : kOutsideReloads) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runReload({{c.op, 1, 0}}, c.text),
              "SCRIPT ERROR: " + root + "/" + c.link +
                  " is a link that leads out of the module folder: links inside a module may not lead out");
    EXPECT_EQ(game_.troops.size(), 2u);
    EXPECT_EQ(game_.troops[1].name.str(), "Captain Berold");
    EXPECT_EQ(gItemKinds.size(), 2u);
    ASSERT_NE(game_.party(0), nullptr);
    EXPECT_EQ(game_.party(0)->name.str(), "Kept");
  }
  EXPECT_STREQ(gTroopsFileName.c_str(), "troops_link.txt");
  EXPECT_STREQ(gItemKindsFileName.c_str(), "item_kinds1.txt");
  EXPECT_STREQ(gPartiesFileName.c_str(), "parties.txt");
}

// Without the module's files every reload ends at the open (the reads
// themselves are the readers' own, fuzzed apart).
class DataReloadSweep : public campaign_test::CampaignTest {};

TEST_F(DataReloadSweep, SweepOfTheFamily) {
  H h;
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("data reloads"), 3);
}

}  // namespace
