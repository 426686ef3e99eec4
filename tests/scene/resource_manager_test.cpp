// The resource manager: the blacklist file, finding resource files in the
// module's and the common folders, registration with its blacklist and
// duplicate rules, lookups, and the animation sequence reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/crash.h"
#include "base/paths.h"
#include "base/stream.h"
#include "scene/resource.h"
#include "scene/resource_fixture.h"
#include "scene/skeleton.h"
#include "settings/config.h"
#include "support/temp_home.h"

namespace {

// Gives each test a module folder and a common folder. The module path and the core resource list
// are globals of the process, so they are saved before a test and put back after it; otherwise
// later tests would see the changed values.
class ResourceManagerTest : public TempHomeTest {
 protected:
  void SetUp() override {
    // The base is set up first and torn down last, so this fixture's own changes are undone before
    // the base ends.
    TempHomeTest::SetUp();
    savedModulePath_ = gModulePath;
    savedCore_ = sCoreResources;
    // The path is written with backslashes while the folders are made with slashes. Both must lead
    // to the same place, and the warnings name files in the backslash form.
    gModulePath = "Modules\\Testmod\\";
    std::filesystem::create_directories("Modules/Testmod/Resource");
    std::filesystem::create_directories("CommonRes");
  }
  void TearDown() override {
    gModulePath = savedModulePath_;
    sCoreResources = savedCore_;
    TempHomeTest::TearDown();
  }
  // A mistake in the description fails the test but does not stop it; the file is then written
  // empty.
  static void writeDescribed(const std::string& path, const std::string& text) {
    writeFile(path, describedBytes(text));
  }

  ResourceManager m_;

 private:
  EngineString savedModulePath_;
  EngineString savedCore_;
};

TEST_F(ResourceManagerTest, OnlyTheBlacklistsFourthSectionRefusesBodies) {
  // A section is a count followed by that many names. The sections are stored under the kinds 1,
  // 3, 2 and 6 in that order, so the second line is found under 3 and the third under 2. Bodies
  // are checked against kind 6.
  writeFile("resource_blacklist.txt", "1 kind1_name\n2 kind3_a kind3_b\n1 kind2_x\n2 barrel crate\n");
  m_.loadBlacklist();
  EXPECT_EQ(m_.blacklisted(1).size(), 1u);
  EXPECT_EQ(m_.blacklisted(3)[1], "kind3_b");
  EXPECT_EQ(m_.blacklisted(2)[0], "kind2_x");
  ASSERT_EQ(m_.blacklisted(6).size(), 2u);

  // Four bodies go in and three stay, since barrel is dropped. A refused body is no parse error,
  // and its bytes must still be read to reach the next one.
  ASSERT_EQ(parseBytes(describedBytes("body barrel sphere 1 0 0 0 0\nbody kind3_a sphere 1 0 0 0 0\n"
                                      "body kind1_name sphere 1 0 0 0 0\nbody Barrel sphere 1 0 0 0 0\n"),
                       m_, "props.brf"),
            "");
  EXPECT_EQ(m_.findBody("barrel"), nullptr);
  EXPECT_NE(m_.findBody("kind3_a"), nullptr);
  EXPECT_NE(m_.findBody("kind1_name"), nullptr);
  EXPECT_NE(m_.findBody("Barrel"), nullptr);  // names differ by case
  EXPECT_EQ(m_.bodies.size(), 3u);
}

TEST_F(ResourceManagerTest, BlacklistFileForms) {
  // A name of 1048576 letters, to show that names are not bound to a small fixed length.
  const std::string bigName(1 << 20, 'n');
  struct Case {
    std::string text;
    size_t bodies;  // names of the fourth section
    const char* fatal;
  };
  // Negative counts read as empty sections. A missing count or too few names is fatal, and a huge
  // count must end the same way by running out of names.
  const Case cases[] = {
      {"0 0 0 1 tree\n", 1, nullptr},
      {"-1 -1 -1 -1\n", 0, nullptr},
      {"0 0 0 2 a\n", 0, "Unexpected End of File while reading file: resource_blacklist.txt"},
      {"0 0 0", 0, "Unexpected End of File while reading file: resource_blacklist.txt"},
      {"0 0 0 2147483647 a b c\n", 0, "Unexpected End of File while reading file: resource_blacklist.txt"},
      {"0 0 0 1 " + bigName + "\n", 1, nullptr},
  };
  for (const Case& c : cases) {
    writeFile("resource_blacklist.txt", c.text);
    ResourceManager m;
    if (c.fatal != nullptr) {
      // The load runs in a child process, so m is still empty here and there is nothing further to
      // check.
      EXPECT_DEATH(m.loadBlacklist(), c.fatal);
      continue;
    }
    m.loadBlacklist();
    EXPECT_EQ(m.blacklisted(6).size(), c.bodies);
  }
  // A manager that has loaded nothing answers with an empty list, so callers need no check first.
  EXPECT_EQ(ResourceManager().blacklisted(6).size(), 0u);
  std::filesystem::remove("resource_blacklist.txt");
  ResourceManager none;
  none.loadBlacklist();  // no file: silently nothing
  EXPECT_TRUE(none.blacklisted(6).empty());
}

TEST_F(ResourceManagerTest, TheFirstDefinitionOfANameWinsAndTheSecondIsReportedOnce) {
  CapturedLog log;
  writeDescribed("Modules/Testmod/Resource/first_dup.brf", "body dup_crate sphere 1 0 0 0 0\n");
  // The radius of 9 tells this crate from the first one of radius 1. The other names are repeated
  // inside this one file, so the rule is tested both between files and within a file.
  writeDescribed("Modules/Testmod/Resource/second_dup.brf",
                 "body dup_crate sphere 9 0 0 0 0\nskeleton_anim dup_anim 0\ntranslation 0\n"
                 "skeleton_anim dup_anim 0\ntranslation 0\nphysics_material dup_mat 0 1\n"
                 "physics_material dup_mat 0 2\nskeleton dup_skel 0\nskeleton dup_skel 0\n");
  ASSERT_TRUE(m_.loadResourceFile("first_dup", false, false));
  ASSERT_TRUE(m_.loadResourceFile("second_dup", false, false));
  // Loading the file again meets the same duplicates, yet the counts below stay at 1, because a
  // warning is logged once per text. The file must not be listed a second time either.
  ASSERT_TRUE(m_.loadResourceFile("second_dup", false, false));
  ASSERT_EQ(m_.bodies.size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<SphereBodyPart*>(m_.bodies[0]->root.get())->radius, 1.0f);
  EXPECT_EQ(m_.skeletonAnimations.size(), 1u);
  EXPECT_EQ(m_.physicsMaterials.size(), 1u);
  EXPECT_EQ(m_.skeletonModels.size(), 1u);
  const std::string second = "Modules\\Testmod\\Resource\\second_dup.brf";
  // The warning names the file whose definition was refused, not the one that holds the kept
  // definition.
  EXPECT_EQ(log.count("WARNING: Duplicate body dup_crate in file " + second), 1);
  EXPECT_EQ(log.count("WARNING: Duplicate skeleton animation dup_anim in file " + second), 1);
  EXPECT_EQ(log.count("WARNING: Duplicate physics material dup_mat in file " + second), 1);
  EXPECT_EQ(log.count("WARNING: Duplicate skeleton model dup_skel in file " + second), 1);
  ASSERT_EQ(m_.resourceFiles.size(), 2u);  // the second file is listed though all it held was refused
  EXPECT_EQ(m_.resourceFiles[1], second.c_str());
}

TEST_F(ResourceManagerTest, FoldersFollowTheCommonAndRetryFlags) {
  // The two files of the same name hold different bodies, so the body found tells which folder was
  // read.
  writeDescribed("CommonRes/core_both.brf", "body from_common sphere 1 0 0 0 0\n");
  writeDescribed("Modules/Testmod/Resource/core_both.brf", "body from_module sphere 1 0 0 0 0\n");
  writeDescribed("CommonRes/only_common.brf", "body only_common_body sphere 1 0 0 0 0\n");
  writeDescribed("Modules/Testmod/Resource/only_module.brf", "body only_module_body sphere 1 0 0 0 0\n");
  struct Case {
    const char* name;
    bool common, retry, found;
    const char* body;
  };
  // Common without retry looks in the common folder alone, and neither flag means the module's
  // folder alone. With both, the module's file wins and the common one is the fallback: core_both
  // gives from_module, while only_common is still found.
  const Case cases[] = {
      {"core_both", true, true, true, "from_module"},
      {"core_both", true, false, true, "from_common"},
      {"only_common", true, true, true, "only_common_body"},
      {"only_common", false, false, false, nullptr},
      {"only_module", true, false, false, nullptr},
      {"only_module", false, false, true, "only_module_body"},
  };
  for (const Case& c : cases) {
    ResourceManager m;
    EXPECT_EQ(m.loadResourceFile(c.name, c.common, c.retry), c.found) << c.name << c.common << c.retry;
    // Each file holds one body, so a count of 1 also shows that the second folder was not read
    // after the first gave a file.
    EXPECT_EQ(m.bodies.size(), c.found ? 1u : 0u);
    if (c.body != nullptr) {
      EXPECT_NE(m.findBody(c.body), nullptr) << c.body;
    }
  }
}

// A resource name is one file name in its folder: a name that leads
// elsewhere is refused with a warning that names it and says why, and no
// file is read, though a file lies where the joined path would lead.
TEST_F(ResourceManagerTest, ANameThatIsNotOneFileNameIsRefused) {
  writeDescribed("Modules/Testmod/res_out.brf", "body outside_body sphere 1 0 0 0 0\n");
  std::filesystem::create_directories("CommonRes/sub");
  writeDescribed("CommonRes/sub/deeper.brf", "body deeper_body sphere 1 0 0 0 0\n");
  writeDescribed("Modules/Testmod/Resource/sub_mod.brf", "body sub_body sphere 1 0 0 0 0\n");
  struct Case {
    const char* name;
    bool common;
    const char* warning;
  };
  // Both kinds of slash count as folder separators. The names ".." and "C:res_out" hold neither,
  // so they are refused for the other reason.
  const Case cases[] = {
      {"../Modules/Testmod/res_out", true, "WARNING: Resource name ../Modules/Testmod/res_out is refused: it holds a folder separator"},
      {"..\\Modules\\Testmod\\res_out", true,
       "WARNING: Resource name ..\\Modules\\Testmod\\res_out is refused: it holds a folder separator"},
      {"sub/deeper", true, "WARNING: Resource name sub/deeper is refused: it holds a folder separator"},
      {"../sub_mod", false, "WARNING: Resource name ../sub_mod is refused: it holds a folder separator"},
      {"..", true, "WARNING: Resource name .. is refused: it is not a file name"},
      {"C:res_out", true, "WARNING: Resource name C:res_out is refused: it is not a file name"},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    ResourceManager m;
    EXPECT_FALSE(m.loadResourceFile(c.name, c.common, false)) << c.name;
    EXPECT_TRUE(m.bodies.empty()) << c.name;
    // A refused name must not enter the list of files, which would shift the index that later
    // bodies store.
    EXPECT_TRUE(m.resourceFiles.empty()) << c.name;
    EXPECT_EQ(log.count(c.warning), 1) << c.name;
  }
}

TEST_F(ResourceManagerTest, AMissingCoreResourceEndsTheStart) {
  writeDescribed("CommonRes/core_a.brf", "texture t 0\n");
  // The empty entry between the commas must be passed over: the fatal error names core_x, not an
  // empty name.
  sCoreResources = "core_a,,core_x";
  EXPECT_EXIT(
      {
        m_.loadCoreResources();
        std::exit(0);
      },
      testing::ExitedWithCode(kCrashExitStatus), "ERROR: Failed to load core resource core_x");
  // Before the fatal error, the warning (once per text).
  CapturedLog log;
  // The fatal case ran in a child process, so its warning is not remembered here and this call is
  // the first to log it. The second call fails in the same way but silently.
  EXPECT_FALSE(m_.loadResourceFile("core_x", true, true));
  EXPECT_EQ(log.count("WARNING: Unable to load resource file core_x"), 1);
  EXPECT_FALSE(m_.loadResourceFile("core_x", true, true));
  EXPECT_EQ(log.count("WARNING: Unable to load resource file core_x"), 1);

  sCoreResources = "core_a";
  // With core_a alone the load has to return; a fatal error would end the test program here.
  m_.loadCoreResources();
}

TEST_F(ResourceManagerTest, DestroyAllEmptiesEverything) {
  // The blacklisted name differs from the body below, so that the body is registered and there is
  // something to destroy.
  writeFile("resource_blacklist.txt", "0 0 0 1 x\n");
  m_.loadBlacklist();
  ASSERT_EQ(parseBytes(describedBytes("body b sphere 1 0 0 0 0\nskeleton s 0\nskeleton_anim a 0\n"
                                      "translation 0\nphysics_material p 0 1\n"),
                       m_),
            "");
  m_.destroyAll();
  EXPECT_TRUE(m_.bodies.empty() && m_.skeletonModels.empty() && m_.skeletonAnimations.empty() &&
              m_.physicsMaterials.empty() && m_.resourceFiles.empty() && m_.blacklist.empty());
}

TEST(AnimationSequence, AMissingAnimationFallsBackToTheFirstRegistered) {
  CapturedLog log;
  // The record in the order it is read: duration, name ended by a zero byte, start frame and end
  // frame.
  auto sequenceBytes = [](const char* name) {
    BinaryWriter w;
    w.writeFloat(1.5f);
    w.writeCString(name);
    w.writeInt32(3);
    w.writeInt32(40);
    return w.buffer().str();
  };
  // The reader takes no manager and looks in the global one. It is emptied first, so that no
  // animation of another test can serve as the fallback.
  gResourceManager.destroyAll();
  AnimationSequence none;
  // The bytes stay in a variable of their own, because the memory reader is given a pointer to
  // them and they must outlive its use.
  std::string bytes = sequenceBytes("anim_nowhere");
  MemoryBinaryReader r0(bytes.data(), bytes.size(), "actions");
  readAnimationSequence(r0, none);
  // With no animation registered there is nothing to fall back to and the pointer is null. The
  // frames after the name are still read, which keeps the stream in step.
  EXPECT_EQ(none.animation, nullptr);
  EXPECT_EQ(none.endFrame, 40);

  ASSERT_EQ(parseBytes(describedBytes("skeleton_anim anim_first 0\ntranslation 0\n"
                                      "skeleton_anim anim_second 0\ntranslation 0\n"),
                       gResourceManager),
            "");
  struct Case {
    const char* name;
    const char* expected;
  };
  // The missing name comes twice to show that its warning is logged once. "Anim_second" differs by
  // case and so counts as missing too, and it gets the first registered animation.
  const Case cases[] = {{"anim_second", "anim_second"}, {"anim_missing", "anim_first"},
                        {"anim_missing", "anim_first"}, {"Anim_second", "anim_first"}};
  for (const Case& c : cases) {
    AnimationSequence s;
    std::string b = sequenceBytes(c.name);
    MemoryBinaryReader r(b.data(), b.size(), "actions");
    readAnimationSequence(r, s);
    ASSERT_NE(s.animation, nullptr);
    EXPECT_EQ(s.animation->name, c.expected);
    EXPECT_FLOAT_EQ(s.duration, 1.5f);
    EXPECT_EQ(s.startFrame, 3);
  }
  EXPECT_EQ(log.count("WARNING: Failed to get skeleton animation anim_missing"), 1);
  EXPECT_EQ(log.count("WARNING: Failed to get skeleton animation anim_nowhere"), 1);
  // Leaves the global manager empty for the tests that follow. The sequences of the loop are gone
  // by now, so no pointer to a destroyed animation is used.
  gResourceManager.destroyAll();
}

}  // namespace
