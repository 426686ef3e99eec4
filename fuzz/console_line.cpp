// The console line: every line of the input runs as a console command
// against a small world (the server's own player, a game with a few scenes
// and factions, two mission templates) in the process's scratch folder, so
// that commands which read or write files touch nothing else. The command
// word is matched without regard to case: a read-only "get_..." line gives
// the same reply with its word in upper case.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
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
#include "platform/console_output.h"
#include "settings/config.h"

namespace {

struct World {
  World() {
    std::filesystem::current_path(fuzz::scratchFolder());
    initAppTimer();
    queryAppTimer(kAppTimerStart);
    setConsoleSink([](std::string_view) {});
  }
  // Back to the same start for every input.
  void reset() {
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

  std::unique_ptr<Game> game;
};

std::string run(ServerApp& app, const std::string& line) {
  EngineString reply;
  app.executeCommand(reply, EngineString(line.c_str()), false);
  return reply.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  world.reset();
  ServerApp app;
  const std::string_view input = fuzz::asText(data, size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string line(input.substr(start, end - start));
    start = end + 1;
    line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
    const std::string reply = run(app, line);
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 4, "get_") == 0) {
      std::string upper = line;
      for (size_t i = first; i < upper.size() && upper[i] != ' '; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
      fuzz::require(run(app, upper) == reply, "the command word is matched without regard to case");
    }
  }
  gGame = nullptr;
  return 0;
}
