// The application object: command-line options, the module folders found at
// start, frame timing, the scheduled exit or restart and the exit code. One
// instance, gServerApp, lives for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/engine_string.h"

struct EngineStringHash {
  size_t operator()(const EngineString& text) const noexcept;
};

// Option word -> the words that follow it, joined by single blanks.
using OptionMap = std::unordered_map<EngineString, EngineString, EngineStringHash>;

struct LogArchiveTime;

class ServerApp {
 public:
  static constexpr int32_t kMaxModules = 32;
  static constexpr int32_t kFrameTimeRingSize = 100;

  ServerApp();
  ~ServerApp();
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  // Command line (server_app_options.cpp).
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

  // Provided by the module data: loads the module's data files in order and
  // sets the Lua host up.
  void loadModuleData();

  double frameTime = 0.0;
  int32_t moduleCount = 0;
  EngineString modules[kMaxModules];
  EngineString configPath;
  OptionMap options;
  std::vector<EngineString> moduleIniLines;
  std::vector<EngineString> compatibilityIniLines;
  uint8_t stopRequested = 0;
  uint8_t soundEnabled = 0;
  uint8_t musicEnabled = 0;
  EngineString itemKindsFile;
  EngineString troopsFile;
  EngineString partiesFile;
  float minFrameTime = 0.0f;
  float frameTimes[kFrameTimeRingSize] = {};
  int32_t frameTimeIndex = 0;
  uint8_t runStarted = 0;
  double runStartTime = 0.0;
  int32_t failedRestartCount = 0;
  uint8_t restartScheduled = 0;
  double scheduledDeadline = 0.0;
  int32_t lastAnnouncedThreshold = 0;
  int32_t exitCode = 0;
};

extern ServerApp gServerApp;

// True when "Modules\\<name>\\module.ini" exists. Names that could leave the
// "Modules\\" folder are refused.
bool isValidModuleName(const EngineString& name);
