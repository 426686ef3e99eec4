// The skeleton bodies file: bone attributes with their defaults and rules,
// capsules and their lists, attaching by position, where the file is looked
// for, and documents the parser refuses.
#include "scene/skeleton_bodies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "base/paths.h"
#include "scene/resource_fixture.h"
#include "scene/resource_manager.h"
#include "support/temp_home.h"

namespace {

// Checks how the skeleton bodies XML becomes entries in the global list gSkeletonBodies and how
// those entries reach the skeleton models. The parser tests wrap short pieces of XML with
// document, run them through parseOne and read the first entry. The file tests write XML below a
// module folder or the working folder, load it and attach it to models registered in
// gResourceManager. Both globals outlive a test, so the tests clear the list before parsing, and
// the fixture empties both at its end. Loading must come before attaching, since attaching reads
// the list.
std::string document(const std::string& bones) {
  return "<skeleton_bodies><Skeletons><Skeleton name=\"skel_test\"><Bones>" + bones +
         "</Bones></Skeleton></Skeletons></skeleton_bodies>";
}

// The returned reference points into gSkeletonBodies and becomes invalid at the next call, which
// clears the list. Callers therefore finish with one entry before they parse another. If nothing
// was parsed, at(0) throws instead of reading past the end.
const SkeletonBodyEntry& parseOne(const std::string& text) {
  gSkeletonBodies.clear();
  EngineString error;
  EXPECT_TRUE(parseSkeletonBodies(text, error)) << error.c_str();
  EXPECT_EQ(gSkeletonBodies.size(), 1u);
  return gSkeletonBodies.at(0);
}

void expectBodyVector(const Vector3& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

TEST(SkeletonBodies, BoneAttributesAndTheirRules) {
  // A maximum of -1 means a symmetric limit built from the minimum: 0.3 and -1 become -0.3 and
  // 0.3. With any other maximum shown here both values are kept, as with 0.2 and 0.7. A direction
  // that is too short falls back to (0, 1, 0) for the socket and (1, 0, 0) for the plane;
  // otherwise it is scaled to length 1, so (3, 0, 4) becomes (0.6, 0, 0.8).
  struct Case {
    const char* attributes;
    float twistMin, twistMax;
    Vector3 socket;
    Vector3 plane;
  };
  // The overflow row matters because the largest float is about 3.4e38. The square of 3e38 exceeds
  // it, and so does that of 6.7e19, at about 4.4e39. A length computed in float would be infinite
  // and the direction would collapse to zero. In the last row "-2xyz" is read as -2, since reading
  // stops at the first character that does not fit.
  const Case cases[] = {
      // Defaults: twist 1, -1 turns symmetric; both directions too short.
      {"", -1.0f, 1.0f, {0, 1, 0}, {1, 0, 0}},
      {"bone_twist_limit_min=\"0.5\"", -0.5f, 0.5f, {0, 1, 0}, {1, 0, 0}},
      {"bone_twist_limit_min=\"0.2\" bone_twist_limit_max=\"0.7\"", 0.2f, 0.7f, {0, 1, 0}, {1, 0, 0}},
      {"bone_twist_limit_min=\"0.3\" bone_twist_limit_max=\"-1\"", -0.3f, 0.3f, {0, 1, 0}, {1, 0, 0}},
      {"socket_dir_x=\"0\" socket_dir_y=\"0\" socket_dir_z=\"0\" plane_dir_z=\"2\"", -1.0f, 1.0f,
       {0, 1, 0}, {0, 0, 1}},
      {"socket_dir_x=\"3\" socket_dir_z=\"4\" plane_dir_y=\"0.009\"", -1.0f, 1.0f, {0.6f, 0, 0.8f},
       {1, 0, 0}},
      // Components whose squares overflow a float still give unit vectors.
      {"socket_dir_z=\"66666666666666666666\" plane_dir_x=\"3e38\" plane_dir_y=\"-3e38\"", -1.0f,
       1.0f, {0, 0, 1}, {0.70710677f, -0.70710677f, 0}},
      // Not numbers: the defaults stay; leading blanks and '+' are read.
      {"bone_twist_limit_min=\"abc\" socket_dir_z=\" +5\" plane_dir_y=\"-2xyz\"", -1.0f, 1.0f,
       {0, 0, 1}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const SkeletonBodyEntry& entry = parseOne(document(std::string("<Bone ") + c.attributes + "/>"));
    ASSERT_EQ(entry.bones.size(), 1u);
    const SkeletonBodyBone& bone = entry.bones[0];
    EXPECT_FLOAT_EQ(bone.twistMin, c.twistMin);
    EXPECT_FLOAT_EQ(bone.twistMax, c.twistMax);
    expectBodyVector(bone.socketDir, c.socket.x, c.socket.y, c.socket.z);
    expectBodyVector(bone.planeDir, c.plane.x, c.plane.y, c.plane.z);
  }
}

// The three rotations are given in degrees and stored in radians, so 90 becomes about 1.5708. Cone
// and plane limits are stored as written, without a range check: -2.5 stays -2.5. The second,
// empty bone shows the value each attribute has when it is absent.
TEST(SkeletonBodies, ScalarsDefaultsAndRadians) {
  const SkeletonBodyEntry& entry = parseOne(document(
      "<Bone name=\"spine\" bone_mass=\"6.5\" bone_cone_min=\"-0.2\" bone_cone_max=\"0.4\" "
      "rotate_side=\"90\" rotate_forward=\"-180\" rotate_up=\"45\" bone_plane_min=\"-2.5\" "
      "bone_plane_max=\"1e-1\"/><Bone/>"));
  EXPECT_EQ(entry.name, "skel_test");
  ASSERT_EQ(entry.bones.size(), 2u);
  const SkeletonBodyBone& set = entry.bones[0];
  EXPECT_EQ(set.name, "spine");
  EXPECT_FLOAT_EQ(set.mass, 6.5f);
  EXPECT_FLOAT_EQ(set.coneMin, -0.2f);
  EXPECT_FLOAT_EQ(set.coneMax, 0.4f);
  EXPECT_FLOAT_EQ(set.rotateSide, 90.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(set.rotateForward, -180.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(set.rotateUp, 45.0f * 0.017453292f);
  EXPECT_FLOAT_EQ(set.planeMin, -2.5f);
  EXPECT_FLOAT_EQ(set.planeMax, 0.1f);
  const SkeletonBodyBone& plain = entry.bones[1];
  EXPECT_EQ(plain.name, "");
  EXPECT_FLOAT_EQ(plain.mass, 1.0f);
  EXPECT_FLOAT_EQ(plain.coneMin, -0.01f);
  EXPECT_FLOAT_EQ(plain.coneMax, 1.0f);
  EXPECT_FLOAT_EQ(plain.rotateSide, 0.0f);
  EXPECT_FLOAT_EQ(plain.planeMin, 0.0f);
  EXPECT_TRUE(plain.capsules.empty());
}

// Children count by position and not by tag, so a capsule element among the bodies and an Other
// element among the bones are both read, while the XML comment is skipped. A flag is set by any
// non-zero number, here 7 and -1, and not by 0.
TEST(SkeletonBodies, CapsulesAndFollowingSiblingsOfAnyName) {
  const SkeletonBodyEntry& entry = parseOne(document(
      "<Bone><Bodies><body/><capsule pos_x=\"1\" pos_y=\"2\" pos_z=\"3\" pos2_x=\"4\" pos2_y=\"5\" "
      "pos2_z=\"6\" radius=\"0.25\" for_ragdoll_only=\"1\"/><!-- a comment --><body "
      "for_collision_only=\"7\" for_ragdoll_only=\"0\"/><body for_ragdoll_only=\"-1\" "
      "for_collision_only=\"1\"/></Bodies></Bone><Other name=\"second\"/>"));
  ASSERT_EQ(entry.bones.size(), 2u);
  EXPECT_EQ(entry.bones[1].name, "second");
  const std::vector<BoneCapsule>& capsules = entry.bones[0].capsules;
  ASSERT_EQ(capsules.size(), 4u);
  EXPECT_EQ(capsules[0].flags, 0u);
  EXPECT_FLOAT_EQ(capsules[0].radius, 0.05f);
  expectBodyVector(capsules[0].a, 0, 0, 0);
  expectBodyVector(capsules[1].a, 1, 2, 3);
  expectBodyVector(capsules[1].b, 4, 5, 6);
  EXPECT_FLOAT_EQ(capsules[1].radius, 0.25f);
  EXPECT_EQ(capsules[1].flags, BoneCapsule::kRagdollOnly);
  EXPECT_EQ(capsules[2].flags, BoneCapsule::kCollisionOnly);
  EXPECT_EQ(capsules[3].flags, BoneCapsule::kRagdollOnly | BoneCapsule::kCollisionOnly);
}

TEST(SkeletonBodies, MissingElementsGiveNothing) {
  // The root may have any name, but the Skeletons element has to be there: without it a Skeleton
  // directly under the root is ignored. In the last row the first skeleton has no Bones and still
  // makes an entry, and the x element after it counts as a second skeleton.
  const std::pair<const char*, size_t> cases[] = {
      {"<root/>", 0},
      {"<root><Skeleton name=\"a\"/></root>", 0},
      {"<root><Skeletons><Skeleton name=\"a\"/><x name=\"b\"><Bones><Bone/></Bones></x></Skeletons></root>", 2},
  };
  for (const auto& [text, count] : cases) {
    gSkeletonBodies.clear();
    EngineString error;
    ASSERT_TRUE(parseSkeletonBodies(text, error)) << text;
    EXPECT_EQ(gSkeletonBodies.size(), count) << text;
  }
  // These two checks read what the last row of the loop left in the list.
  EXPECT_TRUE(gSkeletonBodies[0].bones.empty());
  EXPECT_EQ(gSkeletonBodies[1].bones.size(), 1u);
}

// Each level costs seven characters, "<a>" and "</a>", so a depth of 50000 gives 350000 characters
// plus 58 for the wrapping elements.
std::string nested(int depth) {
  std::string text = "<skeleton_bodies><Skeletons>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text + "</Skeletons></skeleton_bodies>";
}

TEST(SkeletonBodies, RefusedDocumentsLeaveTheListAlone) {
  const std::string cases[] = {nested(50000), "<a><b></a>", ""};
  for (const std::string& text : cases) {
    gSkeletonBodies.clear();
    // The marker entry shows that a refused document neither clears the list nor adds to it. The
    // three texts fail in different ways: nested too deep, closed with the wrong tag, and empty.
    gSkeletonBodies.emplace_back().name = "kept";
    EngineString error;
    EXPECT_FALSE(parseSkeletonBodies(text, error)) << text.substr(0, 40);
    EXPECT_FALSE(error.view().empty());
    ASSERT_EQ(gSkeletonBodies.size(), 1u);
  }
  gSkeletonBodies.clear();
}

class SkeletonBodiesFileTest : public TempHomeTest {
 protected:
  void SetUp() override {
    // The base class goes first here and last in TearDown, so the relative folders below are
    // created, and the globals reset, while its set-up is in force.
    TempHomeTest::SetUp();
    savedModulePath_ = gModulePath;
    gModulePath = "Modules\\Testmod\\";
    std::filesystem::create_directories("Modules/Testmod/Data");
    std::filesystem::create_directories("Data");
  }
  void TearDown() override {
    gModulePath = savedModulePath_;
    gResourceManager.destroyAll();
    gSkeletonBodies.clear();
    TempHomeTest::TearDown();
  }
  static void addModel(const char* name, int bones) {
    auto model = std::make_unique<SkeletonModel>();
    model->name = name;
    model->bones.resize(static_cast<size_t>(bones));
    // The name marks bones that attaching has not touched, because a bone covered by an entry
    // takes the name from the file.
    for (SkeletonModelBone& bone : model->bones) bone.name = "from_resource";
    gResourceManager.registerResource(std::move(model), "test.brf");
  }

 private:
  EngineString savedModulePath_;
};

TEST_F(SkeletonBodiesFileTest, TheModuleFolderComesFirstThenTheWorkingFolder) {
  writeFile("Data/skeleton_bodies.xml", "<r><Skeletons><Skeleton name=\"working\"/></Skeletons></r>");
  writeFile("Modules/Testmod/Data/skeleton_bodies.xml",
            "<r><Skeletons><Skeleton name=\"module\"/></Skeletons></r>");
  loadSkeletonBodies("Data\\skeleton_bodies.xml");
  ASSERT_EQ(gSkeletonBodies.size(), 1u);
  EXPECT_EQ(gSkeletonBodies[0].name, "module");
  std::filesystem::remove("Modules/Testmod/Data/skeleton_bodies.xml");
  // The count of one after this second load shows that loading replaces the list and does not
  // append to it.
  loadSkeletonBodies("Data\\skeleton_bodies.xml");
  ASSERT_EQ(gSkeletonBodies.size(), 1u);
  EXPECT_EQ(gSkeletonBodies[0].name, "working");
}

TEST_F(SkeletonBodiesFileTest, AttachCopiesByPositionAndSortsTheCapsules) {
  addModel("skel_three", 3);
  writeFile("Modules/Testmod/Data/skeleton_bodies.xml",
            "<r><Skeletons><Skeleton name=\"skel_missing\"/>"
            "<Skeleton name=\"skel_three\"><Bones>"
            "<Bone name=\"root\" bone_mass=\"9\" bone_twist_limit_min=\"0.5\" plane_dir_z=\"2\"><Bodies>"
            "<body radius=\"0.1\"/><body radius=\"0.2\" for_ragdoll_only=\"1\"/>"
            "<body radius=\"0.3\" for_collision_only=\"1\"/>"
            "<body radius=\"0.4\" for_ragdoll_only=\"1\" for_collision_only=\"1\"/></Bodies></Bone>"
            "<Bone name=\"second\"/></Bones></Skeleton>"
            "<Skeleton name=\"skel_missing\"/></Skeletons></r>");
  CapturedLog log;
  loadSkeletonBodies("Data\\skeleton_bodies.xml");
  attachSkeletonBodies();
  // Two entries name the absent model, yet the message appears once. The entry between them is
  // still attached, so an unknown name does not end the work.
  EXPECT_EQ(log.count("Unable to find skeleton model skel_missing"), 1);

  const SkeletonModel* model = gResourceManager.findSkeletonModel("skel_three");
  ASSERT_NE(model, nullptr);
  const SkeletonModelBone& root = model->bones[0];
  EXPECT_EQ(root.name, "root");
  EXPECT_FLOAT_EQ(root.mass, 9.0f);
  // The file gives only the minimum of 0.5, so the symmetric rule has already turned it into -0.5
  // and 0.5 by the time it is attached.
  EXPECT_FLOAT_EQ(root.twistMin, -0.5f);
  EXPECT_FLOAT_EQ(root.twistMax, 0.5f);
  expectBodyVector(root.planeDir, 0, 0, 1);
  // Each capsule has a radius of its own, so a list of radii shows both which capsules were chosen
  // and in which order.
  auto radii = [](const std::vector<BoneCapsule>& list) {
    std::vector<float> out;
    for (const BoneCapsule& c : list) out.push_back(c.radius);
    return out;
  };
  EXPECT_EQ(radii(root.capsules), std::vector<float>({0.1f, 0.2f, 0.3f, 0.4f}));
  // Capsules without flags go into both lists, which is why 0.1 appears twice. The one with both
  // flags, 0.4, lands only in the ragdoll list, so the ragdoll flag decides when the two are
  // combined.
  EXPECT_EQ(radii(root.ragdollCapsules), std::vector<float>({0.1f, 0.2f, 0.4f}));
  EXPECT_EQ(radii(root.collisionCapsules), std::vector<float>({0.1f, 0.3f}));

  EXPECT_EQ(model->bones[1].name, "second");
  EXPECT_FLOAT_EQ(model->bones[1].mass, 1.0f);
  // The third bone is not in the entry: the model's own defaults stay.
  const SkeletonModelBone& third = model->bones[2];
  const SkeletonModelBone defaults;
  EXPECT_EQ(third.name, "from_resource");
  EXPECT_FLOAT_EQ(third.mass, defaults.mass);
  EXPECT_FLOAT_EQ(third.coneMin, defaults.coneMin);
  EXPECT_FLOAT_EQ(third.twistMin, defaults.twistMin);
  EXPECT_TRUE(third.capsules.empty());
}

using SkeletonBodiesFileDeathTest = SkeletonBodiesFileTest;

TEST_F(SkeletonBodiesFileDeathTest, NoFileOrADeepOneEndsTheStartWithAClearError) {
  // Nobody can answer a retry box on a server: the start ends at once.
  EXPECT_DEATH(loadSkeletonBodies("Data\\skeleton_bodies.xml"), "ERROR: Exiting\\.\\.\\.");
  // 50,000 nested elements (about 350 KB): the parser's depth limit, not
  // the stack, stops it.
  writeFile("Data/skeleton_bodies.xml", nested(50000));
  ASSERT_GT(std::filesystem::file_size("Data/skeleton_bodies.xml"), 350000u);
  // The statement runs in a child process, so the parent's globals stay as they were. The four
  // backslashes in the source are two in the pattern, which match the single one in the path. No
  // module file exists here, so the copy in the working folder is the one read.
  EXPECT_DEATH(loadSkeletonBodies("Data\\skeleton_bodies.xml"),
               "ERROR: Unable to parse file Data\\\\skeleton_bodies\\.xml: .*DEPTH");
}

}  // namespace
