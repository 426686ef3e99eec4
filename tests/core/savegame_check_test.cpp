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
#include "settings/module_ini.h"
#include "support/temp_dir.h"

namespace {

class SavegameCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() + "/data").c_str(), 1);
    gModuleName.assignCString("Heartland");
    gCompatibleSavegameModuleVersion = 0;
    resetCampaignState();
    logPath_ = dir_.path() + "/log.txt";
    gLog.open(EngineString(logPath_.c_str()), false, true, false);
  }
  void TearDown() override { gLog.close(); }

  void writeSavegame(int32_t slot, const char* magic, int32_t version, int32_t compatibility) {
    BinaryWriter writer;
    ASSERT_TRUE(writer.open(savegameFileName(slot)));
    uint32_t m = 0;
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
  const Case cases[] = {{"TVRK", 802, true},   {"TVRK", 1174, true}, {"TVRK", 1000, true},
                        {"TVRK", 801, false},  {"TVRK", 1175, false}, {"TVRX", 1000, false},
                        {"KRVT", 1000, false}, {"\0\0\0\0", 1000, false}};
  for (const Case& c : cases) {
    writeSavegame(5, c.magic, c.version, 0);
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

TEST_F(SavegameCheck, RefusalIsLoggedAndCompatibilityIsChecked) {
  BinaryReader missing;
  EXPECT_FALSE(openSavegameForLoad(9, missing));
  EXPECT_TRUE(logHas("Unable to open savegame"));

  gCompatibleSavegameModuleVersion = 7;
  writeSavegame(1, "TVRK", 900, 6);
  BinaryReader old;
  EXPECT_FALSE(openSavegameForLoad(1, old));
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
  std::ofstream(native, std::ios::binary) << "TVRK\x20\x03";
  BinaryReader reader;
  EXPECT_FALSE(openSavegameForLoad(2, reader));
}

}  // namespace
