/*
 * Checks where the path builders place storage, savegame, config and app data files, which folders
 * they create on the way, and which names they refuse. The builders read the environment, the
 * working folder, gModuleName and sStoragePath, so the fixture sets all of these before each test.
 * Returned paths join their parts with backslashes, while the checks on disk use the same path
 * with forward slashes. The last test needs no folders and covers the character rules for names
 * and passwords.
 */
#include "base/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/engine_string.h"
#include "base/base_settings.h"
#include "support/temp_dir.h"

namespace {

// Takes a path with forward slashes, since stat does not treat a backslash as a separator; a
// missing path and a plain file both give false.
bool isFolder(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Per-user folders and the working folder point into a temporary folder for
// the length of one test.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str(), 1);
    setenv("HOME", dir_.path().c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    // Relative results such as "YOT\Heartland\" are created under the working folder, so it has to
    // be the temporary one; the old folder is read first for TearDown to return to.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    gModuleName = "Heartland";
    sStoragePath = "";
  }
  // Runs before dir_ is destroyed, so the process has left the temporary folder by the time that
  // object goes away.
  void TearDown() override {
    EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    sStoragePath = "";
    gModuleName = "";
  }
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string oldCwd_;
};

}  // namespace

TEST_F(PathsTest, StorageDefaultsToYotUnderTheServerFolder) {
  EngineString path = makeStoragePath("x.json");
  EXPECT_EQ(path, "YOT\\Heartland\\x.json");
  EXPECT_TRUE(isFolder(root() + "/YOT"));
  EXPECT_TRUE(isFolder(root() + "/YOT/Heartland"));
  // The Lua sandbox asks for the folder itself.
  EXPECT_EQ(makeStoragePath(""), "YOT\\Heartland\\");
}

TEST_F(PathsTest, StorageSettingIsUsedExactlyAsWritten) {
  std::string base = root() + "\\store";
  sStoragePath = (base + "\\").c_str();
  EXPECT_EQ(makeStoragePath("a.ini"), (base + "\\Heartland\\a.ini").c_str());
  EXPECT_TRUE(isFolder(root() + "/store/Heartland"));

  // The setting is a plain prefix with no separator added: without its final backslash, "store"
  // and "Heartland" run together into one folder name, "storeHeartland".
  sStoragePath = base.c_str();
  EXPECT_EQ(makeStoragePath("a.ini"), (base + "Heartland\\a.ini").c_str());
  EXPECT_TRUE(isFolder(root() + "/storeHeartland"));

  // Only the last level of a custom root is made; the file open reports.
  sStoragePath = (root() + "\\no\\such\\").c_str();
  EXPECT_EQ(makeStoragePath("b.ini"), (root() + "\\no\\such\\Heartland\\b.ini").c_str());
  EXPECT_FALSE(isFolder(root() + "/no"));
}

TEST_F(PathsTest, StorageRootIsTheStorageFolderWithoutItsLastName) {
  const struct {
    const char* setting;
    const char* root;
  } rows[] = {
      {"", "YOT\\"},
      {"store\\", "store\\"},
      {"a\\b\\", "a\\b\\"},
      {"/srv/yot/", "/srv/yot/"},
      {"store", ""},  // the folder "storeHeartland" lies in the server folder
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.setting);
    sStoragePath = row.setting;
    // The module name is cut off again: "a\b\" gives the storage folder "a\b\Heartland\", whose
    // root is "a\b\". Slashes in the setting stay as written.
    EXPECT_EQ(storageRootPath(), row.root);
  }
}

TEST_F(PathsTest, UserFilesLandUnderTheProgramsPerUserFolders) {
  const std::string docs = root() + "/data\\Quellmark Tolvark YOT2\\";
  EXPECT_EQ(makeSavegamePath("sg00.sav"), (docs + "Heartland\\Savegames\\sg00.sav").c_str());
  EXPECT_TRUE(isFolder(root() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames"));

  EXPECT_EQ(makeEngineConfigPath(), (docs + "zvk_config.ini").c_str());
  EXPECT_EQ(makeModuleConfigPath(), (docs + "Heartland\\module_config.ini").c_str());

  EXPECT_EQ(makeAppDataPath("profiles.dat"),
            (root() + "/config\\Quellmark Tolvark YOT2\\profiles.dat").c_str());
  EXPECT_TRUE(isFolder(root() + "/config/Quellmark Tolvark YOT2"));
  // Only the folders above the file are made; a folder named profiles.dat would keep the file
  // itself from being created.
  EXPECT_FALSE(isFolder(root() + "/config/Quellmark Tolvark YOT2/profiles.dat"));
}

TEST_F(PathsTest, PerUserFoldersFallBackToTheHomeFolder) {
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(makeEngineConfigPath(),
            (root() + "/.local/share\\Quellmark Tolvark YOT2\\zvk_config.ini").c_str());
  // The temporary home starts without .local, so the whole chain of missing folders is made here,
  // unlike under a custom storage root.
  EXPECT_TRUE(isFolder(root() + "/.local/share/Quellmark Tolvark YOT2"));
  EXPECT_EQ(makeAppDataPath("language.txt"),
            (root() + "/.config\\Quellmark Tolvark YOT2\\language.txt").c_str());
}

TEST_F(PathsTest, NamesThatLeaveTheirFolderGiveNoPath) {
  for (const char* name : {"..", "..\\x.json", "a\\..\\..\\x", "../x", "\\etc\\passwd", "/etc/passwd",
                           "sub\\..", "."}) {
    SCOPED_TRACE(name);
    // "." is harmless (it names the folder itself) and passes.
    bool harmless = std::string(name) == ".";
    // A refused name gives an empty path, which callers must check for. "sub\.." is refused too,
    // although it would resolve to the folder itself.
    EXPECT_EQ(makeStoragePath(name).empty(), !harmless);
    EXPECT_EQ(makeSavegamePath(name).empty(), !harmless);
    EXPECT_EQ(makeAppDataPath(name).empty(), !harmless);
  }
  // Two leading dots are fine when they are only part of a longer name.
  EXPECT_EQ(makeStoragePath("..x.json"), "YOT\\Heartland\\..x.json");
}

TEST(NameRules, AcceptOnlyTheirCharacters) {
  struct Case {
    const char* text;
    bool name;
    bool password;
  };
  const Case cases[] = {
      {"[XY]_Fox~2", true, false},
      {"", true, true},
      {"Red Fox", false, false},
      {"a.b", false, false},
      {"abc_123", true, true},
      {"abc-123", true, false},
      {"*star*", true, false},
      {"caf\xC3\xA9", false, false},
      {"\x80", false, false},
      {"tab\t", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isValidName(c.text), c.name);
    EXPECT_EQ(isValidPassword(c.text), c.password);
  }
  EngineString withZero;
  // The explicit length keeps the zero byte and the "c" after it. A check that stopped at the zero
  // would see just "ab" and accept it.
  withZero.assignBytes("ab\0c", 4);
  EXPECT_FALSE(isValidName(withZero));
  EXPECT_FALSE(isValidPassword(withZero));
}
