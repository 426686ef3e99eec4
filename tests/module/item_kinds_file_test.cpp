// The item kinds file and the damaged forms of every new record file: each
// gives its fatal text naming the file, never an over-read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/face.h"
#include "module/item_kind.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/record_fixture.h"
#include "module/records.h"
#include "module/troop.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/trigger.h"

namespace {

using record_test::registerSkeleton;

// One kind with `meshes` meshes; the tail holds the version's optional
// fields.
std::string kindRecord(int meshes, const std::string& tail) {
  // Each mesh adds two tokens, a name and a 0, so the fixed numbers after the meshes shift with
  // the count. Among them are price 40, modifier mask 6 and weapon length 120. The thrust word 266
  // is 256 + 10, which reads back as damage 10 of type 1, while the swing word 12 is plain damage
  // 12.
  std::string r = "itm_a Short_Sword Short_Swords " + std::to_string(meshes);
  for (int i = 0; i < meshes; ++i) r += " mesh" + std::to_string(i) + " 0";
  return r + " 2 0 40 6 1.5 100 1 2 3 4 5 6 7 120 9 266 12" + tail + "\n";
}

// One trigger, its count included: interval 12.0, one operation with opcode 2133, and two
// operands. The first operand is 2^56, too wide for a 32-bit read.
const char kTrigger[] = " 1 12.0 1 2133 2 72057594037927936 5";

TEST(ItemKindsFile, VersionsReadTheirOptionalFields) {
  ModuleFolder module;
  // Loading any item kind needs skel_horse, even for a kind that is not a horse; without it the
  // load ends in a fatal error.
  registerSkeleton("skel_horse");
  struct Case {
    int version;
    std::string tail;
    int32_t factions;
    int32_t triggers;
  };
  // Version 1 has neither optional field, version 2 adds triggers, and version 3 puts a faction
  // list before them. The last case lists 18 factions but keeps 16. The two surplus ids must still
  // be consumed, or 17 would be taken for the trigger count.
  const Case cases[] = {
      {1, "", 0, 0},
      {2, kTrigger, 0, 1},
      {3, std::string(" 2 4 9") + kTrigger, 2, 1},
      {3, " 18 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 0", 16, 0},
  };
  for (const Case& c : cases) {
    module.write("item_kinds1.txt", "itemsfile version " + std::to_string(c.version) + "\n1\n" + kindRecord(2, c.tail));
    loadItemKinds();
    // Each pass loads again without a reset, so a size of 1 also shows that a load replaces the
    // table instead of appending to it.
    ASSERT_EQ(gItemKinds.size(), 1u);
    const ItemKind& k = gItemKinds[0];
    EXPECT_EQ(k.name.str(), "Short Sword");
    EXPECT_EQ(k.meshCount, 2);
    EXPECT_EQ(k.meshes[1].name.str(), "mesh1");
    EXPECT_EQ(k.price, 40);
    EXPECT_EQ(k.modifierMask, 6u);
    EXPECT_EQ(k.headArmor, 1);
    EXPECT_EQ(k.legArmor, 3);
    EXPECT_EQ(k.difficulty, 4);
    EXPECT_EQ(k.hitPoints, 5);
    EXPECT_EQ(k.weaponLength, 120);
    EXPECT_EQ(k.thrustDamage(), 10);
    EXPECT_EQ(k.damageType(true), 1);
    EXPECT_EQ(k.damage(false), 12);
    EXPECT_EQ(k.factionCount, c.factions) << c.version;
    EXPECT_EQ(k.triggers->count(), c.triggers) << c.version;
    if (c.triggers > 0) {
      EXPECT_EQ(k.triggers->at(0).body.name.str(), "Item Kind [0] itm_a Trigger [0]");
    }
    EXPECT_NE(k.skeleton, nullptr);
  }
  // The table still holds the last case, so this is the final faction that fits in the list of 16.
  EXPECT_EQ(gItemKinds[0].factions[15], 16);
  resetModuleData();
}

TEST(ItemKindsFile, SixteenMeshesLoadSeventeenStop) {
  ModuleFolder module;
  registerSkeleton("skel_horse");
  module.write("item_kinds1.txt", "itemsfile version 1\n1\n" + kindRecord(16, ""));
  loadItemKinds();
  EXPECT_EQ(gItemKinds[0].meshCount, 16);
  module.write("item_kinds1.txt", "itemsfile version 1\n1\n" + kindRecord(17, ""));
  // The death test runs the load in a child process, so the failed load leaves this process's
  // table alone. The message carries the kind's name with its underscores already turned into
  // spaces.
  EXPECT_DEATH(loadItemKinds(), "ERROR: Error too many variation on mesh Short Sword");
  resetModuleData();
}

// Every token boundary of a one-record file, each count at -1 and
// 2147483647 and a 40-digit number in its place, a 1 MiB id: a fatal error
// naming the file or a clean load, never an over-read.
struct RecordFile {
  const char* file;
  std::string header;
  // The record count and the record.
  std::string record;
  // A plain function pointer without arguments, so a loader that takes a parameter needs a
  // wrapper.
  void (*load)();
  // Token indexes (in `record`) of the counts and other numbers the reader
  // sizes or indexes by.
  std::vector<size_t> counts;
};

// loadTroops fills a vector given by the caller, so this wrapper supplies a throwaway one to fit
// RecordFile::load.
void loadTroopTable() {
  std::vector<Troop> troops;
  loadTroops(troops);
}

std::string troopRecord() {
  // The 64 pairs start at token 11 and end before token 11 + 128 = 139. Four more numbers follow,
  // which puts the 1 after them at token 143, the index used in recordFile.
  std::string r = "1 trp_a A As x 16 0 0 0 0 0";
  for (int i = 0; i < 64; ++i) r += " -1 0";
  return r + " 1 2 3 4 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// The record count is left out, so each user must put it in front. The skin names skel_horse so
// that one registered skeleton serves both this record and the item kinds.
const char kSkin[] =
    "man 0 b c h d 1 chin 0 0 0.0 1.0 Chin 1 h1 1 b1 1 ht 1 bt 1 face 0 1 1 ht 0 "
    "1 0 snd skel_horse 1.0 0 0 1 0.5 1 1 0.25 3\n";

std::vector<std::string> tokensOf(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    const size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    // Trailing whitespace makes the last pass find no token, and this test keeps an empty string
    // out of the list.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string join(const std::vector<std::string>& tokens) {
  std::string out;
  // The space after every token means that a shortened file ends after a complete token, never in
  // the middle of one.
  for (const std::string& t : tokens) out += t + " ";
  return out;
}

RecordFile recordFile(const std::string& name) {
  if (name == "item_kinds1.txt") {
    // Token 0 is the record count and token 4 the mesh count. With two meshes, the faction count
    // lands at 26, the trigger count at 29, the operation count at 31 and the operand count at 33.
    // Changing kindRecord or kTrigger moves these indexes.
    return {"item_kinds1.txt", "itemsfile version 3\n", "1 " + kindRecord(2, std::string(" 2 4 9") + kTrigger),
            loadItemKinds, {0, 4, 26, 29, 31, 33}};
  }
  if (name == "troops.txt") return {"troops.txt", "troopsfile version 2\n", troopRecord(), loadTroopTable, {0, 11, 143}};
  if (name == "skins.txt") {
    return {"skins.txt", "skins_file version 1\n", std::string("1 ") + kSkin, loadSkinsFile,
            {0, 7, 14, 16, 18, 20, 22, 25, 26, 29, 30, 36, 39}};
  }
  // skills.txt has no header line, so its record count is the first token of the file. Any name
  // not matched above also ends up here.
  return {"skills.txt", "", "1 skl_a A 0 10 Desc\n", loadSkills, {0, 4}};
}

class DamagedRecordFile : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedRecordFile, GivesItsFatalTextOrLoads) {
  ModuleFolder module;
  registerSkeleton("skel_horse");
  const RecordFile f = recordFile(GetParam());
  const std::string path = module.path(f.file);
  const std::vector<std::string> tokens = tokensOf(f.record);
  const std::string eof = "Unexpected End of File while reading file: " + path;
  // The cut runs from no record tokens at all to just the last one missing, so every shortened
  // file must be refused.
  for (size_t n = 0; n < tokens.size(); ++n) {
    module.write(f.file, f.header + join(std::vector<std::string>(tokens.begin(), tokens.begin() + static_cast<long>(n))));
    EXPECT_DEATH(f.load(), eof) << f.file << " cut at " << n;
  }
  // The output is empty (a clean load) or one of the fatal texts naming the
  // file; a crash or a sanitizer report matches neither.
  const std::string allowed = "(^$)|(" + eof + ")|(Invalid record count -?[0-9]+ in file: " + path +
                              ")|(Invalid troop level [0-9]+ in file: " + path +
                              ")|(Error too many variation on mesh)";
  for (size_t n : f.counts) {
    for (const char* value : {"-1", "2147483647", "1234567890123456789012345678901234567890"}) {
      // A fresh copy for each value keeps the damage to one token at a time.
      std::vector<std::string> damaged = tokens;
      damaged[n] = value;
      module.write(f.file, f.header + join(damaged));
      // The predicate accepts any exit status, so the output alone decides. The explicit exit is
      // needed because a death test fails when its statement simply returns.
      EXPECT_EXIT(
          {
            f.load();
            std::exit(0);
          },
          [](int) { return true; }, allowed)
          << f.file << " token " << n << " = " << value;
    }
  }
  std::vector<std::string> huge = tokens;
  // Token 1 is the record's id in all four files, and an id of 1048576 characters must load
  // without output and exit with 0.
  huge[1] = std::string(1 << 20, 'i');
  module.write(f.file, f.header + join(huge));
  EXPECT_EXIT(
      {
        f.load();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$")
      << f.file;
  resetModuleData();
}

// Each value is a key for recordFile. A new file needs its own branch there, or the test would
// silently run on skills.txt again.
INSTANTIATE_TEST_SUITE_P(ModuleRecordFiles, DamagedRecordFile,
                         ::testing::Values("item_kinds1.txt", "troops.txt", "skins.txt", "skills.txt"));

TEST(ModuleRecordFiles, MissingSkeletonStopsTheFirstRecord) {
  ModuleFolder module;
  module.write("item_kinds1.txt", "itemsfile version 1\n1\n" + kindRecord(1, ""));
  ResourceManager& rm = gResourceManager;
  // The resource manager is global, so a skeleton registered by an earlier test could still be
  // there and hide the failure.
  rm.destroyAll();
  EXPECT_DEATH(loadItemKinds(), "ERROR: Failed to get skeleton model skel_horse");
  module.write("skins.txt", std::string("skins_file version 1\n1\n") + kSkin);
  EXPECT_DEATH(loadSkinsFile(), "ERROR: Failed to get skeleton model skel_horse");
}

}  // namespace
