// The savegame header check of the run's start: "--load-game" loads the
// savegame only when its magic is "TVRK", its version is 802..1174 and its
// compatibility number is high enough.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/logger.h"
#include "base/paths.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "core/server_app.h"
#include "core/shared_helpers.h"
#include "platform/console_output.h"
#include "platform/paths.h"
#include "settings/module_ini.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// Writes small savegame files into a temporary folder and checks whether openSavegameForLoad
// accepts or refuses each one. The fixture points the data folder there, fixes the module name and
// opens a log in it; the slot number and module name then lead writer and loader to the same file
// through savegameFileName. A test sets gCompatibleSavegameModuleVersion, writes a header and
// tries to open it, then looks at the result, the reader's position, the captured console text or
// the log.
class SavegameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    // These globals outlive a test, so each test starts from the same module and a compatibility
    // bound of 0, whatever the one before left.
    gModuleName.assignCString("Heartland");
    gCompatibleSavegameModuleVersion = 0;
    resetCampaignState();
    logPath_ = dir_.path() + "/log.txt";
    gLog.open(EngineString(logPath_.c_str()), false, true, false);
  }
  // Runs before the fixture's members are destroyed, so the log is closed while its temporary
  // folder still exists.
  void TearDown() override { gLog.close(); }

  // The magic must point to at least four bytes. A failed ASSERT here leaves this helper alone;
  // the calling test goes on.
  void writeSavegame(int32_t slot, const char* magic, int32_t version, int32_t compatibility) {
    BinaryWriter writer;
    ASSERT_TRUE(writer.open(savegameFileName(slot)));
    uint32_t m = 0;
    // Copies exactly four bytes and does not stop at a zero, so the magic of four zero bytes can
    // be written too.
    std::memcpy(&m, magic, 4);
    writer.writeUInt32(m);
    writer.writeInt32(version);
    writer.writeInt32(compatibility);
    writer.writeString(EngineString("save"));
    writer.writeString(EngineString("player"));
    writer.writeInt32(3);
    writer.writeFloat(12.5f);
    writer.writeInt32(0x1234);  // the game state follows the header
    ASSERT_TRUE(writer.flush());
    writer.close();
  }

  bool logHas(const char* text) {
    std::ifstream in(logPath_);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    return all.find(text) != std::string::npos;
  }

  TempDir dir_;
  std::string logPath_;
};

TEST_F(SavegameCheck, AcceptsOnlyTheMagicAndTheVersionRange) {
  struct Case {
    const char* magic;
    int32_t version;
    bool accepted;
  };
  // Both edges are tried from both sides: 801 and 802, 1174 and 1175. KRVT has the right letters
  // in reversed byte order.
  const Case cases[] = {{"TVRK", 802, true},   {"TVRK", 1174, true}, {"TVRK", 1000, true},
                        {"TVRK", 801, false},  {"TVRK", 1175, false}, {"TVRX", 1000, false},
                        {"KRVT", 1000, false}, {"\0\0\0\0", 1000, false}};
  for (const Case& c : cases) {
    writeSavegame(5, c.magic, c.version, 0);
    // Cleared so that the version of an earlier accepted case cannot satisfy the check below.
    gLoadedSaveVersion = 0;
    BinaryReader reader;
    EXPECT_EQ(openSavegameForLoad(5, reader), c.accepted) << c.magic << " " << c.version;
    if (c.accepted) {
      EXPECT_EQ(gLoadedSaveVersion, c.version);
      // The reader stays open right after the header.
      int32_t next = 0;
      reader.readInt32(next);
      EXPECT_EQ(next, 0x1234);
    }
  }
}

// The operator who asked for a savegame is told on the console too: which
// file, why it is refused, and that a new game starts.
TEST_F(SavegameCheck, RefusalSaysTheFileAndWhyOnTheConsoleAndInTheLog) {
  // Each row that writes a file breaks a single rule, so its reason is unambiguous: rows with 7
  // meet this bound, and only 6 falls below it.
  gCompatibleSavegameModuleVersion = 7;
  const std::string file = dir_.path() + "/data\\Quellmark Tolvark YOT2\\Heartland\\Savegames\\sg03.sav";
  const struct {
    const char* magic;  // nullptr: no file
    int32_t version;
    int32_t compatibility;
    const char* reason;
  } cases[] = {
      {nullptr, 0, 0, "there is no such file"},
      {"TVRX", 1000, 7, "it is no savegame"},
      {"TVRK", 801, 7, "its version 801 is not one of 802 to 1174"},
      {"TVRK", 1175, 7, "its version 1175 is not one of 802 to 1174"},
      {"TVRK", 1000, 6, "it was saved with module version 6, the module reads 7 and later"},
  };
  for (const auto& c : cases) {
    // Takes away the previous row's file; removing one that is not there is no error.
    std::filesystem::remove(platform::toNativePath(savegameFileName(3).view()));
    if (c.magic != nullptr) writeSavegame(3, c.magic, c.version, c.compatibility);
    std::string console;
    setConsoleSink([&console](std::string_view text) { console.append(text); });
    BinaryReader reader;
    EXPECT_FALSE(openSavegameForLoad(3, reader));
    // The sink holds a reference to the local string, so it is replaced before that string goes
    // out of scope.
    setConsoleSink({});
    const std::string line = "Unable to open savegame " + file + ": " + c.reason + "; a new game starts";
    EXPECT_EQ(console, line + "\n");
    EXPECT_TRUE(logHas((line + "\n").c_str())) << line;
  }
  // A file cut inside its header.
  writeFile(platform::toNativePath(savegameFileName(3).view()), "TVRK\x03");
  std::string console;
  setConsoleSink([&console](std::string_view text) { console.append(text); });
  BinaryReader cut;
  EXPECT_FALSE(openSavegameForLoad(3, cut));
  setConsoleSink({});
  EXPECT_NE(console.find(": it is no savegame; a new game starts\n"), std::string::npos) << console;
}

TEST_F(SavegameCheck, RefusalIsLoggedAndCompatibilityIsChecked) {
  BinaryReader missing;
  EXPECT_FALSE(openSavegameForLoad(9, missing));
  EXPECT_TRUE(logHas("Unable to open savegame"));

  gCompatibleSavegameModuleVersion = 7;
  writeSavegame(1, "TVRK", 900, 6);
  BinaryReader old;
  EXPECT_FALSE(openSavegameForLoad(1, old));
  // Only the compatibility number differs from the refused file, which shows that the bound
  // itself, 7, is accepted.
  writeSavegame(1, "TVRK", 900, 7);
  BinaryReader current;
  EXPECT_TRUE(openSavegameForLoad(1, current));
}

TEST_F(SavegameCheck, TruncatedHeaderIsRefused) {
  const std::string path = savegameFileName(2).str();
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  // The temporary stream closes at the end of this statement, so the six bytes are written out
  // before the reader opens the file.
  std::ofstream(native, std::ios::binary) << "TVRK\x20\x03";
  BinaryReader reader;
  EXPECT_FALSE(openSavegameForLoad(2, reader));
}

}  // namespace
