// Skills, troops, faces, skins and the troop inventory rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "module/face.h"
#include "module/item_kind.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/record_fixture.h"
#include "module/records.h"
#include "module/skill.h"
#include "module/troop.h"
#include "platform/process.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "settings/config.h"

namespace {

using record_test::registerSkeleton;

// Exercises the troop side of the module data: loaders fed with small files written by each test,
// and troops, faces and skins built in memory. Skills and item kinds live in global tables that
// the troop methods consult, so the fixture resets them before and after each test. Every skill
// starts with a cap of 10, unless a test loads its own skills file. Expected numbers are worked
// out in the tests, and drawn values are checked against a range or a repeated calculation.
class TroopRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModuleData();
    // Skill levels are limited by the skill's maxLevel, so this cap decides the results of the
    // setSkillLevel calls in the tests below.
    for (Skill& s : gSkills) s.maxLevel = 10;
  }
  void TearDown() override {
    resetModuleData();
    // AutomaticEquipment switches this global on; clearing it here keeps later tests on the fixed
    // choice even if that test stops early.
    bRandomTroopEquipping = false;
  }
  // A kind's id is its index in gItemKinds, so the id returned holds as long as nothing is removed
  // or reordered.
  int32_t addKind(uint64_t flags, int32_t price, int32_t difficulty = 0) {
    ItemKind k;
    k.flags = flags;
    k.price = price;
    k.difficulty = difficulty;
    gItemKinds.push_back(std::move(k));
    return static_cast<int32_t>(gItemKinds.size()) - 1;
  }
};

TEST_F(TroopRecords, SkillsFileFillsFortyTwoAndCapsTheRest) {
  ModuleFolder module;
  std::string text = "40\n";
  // Skill 36 alone gets a cap of 10, the others 5, which shows that the cap is read per row. The
  // file ends at skill 39, so 40 and 41 must be filled in by the loader.
  for (int i = 0; i < 40; ++i) text += "skl_" + std::to_string(i) + " Skill_" + std::to_string(i) + " 0 " + (i == 36 ? "10" : "5") + " Some_text\n";
  module.write("skills.txt", text);
  loadSkills();
  EXPECT_EQ(gSkills[0].name.str(), "Skill 0");
  EXPECT_EQ(gSkills[0].description.str(), "Some text");
  EXPECT_EQ(gSkills[36].maxLevel, 10);
  EXPECT_EQ(gSkills[40].maxLevel, 0);
  EXPECT_EQ(gSkills[41].flags, 256u);
  Troop t;
  // A level takes four bits, eight to a word, so word 5 starts at skill 40. The stored 15 reads as
  // 0 because the cap applies on reading; skill 0 below reads 5 for the same reason.
  t.skills[5] = 0xFFFFFFFFu;  // skills 40..47 stored at 15
  EXPECT_EQ(t.skillLevel(40), 0);
  EXPECT_EQ(t.skillLevel(41), 0);
  t.skills[0] = 15;
  EXPECT_EQ(t.skillLevel(0), 5);
}

TEST_F(TroopRecords, HitPointsSkillsAttributesAndProficiency) {
  Troop t;
  t.setSkillLevel(36, 3);
  t.attributes[0] = 9;
  t.hitPoints = static_cast<float>(t.maxHitPoints());
  EXPECT_EQ(t.maxHitPoints(), 50);
  // Raising this skill also raises the current hit points. The maximum fits 35 + attribute 0 + 2
  // per level: 35 + 9 + 6 = 50 at level 3 and 35 + 9 + 10 = 54 at level 5.
  t.setSkillLevel(36, 5);
  EXPECT_FLOAT_EQ(t.hitPoints, 54.0f);
  EXPECT_EQ(t.maxHitPoints(), 54);
  t.setSkillLevel(3, 12);
  EXPECT_EQ(t.skillLevel(3), 10);
  t.setSkillLevel(3, -2);
  EXPECT_EQ(t.skillLevel(3), 0);

  t.attributes[1] = 1;
  // 1 - 3 would be -2; attributes stop at 0.
  t.addAttributePoints(1, -3);
  EXPECT_EQ(t.attribute(1), 0);

  EXPECT_FLOAT_EQ(t.proficiencyGain(0.0f, 10.0f), 20.0f);
  const float f = 70.0f / 170.0f * 20.0f / 60.0f * 0.65f;
  // The result is the new proficiency, not the increase: f is about 0.089, so one point at 100
  // gives about 100.18.
  EXPECT_NEAR(t.proficiencyGain(100.0f, 1.0f), 100.0f + 2.0f * f, 1e-4);
}

TEST_F(TroopRecords, TroopsFileReadsEveryFieldAndDrawsExperience) {
  ModuleFolder module;
  // Flag 16 is the hero bit. The next number packs scene 3 in its low half and entry 2 above it.
  // Only 64 inventory pairs are written, so slots beyond them must stay at -1.
  const auto record = [](const std::string& id, int level) {
    std::string r = id + " Name_" + id + " Plural third 16 " + std::to_string(3 | (2 << 16)) + " 0 4 5 6";
    for (int i = 0; i < 64; ++i) r += i == 0 ? " 7 1" : " -1 0";
    r += " 9 8 7 6 " + std::to_string(level) + " 10 20 30 40 50 60 70";
    r += " 3 0 0 0 0 0 " + std::string(" 1 2 3 4 5 6 7 8\n");
    return r;
  };
  module.write("troops.txt", "troopsfile version 2\n3\n" + record("trp_a", 0) + record("trp_b", 63) + record("trp_c", 200));
  std::vector<Troop> troops;
  platform::cSrand(1);
  loadTroops(troops);
  ASSERT_EQ(troops.size(), 3u);
  const Troop& a = troops[0];
  EXPECT_EQ(a.name.str(), "Name trp a");
  EXPECT_EQ(a.thirdText.str(), "third");
  EXPECT_TRUE(a.isHero());
  EXPECT_EQ(a.scene, 3);
  EXPECT_EQ(a.entry, 2);
  EXPECT_EQ(a.faction, 4);
  EXPECT_EQ(a.upgrade2, 6);
  EXPECT_EQ(a.inventory[0].kindId, 7);
  EXPECT_EQ(a.inventory[95].kindId, -1);
  // The file says level 0, and the reader raises it to 1.
  EXPECT_EQ(a.level, 1);
  EXPECT_GE(a.experience, 0);
  EXPECT_LT(a.experience, 600);
  EXPECT_FLOAT_EQ(a.proficiencies[6], 70.0f);
  EXPECT_EQ(a.skillLevel(0), 3);
  EXPECT_EQ(a.faceKeys2.words[3], 8u);
  EXPECT_FLOAT_EQ(a.hitPoints, 9.0f + 35.0f);
  // Levels past the table draw between its last two thresholds.
  for (const Troop* t : {&troops[1], &troops[2]}) {
    EXPECT_GE(t->experience, gTroopLevelXp[62]);
    EXPECT_LT(t->experience, gTroopLevelXp[63]);
  }
}

TEST_F(TroopRecords, FaceKeysTextAndSetters) {
  FaceKeys k;
  k.words = {1, 0, 0, 0};
  // Each word is 16 hex digits with word 0 first, unlike the terrain code text, which starts with
  // its highest word.
  EXPECT_EQ(k.toText().str(), "0000000000000001" + std::string(48, '0'));
  FaceKeys back;
  EXPECT_TRUE(back.fromText(k.toText().view()));
  EXPECT_EQ(back, k);
  const FaceKeys before = back;
  EXPECT_FALSE(back.fromText(std::string(63, 'f')));
  // A refused text must leave the keys as they were, not half overwritten.
  EXPECT_EQ(back, before);
  FaceKeys s;
  s.setAge(0.999f);
  EXPECT_EQ(s.ageKey(), 62);
  s.setMorphKey(22, 0.5f);
  EXPECT_EQ(s.morphKey(22), 3);
  // Key 22 starts at bit 3 of word 2. The whole word is compared, so the age set earlier must lie
  // in another word.
  EXPECT_EQ(s.words[2], 3ull << 3);
  s.setHair(2);
  // Hair is stored one higher than its index, so 2 becomes 3 in the low six bits.
  EXPECT_EQ(s.words[0] & 63u, 3u);
}

TEST_F(TroopRecords, SkinsFileConvertsColoursMatchesMaterialsAndLooksUpVoices) {
  ModuleFolder module;
  registerSkeleton("skel_test");
  module.write("skins.txt",
               "skins_file version 1\n1\n"
               "man 0 body calf hand head 1 chin 0 0 0.0 1.0 Chin_Size 3 h1 h2 h3 1 b1 "
               "2 hair_a hair_b 0 1 face_a 2164260863 3 1 hair_b hair_x hair_a 4278190335 "
               "2 0 snd_unknown 12 snd_other skel_test 1.5 4 5 1 0.5 1 1 0.25 3\n");
  loadSkinsFile();
  ASSERT_EQ(gFace.skinCount, 1);
  const Skin& skin = gFace.skins[0];
  EXPECT_EQ(skin.faceKeys[0].name.str(), "Chin Size");
  EXPECT_EQ(skin.hairMeshCount, 3);
  const SkinFaceTexture& tex = skin.faceTextures[0];
  // 0x80FFFFFF: alpha 128 -> 128, colours 255 -> 255.
  EXPECT_EQ(tex.color, 0x80FFFFFFu);
  // Names are matched against the skin's own hair materials, hair_a as 0 and hair_b as 1. The
  // unknown hair_x is dropped and the file's order is kept.
  EXPECT_EQ(tex.hairTextures, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(tex.hairColorCount, 2);
  // 4278190335 is 0xFF0000FF. Alpha goes to index 3, red to 0 and blue to 2, each scaled to 0..1.
  EXPECT_FLOAT_EQ(tex.hairColors[0][3], 1.0f);
  EXPECT_FLOAT_EQ(tex.hairColors[0][0], 0.0f);
  EXPECT_FLOAT_EQ(tex.hairColors[0][2], 1.0f);
  EXPECT_FLOAT_EQ(tex.hairColors[1][0], 1.0f);  // the second stays white
  EXPECT_EQ(skin.voices[0], -1);  // a sound the table does not have
  EXPECT_FLOAT_EQ(skin.scale, 1.5f);
  EXPECT_EQ(skin.constraints[0].pairs[0].second, 3);
  // Colour channels fall as if squared: 128 * 128 / 255 is about 64, or 0x40, while 0 and 255 stay
  // put.
  EXPECT_EQ(convertFaceTextureColor(0xFF808080u), 0xFF404040u);
}

TEST_F(TroopRecords, SeededFacesFollowTheGeneratorWorkedOutByHand) {
  Skin skin;
  skin.hairMeshCount = 10;
  skin.beardMeshCount = 10;
  skin.faceTextures.resize(4);
  skin.hairTextures.resize(4);
  gFace.skins = {skin};
  gFace.skinCount = 1;
  FaceKeys a;
  a.setHair(0);
  a.setBeard(2);
  FaceKeys b;
  b.setHair(8);
  b.setBeard(2);
  b.setFaceTexture(3);
  b.setAge(1.0f);
  gFace.setFromKeys(0, 5, a, b);
  // x0 = 5 * 31313759 + 485863250 = 642432045; each draw x = x * 31313759
  // + 485863250 (mod 2^32), u = (x mod 15817) / 15817.
  uint32_t x = 642432045u;
  const auto draw = [&] {
    // Unsigned wrap-around supplies the mod 2^32. The draws must stay in this order, and even an
    // unused one has to be taken, or every later value shifts.
    x = x * 31313759u + 485863250u;
    return static_cast<float>(x % 15817u) / 15817.0f;
  };
  // Rounds to the nearest integer with an exact half going down: 2.5 gives 2 and 2.6 gives 3. The
  // truncation relies on y not being negative.
  const auto r = [](float y) { return static_cast<int32_t>(y) + (y - static_cast<float>(static_cast<int32_t>(y)) > 0.5f ? 1 : 0); };
  const int32_t hair = r(draw() * 8.0f);
  draw();  // beard: the same in both
  const int32_t faceTexture = r(draw() * 3.0f);
  draw();  // hair texture: no list, A is 0
  const float age = draw();
  EXPECT_EQ(gFace.hair, hair);
  EXPECT_EQ(gFace.beard, 2);
  EXPECT_EQ(gFace.faceTexture, faceTexture);
  EXPECT_FLOAT_EQ(gFace.age, age);
  Face again;
  again.skins = gFace.skins;
  again.skinCount = 1;
  faceFromKeys(again, a, b, 5);
  EXPECT_EQ(again.hair, gFace.hair);
  // Morphs are not worked out by hand above, so here the two ways in are only held to agree for
  // the same seed.
  EXPECT_EQ(again.morphs, gFace.morphs);
}

TEST_F(TroopRecords, InventoryCapacityAndSorting) {
  Troop hero;
  hero.flags = 1u << 4;
  hero.setSkillLevel(12, 2);
  EXPECT_EQ(hero.inventoryCapacity(), 42);
  hero.setSkillLevel(12, 10);
  EXPECT_EQ(hero.inventoryCapacity(), 96);
  EXPECT_EQ(Troop().inventoryCapacity(), 90);

  const int32_t free = addKind(2, 0);
  const int32_t cheap = addKind(2, 10);
  const int32_t dear = addKind(2, 100);
  Troop t;
  t.inventory[3].kindId = cheap;
  t.inventory[5].kindId = free;
  t.inventory[9].kindId = dear;
  t.sortInventory();
  EXPECT_EQ(t.inventory[0].kindId, dear);
  EXPECT_EQ(t.inventory[1].kindId, cheap);
  EXPECT_EQ(t.inventory[2].kindId, -1);
  // Slot 89 is the last of the 90 that a troop without the hero flag has.
  EXPECT_EQ(t.inventory[89].kindId, free);  // value 0 after the empty slots
}

TEST_F(TroopRecords, AutomaticEquipment) {
  addKind(0, 1);  // kind 0
  // Difficulty 2 is why the hero gets a high level in skill 33 below.
  const int32_t bow = addKind(8, 120, 2);
  const int32_t arrows = addKind(5, 70);
  const int32_t sword = addKind(2, 150);
  Troop hero;
  hero.flags = 1u << 4;
  hero.attributes = {10, 10, 10, 10};
  hero.setSkillLevel(33, 10);  // iSkillBow
  hero.inventory[0].kindId = sword;
  hero.inventory[1].kindId = arrows;
  hero.inventory[2].kindId = bow;
  hero.autoEquip(-1, false, false);
  // The slots follow neither the inventory order nor the price: the sword is the dearest at 150
  // and still comes third.
  EXPECT_EQ(hero.equipment[0].kindId, bow);
  EXPECT_EQ(hero.equipment[1].kindId, arrows);
  EXPECT_EQ(hero.equipment[2].kindId, sword);
  EXPECT_EQ(hero.equipment[3].kindId, -1);

  Troop kept;
  kept.flags = 1u << 5;
  kept.equipment[4].kindId = sword;
  kept.inventory[0].kindId = bow;
  kept.autoEquip(-1, false, false);
  // With flag bit 5 set, autoEquip leaves both equipment and inventory alone.
  EXPECT_EQ(kept.equipment[4].kindId, sword);
  EXPECT_EQ(kept.inventory[0].kindId, bow);

  bRandomTroopEquipping = true;
  int32_t empty = 0;
  for (int32_t seed = 0; seed < 1000; ++seed) {
    Troop t;
    t.inventory[0].kindId = sword;
    // With random equipping on, the only candidate is passed over for roughly half the seeds; the
    // wide bounds leave room for the spread.
    if (t.pickInventoryItemForSlot(seed, 0, 0, 0, 2, 3, 3, false) < 0) ++empty;
  }
  EXPECT_GT(empty, 400);
  EXPECT_LT(empty, 600);
}

}  // namespace

namespace {

// A troops file of one regular troop of the given level.
std::string troopsFileWithLevel(int64_t level) {
  std::string r = "troopsfile version 2\n1\ntrp_levelled Levelled Levelled third 0 0 0 0 0 0";
  for (int i = 0; i < 64; ++i) r += " -1 0";
  r += " 9 8 7 6 " + std::to_string(level) + " 10 20 30 40 50 60 70";
  r += " 3 0 0 0 0 0 1 2 3 4 5 6 7 8\n";
  return r;
}

}  // namespace

// The campaign squares a level in 32 bits ((level + 12)^2 in a party's
// strength, level^2 in a wage): the reader takes the highest level whose
// square fits and stops at the next one with its error.
TEST_F(TroopRecords, ALevelPastWhatTheCampaignComputesStopsTheRead) {
  const struct {
    int64_t level;
    bool loads;
  } kTroopLevelRows[] = {
      {46328, true}, {46329, false}, {2000000000, false}, {INT32_MAX, false}, {-5, true},
  };
  for (const auto& c : kTroopLevelRows) {
    ModuleFolder module;
    module.write("troops.txt", troopsFileWithLevel(c.level));
    std::vector<Troop> troops;
    const std::string text = record_test::fatalTextOf([&] { loadTroops(troops); });
    if (c.loads) {
      EXPECT_EQ(text, "") << c.level;
      // An assert, because the next line indexes the first troop.
      ASSERT_EQ(troops.size(), 1u) << c.level;
      EXPECT_EQ(troops[0].level, std::max<int64_t>(c.level, 1)) << c.level;
    } else {
      const std::string head = "ERROR: Invalid troop level " + std::to_string(c.level) + " in file: ";
      // The folder part of the path differs between runs, so only the start of the message and the
      // file name are compared.
      EXPECT_EQ(text.substr(0, head.size()), head) << c.level;
      EXPECT_TRUE(text.ends_with("troops.txt")) << text;
    }
  }
}
