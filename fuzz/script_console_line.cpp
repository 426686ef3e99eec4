// Console lines as a module script runs them (ServerApp::executeScriptCommand,
// and the command files it reads): every line of the input runs with a
// script's rules in the process's scratch server folder, which holds command
// files, a module folder with links that lead out of it and a FIFO.
//
// Property: nothing outside the scratch folder is opened. Every file a
// script names is opened through the file gate, whose record of what it
// opened (platform::setGateObserver) must name only paths beneath the
// scratch folder; and no line waits on the FIFO (the per-input time limit).
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_string.h"
#include "base/logger.h"
#include "base/paths.h"
#include "core/server_app.h"
#include "fuzz_input.h"
#include "net/network_services.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/file_gate.h"
#include "platform/process.h"
#include "settings/config.h"
#include "support/settings_snapshot.h"

namespace {

std::string gScratchReal;
std::vector<std::string> gOutsideOpens;

void noteGatedOpen(const std::string& realPath) {
  if (realPath.compare(0, gScratchReal.size(), gScratchReal) != 0) gOutsideOpens.push_back(realPath);
}

struct ScriptWorld {
  ScriptWorld() {
    namespace fs = std::filesystem;
    platform::setMonotonicSource([]() -> int64_t { return 1000000000; });
    platform::setSystemMillisSource([]() -> int64_t { return 1000; });
    const fs::path scratch = fuzz::scratchFolder();
    fs::current_path(scratch);
    gScratchReal = fs::canonical(scratch).string() + "/";
    setConsoleSink([](std::string_view) {});
    // What the lines may name: command files, nested ones, a module folder
    // whose links lead out and a FIFO that would hold a blocking open.
    fuzz::writeInput("cmd.txt", "get_max_players\nread_command_file nested.txt\n");
    fuzz::writeInput("nested.txt", "get_server_log_folder\nread_command_file cmd.txt\n");
    fuzz::writeInput("Modules/Heartland/inside.txt", "get_server_name\n");
    std::error_code ignored;
    fs::create_symlink("/etc/hostname", scratch / "Modules/Heartland/outlink", ignored);
    fs::create_directory_symlink("/etc", scratch / "Modules/Heartland/etc", ignored);
    fs::create_symlink("inside.txt", scratch / "Modules/Heartland/inlink", ignored);
    fs::create_directories(scratch / "Modules/Heartland/daylogs");
    ::mkfifo((scratch / "Modules/Heartland/fifo").c_str(), 0644);
    platform::setGateObserver(noteGatedOpen);
  }
  void reset() {
    settings.restore();
    platform::cSrand(1);
    resetNetworkState();
    gNetServer.resetPlayers();
    gModuleName.assignCString("Heartland");
    gModulePath.assignCString("Modules\\Heartland\\");
    gServerLog.close();
  }
  const SettingsSnapshot settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScriptWorld world;
  world.reset();
  const std::string_view input = fuzz::asText(data, size);
  ServerApp app;
  for (const std::string& line : fuzz::inputLines(input)) {
    EngineString reply;
    app.executeScriptCommand(reply, EngineString(line.c_str()));
  }
  gServerLog.close();
  const bool inside = gOutsideOpens.empty();
  gOutsideOpens.clear();
  fuzz::require(inside, "a script's console lines open nothing outside the server folder");
  return 0;
}
