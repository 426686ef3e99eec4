#include "core/entry_point.h"

#include <algorithm>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/crash.h"
#include "base/language_strings.h"
#include "base/log.h"
#include "base/logger.h"
#include "base/system_info.h"
#include "base/task_pool.h"
#include "base/version.h"
#include "campaign/campaign_hooks.h"
#include "core/language_setup.h"
#include "core/module_globals.h"
#include "core/operation_families.h"
#include "core/operator_files.h"
#include "core/process_control.h"
#include "core/server_app.h"
#include "core/server_folder_lock.h"
#include "mission/mission.h"
#include "lua/lua_host.h"
#include "net/campaign_messages.h"
#include "net/chat_and_leave.h"
#include "net/mission_messages.h"
#include "net/mission_player_table.h"
#include "net/network_services.h"
#include "net/player_profiles.h"
#include "net/rcon_server.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "scene/resource_services.h"
#include "settings/config.h"
#include "settings/config_store.h"

namespace {

// The mission's reset holds the network lock (the send pass reads the
// mission's pools under it).
void lockNetworkForMission() { gNetworkLock.lock(); }
void unlockNetworkForMission() { gNetworkLock.unlock(); }

// SIGTERM and SIGHUP: the graceful stop of a closed console. The main loop
// sees the flag at the top of its next turn and shuts the server down; when
// it does not get there in time (a script that never returns), the stop
// deadline ends the process. A stop signal ends the process: no restart or
// module switch that was pending follows it. (SIGINT ends the process at
// once, as Ctrl+C does.)
void onStopSignal() {
  gServerApp.stopSignalled = 1;
  gServerApp.stopRequested = 1;
  armStopDeadline(kStopDeadlineSeconds);
}

// A remote administrator's line goes to the console dispatcher, which hands
// it to the main thread.
void runRconCommand(EngineString& reply, const EngineString& line) {
  gServerApp.executeCommand(reply, line, true);
}

// The command line as one text, the arguments joined by single blanks.
EngineString joinArguments(int argc, char** argv) {
  EngineString text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text.appendChar(' ');
    text.appendCString(argv[i]);
  }
  return text;
}

// The command line for the log: the value of "--password" is not written.
EngineString commandLineForLog(const EngineString& commandLine) {
  EngineString text;
  bool secret = false;
  bool first = true;
  for (const EngineString& word : commandLine.split(' ', false)) {
    if (!first) text.appendChar(' ');
    first = false;
    const bool isKey = word.length() >= 2 && word.data()[0] == '-';
    if (isKey) secret = word.equals("--password");
    text.append(secret && !isKey && !word.empty() ? EngineString("***") : word);
  }
  return text;
}

}  // namespace

void deriveFirstRunSettings(const SystemInfo& info) {
  const int32_t n = info.cpuCount;
  bThreadedRenderer = n >= 2;
  bThreadedSkeletalAnimation = n >= 3;
  bThreadedPhysics = n >= 4;
  iNumTaskThreads = std::max(n - 1, 0);
  bOnDemandTextures = !(info.osMajor >= 6 && (info.is64Bit != 0 || info.totalMemoryMb > 2048));
  bFirstRun = false;
}

void startServer(const EngineString& commandLine) {
  gServerApp.parseCommandLine(commandLine);

  // What the command line asked for and did not get; said once the log is
  // open, since the log's own settings come from the configuration.
  const EngineString moduleNotice = gServerApp.applyModuleOption();

  const EngineString configPath = gServerApp.configPathOption();
  // A module switch relaunches with the option map: it carries the path the
  // configuration was read from.
  if (gServerApp.hasOption("--config-path")) gServerApp.options[EngineString("--config-path")] = configPath;
  gServerApp.setupConfig(configPath);
  const EngineString configNotice = unreadableConfigNotice(configPath);
  gServerApp.soundEnabled = bSound ? 1 : 0;
  gServerApp.musicEnabled = bMusic ? 1 : 0;

  // Opening the log empties it: a log that the last run left unarchived
  // (Ctrl+C) is archived first, by the server that holds the folder only.
  const EngineString leftoverArchive =
      holdsServerFolderLock() ? archiveLeftoverEngineLog(sLogPath) : EngineString();
  gLog.open(sLogPath, bThreadedLogger, bAutoFlushLog, false);
  logInfo("Build: %s", kBuildText);
  logInfo("%s version: %s", kProgramTitle, kVersionText);
  logInfo("Havok version: %s", kHavokVersionText);
  logInfo("YOT netcode version: %d", kNetcodeVersion);
  if (!leftoverArchive.empty()) {
    logInfo("Archived the log that the last run left unarchived: %s", leftoverArchive.c_str());
  }

  gMainThreadId = static_cast<uint32_t>(platform::currentThreadId());
  // The crash report shows the script call stack only for a crash on this
  // thread, and gives the terminal back before it prints or relaunches.
  setCrashMainThreadId(static_cast<int32_t>(gMainThreadId));
  setCrashCleanupHook(&platform::restoreTerminalMode);
  // The main thread is not renamed: its name is the process's own, which
  // pgrep and top show.
  logInfo("Command line: %s", commandLineForLog(commandLine).c_str());
  const EngineString& registryNotice = gServerApp.registryNotice;
  for (const EngineString* notice : {&registryNotice, &moduleNotice, &configNotice}) {
    if (!notice->empty()) logWarningOnConsole("%s", notice->c_str());
  }
  reportUnreadableSettings();
  // Before anything is written in the storage root or a script runs: the
  // root every module's scripts reach holds none of the operator's files
  // (checked where it will be before it is made), and it is resolved once,
  // so that it cannot move while the server runs (checked again where it
  // was made).
  const std::vector<OperatorPlace> places = operatorPlaces(configPath, gServerApp.getOption("-r", ""));
  for (const bool pinned : {false, true}) {
    if (pinned) {
      const std::string pinRefusal = pinStorageRoot();
      if (!pinRefusal.empty()) fatalStartError("%s", pinRefusal.c_str());
    }
    const std::string storageRefusal = storageRootRefusal(places);
    if (!storageRefusal.empty()) fatalStartError("%s", storageRefusal.c_str());
  }
  // Which module runs and why, for an operator who named none.
  if (!gModuleName.empty()) {
    logInfoOnConsole("Running module \"%s\" (%s)", gModuleName.c_str(), gServerApp.moduleChoice.c_str());
  }

  logInfo("Initializing timer...");
  initAppTimer();

  logInfo("Collecting system info...");
  collectSystemInfo();
  dumpSystemInfo();
  if (bFirstRun) {
    deriveFirstRunSettings(gSystemInfo);
    gServerApp.saveConfig();
  }

  logInfo("Initializing language...");
  initLanguage();
  loadLanguageFiles(EngineString());
  logInfo("Loading language files...");
  loadLanguageFiles(gModulePath);

  logInfo("Initializing resource manager...");
  logInfo("Initializing network manager...");
  readProfiles();
  initNetwork();
  logInfo("Initializing task pool...");
  gTaskPool.init(iNumTaskThreads, iTaskCriticalSectionSpinCount);
  logInfo("Initializing sound...");
  logInfo("Initializing physics...");
  initPhysicsKit();
  logInfo("Initializing mission...");
  setMissionLockHooks(lockNetworkForMission, unlockNetworkForMission);
  installMissionPlayerTable();
  gServerApp.createMission();
}

namespace {

// A removed party leaves its player without a campaign party.
void releaseNetPlayerParty(int32_t player) {
  if (player >= 0 && static_cast<size_t>(player) < gNetServer.players.size()) {
    gNetServer.players[static_cast<size_t>(player)].party = -1;
  }
}

// The Lua chat callback, once the host has loaded the module's scripts.
void callLuaChatCallback(bool teamChat, int32_t slot, std::string_view text) {
  if (gLuaReady) gLuaHost.callOnChatMessageReceived(teamChat, slot, text);
}

}  // namespace

void catchStopSignalsFirst(int, char**, char**) { platform::catchStopSignalsEarly(); }

int serverMain(int argc, char** argv) {
  // The stop signals first (one caught since catchStopSignalsFirst is
  // handled now): a service manager's stop at any moment of the start ends
  // the server cleanly (status 0), never by the signal's default action.
  // The start goes on until the folder is locked, then ends.
  platform::installConsoleSignalHandlers(onStopSignal);
  // The program's path for every relaunch, before anything can move the
  // program file (an update renaming it aside).
  platform::recordProgramPath(argc > 0 ? argv[0] : nullptr);
  // A relaunch that falls back to the running image starts through
  // /proc/self/exe, which the system would name the process after ("exe");
  // it keeps its program's name.
  if (argc > 0) platform::nameProcessAfterProgram(argv[0]);
  platform::initProcessLocale();
  gServerApp.prepareProcess();
  if (!lockServerFolder()) return kStartFailedExitStatus;
  if (gServerApp.stopSignalled != 0) return 0;

  installCrashHandlers();
  installOperationFamilies();
  installCampaignMessageSending();
  setRconCommandRunner(&runRconCommand);
  installMissionMessageSending();
  setPlayerPartyRelease(&releaseNetPlayerParty);
  setChatCallback(&callLuaChatCallback);
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  startServer(joinArguments(argc, argv));
  // A restart or a crash relaunch starts in the server's folder: it gets the
  // configuration file's full path.
  const std::vector<std::string> typed(argv + 1, argv + argc);
  const std::vector<std::string> ownArguments = gServerApp.ownArgumentsForRelaunch(typed);
  if (ownArguments != typed) setCrashRelaunchArguments(ownArguments);

  queryAppTimer(kAppTimerStart);
  gServerApp.run();

  gNetworkManager.shutdown();
  closeEngineLog(nullptr);

  // From here on a stop signal waits (blocked) for the relaunched image, or
  // for none: one that came before is seen by relaunchArguments.
  platform::keepStopSignalsBlockedForExec();
  std::vector<std::string> arguments;
  if (gServerApp.relaunchArguments(ownArguments, arguments)) {
    platform::restoreTerminalMode();
    std::fflush(nullptr);
    // A stop signal that another thread took after the decision still ends
    // the process.
    if (gServerApp.stopSignalled != 0) return 0;
    relaunchSelf(arguments);
  }
  return gServerApp.networkStartFailed != 0 ? kStartFailedExitStatus : 0;
}
