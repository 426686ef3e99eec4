/*
 * Turns the platform's answer to one lock attempt into the start's decision: go on, or print the
 * reason and stop. A taken lock also sets the flag that holdsServerFolderLock reports and
 * registers the exit step that empties the file. Held and refused locks return false, while a
 * plain failure only warns and returns true.
 */
#include "core/server_folder_lock.h"

#include <cstdlib>
#include <string>

#include "platform/console_output.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {
bool gHoldsServerFolderLock = false;

// At a clean stop (the process ends through exit) the lock file no longer
// names a process; a relaunch (exec) keeps it as it is.
void emptyServerFolderLockAtExit() { platform::clearLockFileHolder(); }

}  // namespace

bool lockServerFolder() {
  std::string folder = platform::executableFolder();
  // The folder text serves the messages only, which add their own '/'; the lock is taken by bare
  // name in the working folder.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) folder = ".";
  const platform::ProcessLock lock = platform::lockFileForThisProcess(kServerFolderLockName);
  std::string text;
  switch (lock.state) {
    case platform::ProcessLockState::kTaken:
      // The flag is still false only at the first success, so a repeated call does not register
      // the exit step twice.
      if (!gHoldsServerFolderLock) std::atexit(&emptyServerFolderLockAtExit);
      gHoldsServerFolderLock = true;
      return true;
    case platform::ProcessLockState::kHeldElsewhere:
      text = "Another server is already running in this server folder";
      text += lock.holder > 0 ? " (process " + std::to_string(lock.holder) + ")"
                              : std::string(" (the holding process cannot be told)");
      text += ": " + folder +
              "\nOne server folder runs one server: install a second server folder to run a second server"
              " (see the README). Quitting...\n";
      consoleWrite(text);
      return false;
    case platform::ProcessLockState::kRefused:
      text = "The server folder cannot be locked: " + folder + "/" + kServerFolderLockName + " " + lock.error +
             "; remove it if no server runs in this folder. Quitting...\n";
      consoleWrite(text);
      return false;
    case platform::ProcessLockState::kFailed:
      // Leaves the switch for the warning below, which lets the start go on without a lock.
      break;
  }
  text = "The server folder could not be locked (" + folder + "/" + kServerFolderLockName + ": " + lock.error +
         "): a second server started in this folder is not refused.\n";
  consoleWrite(text);
  return true;
}

int64_t serverFolderLockHolder(const std::string& folder) {
  return platform::lockFileHolder(folder + "/" + kServerFolderLockName);
}

bool holdsServerFolderLock() { return gHoldsServerFolderLock; }
