// ServerApp::run: loading in its fixed order, the main loop with the frame
// limiter, the countdown of a scheduled exit or restart and the mission
// start, and the steps after the loop.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/clocks.h"
#include "base/crash.h"
#include "base/game_timer.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/random.h"
#include "base/record_count.h"
#include "base/stream.h"
#include "campaign/game.h"
#include "campaign/savegame.h"
#include "core/frame_step_hook.h"
#include "core/console.h"
#include "core/mission_start.h"
#include "core/server_app.h"
#include "core/shared_helpers.h"
#include "mission/mission.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "lua/lua_host.h"
#include "net/network_services.h"
#include "net/ogp_server.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scene/resource_services.h"
#include "settings/config.h"
#include "script/hook_scripts.h"
#include "script/script_profiler.h"
#include "settings/module_ini.h"

namespace {

// Seconds left at which a scheduled exit or restart is announced; the last
// entry (0) is never announced.
constexpr int32_t kCountdownTable[13] = {900, 600, 300, 120, 60, 30, 10, 5, 4, 3, 2, 1, 0};

void dot() { consolePrint("."); }

// Why the savegame's header is refused; empty when it is accepted.
EngineString savegameRefusal(const SaveHeader& header, bool readWhole) {
  EngineString reason;
  if (!readWhole || header.magic != kSavegameMagic) {
    reason.assignCString("it is no savegame");
  } else if (header.version < kOldestSavegameVersion || header.version > kSavegameVersion) {
    reason.appendFormat("its version %d is not one of %d to %d", header.version, kOldestSavegameVersion,
                        kSavegameVersion);
  } else if (header.compatibility < gCompatibleSavegameModuleVersion) {
    reason.appendFormat("it was saved with module version %d, the module reads %d and later",
                        header.compatibility, gCompatibleSavegameModuleVersion);
  }
  return reason;
}

}  // namespace

bool openSavegameForLoad(int32_t slot, BinaryReader& reader) {
  const EngineString path = savegameFileName(slot);
  SaveHeader header;
  EngineString refusal;
  if (reader.open(path)) {
    header.read(reader);
    refusal = savegameRefusal(header, reader.isOk());
  } else {
    refusal.assignCString(platform::fileExists(path.view()) ? "it cannot be read" : "there is no such file");
  }
  if (!refusal.empty()) {
    // The operator asked for this savegame: the console says so too.
    logInfoOnConsole("Unable to open savegame %s: %s; a new game starts", path.c_str(), refusal.c_str());
    reader.close();
    return false;
  }
  gLoadedSaveVersion = header.version;
  return true;
}

bool ServerApp::loadModuleAndGame() {
  consolePrint("Initializing.");
  platform::cSrand(static_cast<uint32_t>(platform::systemMillis()));

  logInfo("Loading resource blacklist...");
  loadResourceBlacklist();
  logInfo("Loading core resources...");
  loadCoreResources();
  dot();

  loadGameVariables();
  dot();
  readModuleIni();
  dot();
  loadCompatibilityResources();
  dot();

  logInfo("Loading item modifiers...");
  loadItemModifiers();
  logInfo("Loading flora kinds...");
  loadFloraKinds();
  logInfo("Loading ground specs...");
  loadGroundSpecs();
  logInfo("Loading skyboxes...");
  loadSkyboxes();
  dot();

  loadModuleData();
  dot();

  const int32_t slot = std::clamp(getOption("--save-no", "").toInt(), 0, 99);

  // The savegame header, only when a load is asked for. A file that cannot
  // be opened or whose header is refused starts a new game instead.
  BinaryReader reader;
  const bool loadSavegame = hasOption("--load-game") && openSavegameForLoad(slot, reader);

  createGame();
  dot();
  gGame->reset();
  dot();
  gGame->setModuleInfo(slot);
  dot();
  gGame->recordsLoaded = 1;

  gGame->loadModuleRecords();
  dot();

  if (loadSavegame) {
    logInfo("Loading game...");
    loadGameState(reader);
    reader.close();
  } else {
    startNewGame();
  }
  return loadSavegame;
}

void ServerApp::setUpCampaignMap(void (*progress)()) {
  loadMap();
  equipRegularTroops();
  if (progress != nullptr) progress();
  setupMapCollision();
  if (progress != nullptr) progress();
  resetEncounterState();
  setupMapObjects();
  gCampaignMapSetUp = true;
}

void ServerApp::startRun() {
  runStarted = 1;
  runStartTime = queryAppTimer(kAppTimerAppTime);
  failedRestartCount = getOption("--auto-restart", "").toInt();
  setCrashRunStarted(failedRestartCount);
  scheduledDeadline = 0.0;
  EngineString commandFile = getOption("-r", "");
  if (commandFile.empty()) commandFile = getOption("-R", "");
  gNetworkMode = 5;

  // The module's tables together (its data files, records and map) stay
  // within one bound, as each file's stay within theirs.
  std::optional<ModuleTableScope> moduleTables(std::in_place);
  const bool loadSavegame = loadModuleAndGame();

  gNetServer.resetPlayers();
  computeFieldBitWidths();
  dot();

  if (gGame->playerTroop >= 0 && gGame->playerTroop < gGame->numTroops()) {
    gGame->troops[static_cast<size_t>(gGame->playerTroop)].name.assign(lookupLanguageString(EngineString("ui_player")));
  }

  setUpCampaignMap(&dot);
  moduleTables.reset();

  if (loadSavegame) {
    runHookScript(kHookSavegameLoaded, 0, 0);
    dot();
  }

  // Sockets need no start-up here, nor a timer period: the frame limiter
  // sleeps to each frame's deadline.
  dot();

  consolePrint("\n");
  consolePrint("Ready!\n");
  consolePrint("Input: ");

  if (!commandFile.empty()) {
    consoleWrite(std::string("read_command_file ") + commandFile.c_str() + "\n");
    EngineString line("read_command_file ");
    line.append(commandFile);
    EngineString reply;
    readingStartupCommands = 1;
    executeCommand(reply, line, false);
    readingStartupCommands = 0;
    consolePrint(reply.c_str());
    // An exit in the file ends the run before its first turn: the reply
    // ends its line, and no prompt follows.
    consolePrint(exitCode == 0 ? "\nInput: " : "\n");
  }
}

void ServerApp::waitForFrame() {
  const double minimum = static_cast<double>(minFrameTime);
  double elapsed = queryAppTimer(kAppTimerElapsed);
  if (minimum > elapsed) {
    // The frame ends at a deadline on the monotonic clock, rounded up to the
    // next nanosecond so that it is never shorter than its minimum. Each frame
    // is measured from the end of the one before, so time a frame overshoots
    // is lost to the rate for good: the kernel wakes a sleeper some tens of
    // microseconds late, which at 500 frames a second alone costs several
    // percent. So the sleep aims early by a low estimate of that lateness (it
    // falls quickly and rises slowly, at most a sixteenth of the frame), and
    // the rare sleep that wakes before the deadline spins on the clock for
    // the few microseconds left instead of sleeping, and waking late, again.
    const int64_t now = platform::monotonicNanos();
    const int64_t deadline = now + static_cast<int64_t>(std::ceil((minimum - elapsed) * 1e9));
    const int64_t margin = std::min<int64_t>(wakeLatenessNanos, static_cast<int64_t>(minimum * 1e9) / 16);
    const int64_t target = deadline - margin;
    if (target > now) {
      // One wait that also watches the console and the game socket: a
      // frame whose sleep saw nothing come on them asks neither.
      platform::WatchedInput inputs[2];
      inputs[0].fd = gConsole.watchedDescriptor();
      inputs[1].fd = gNetworkManager.gameSocket();
      platform::sleepUntilMonotonicWatching(target, inputs, 2);
      consoleInputMayWait = inputs[0].fd < 0 || inputs[0].readable;
      datagramsMayWait = inputs[1].fd < 0 || inputs[1].readable;
      const int64_t late = std::clamp<int64_t>(platform::monotonicNanos() - target, 0, kMaxWakeLateness);
      wakeLatenessNanos += late < wakeLatenessNanos ? (late - wakeLatenessNanos) / 4
                                                    : (late - wakeLatenessNanos) / 32;
    }
    elapsed += queryAppTimer(kAppTimerElapsed);
    while (minimum > elapsed) elapsed += queryAppTimer(kAppTimerElapsed);
  }
  frameTime = elapsed;
}

void ServerApp::countdown() {
  const int32_t remaining = static_cast<int32_t>(scheduledDeadline - queryAppTimer(kAppTimerAppTime)) + 1;
  int32_t index = -1;
  for (int32_t i = 0; i < 13; ++i) {
    if (kCountdownTable[i] > remaining) index = i;
  }
  if (index != lastAnnouncedThreshold && index < 12) {
    if (lastAnnouncedThreshold != -2 && index >= 0) {
      EngineString text;
      text.appendFormat("Scheduled server restart in %02d:%02d", kCountdownTable[index] / 60,
                        kCountdownTable[index] % 60);
      announce(text);
    }
    lastAnnouncedThreshold = index;
  }
  if (remaining <= 0) {
    exitCode = restartScheduled != 0 ? 2 : 1;
    restartScheduled = 0;
    scheduledDeadline = 0.0;
    lastAnnouncedThreshold = -2;
  }
}

namespace {

FrameStepHook gFrameStepHook = nullptr;

}  // namespace

void setFrameStepHook(FrameStepHook hook) { gFrameStepHook = hook; }
FrameStepHook frameStepHook() { return gFrameStepHook; }

bool ServerApp::mainLoopTurn() {
  if (stopRequested != 0) return false;

  gConsole.step(*this, consoleInputMayWait);
  consoleInputMayWait = true;

  waitForFrame();
  if (const FrameStepHook hook = frameStepHook(); hook != nullptr) {
    const int64_t start = platform::monotonicNanos();
    frameStep();
    hook(platform::monotonicNanos() - start);
  } else {
    frameStep();
  }

  // A scheduled exit or restart counts down while a start is due as well:
  // the start opens the network (and gives the console back) at once, the
  // countdown still ends the run on time.
  if (scheduledDeadline > 0.0) countdown();
  if (exitCode == 0 && gMissionStartPending != 0 && gMissionStartTimer.elapsedSeconds() >= 0.0f) {
    gMissionStartPending = 0;
    if (gFirstMissionStart != 0) {
      gNetServer.setDefaultName();
      if (!startNetworkServer()) return false;
      gFirstMissionStart = 0;
      // A service that did not start said so on lines of their own, below
      // the prompt: the prompt comes again.
      if (consoleAtLineStart()) consolePrint("Input: ");
    }
  }
  return exitCode == 0;
}

void ServerApp::finishRun() {
  beginGracefulStop();
  gConsole.close();
  if (exitCode == 0 && stopRequested == 0) {
    // The lines before it name the port and the cause.
    logInfoOnConsole("Server could not be started due to a network error. Quitting...");
    networkStartFailed = 1;
  }
  // The console window's placement is not kept on this platform.
  shutdown();
  stopRequested = 0;
}

void ServerApp::run() {
  gConsole.open();
  // Cleared before the run, not after it has begun: an exit in the "-r"
  // command file ends the run as it does at any other time.
  exitCode = 0;
  startRun();
  // A frame rate below 1 sets no limit.
  minFrameTime = iMaxFrameRate >= 1 ? 1.0f / static_cast<float>(iMaxFrameRate) : 0.0f;
  while (exitCode == 0 && mainLoopTurn()) {
  }
  finishRun();
}

void ServerApp::frameStep() {
  frameTimes[frameTimeIndex] = static_cast<float>(frameTime);
  frameTimeIndex = (frameTimeIndex + 1) % kFrameTimeRingSize;
  float dt = static_cast<float>(frameTime);
  if (dt > 0.1f) dt = 0.1f;
  advanceGameClock(kServerClock, dt);

  gNetHost.receiveClientPackets(datagramsMayWait);
  datagramsMayWait = true;
  gNetHost.pruneExpiredPlayerEntries();
  if (static_cast<float>(gGameClocks[kServerClock]) / 100000.0f > gNetHost.banListReloadTime) {
    gNetHost.loadBanList();
  } else {
    // A large ban list is read one piece a frame.
    gNetHost.continueBanListRead();
  }
  dispatchUrlResponses();
  // The OGP answers' script-made facts (the rules), gathered here because
  // scripts run only on this thread.
  if (gOgpServer != nullptr) gOgpServer->refreshScriptFacts();
  // Log lines of every thread reach the Lua log callback here, in order.
  deliverPendingLogWrites();
  if (gLuaReady && gLuaHost.stackTop() > 100) gLuaHost.clearStack();
  if (gScriptProfiler.enabled) gScriptProfiler.frameMark();

  if (gNetServer.numConnected > 0 ||
      randomUnitFloat() < 0.01f) {
    campaignTick(gMissionStartPending != 0 ? 0.0f : dt);
  }

  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    for (size_t i = 0; i < gNetServer.leaveQueue.size(); ++i) {
      const int32_t player = gNetServer.leaveQueue[i];
      if (player >= 0 && static_cast<size_t>(player) < gNetServer.players.size() &&
          gNetServer.players[static_cast<size_t>(player)].state != NetPlayer::kFree) {
        handlePlayerLeave(player);
      }
    }
    gNetServer.leaveQueue.clear();
    snapshotReplicatedFields();
    gNetHost.sendPlayerPackets();
    // The status answer runs module scripts: built here, sent by the
    // network thread.
    gNetworkManager.prepareStatusAnswer();
  }
  gNetworkManager.updateTransferRates();
}
