// Flora kinds with their bodies and shapes, the fixed table of ground
// kinds and the skyboxes, all from the Data folder.
#include <gtest/gtest.h>

#include "module/flora_kind.h"
#include "module/ground_spec.h"
#include "module/record_fixture.h"
#include "module/skybox.h"
#include "scene/resource.h"

namespace {

using record_test::RecordTest;

// Small data files are written into the fixture's module folder, loaded into the global tables and
// checked there. Flora kinds also depend on the resource manager: bodies have to be registered
// before loading, because mesh rows name them and the loader looks them up. The ground table has a
// fixed length and no count in its file, whereas the flora and skybox files begin with one.
class DataRecordsTest : public RecordTest {};

TEST_F(DataRecordsTest, FloraKindsBodiesAndValues) {
  record_test::registerBodies("body bo_oak sphere 2 0 0 5 0\n");
  // The pine and grass rows carry two more words after their mesh, and these have to be consumed
  // for the next row to start at its name. For pine they become the two values; oak has none and
  // keeps -1 for both.
  module_.write("Data/flora_kinds.txt",
                "4\n"
                "oak 0 2 oak_mesh bo_oak oak_far bo_SpeedTree\n"
                "pine 67108864 1 pine_mesh 0 12.5 4\n"
                "grass 4194304 1 grass_mesh 0 lod_a lod_b\n"
                "odd 0 1 odd_mesh bo_not_a_flora_body\n");
  loadFloraKinds();
  ASSERT_EQ(gFloraKinds.size(), 4u);
  const FloraKind& oak = gFloraKinds[0];
  EXPECT_EQ(oak.values, (std::array<float, 2>{-1.0f, -1.0f}));
  ASSERT_EQ(oak.meshCount, 2);
  EXPECT_EQ(oak.meshes[0].body, gResourceManager.findBody(EngineString("bo_oak")));
  ASSERT_NE(oak.meshes[0].shape, nullptr);
  // The mesh owns a shape separate from the root of the shared body, so the two pointers must
  // differ.
  EXPECT_NE(oak.meshes[0].shape.get(), oak.meshes[0].body->root.get());
  EXPECT_EQ(oak.meshes[0].shape->typeId(), 0);
  EXPECT_EQ(oak.meshes[1].body, nullptr);
  EXPECT_EQ(oak.meshes[1].shape, nullptr);
  EXPECT_EQ(gFloraKinds[1].values, (std::array<float, 2>{12.5f, 4.0f}));
  EXPECT_EQ(gFloraKinds[1].meshes[0].body, nullptr);
  EXPECT_EQ(gFloraKinds[2].meshes[0].meshName, "grass_mesh");
  // The unregistered name falls back to bo_oak, the one body this test registers, and leaves a
  // single warning. A body name of 0, as in the pine row, gives no body.
  EXPECT_EQ(gFloraKinds[3].meshes[0].body, oak.meshes[0].body);
  EXPECT_EQ(log_.count("WARNING: Failed to get body bo_not_a_flora_body\n"), 1);
}

TEST_F(DataRecordsTest, ElevenGroundSpecsAndSkyboxes) {
  std::string specs;
  for (int i = 0; i < 10; ++i) specs += "gnd_" + std::to_string(i) + " " + std::to_string(i) + " tex 0.5 det 1 2 3\n";
  module_.write("Data/ground_specs.txt", specs);
  // Ten rows are one too few, so the loader runs into the end of the file. The path in the message
  // has a backslash after Data, although the file was written with a forward slash.
  EXPECT_EQ(record_test::fatalTextOf(loadGroundSpecs),
            "ERROR: Unexpected End of File while reading file: " + gModulePath.str() + "Data\\ground_specs.txt");
  module_.write("Data/ground_specs.txt", specs + "gnd_last 7 tex 0.25 det 4 5 6\nextra 1 2 3\n");
  loadGroundSpecs();
  // Loading stops after eleven rows, so the incomplete row named extra is never parsed and causes
  // no error.
  ASSERT_EQ(gGroundSpecs.size(), 11u);
  EXPECT_EQ(gGroundSpecs[10].name, "gnd_last");
  EXPECT_EQ(gGroundSpecs[10].flags, 7u);
  EXPECT_FLOAT_EQ(gGroundSpecs[10].value, 0.25f);
  EXPECT_EQ(gGroundSpecs[10].values, (std::array<float, 3>{4, 5, 6}));
  EXPECT_FLOAT_EQ(gGroundSpecs[10].one, 1.0f);

  module_.write("Data/skyboxes.txt", "1\nsky 3 1 2 3 sky_hdr 4 5 6 7 8 9 10 11 12 13 14\n");
  loadSkyboxes();
  ASSERT_EQ(gSkyboxes.size(), 1u);
  const Skybox& sky = gSkyboxes[0];
  EXPECT_EQ(sky.flags, 3u);
  EXPECT_EQ(sky.first, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(sky.secondName, "sky_hdr");
  EXPECT_EQ(sky.second, (std::array<float, 3>{4, 5, 6}));
  // The numbers in the row run from 1 to 14 so that a shifted read shows up. Between second, 4 to
  // 6, and third, 10 to 12, the loader also has to step over 7, 8 and 9.
  EXPECT_EQ(sky.third, (std::array<float, 3>{10, 11, 12}));
  EXPECT_FLOAT_EQ(sky.value, 13.0f);
  EXPECT_EQ(sky.word, 14u);
}

}  // namespace
