// Walks inside allowed folder trees through folder handles: where each path
// ends, which links are followed, and that an operation touches the folder
// that was walked even when its path is swapped for a link afterwards.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds folder trees with links on disk, then checks how walks through them end and what can be
// done at their end. walkTree gets the allowed trees and a path, and a walk that ends inside fills
// a TreeEntry. The calls ending in At act on that entry instead of looking the path up again, so
// several tests change the disk between the walk and the call. Errors are errno values, given
// through a parameter or as the result, where 0 is success. The trees are built anew for each
// test, which may therefore rename and remove freely.
class FolderTreeTest : public ::testing::Test {
 protected:
  // tree/ with sub/in.txt, Mixed/Case.txt and links; other/ (a second
  // allowed tree) with shared.txt; outside/ with secret.txt.
  void SetUp() override {
    root_ = dir_.path();
    fs::create_directories(root_ + "/tree/sub");
    fs::create_directories(root_ + "/tree/Mixed");
    fs::create_directories(root_ + "/other");
    fs::create_directories(root_ + "/outside");
    writeFile(root_ + "/tree/sub/in.txt", "in");
    writeFile(root_ + "/tree/Mixed/Case.txt", "case");
    writeFile(root_ + "/other/shared.txt", "shared");
    writeFile(root_ + "/outside/secret.txt", "secret");
    // A relative target counts from the folder that holds the link: "sub" means tree/sub, and
    // "../outside" leaves tree/ by one step up.
    fs::create_directory_symlink("sub", root_ + "/tree/inner");
    fs::create_directory_symlink("../outside", root_ + "/tree/climb");
    // Ends at the same folder as climb but by an absolute target, so both ways of leaving the tree
    // are covered.
    fs::create_directory_symlink(root_ + "/outside", root_ + "/tree/out");
    fs::create_directory_symlink(root_ + "/other", root_ + "/tree/to_other");
    fs::create_symlink("sub/in.txt", root_ + "/tree/file_link");
    // Each of the two links points at the other, so following either one never ends and must give
    // ELOOP.
    fs::create_symlink("loop_b", root_ + "/tree/loop_a");
    fs::create_symlink("loop_a", root_ + "/tree/loop_b");
    // The walks below start in tree/, the first entry. other/ is allowed too but is reached
    // through a link, and outside/ is on the list nowhere.
    trees_ = {root_ + "/tree", root_ + "/other"};
  }

  // The text of the file the walk ends at, opened through the entry.
  static std::string readEntry(const platform::TreeEntry& entry) {
    int error = 0;
    // Opening by entry reads the file that the walk found, even when its path has come to mean
    // something else.
    std::FILE* file = platform::openFileAt(entry, "r", error);
    // The error number becomes part of the text, so a failed comparison shows why the file did not
    // open.
    if (!file) return "<error " + std::to_string(error) + ">";
    char buffer[64];
    const size_t n = std::fread(buffer, 1, sizeof(buffer), file);
    std::fclose(file);
    return std::string(buffer, n);
  }

  TempDir dir_;
  std::string root_;
  std::vector<std::string> trees_;
};

TEST_F(FolderTreeTest, WalksEndInsideOutsideOrFail) {
  using platform::WalkResult;
  const struct {
    const char* path;
    // Matters when the last name is a link: file_link ends at in.txt with true and at the link
    // itself with false. Links earlier in the path are followed either way, so out/new.txt leaves
    // the tree even with false.
    bool followLast;
    WalkResult result;
    // A path that ends at the tree's root, such as "" or "sub/..", gives "." as its name.
    const char* name;     // the last name when inside
    const char* content;  // the file's text when inside and one is expected
    int error;            // when failed
  } cases[] = {
      {"sub/in.txt", true, WalkResult::kInside, "in.txt", "in", 0},
      {"./sub//./in.txt", true, WalkResult::kInside, "in.txt", "in", 0},
      {"sub/../sub/in.txt", true, WalkResult::kInside, "in.txt", "in", 0},
      {"MIXED/case.TXT", true, WalkResult::kInside, "Case.txt", "case", 0},
      {"sub/new.txt", true, WalkResult::kInside, "new.txt", nullptr, 0},
      {"sub", true, WalkResult::kInside, "sub", nullptr, 0},
      {"sub/..", true, WalkResult::kInside, ".", nullptr, 0},
      {"sub/in.txt/..", true, WalkResult::kFailed, nullptr, nullptr, ENOTDIR},
      {"", true, WalkResult::kInside, ".", nullptr, 0},
      {"..", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"sub/../../tree/sub/in.txt", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"inner/in.txt", true, WalkResult::kInside, "in.txt", "in", 0},
      {"inner/../sub/in.txt", true, WalkResult::kInside, "in.txt", "in", 0},
      {"file_link", true, WalkResult::kInside, "in.txt", "in", 0},
      {"file_link", false, WalkResult::kInside, "file_link", nullptr, 0},
      {"out", false, WalkResult::kInside, "out", nullptr, 0},  // the link itself, not followed
      {"out", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"out/secret.txt", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"out/new.txt", false, WalkResult::kOutside, nullptr, nullptr, 0},
      {"climb/secret.txt", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"to_other/shared.txt", true, WalkResult::kInside, "shared.txt", "shared", 0},
      {"to_other/../tree/sub/in.txt", true, WalkResult::kOutside, nullptr, nullptr, 0},
      {"loop_a", true, WalkResult::kFailed, nullptr, nullptr, ELOOP},
      {"missing/x.txt", true, WalkResult::kFailed, nullptr, nullptr, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.followLast ? " (following)" : ""));
    platform::TreeEntry entry;
    // -1 is no errno value, so a failed walk that forgets to set the error cannot match.
    int error = -1;
    ASSERT_EQ(platform::walkTree(trees_, 0, c.path, c.followLast, entry, error), c.result);
    if (c.result == WalkResult::kFailed) {
      EXPECT_EQ(error, c.error);
    }
    // The other rows have a null name, which must not be compared with a string.
    if (c.result != WalkResult::kInside) continue;
    EXPECT_EQ(entry.name, c.name);
    // Null for folders, for links that are not followed and for sub/new.txt. That last file does
    // not exist, yet its walk ends inside because its folder does, which is what creating a file
    // needs.
    if (c.content) {
      EXPECT_EQ(readEntry(entry), c.content);
    }
  }
}

// A walk that leads out names the link that led it out, from the tree's
// root; none when the path's own ".." did.
TEST_F(FolderTreeTest, AWalkThatLeadsOutNamesTheLink) {
  // Seen from tree/sub, two steps up is the scratch folder, so this link ends in outside/. Reached
  // through inner it must still be named sub/deep_out, after the real folder and not the path as
  // written.
  fs::create_directory_symlink("../../outside", root_ + "/tree/sub/deep_out");
  const struct {
    const char* path;
    const char* link;
  } cases[] = {
      {"out/secret.txt", "out"},
      {"OUT/secret.txt", "out"},
      {"climb/secret.txt", "climb"},
      {"inner/deep_out/secret.txt", "sub/deep_out"},
      {"sub/deep_out", "sub/deep_out"},
      {"to_other/../tree/sub/in.txt", "to_other"},
      {"..", ""},
      {"sub/../../tree/sub/in.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    platform::TreeEntry entry;
    // A leftover name shows that the walk clears it when no link is to blame, as for "..".
    entry.leavingLink = "stale";
    int error = 0;
    ASSERT_EQ(platform::walkTree(trees_, 0, c.path, true, entry, error), platform::WalkResult::kOutside);
    // to_other is named although it ends in an allowed tree: the ".." after it climbs out of
    // other/, where the walk had come only through that link.
    EXPECT_EQ(entry.leavingLink, c.link);
  }
  std::string link = "stale";
  EXPECT_LT(platform::openRegularFileInTree(root_ + "/tree", "inner/deep_out/secret.txt", &link).fd, 0);
  EXPECT_EQ(link, "sub/deep_out");
  // This walk stays inside, so the name left by the call before must be emptied.
  const platform::ReadableFile inside = platform::openRegularFileInTree(root_ + "/tree", "inner/in.txt", &link);
  EXPECT_GE(inside.fd, 0);
  EXPECT_EQ(link, "");
  platform::closeDescriptor(inside.fd);
}

TEST_F(FolderTreeTest, OperationsTouchTheWalkedFolderAfterItsPathBecomesALink) {
  platform::TreeEntry entry;
  platform::TreeEntry created;
  int error = 0;
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub/in.txt", true, entry, error), platform::WalkResult::kInside);
  // tree/sub has no secret.txt but outside/ does, so a call that went by the path again would
  // overwrite the outside file.
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub/secret.txt", true, created, error), platform::WalkResult::kInside);
  // The folder is swapped for a link to the outside after the check.
  fs::rename(root_ + "/tree/sub", root_ + "/tree/parked");
  // From here on the path sub leads to outside/, while both entries still stand for the folder now
  // called parked.
  fs::create_directory_symlink(root_ + "/outside", root_ + "/tree/sub");
  // outside/ has no in.txt, so opening by path would fail here.
  EXPECT_EQ(readEntry(entry), "in");
  std::FILE* file = platform::openFileAt(created, "w", error);
  ASSERT_NE(file, nullptr);
  std::fputs("inside", file);
  std::fclose(file);
  // Both folders now hold a secret.txt, and the differing texts tell which one was written.
  EXPECT_EQ(readFile(root_ + "/outside/secret.txt"), "secret");
  EXPECT_EQ(readFile(root_ + "/tree/parked/secret.txt"), "inside");
  EXPECT_EQ(platform::removeAt(entry), 0);
  EXPECT_TRUE(fs::exists(root_ + "/outside/secret.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/tree/parked/in.txt"));
}

TEST_F(FolderTreeTest, ALastNameThatBecameALinkIsNotOpened) {
  platform::TreeEntry entry;
  int error = 0;
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub/in.txt", true, entry, error), platform::WalkResult::kInside);
  fs::remove(root_ + "/tree/sub/in.txt");
  // The folder is still the one that was walked and only the name in it has changed, so holding
  // the folder is not enough: the open itself must refuse to follow a link.
  fs::create_symlink(root_ + "/outside/secret.txt", root_ + "/tree/sub/in.txt");
  // Each mode could do its own harm through the link: "r" would read the outside file, "w" would
  // empty it on opening and "a+" could add to it.
  for (const char* mode : {"r", "w", "a+"}) {
    EXPECT_EQ(platform::openFileAt(entry, mode, error), nullptr) << mode;
    // The error that open gives on Linux when O_NOFOLLOW meets a link as the last name.
    EXPECT_EQ(error, ELOOP) << mode;
  }
  EXPECT_EQ(readFile(root_ + "/outside/secret.txt"), "secret");
}

// The whole-file calls on an entry: a regular file only, never through a
// link put in place of the walked name after the walk.
TEST_F(FolderTreeTest, WholeFileCallsOnAnEntry) {
  platform::TreeEntry entry;
  int error = 0;
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub/in.txt", true, entry, error), platform::WalkResult::kInside);
  platform::ReadableFile file = platform::openRegularFileAt(entry);
  ASSERT_GE(file.fd, 0);
  EXPECT_EQ(file.size, 2);
  platform::closeDescriptor(file.fd);
  // The entry can be used for several calls in turn; opening and closing the file does not use it
  // up.
  EXPECT_EQ(platform::writeFileAt(entry, "new"), 0);
  EXPECT_EQ(readFile(root_ + "/tree/sub/in.txt"), "new");
  fs::remove(root_ + "/tree/sub/in.txt");
  fs::create_symlink(root_ + "/outside/secret.txt", root_ + "/tree/sub/in.txt");
  EXPECT_EQ(platform::openRegularFileAt(entry).fd, -1);
  EXPECT_EQ(platform::writeFileAt(entry, "x"), ELOOP);
  EXPECT_EQ(platform::removeFileAt(entry), 0);  // the link itself
  // Neither the refused write nor the removal may have reached the file behind the link.
  EXPECT_EQ(readFile(root_ + "/outside/secret.txt"), "secret");
  // Put back because file_link, opened further down, points at this file.
  writeFile(root_ + "/tree/sub/in.txt", "in");
  // The same entry now stands for a folder, which the calls for regular files must turn down.
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub", true, entry, error), platform::WalkResult::kInside);
  EXPECT_EQ(platform::openRegularFileAt(entry).fd, -1);
  EXPECT_EQ(platform::writeFileAt(entry, "x"), EISDIR);
  EXPECT_EQ(platform::removeFileAt(entry), EISDIR);

  // Just one tree is given here, so to_other/shared.txt is refused below, although walkTree
  // accepts it when other/ is allowed as well.
  const std::string tree = root_ + "/tree";
  for (const char* path : {"Mixed/case.txt", "file_link", "inner/../Mixed/Case.txt"}) {
    file = platform::openRegularFileInTree(tree, path);
    EXPECT_GE(file.fd, 0) << path;
    platform::closeDescriptor(file.fd);
  }
  for (const char* path : {"out/secret.txt", "climb/secret.txt", "to_other/shared.txt", "sub", "missing.txt"})
    EXPECT_EQ(platform::openRegularFileInTree(tree, path).fd, -1) << path;
}

TEST_F(FolderTreeTest, FolderOperationsByName) {
  auto walk = [&](const char* path, bool followLast) {
    platform::TreeEntry entry;
    int error = 0;
    // EXPECT and not ASSERT, because a fatal check returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(platform::walkTree(trees_, 0, path, followLast, entry, error), platform::WalkResult::kInside) << path;
    return entry;
  };
  // The walk accepts a last name that does not exist yet. The second walk finds the folder just
  // made, and creating it again gives EEXIST.
  EXPECT_EQ(platform::createFolderAt(walk("sub/made", false)), 0);
  EXPECT_EQ(platform::createFolderAt(walk("sub/made", false)), EEXIST);
  EXPECT_TRUE(fs::is_directory(root_ + "/tree/sub/made"));
  std::vector<platform::FolderEntry> listed;
  ASSERT_EQ(platform::listFolderAt(walk("inner", true), listed), 0);
  std::string names;
  for (const auto& item : listed) names += item.name + ":" + std::to_string(item.attributes) + " ";
  // One string checks names, attributes and order together. The link inner is followed, so this is
  // the listing of sub, with 16 for folders and 128 for the file.
  EXPECT_EQ(names, ".:16 ..:16 in.txt:128 made:16 ");
  EXPECT_EQ(platform::listFolderAt(walk("inner", false), listed), ENOTDIR);  // a link is not listed as a folder
  // Each side brings its own folder, so one call moves the name from sub to Mixed and changes it
  // too.
  EXPECT_EQ(platform::renameAt(walk("sub/made", false), walk("Mixed/moved", false)), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/tree/Mixed/moved"));
  EXPECT_EQ(platform::removeFolderAt(walk("Mixed/moved", false)), 0);
  // Case.txt is still in there, and a folder that is not empty must stay.
  EXPECT_EQ(platform::removeFolderAt(walk("Mixed", false)), ENOTEMPTY);
  // Removing a link removes the link, never what it points at.
  EXPECT_EQ(platform::removeAt(walk("out", false)), 0);
  // is_symlink looks at the link itself, so this holds only when the link is gone.
  EXPECT_FALSE(fs::is_symlink(root_ + "/tree/out"));
  EXPECT_TRUE(fs::exists(root_ + "/outside/secret.txt"));
}

TEST_F(FolderTreeTest, ModesAndMissingRoots) {
  platform::TreeEntry entry;
  int error = 0;
  ASSERT_EQ(platform::walkTree(trees_, 0, "sub/in.txt", true, entry, error), platform::WalkResult::kInside);
  // An unknown mode must be refused with EINVAL and open nothing.
  EXPECT_EQ(platform::openFileAt(entry, "q", error), nullptr);
  EXPECT_EQ(error, EINVAL);
  // The "b" is accepted and "a" writes at the end, so "in" becomes "in+".
  std::FILE* file = platform::openFileAt(entry, "ab", error);
  ASSERT_NE(file, nullptr);
  std::fputs("+", file);
  std::fclose(file);
  EXPECT_EQ(readFile(root_ + "/tree/sub/in.txt"), "in+");
  // Here the tree's root is missing, so the walk fails. In a tree that exists, a missing last name
  // such as "x" would end inside.
  EXPECT_EQ(platform::walkTree({root_ + "/missing"}, 0, "x", true, entry, error), platform::WalkResult::kFailed);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
