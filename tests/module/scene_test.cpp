// Scenes: the record, its passages and list values, the scene text and its
// cached checksum, the scene object file and the entry records.
#include <gtest/gtest.h>
#include <zlib.h>

#include "module/record_fixture.h"
#include "module/scene.h"

namespace {

using record_test::RecordTest;

class SceneTest : public RecordTest {
 protected:
  // Writes the header, count and records, then loads them. The count must match the records given;
  // loadScenes returns that count although the vector comes back one element longer.
  std::vector<Scene> load(const std::string& records, int32_t count) {
    module_.write("scenes.txt", "scenesfile version 1\n" + std::to_string(count) + "\n" + records);
    std::vector<Scene> scenes;
    EXPECT_EQ(loadScenes(scenes), count);
    return scenes;
  }
};

// Works out the expected checksum straight from zlib, starting from its initial value and covering
// the text's bytes without a terminating null.
uint32_t crcOf(const std::string& text) {
  return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()),
                                       static_cast<uInt>(text.size())));
}

TEST_F(SceneTest, RecordTextAndChecksum) {
  std::vector<Scene> scenes = load(
      "scn_village Heartland_Village 4294967295 mesh_v body_v -100 -50.5 100 50.25 -0.5 0x0000000030000500 "
      "2 7 8 3 4 5 6 outer_meadow\n"
      "scn_field Field 0 none none 0 0 1 1 0 0x1 0 0 outer_sea\n",
      2);
  ASSERT_EQ(scenes.size(), 3u);  // one default record more
  const Scene& village = scenes[0];
  EXPECT_EQ(village.id, "scn_village");
  EXPECT_EQ(village.name, "Heartland_Village");
  EXPECT_EQ(village.flags, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(village.bounds[1], -50.5f);
  EXPECT_FLOAT_EQ(village.waterLevel, -0.5f);
  // After the hexadecimal word the record holds counted lists: 2 passages (7 8), then 3 list
  // values (4 5 6), so listValues[2] is 6.
  EXPECT_EQ(village.listCount, 3);
  EXPECT_EQ(village.listValues[2], 6);
  EXPECT_EQ(village.outerTerrain, "outer_meadow");
  EXPECT_EQ(scenes[2].id, "");

  const std::string villageText =
      "scn_village Heartland_Village -1 mesh_v body_v -100.000000 -50.500000 100.000000 50.250000 "
      "-0.500000 0x0000000030000500\n0\n3 4 5 6\nouter_meadow";
  // The text is not a copy of the record: flags 4294967295 come out as -1, floats get six
  // decimals, and the passage line is 0 although two passages were read.
  EXPECT_EQ(village.toText().str(), villageText);
  const std::string fieldText =
      "scn_field Field 0 none none 0.000000 0.000000 1.000000 1.000000 0.000000 0x1\n0\n0\nouter_sea";
  EXPECT_EQ(scenes[1].toText().str(), fieldText);

  // This first call fixes the cached value, so it has to come before the rename below.
  EXPECT_EQ(scenes[0].contentChecksum(), crcOf(villageText));
  // Cached: a change to the record does not change the answer.
  scenes[0].name.assignCString("Renamed");
  EXPECT_EQ(scenes[0].contentChecksum(), crcOf(villageText));
}

TEST_F(SceneTest, PassagesAndListCounts) {
  const std::string sixteen = "16 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16";
  // Sixteen passages are the most accepted. Finding outer in its place shows that the reader
  // consumed every token before it.
  EXPECT_EQ(load("s N 0 m b 0 0 1 1 0 t " + sixteen + " 0 outer\n", 1)[0].outerTerrain, "outer");
  // substr(3) drops the leading "16 ", so the record reads 17, then 1 to 16, then 17: one passage
  // over the limit, which is fatal and names the site.
  module_.write("scenes.txt", "scenesfile version 1\n1\ns_far N 0 m b 0 0 1 1 0 t 17 " + sixteen.substr(3) +
                                  " 17 0 outer\n");
  std::vector<Scene> scenes;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadScenes(scenes); }),
            "ERROR: Number of passages for site s_far exceeds 16.");

  // Seventeen list values: all are read, the first sixteen kept.
  std::string values;
  // The values are 10, 20 and so on up to 170, so the sixteenth, at index 15, is 160.
  for (int i = 1; i <= 17; ++i) values += " " + std::to_string(i * 10);
  scenes = load("s N 0 m b 0 0 1 1 0 t 0 17" + values + " outer\n", 1);
  // listCount keeps the count from the file, so it can be higher than the number of values stored.
  EXPECT_EQ(scenes[0].listCount, 17);
  EXPECT_EQ(scenes[0].listValues[15], 160);
  EXPECT_EQ(scenes[0].outerTerrain, "outer");
}

TEST_F(SceneTest, ObjectFileAndEntryRecords) {
  std::vector<Scene> scenes = load("scn_mill N 0 m b 0 0 1 1 0 t 0 0 outer\n", 1);
  Scene& scene = scenes[0];
  module_.write("SceneObj/scn_mill.sco", "sco bytes");
  // One call fills in three fields: the path, joined with a backslash, the flag, and the checksum
  // of the file's bytes. The file must therefore exist before it.
  scene.sceneObjectPath(gModulePath);
  EXPECT_EQ(scene.objectPath.str(), gModulePath.str() + "SceneObj\\scn_mill.sco");
  EXPECT_EQ(scene.objectFlag, 1);
  EXPECT_EQ(scene.objectChecksum, crcOf("sco bytes"));

  // The scene starts without entry records, yet entry(5) can be written to straight away.
  EXPECT_FALSE(scene.hasEntryRecords());
  scene.entry(5).troops = {1, 2};
  scene.entry(5).teams = {0};
  scene.entry(127).value = 4;
  // The reset empties troops and returns value to -53453 but leaves teams alone. Entry 0, never
  // written to, shows the same -53453.
  scene.resetEntryRecords();
  EXPECT_TRUE(scene.entry(5).troops.empty());
  EXPECT_EQ(scene.entry(5).teams, std::vector<int32_t>{0});
  EXPECT_EQ(scene.entry(127).value, -53453);
  EXPECT_EQ(scene.entry(0).value, -53453);
}

}  // namespace
