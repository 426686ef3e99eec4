// A fixture for console command tests: fresh network objects with the
// server's own player in slot 0, a game with a few scenes and factions,
// mission templates, a fake clock, and the console output captured; and a
// temporary working folder for commands that touch files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/clocks.h"
#include "base/paths.h"
#include "base/engine_string.h"
#include "campaign/game.h"
#include "core/mission_start.h"
#include "core/server_app.h"
#include "mission/mission.h"
#include "module/records.h"
#include "net/network_services.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "settings/config.h"
#include "support/temp_dir.h"

inline constexpr const char kInputError[] =
    "Input is not correct for the command. Type 'help' for more information.";

// A temporary working folder for the life of the object, for commands that
// read or create files relative to the server's folder.
class WorkingFolder {
 public:
  WorkingFolder() {
    char buffer[4096];
    old_ = ::getcwd(buffer, sizeof(buffer)) != nullptr ? buffer : ".";
    EXPECT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  ~WorkingFolder() { EXPECT_EQ(::chdir(old_.c_str()), 0); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() + "/" + name, std::ios::binary) << text;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string old_;
};

// A console line and the reply it must get.
struct Exchange {
  const char* line;
  std::string reply;
};

class CommandTest : public ::testing::Test {
 protected:
  static int64_t fakeClock() { return fakeNanos().load(); }
  static std::atomic<int64_t>& fakeNanos() {
    static std::atomic<int64_t> nanos{5'000'000'000};
    return nanos;
  }
  static void advanceSeconds(double seconds) {
    fakeNanos() += static_cast<int64_t>(seconds * 1e9);
  }

  void SetUp() override {
    platform::initProcessLocale();
    platform::setMonotonicSource(fakeClock);
    initAppTimer();
    queryAppTimer(kAppTimerStart);

    iNumPlayersLimit = 250;
    bAutoSplitModuleConsoleCommands = false;
    resetNetworkState();
    gNetServer.resetPlayers();
    addPlayer(0, "SERVER");
    gModuleName.assignCString("Heartland");
    gMissionStartPending = 0;

    for (const char* name : {"scn_field", "scn_town", "3", "scn_castle"}) {
      Scene& scene = game_.scenes.emplace_back();
      scene.id.assignCString(name);
      scene.name.assignCString(name);
    }
    game_.sceneCount = static_cast<int32_t>(game_.scenes.size());
    for (const char* id : {"fac_a", "fac_b", "fac_c", "fac_d"}) {
      Faction& faction = game_.factions.emplace_back();
      faction.id.assignCString(id);
      faction.name.assignCString(id);
    }
    gGame = &game_;
    gMissionTemplates = std::vector<MissionTemplate>(2);
    for (size_t i = 0; i < gMissionTemplates.size(); ++i) {
      const char* name = i == 0 ? "mt_first" : "mt_second";
      gMissionTemplates[i].id.assignCString(name);
      gMissionTemplates[i].name.assignCString(name);
    }
    gMission = nullptr;

    setConsoleSink([this](std::string_view text) { console_.append(text); });
  }

  void TearDown() override {
    setConsoleSink(nullptr);
    gGame = nullptr;
    gMissionTemplates.clear();
    gMission = nullptr;
    platform::setMonotonicSource(nullptr);
  }

  NetPlayer& addPlayer(int32_t slot, const char* name) {
    NetPlayer& player = gNetServer.players[static_cast<size_t>(slot)];
    player.state = NetPlayer::kConnected;
    player.name.assignCString(name);
    return player;
  }

  std::string run(const char* line, bool rcon = false) {
    EngineString reply;
    app.executeCommand(reply, EngineString(line), rcon);
    return reply.str();
  }

  // Runs each line in turn and checks its reply.
  void expectReplies(std::initializer_list<Exchange> exchanges) {
    for (const Exchange& e : exchanges) EXPECT_EQ(run(e.line), e.reply) << "line: " << e.line;
  }

  ServerApp app;
  Game game_;
  std::string console_;
};
