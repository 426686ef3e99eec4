// The storage root, which every module's scripts read and write, holds none
// of the operator's places: the start refuses a root over the per-user
// folders, the server's folder, the --config-path file's folder, the "-r"
// file or the engine log, and a root inside a per-user folder; a root
// anywhere else (the default, a folder of its own beside the operator's
// files) is left alone. And every per-user path is built on the two
// folders the list names.
#include "core/operator_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base_settings.h"
#include "base/paths.h"
#include "net/network_services.h"
#include "platform/paths.h"
#include "settings/config.h"
#include "support/file_bytes.h"
#include "support/settings_snapshot.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// The working folder is the server's; the per-user folders are its data/
// and config/ (TempHomeTest); elsewhere_ is a folder outside it.
class StorageRoot : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    gModuleName.assignCString("Heartland");
    fs::create_directories(dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames");
    fs::create_directories(dir_.path() + "/config/Quellmark Tolvark YOT2");
    fs::create_directories(elsewhere_.path() + "/conf");
  }
  void TearDown() override {
    snapshot_.restore();
    gModuleName.clear();
    TempHomeTest::TearDown();
  }

  std::string refusalFor(const std::string& storage, const std::string& configPath = "",
                         const std::string& commandFile = "") {
    sStoragePath.assignStdString(storage);
    return storageRootRefusal(
        operatorPlaces(EngineString(configPath.c_str()), EngineString(commandFile.c_str())));
  }

  const SettingsSnapshot snapshot_;
  TempDir elsewhere_;
};

TEST_F(StorageRoot, HoldsNoneOfTheOperatorsPlaces) {
  const std::string data = dir_.path() + "/data/Quellmark Tolvark YOT2";
  const std::string config = dir_.path() + "/config/Quellmark Tolvark YOT2";
  const std::string out = elsewhere_.path();
  fs::create_symlink(data, out + "/to_data");
  // The default storage root, made by an earlier start.
  fs::create_directories("YOT/Heartland");
  struct Case {
    std::string storage;
    std::string configPath;
    std::string commandFile;
    std::string refused;  // what the refusal names after the root; empty: none
  };
  const std::string rule =
      ": the storage root, which every module's scripts read and write, may not hold the operator's files nor "
      "lie among them";
  const Case cases[] = {
      // The operator's own choices, left alone.
      {"", "", "", ""},
      {"YOT\\", out + "/conf/ports.ini", "cmds.txt", ""},
      {out + "/", "", "", ""},
      {out + "/store/", out + "/conf/ports.ini", out + "/conf/cmds.txt", ""},
      {dir_.path() + "/data/tolvark_storage/", "", "", ""},
      // The per-user data folder (zvk_config.ini, module_config.ini,
      // savegames), as a root, above one, or around the root.
      {data + "/", "", "", "holds the per-user data folder " + data + "/"},
      {data + "\\", "", "", "holds the per-user data folder " + data + "/"},
      {dir_.path() + "/data/", "", "", "holds the per-user data folder " + data + "/"},
      {data + "/Heartland/", "", "", "lies in the per-user data folder " + data + "/"},
      {data + "/Heartland/Savegames/x/", "", "", "lies in the per-user data folder " + data + "/"},
      {out + "/to_data/", "", "", "holds the per-user data folder " + data + "/"},
      {config + "/", "", "", "holds the per-user configuration folder " + config + "/"},
      // The server's folder: the root one level above the storage folder.
      {"./", "", "", "holds the server's folder ."},
      {"storage", "", "", "holds the server's folder ."},
      {"YOT/../", "", "", "holds the server's folder ."},
      // The server folder's own entries (its layout's folders, anything
      // below them) and the files it keeps there; the operator's own
      // folders in the server folder stay the operator's choice.
      {"CommonRes\\", "", "", "holds a folder of the server's own CommonRes"},
      {"Data/", "", "", "holds a folder of the server's own Data"},
      {"languages/", "", "", "holds a folder of the server's own languages"},
      {"Dumps/", "", "", "holds a folder of the server's own Dumps"},
      {"Modules/", "", "", "holds a folder of the server's own Modules"},
      {"Modules/Other/", "", "", "lies in a folder of the server's own Modules"},
      {"Logs\\old\\", "", "", "lies in sStoredLogDirectory Logs"},
      {"Storage\\", "", "", ""},
      {"YOT/more/", "", "", ""},
      // The files the operator names, wherever they are.
      {out + "/", out + "/conf/ports.ini", "", "holds the --config-path file's folder " + out + "/conf/"},
      {out + "/conf/", out + "/conf/ports.ini", "", "holds the --config-path file's folder " + out + "/conf/"},
      {out + "/", "", out + "/cmds.txt", "holds the -r command file " + out + "/cmds.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sStoragePath=" + c.storage);
    const std::string refusal = refusalFor(c.storage, c.configPath, c.commandFile);
    if (c.refused.empty()) {
      EXPECT_EQ(refusal, "");
      continue;
    }
    EXPECT_EQ(refusal.rfind("The storage root ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" ([General] sStoragePath) " + c.refused + rule), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos);
  }

  // The ban list, the lock file and the day's server log folder, where the
  // server keeps them.
  gNetHost.banListFile.assignCString("lists/bans.txt");
  EXPECT_NE(refusalFor("lists/").find("holds the ban list file lists/bans.txt"), std::string::npos);
  gNetHost.banListFile.assignCString(kDefaultBanListFile);
  gNetHost.serverLogFolder.assignCString("daylogs");
  EXPECT_NE(refusalFor("daylogs/x/").find("lies in the server log folder daylogs"), std::string::npos);
  gNetHost.serverLogFolder.assignCString(".\\");
  EXPECT_EQ(refusalFor("Storage\\"), "");
  gNetHost.serverLogFolder.clear();
  EXPECT_EQ(refusalFor("Storage\\"), "");
  // The program, wherever it lies.
  const std::string programFolder = fs::canonical("/proc/self/exe").parent_path().string() + "/";
  EXPECT_NE(refusalFor(programFolder).find("holds the program "), std::string::npos);

  // The engine log and its archive folder where the operator put them.
  sLogPath.assignStdString(out + "/logs/zvk_log.txt");
  EXPECT_NE(refusalFor(out + "/").find("holds sLogPath " + out + "/logs/zvk_log.txt"), std::string::npos);
  sLogPath.assignCString("zvk_log.txt");
  sStoredLogDirectory.assignCString("YOT/Logs");
  EXPECT_NE(refusalFor("YOT\\").find("holds sStoredLogDirectory YOT/Logs"), std::string::npos);
}

// The start resolves the storage root once (pinStorageRoot): the real path
// of the folder it made, used for the rest of the run, so that a root named
// through a link or through ".." cannot move onto the operator's files when
// the link changes or a missing folder appears. A root that cannot be made
// and resolved is refused.
TEST_F(StorageRoot, IsResolvedOnceAtTheStartAndCannotMove) {
  const std::string data = dir_.path() + "/data/Quellmark Tolvark YOT2";
  const std::string out = elsewhere_.path();
  struct Unpin {
    ~Unpin() { unpinStorageRoot(); }
  } unpin;
  // Through ".." past a folder that is not there yet: once Savegames
  // appears, the name would lead to the per-user data folder.
  for (const std::string& storage : {data + "/Late/Savegames/../../", data + "/Late/Savegames/..\\..\\",
                                     out + "/missing/more/../"}) {
    SCOPED_TRACE(storage);
    sStoragePath.assignStdString(storage);
    const std::string refusal = pinStorageRoot();
    EXPECT_EQ(refusal.rfind("The storage root ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" ([General] sStoragePath) cannot be made and resolved to a folder"), std::string::npos)
        << refusal;
    unpinStorageRoot();
  }
  // Through a link: the root is where the link led at the start.
  fs::create_directories(out + "/first");
  fs::create_symlink(out + "/first", out + "/link");
  sStoragePath.assignStdString(out + "/link/");
  ASSERT_EQ(pinStorageRoot(), "");
  const std::string first = fs::canonical(out + "/first").string() + "/";
  EXPECT_EQ(storageRootPath().str(), first);
  EXPECT_TRUE(fs::is_directory(first + "Heartland"));
  fs::remove(out + "/link");
  fs::create_directory_symlink(data, out + "/link");
  sStoragePath.assignStdString(data + "/");
  EXPECT_EQ(storageRootPath().str(), first);
  EXPECT_EQ(storageFolderPath().str(), first + "Heartland\\");
  EXPECT_EQ(makeStoragePath(EngineString("f.txt")).str(), first + "Heartland\\f.txt");
  EXPECT_EQ(storageRootRefusal(operatorPlaces(EngineString(), EngineString())), "");
  unpinStorageRoot();
  // The operator's own roots: the default, a folder of the server folder's
  // own, a storage path whose last name begins the folder's name.
  const std::string server = fs::canonical(".").string() + "/";
  const struct {
    std::string storage;
    std::string root;
    std::string folder;
  } roots[] = {
      {"", server + "YOT/", server + "YOT/Heartland\\"},
      {"YOT\\", server + "YOT/", server + "YOT/Heartland\\"},
      {"Storage/", server + "Storage/", server + "Storage/Heartland\\"},
      {out + "/store/st_", fs::canonical(out).string() + "/store/",
       fs::canonical(out).string() + "/store/st_Heartland\\"},
  };
  fs::create_directories(out + "/store");
  for (const auto& r : roots) {
    SCOPED_TRACE(r.storage);
    sStoragePath.assignStdString(r.storage);
    ASSERT_EQ(pinStorageRoot(), "");
    EXPECT_EQ(storageRootPath().str(), r.root);
    EXPECT_EQ(storageFolderPath().str(), r.folder);
    EXPECT_TRUE(fs::is_directory(platform::toNativePath(r.folder)));
    unpinStorageRoot();
  }
}

// Every per-user path is built on userDataFolder or userConfigFolder
// (base/paths.h), the two the list of the operator's places names: nothing
// else in the sources asks the platform for its per-user folders. A new
// operator's file made around them would be a place the storage rule does
// not know.
TEST(OperatorPlaces, NothingElseAsksForThePerUserFolders) {
  const fs::path src = fs::path(TOLVARK_SOURCE_DIR) / "src";
  const std::vector<std::string> allowed = {"platform/paths.h", "platform/paths.cpp", "base/paths.cpp"};
  std::vector<std::string> callers;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    if (body.find("documentsFolder(") == std::string::npos && body.find("appDataFolder(") == std::string::npos)
      continue;
    if (std::find(allowed.begin(), allowed.end(), relative) == allowed.end()) callers.push_back(relative);
  }
  EXPECT_EQ(callers, std::vector<std::string>{});
}

// The builders' paths lie in the listed folders.
TEST_F(StorageRoot, ThePerUserPathsLieInTheListedFolders) {
  EXPECT_EQ(makeEngineConfigPath().str().rfind(userDataFolder().str(), 0), 0u);
  EXPECT_EQ(makeModuleConfigPath().str().rfind(userDataFolder().str(), 0), 0u);
  EXPECT_EQ(makeSavegamePath(EngineString("x")).str().rfind(userDataFolder().str(), 0), 0u);
  EXPECT_EQ(makeAppDataPath(EngineString("x")).str().rfind(userConfigFolder().str(), 0), 0u);
}

}  // namespace
