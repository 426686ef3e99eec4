// The application object: command-line options, the module folders found at
// start, frame timing, the scheduled exit or restart and the exit code. One
// instance, gServerApp, lives for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <atomic>

#include "base/engine_string.h"
#include "settings/ini_document.h"

struct EngineStringHash {
  size_t operator()(const EngineString& text) const noexcept;
};

// Option word -> the words that follow it, joined by single blanks.
using OptionMap = std::unordered_map<EngineString, EngineString, EngineStringHash>;

struct LogArchiveTime;
class Game;
class Mission;

class ServerApp {
 public:
  static constexpr int32_t kMaxModules = 32;
  static constexpr int32_t kFrameTimeRingSize = 100;

  // Members at their start values. The construction steps that touch the
  // process (working folder, module list, registry) are prepareProcess().
  ServerApp();
  ~ServerApp();
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  // Makes the executable's folder the working folder, then chooseModule().
  // Run first thing by the entry point of the server program.
  void prepareProcess();
  // Lists the module folders and picks the module: the first listed, else
  // the registry's "last_module_tolvark" when valid. Sets gModuleName and
  // gModulePath, and moduleChoice; registryNotice when the registry names
  // no module.
  void chooseModule();
  // The line for the console and the log that says which registry name was
  // not taken, why, and which module starts instead; empty when the
  // registry names no module or its module runs, or "--module" chose one.
  EngineString registryNotice;
  // Why the running module runs, for the start-up line that names it:
  // "--module", "registry.ini's last_module_tolvark" or "the module folder
  // whose name sorts last" (empty without a module).
  EngineString moduleChoice;

  // The "--module" option: kept raw in gModuleSwitchName, and the running
  // module when it names a valid module. A name that is not taken leaves the
  // module chosen before; the result is then the line for the console and
  // the log that says which name was not taken, why, and which module
  // starts instead (empty otherwise).
  EngineString applyModuleOption();

  // The "--config-path" value; a relative path is taken from the folder the
  // server was started from (startFolder), where the operator typed it, not
  // from the server's own folder.
  EngineString configPathOption() const;
  // The words of this process's command line for a restart or a crash
  // relaunch: the "--config-path" value replaced by configPath, so that the
  // new process, which starts in the server's folder, reads the same file.
  std::vector<std::string> ownArgumentsForRelaunch(const std::vector<std::string>& words) const;

  // The arguments of the new process that replaces this one at exit, when
  // one is asked for: after a module switch the option map with "--module"
  // (the new module), "--password" and "--address" emptied and "--no-intro";
  // else, on exit code 2, ownArguments unchanged. A module switch wins over
  // a restart: two servers would fight for one port. False: no relaunch,
  // always after a stop signal (stopSignalled).
  bool relaunchArguments(const std::vector<std::string>& ownArguments,
                         std::vector<std::string>& arguments);

  // Command line (command_line.cpp).
  void parseCommandLine(const EngineString& text);
  // The value under key when present (also when empty), else fallback.
  EngineString getOption(const char* key, const char* fallback) const;
  bool hasOption(const char* key) const;
  // " key value" (or " key" for an empty value) for every option.
  EngineString buildCommandLine() const;
  // Fills modules/moduleCount from the folders under "Modules\\".
  void listModules();

  // Loads everything, runs the main loop, shuts down.
  void run();
  // One frame, using frameTime.
  void frameStep();
  // Tears down the network threads, the game, the mission and the module
  // records (after the main loop).
  void shutdown();
  // Sends the text to every player and prints it on the console.
  void announce(const EngineString& text);
  // Runs one console line; result receives the reply text.
  void executeCommand(EngineString& result, const EngineString& line, bool rcon);
  // Runs one console line that a module script gave, on the main thread,
  // where scripts run: the paths it names stay inside the server's folder
  // (core/script_paths.h).
  void executeScriptCommand(EngineString& result, const EngineString& line);

  // Loads the module's global tables in their fixed order and sets the Lua
  // host up (module_data.cpp).
  void loadModuleData();

  // The application owns the game and the mission; gGame and gMission point
  // at them while they exist. The game is created by the run and the
  // mission at start-up; shutdown destroys both.
  void createGame();
  void destroyGame();
  void createMission();
  void destroyMission();

  // The configuration set-up with the "--config-path" value, and the
  // first-run re-save.
  void setupConfig(const EngineString& extraConfigPath);
  void saveConfig();
  // The module settings: game variables, module.ini lines, then applying
  // them with the compatibility step.
  void loadGameVariables();
  void readModuleIni();
  void loadCompatibilityResources();

  // The parts of run(): loading up to "Ready!" and the command file, one turn
  // of the main loop (false when the loop ends), the frame limiter's wait,
  // the countdown of a scheduled exit or restart, and the steps after the
  // loop.
  void startRun();
  // The loading part of startRun, in its fixed order: resources, module
  // settings, module data, the game and its records, then the savegame or a
  // new game. True when a savegame was loaded. (The optest tool runs it
  // too.)
  bool loadModuleAndGame();
  // The campaign map part of startRun: the map, the regular troops'
  // equipment, the map's collision world, the encounter state and every
  // party's and map event's place (with the game_start hook on a new game);
  // then the map counts as set up. progress (when given) runs after the
  // equipment and after the collision world, as the start-up's dots. (The
  // optest tool runs it too.)
  void setUpCampaignMap(void (*progress)() = nullptr);
  bool mainLoopTurn();
  void waitForFrame();
  void countdown();
  void finishRun();

  double frameTime = 0.0;
  // The working folder the process was started in (native), kept by
  // prepareProcess before it changes to the executable's folder.
  std::string startFolder;
  int32_t moduleCount = 0;
  EngineString modules[kMaxModules];
  EngineString configPath;
  OptionMap options;
  std::vector<EngineString> moduleIniLines;
  std::vector<EngineString> compatibilityIniLines;
  // Set from the signal handler (graceful stop) and the console.
  std::atomic<uint8_t> stopRequested{0};
  // Set from the signal handler only (SIGTERM, SIGHUP): the process ends
  // after the stop, whatever relaunch was pending.
  std::atomic<uint8_t> stopSignalled{0};
  // Set while the command file of "-r" runs at start-up.
  uint8_t readingStartupCommands = 0;
  uint8_t soundEnabled = 0;
  uint8_t musicEnabled = 0;
  IniDocument moduleOptions;
  float minFrameTime = 0.0f;
  // How late the frame limiter's sleep usually wakes (a running estimate,
  // at most kMaxWakeLateness); its next sleep aims that much early and the
  // limiter spins for whatever is left of the frame when it wakes early.
  static constexpr int64_t kMaxWakeLateness = 500'000;
  int64_t wakeLatenessNanos = 0;
  // What the frame limiter's last sleep found on the console's input and on
  // the game socket: false when it watched the descriptor through the sleep
  // and nothing came, so that the next console step and receive pass need
  // not ask it. Each is used once and set back to true (a frame without a
  // sleep asks, as ever).
  bool consoleInputMayWait = true;
  bool datagramsMayWait = true;
  float frameTimes[kFrameTimeRingSize] = {};
  int32_t frameTimeIndex = 0;
  uint8_t runStarted = 0;
  double runStartTime = 0.0;
  int32_t failedRestartCount = 0;
  uint8_t restartScheduled = 0;
  double scheduledDeadline = 0.0;
  int32_t lastAnnouncedThreshold = 0;
  int32_t exitCode = 0;
  // Set when the loop ended because the network server could not start; the
  // process then ends with a non-zero status and is not relaunched.
  uint8_t networkStartFailed = 0;

 private:
  std::unique_ptr<Game> game_;
  std::unique_ptr<Mission> mission_;
};

extern ServerApp gServerApp;

// The folder under "Modules\\" that the module name names, in the folder's
// own spelling: the name matches it without regard to ASCII case, and the
// folder holds a module.ini. Empty when there is none; names that could
// leave the "Modules\\" folder are refused.
EngineString moduleFolderName(const EngineString& name);
// True when moduleFolderName finds the name's folder.
bool isValidModuleName(const EngineString& name);

// Empty when the configuration file at path can be read; else the line for
// the console and the log that names it and the system's reason.
EngineString unreadableConfigNotice(const EngineString& path);

class BinaryReader;
// Opens the savegame of the slot and reads its header. True when the
// savegame can be loaded: the file opened, its magic is "TVRK", its version
// is 802..1174 and its compatibility number is at least
// gCompatibleSavegameModuleVersion; gLoadedSaveVersion then holds the
// version and the reader stays open after the header. Otherwise says on the
// console and in the log "Unable to open savegame <file>: <why>; a new game
// starts" and closes the reader.
bool openSavegameForLoad(int32_t slot, BinaryReader& reader);
