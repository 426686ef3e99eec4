// The console line: every line of the input runs as a console command
// against a small world (the server's own player, a game with a few scenes
// and factions, two mission templates) in the process's scratch folder, so
// that commands which read or write files touch nothing else. The world's
// clocks stand still and its random numbers start from one seed, so that a
// run depends on its lines alone.
//
// Properties:
//  - the command word is matched without regard to case: a read-only
//    "get_..." line gives the same reply with its word in upper case;
//  - a line is split at runs of blanks and trimmed: the input run again from
//    the same start, with every blank of every line doubled and a blank
//    added at both ends of each line, gives the same replies (the world has
//    no module scripts, so no console hook sees the line itself).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clocks.h"
#include "base/engine_string.h"
#include "base/paths.h"
#include "campaign/game.h"
#include "core/mission_start.h"
#include "core/server_app.h"
#include "fuzz_input.h"
#include "mission/mission.h"
#include "module/records.h"
#include "net/network_services.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "settings/config.h"
#include "support/settings_snapshot.h"

namespace {

struct World {
  World() {
    platform::setMonotonicSource([]() -> int64_t { return 1000000000; });
    platform::setSystemMillisSource([]() -> int64_t { return 1000; });
    std::filesystem::current_path(fuzz::scratchFolder());
    initAppTimer();
    queryAppTimer(kAppTimerStart);
    setConsoleSink([](std::string_view) {});
  }
  // Back to the same start for every run of the lines.
  void reset() {
    settings.restore();
    platform::cSrand(1);
    iNumPlayersLimit = 250;
    bAutoSplitModuleConsoleCommands = false;
    resetNetworkState();
    gNetServer.resetPlayers();
    NetPlayer& self = gNetServer.players[0];
    self.state = NetPlayer::kConnected;
    self.name.assignCString("SERVER");
    gModuleName.assignCString("Heartland");
    gMissionStartPending = 0;
    game = std::make_unique<Game>();
    for (const char* name : {"scn_field", "scn_town", "3", "scn_castle"}) {
      Scene& scene = game->scenes.emplace_back();
      scene.id.assignCString(name);
      scene.name.assignCString(name);
    }
    game->sceneCount = static_cast<int32_t>(game->scenes.size());
    for (const char* id : {"fac_a", "fac_b", "fac_c", "fac_d"}) {
      Faction& faction = game->factions.emplace_back();
      faction.id.assignCString(id);
      faction.name.assignCString(id);
    }
    gGame = game.get();
    gMissionTemplates = std::vector<MissionTemplate>(2);
    gMissionTemplates[0].id.assignCString("mt_first");
    gMissionTemplates[0].name.assignCString("mt_first");
    gMissionTemplates[1].id.assignCString("mt_second");
    gMissionTemplates[1].name.assignCString("mt_second");
    gMission = nullptr;
  }

  const SettingsSnapshot settings;
  std::unique_ptr<Game> game;
};

std::string run(ServerApp& app, const std::string& line) {
  EngineString reply;
  app.executeCommand(reply, EngineString(line.c_str()), false);
  return reply.str();
}

// Runs the lines from the world's start and returns their replies.
std::vector<std::string> runLines(World& world, const std::vector<std::string>& lines) {
  world.reset();
  ServerApp app;
  std::vector<std::string> replies;
  for (const std::string& line : lines) {
    replies.push_back(run(app, line));
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 4, "get_") == 0) {
      std::string upper = line;
      for (size_t i = first; i < upper.size() && upper[i] != ' '; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
      fuzz::require(run(app, upper) == replies.back(), "the command word is matched without regard to case");
    }
  }
  gGame = nullptr;
  return replies;
}

// The line with each blank doubled and a blank added at both ends: the same
// words.
std::string spreadOut(const std::string& line) {
  std::string wide = " ";
  for (char c : line) {
    wide += c;
    if (c == ' ') wide += ' ';
  }
  wide += ' ';
  return wide;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  const std::string_view input = fuzz::asText(data, size);
  const std::vector<std::string> lines = fuzz::inputLines(input);
  const std::vector<std::string> replies = runLines(world, lines);
  std::vector<std::string> spread;
  for (const std::string& line : lines) spread.push_back(spreadOut(line));
  fuzz::require(runLines(world, spread) == replies, "runs of blanks and blanks at the ends change no reply");
  return 0;
}
