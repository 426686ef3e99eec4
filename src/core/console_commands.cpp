// The console command dispatcher's place: every administration path (the
// console, command files, RCON) ends in ServerApp::executeCommand. Until the
// built-in commands are here, every word is answered as unknown.
#include "core/server_app.h"

void ServerApp::executeCommand(EngineString& result, const EngineString& line, bool) {
  result.clear();
  EngineString trimmed(line);
  trimmed.trim();
  if (trimmed.empty()) return;
  const int32_t blank = trimmed.findChar(' ', 0);
  EngineString word = trimmed.substring(0, blank < 0 ? trimmed.length() : blank);
  word.toLowerAscii();
  result.appendFormat("Unrecognized command: %s", word.c_str());
}
