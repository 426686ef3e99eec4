#include "core/server_folder_lock.h"

#include <string>

#include "platform/console_output.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {
bool gHoldsServerFolderLock = false;
}  // namespace

bool lockServerFolder() {
  std::string folder = platform::executableFolder();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = ".";
  const platform::ProcessLock lock = platform::lockFileForThisProcess(kServerFolderLockName);
  std::string text;
  switch (lock.state) {
    case platform::ProcessLockState::kTaken:
      gHoldsServerFolderLock = true;
      return true;
    case platform::ProcessLockState::kHeldElsewhere:
      text = "Another server is already running in this server folder";
      if (lock.holder > 0) text += " (process " + std::to_string(lock.holder) + ")";
      text += ": " + folder +
              "\nOne server folder runs one server: install a second server folder to run a second server"
              " (see the README). Quitting...\n";
      consoleWrite(text);
      return false;
    case platform::ProcessLockState::kFailed:
      break;
  }
  text = "The server folder could not be locked (" + folder + "/" + kServerFolderLockName + ": " + lock.error +
         "): a second server started in this folder is not refused.\n";
  consoleWrite(text);
  return true;
}

bool holdsServerFolderLock() { return gHoldsServerFolderLock; }
