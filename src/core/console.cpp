#include "core/console.h"

#include <vector>

#include "core/command_relay.h"
#include "core/console_commands.h"
#include "core/mission_start.h"
#include "core/server_app.h"
#include "platform/clock.h"
#include "platform/console_output.h"
#include "platform/terminal.h"

Console gConsole;

void Console::open(int fd) {
  fd_ = fd;
  keyMode_ = platform::enterTerminalKeyMode(fd);
  inputClosed_ = false;
  lines_ = ConsoleInput(fd);
  gCommandRelay.open();
}

void Console::close() {
  gCommandRelay.close();
  // Whatever comes next (the shell's prompt on the same terminal, the next
  // line on a pipe) starts a line of its own: an open prompt is ended.
  if (!consoleAtLineStart()) consolePrint("\n");
  if (keyMode_) platform::restoreTerminalMode();
  keyMode_ = false;
}

bool Console::mayTakeInput(const ServerApp& app) const {
  return app.exitCode == 0 && app.stopRequested == 0 && gMissionStartPending == 0;
}

int Console::watchedDescriptor() const {
  const bool ended = keyMode_ ? inputClosed_ : lines_.closed();
  return ended ? -1 : fd_;
}

void Console::step(ServerApp& app, bool inputMayWait) {
  gCommandRelay.runPending([&app](EngineString& reply, const EngineString& line, bool rcon) {
    app.executeCommand(reply, line, rcon);
  });
  if (!mayTakeInput(app)) return;
  if (!keyMode_) {
    EngineString line;
    while (mayTakeInput(app) && lines_.readLine(line, inputMayWait)) {
      // The terminal would have echoed the typed line after the prompt; a
      // password is shown masked, as in the log.
      consolePrint(commandTextForLog(line).c_str());
      consolePrint("\n");
      line.trim();
      runLine(app, line);
    }
    return;
  }
  readKeys(inputMayWait);
  while (!keys_.empty() && mayTakeInput(app)) {
    const platform::ConsoleKey key = keys_.front();
    keys_.pop_front();
    handleKey(app, key);
  }
}

void Console::readKeys(bool mayRead) {
  if (inputClosed_) return;
  std::vector<platform::ConsoleKey> keys;
  char buffer[512];
  bool fed = false;
  // A lone ESC still becomes the Esc key below when nothing is read.
  while (mayRead) {
    const int64_t n = platform::readAvailable(fd_, buffer, sizeof(buffer));
    if (n < 0) {
      inputClosed_ = true;
      break;
    }
    if (n == 0) break;
    decoder_.feed(buffer, static_cast<size_t>(n), keys);
    fed = true;
  }
  const int64_t now = platform::monotonicNanos();
  if (fed) {
    escapeSince_ = now;
  } else if (decoder_.escapePending() && (inputClosed_ || now - escapeSince_ >= kEscapeWaitNanos)) {
    decoder_.flush(keys);
  }
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

void Console::handleKey(ServerApp& app, const platform::ConsoleKey& key) {
  std::string out;
  const LineEditor::Result result = editor_.handleKey(key, out);
  if (!out.empty()) consoleWrite(out);
  if (result == LineEditor::Result::kSubmit) {
    runLine(app, editor_.submitted());
  } else if (result == LineEditor::Result::kClear) {
    if (platform::isTerminal(1)) consoleWrite(platform::kClearScreenSequence);
    consolePrint("\nInput: ");
  }
}

void Console::runLine(ServerApp& app, const EngineString& line) {
  EngineString reply;
  app.executeCommand(reply, line, false);
  consolePrint(reply.c_str());
  // The reply ends its line; the prompt follows unless the run ends.
  consolePrint(app.exitCode == 0 ? "\nInput: " : "\n");
}
