// The application object: construction, module choice, shutdown,
// announcements and the configuration and module-settings steps.
#include "core/server_app.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "campaign/game.h"
#include "core/module_globals.h"
#include "core/process_control.h"
#include "core/registry.h"
#include "mission/mission.h"
#include "module/records.h"
#include "net/messages_script.h"
#include "net/network_services.h"
#include "platform/console_output.h"
#include "platform/files.h"
#include "platform/init_order.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "scene/resource_services.h"
#include "script/script_profiler.h"
#include "settings/compatibility.h"
#include "settings/config.h"
#include "settings/config_store.h"
#include "settings/game_variables.h"
#include "settings/module_ini.h"

ServerApp gServerApp TOLVARK_INIT_ORDER(kInitServerApp);
uint8_t gModuleSwitchPending = 0;
EngineString gModuleSwitchName TOLVARK_INIT_ORDER(kInitServerApp);
uint32_t gMainThreadId = 0;

ServerApp::ServerApp() { runStartTime = DBL_MAX; }

ServerApp::~ServerApp() {
  destroyGame();
  destroyMission();
}

namespace {

// A new object in owner, with global pointing at it.
template <typename T>
void createOwned(std::unique_ptr<T>& owner, T*& global) {
  owner = std::make_unique<T>();
  global = owner.get();
}

// Destroys the object of owner; global no longer points at it.
template <typename T>
void destroyOwned(std::unique_ptr<T>& owner, T*& global) {
  if (owner == nullptr) return;
  if (global == owner.get()) global = nullptr;
  owner.reset();
}

}  // namespace

void ServerApp::createGame() { createOwned(game_, gGame); }
void ServerApp::destroyGame() { destroyOwned(game_, gGame); }
void ServerApp::createMission() { createOwned(mission_, gMission); }
void ServerApp::destroyMission() { destroyOwned(mission_, gMission); }

void ServerApp::prepareProcess() {
  // Every relative path of the server ("Modules\\", the log, the ban list)
  // is relative to the executable's folder.
  startFolder = platform::currentDirectory();
  const std::string folder = platform::executableFolder();
  if (!folder.empty() && !platform::changeDirectory(folder)) {
    std::perror("chdir");
  }
  // stopRequested is left as it is: a stop signal may have come already.
  chooseModule();
}

namespace {

// Why a module name from source is no module, and what starts in its place.
EngineString moduleNotTakenNotice(const EngineString& name, const char* source) {
  EngineString notice;
  notice.appendFormat("Module \"%s\" (%s) not taken: ", name.c_str(), source);
  EngineString folder("Modules\\");
  folder.append(name);
  if (!isSingleFolderName(name)) {
    notice.appendCString("the name is not one folder directly under Modules");
  } else if (!platform::directoryExists(folder.view())) {
    notice.appendFormat("there is no folder %s", folder.c_str());
  } else {
    notice.appendFormat("%s\\module.ini is missing", folder.c_str());
  }
  if (gModuleName.empty()) {
    notice.appendCString("; there is no other module");
  } else {
    notice.appendFormat("; module \"%s\" starts instead", gModuleName.c_str());
  }
  return notice;
}

// The running module is the folder's: gModuleName and gModulePath.
void runModuleFolder(const EngineString& folder) {
  gModuleName.assign(folder);
  gModulePath.clear();
  gModulePath.appendFormat("Modules\\%s\\", gModuleName.c_str());
}

}  // namespace

void ServerApp::chooseModule() {
  listModules();
  gModuleName.clear();
  moduleChoice.clear();
  registryNotice.clear();
  EngineString last;
  if (moduleCount > 0) {
    gModuleName.assign(modules[0]);
    moduleChoice = "the module folder whose name sorts last";
    last = getRegistryString("last_module_tolvark");
    if (const EngineString folder = moduleFolderName(last); !folder.empty()) {
      gModuleName.assign(folder);
      moduleChoice = "registry.ini's last_module_tolvark";
      last.clear();
    }
  }
  runModuleFolder(gModuleName);
  if (!last.empty()) {
    const std::string source = "last_module_tolvark in " + registryFilePath();
    registryNotice = moduleNotTakenNotice(last, source.c_str());
  }
}

EngineString ServerApp::applyModuleOption() {
  gModuleSwitchName = getOption("--module", "");
  if (gModuleSwitchName.empty()) return EngineString();
  const EngineString folder = moduleFolderName(gModuleSwitchName);
  if (folder.empty()) return moduleNotTakenNotice(gModuleSwitchName, "--module");
  runModuleFolder(folder);
  moduleChoice = "--module";
  // What the registry named does not matter to this start.
  registryNotice.clear();
  return EngineString();
}

EngineString ServerApp::configPathOption() const {
  const EngineString value = getOption("--config-path", "");
  if (value.empty() || value.data()[0] == '/' || startFolder.empty()) return value;
  EngineString path(startFolder.c_str());
  if (startFolder.back() != '/') path.appendChar('/');
  path.append(value);
  return path;
}

std::vector<std::string> ServerApp::ownArgumentsForRelaunch(const std::vector<std::string>& words) const {
  // The words as the option map reads them: split at every blank.
  EngineString line;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) line.appendChar(' ');
    line.appendCString(words[i].c_str());
  }
  std::vector<std::string> split = splitArguments(line);
  const auto isKey = [](const std::string& word) { return word.size() >= 2 && word[0] == '-'; };
  // A repeated option keeps only the words after its last occurrence.
  auto key = split.end();
  for (auto it = split.begin(); it != split.end(); ++it) {
    if (*it == "--config-path") key = it;
  }
  if (key == split.end() || configPath.empty()) return words;
  auto end = std::find_if(key + 1, split.end(), isKey);
  const auto at = split.erase(key + 1, end);
  split.insert(at, configPath.str());
  return split;
}

bool ServerApp::relaunchArguments(const std::vector<std::string>& ownArguments,
                                  std::vector<std::string>& arguments) {
  // A service manager's stop ends the process, also when a module switch or
  // a restart was pending.
  if (stopSignalled != 0) return false;
  if (gModuleSwitchPending != 0) {
    options[EngineString("--module")] = gModuleSwitchName;
    options[EngineString("--password")] = EngineString();
    options[EngineString("--address")] = EngineString();
    options[EngineString("--no-intro")] = EngineString();
    // The new process receives the line without its leading blanks.
    const EngineString line = buildCommandLine();
    int32_t start = 0;
    while (start < line.length() && line.data()[start] == ' ') ++start;
    arguments = splitArguments(line.substring(start, line.length()));
    return true;
  }
  if (exitCode == 2) {
    arguments = ownArguments;
    return true;
  }
  return false;
}

void ServerApp::shutdown() {
  gScriptProfiler.shutdown();
  logInfo("Exiting network manager...");
  stopNetworkThreads();
  logInfo("Deleting game...");
  destroyGame();
  logInfo("Deleting mission...");
  destroyMission();
  logInfo("Deleting resources...");
  resetModuleData();
  logInfo("Exiting sound manager...");
  logInfo("Exiting physics manager...");
  if (physicsWorldExists()) clearPhysics();
  shutdownPhysicsKit();
}

void ServerApp::announce(const EngineString& text) {
  {
    std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
    NetMessage message;
    buildScriptEventString(message, iMultiplayerEventForAnnounce, text);
    sendToAllReadyPlayers(message);
  }
  consolePrint(text.c_str());
  consolePrint("\n");
}

namespace {

ConfigFiles configFiles(const EngineString& extraConfigPath) {
  ConfigFiles files;
  files.engineConfigPath = makeEngineConfigPath();
  files.moduleConfigPath = makeModuleConfigPath();
  files.moduleTemplatePath.assign(gModulePath);
  files.moduleTemplatePath.appendCString("module_config_template.ini");
  files.extraConfigPath.assign(extraConfigPath);
  return files;
}

}  // namespace

void ServerApp::setupConfig(const EngineString& extraConfigPath) {
  configPath.assign(extraConfigPath);
  setupEngineConfig(configFiles(extraConfigPath));
}

void ServerApp::saveConfig() { saveEngineConfig(configFiles(configPath)); }

EngineString unreadableConfigNotice(const EngineString& path) {
  if (path.empty()) return EngineString();
  const std::string reason = platform::unreadableFileReason(path.view());
  if (reason.empty()) return EngineString();
  EngineString notice;
  notice.appendFormat("Configuration file %s (--config-path) cannot be read: %s; its settings are not used",
                      path.c_str(), reason.c_str());
  return notice;
}

void ServerApp::loadGameVariables() { readGameVariables(moduleOptions); }

void ServerApp::readModuleIni() {
  {
    // module.ini past its limit ends the start with that one line.
    const NeededFileOpen needed;
    if (readModuleIniLines(moduleIniLines)) return;
  }
  // Without its module.ini no module file can be trusted to be there: name
  // the file the user must add. With no module chosen at all, that is the
  // one --module asked for.
  EngineString path;
  if (gModuleName.empty() && isSingleFolderName(gModuleSwitchName)) {
    path.appendCString("Modules\\");
    path.append(gModuleSwitchName);
    path.appendCString("\\module.ini");
  } else {
    path = EngineString::concatCString(gModulePath, "module.ini");
  }
  // The module folder's link rule's refusal when that is why.
  fatalErrorOpening(path);
}

void ServerApp::loadCompatibilityResources() {
  applyModuleIniLines(moduleIniLines, compatibilityIniLines, moduleOptions, &loadResourceFile);
}
