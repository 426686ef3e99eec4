// The server-control commands: exit, version and module, scheduled exit and
// restart, help, the frame limit, the mission start, statistics, command
// files, kicking and announcements.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>

#include "base/clocks.h"
#include "base/line_file_reader.h"
#include "base/version.h"
#include "campaign/game.h"
#include "core/command_handlers.h"
#include "core/console_commands.h"
#include "core/help_text.h"
#include "core/mission_start.h"
#include "core/module_globals.h"
#include "core/operator_files.h"
#include "core/script_paths.h"
#include "core/server_app.h"
#include "net/network_services.h"
#include "platform/console_output.h"
#include "platform/process.h"
#include "settings/config.h"

namespace {

// Command files being read, one inside the other.
int32_t gCommandFileDepth = 0;

// What the command files of the present line from a script have read so
// far, and whether they have passed the totals (every level then stops).
struct ScriptCommandFileTotals {
  // Files from a script being read, one inside the other.
  int32_t depth = 0;
  size_t lines = 0;
  size_t bytes = 0;
  bool spent = false;
};
ScriptCommandFileTotals gScriptCommandFileTotals;

constexpr const char kNoCommandFileReply[] = "Specified file does not exist.";

// The integer part of a double, saturated at the 32-bit limits; 0 for NaN.
int32_t truncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Frames a second of a frame time; 0 when there is no frame time yet. A
// single-precision frame time is inverted in single precision: the frame
// limit 90 (stored as 1/90 in a float) reads back as 90, 60 as 59.
int32_t framesPerSecond(double seconds) { return seconds > 0.0 ? truncateToInt(1.0 / seconds) : 0; }
int32_t framesPerSecond(float seconds) {
  return seconds > 0.0f ? truncateToInt(static_cast<double>(1.0f / seconds)) : 0;
}

// The player slots there are: the configured count, bounded by the slots
// the network server has set up.
int32_t playerSlotCount() {
  return std::min(iNumPlayersLimit, static_cast<int32_t>(gNetServer.players.size()));
}

// A player named by the word: its number, or, when the word does not read
// as a nonzero number, the first connected player of that name (ignoring
// case) other than the server's own player in slot 0.
int32_t lookupPlayer(const EngineString& word) {
  int32_t slot = word.toInt();
  if (slot != 0) return slot;
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int32_t count = playerSlotCount();
  for (int32_t i = 0; i < count; ++i) {
    const NetPlayer& player = gNetServer.players[static_cast<size_t>(i)];
    if (player.state == NetPlayer::kConnected && player.name.equalsIgnoreCase(word)) {
      slot = i;
      if (i != 0) break;
    }
  }
  return slot;
}

bool isConnectedSlot(int32_t slot) {
  return slot >= 0 && slot < playerSlotCount() &&
         gNetServer.players[static_cast<size_t>(slot)].state == NetPlayer::kConnected;
}

void appendLine(EngineString& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendLine(EngineString& text, const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  text.appendCString(buffer);
  text.appendChar('\n');
}

void serverStats(CommandCall& call) {
  const ServerApp& app = call.app;
  EngineString& reply = call.reply;
  reply.assignCString("\n");
  appendLine(reply, " - FPS: %d", framesPerSecond(app.frameTime));
  int64_t fpsSum = 0;
  for (float t : app.frameTimes) {
    if (t > 0.0f) fpsSum += framesPerSecond(t);
  }
  appendLine(reply, " - Average FPS: %d", static_cast<int32_t>(fpsSum / ServerApp::kFrameTimeRingSize));
  appendLine(reply, " - Parties: %d", gGame != nullptr ? gGame->parties.nextNewId() : 0);
  appendLine(reply, " - Clients: %d", gNetServer.numConnectingOrConnected);
  appendLine(reply, " - Player Clients: %d", gNetServer.numConnected);
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  appendLine(reply, " - Upload: %d Bps", gNetworkManager.bytesSentLastSecond);
  appendLine(reply, " - Download: %d Bps", gNetworkManager.bytesReceivedLastSecond);
  appendLine(reply, " - Party Replication Table Size: %d", partyReplicationTableSize());
  appendLine(reply, " - Player Replication Table Size: %d", playerReplicationTableSize());
  appendLine(reply, " - Packet No: %d", gNetworkFrame);
}

void playerList(CommandCall& call) {
  call.reply.assignCString("\n");
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  const int32_t count = playerSlotCount();
  for (int32_t i = 0; i < count; ++i) {
    const NetPlayer& player = gNetServer.players[static_cast<size_t>(i)];
    if (player.state == NetPlayer::kConnected) appendLine(call.reply, " - [%d] %s", i, player.name.c_str());
  }
}

void playerStats(CommandCall& call) {
  const EngineString& word = call.words[1];
  int32_t slot = lookupPlayer(word);
  if (slot == 0) {
    if (!word.equalsIgnoreCase("SERVER") && !word.equalsIgnoreCase("0")) {
      call.inputError();
      return;
    }
  } else if (slot < 1 || slot >= iNumPlayersLimit) {
    call.inputError();
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (!isConnectedSlot(slot)) {
    call.replyFormat("Player %d is not active", slot);
    return;
  }
  const NetPlayer& p = gNetServer.players[static_cast<size_t>(slot)];
  EngineString& reply = call.reply;
  reply.assignCString("\n");
  appendLine(reply, "-- [%d] %s", slot, p.name.c_str());
  appendLine(reply, " - Version: %d", p.clientBuild);
  appendLine(reply, " - Address: %s:%d", ipv4ToText(p.address).c_str(), p.port);
  appendLine(reply, " - Unique Id: %d", static_cast<int32_t>(p.playerKey & 0xFFFFFF));
  appendLine(reply, " - Privilege: %d", p.privilegeLevel);
  appendLine(reply, " - Upload Limit: %d Bps", p.uploadLimit);
  appendLine(reply, " - Ping: %d", p.ping);
  appendLine(reply, " - Bytes Sent: %d", static_cast<int32_t>(p.bytesSent));
  appendLine(reply, " - Bps: %d", p.bytesPerSecond);
  appendLine(reply, " - Packet Send Period: %f seconds", static_cast<double>(p.packetSendPeriod));
  appendLine(reply, " - Packet Max Size: %d bytes", p.maxPacketSize);
  appendLine(reply, " - Packet Average Size: %d bytes", p.averagePacketSize);
  appendLine(reply, " - Packet Sends: %d", p.packetSends);
  appendLine(reply, " - Packet Sends Failed: %d", p.packetSendsFailed);
  appendLine(reply, " - Total Packet Sends Failed: %d", p.totalPacketSendsFailed);
  appendLine(reply, " - Unconfirmed Sent Packets: %d", static_cast<int32_t>(p.unacknowledgedPackets.size()));
  appendLine(reply, " - Queued Events: %d", static_cast<int32_t>(p.outgoingMessages.size()));
  appendLine(reply, " - Highest Received Packet No: %d", p.highestReceivedPacket);
  appendLine(reply, " - Highest Confirmed Sent Packet No: %d", p.highestConfirmedSentPacket);
}

}  // namespace

void commandExit(CommandCall& call) {
  call.app.exitCode = 1;
  call.reply.assignCString("Bye!");
}

void commandGetVersion(CommandCall& call) {
  call.reply.assignCString(kVersionText);
}

void commandGetModule(CommandCall& call) {
  call.replyFormat("Current module: %s", gModuleName.c_str());
}

void commandSetModule(CommandCall& call) {
  // moduleFolderName also holds the name to the name rules, so that it
  // cannot reach outside "Modules\\"; a name in another case than its
  // folder switches to the folder, under the folder's own name.
  const EngineString name = moduleFolderName(call.words[1]);
  if (name.empty()) return call.replyFormat("Invalid module name: %s", call.words[1].c_str());
  // The "-r" file runs again in the image that a switch starts (it keeps
  // the command line): there its switch to the module that already runs is
  // done, or the two images would relaunch each other without end.
  if (call.app.readingStartupCommands != 0 && name.str() == gModuleName.str()) {
    return call.replyFormat("Module already running: %s", name.c_str());
  }
  gModuleSwitchPending = 1;
  gModuleSwitchName.assign(name);
  call.app.stopRequested = 1;
  call.replyFormat("Changing module to: %s", name.c_str());
}

void commandSchedule(CommandCall& call) {
  ServerApp& app = call.app;
  const bool restart = call.words[0].equals("schedule_restart");
  const char* kind = app.restartScheduled != 0 ? "restart" : "exit";
  const double now = queryAppTimer(kAppTimerAppTime);
  int32_t minutes = 0;
  int32_t seconds = 0;
  // The command table lets 1 to 3 words through.
  switch (call.n()) {
    case 1:
      if (app.scheduledDeadline > 0.0) {
        call.replyFormat("Scheduled %s in %d seconds", kind, truncateToInt(app.scheduledDeadline - now));
      } else {
        call.reply.assignCString("No scheduled exit");
      }
      return;
    case 2:
      minutes = call.intArg(1);
      if (minutes > 0) {
        app.restartScheduled = restart ? 1 : 0;
        app.scheduledDeadline = now + minutes * 60.0;
        app.lastAnnouncedThreshold = -2;
        call.replyFormat("Scheduled %s in %d minutes", restart ? "restart" : "exit", minutes);
        return;
      }
      break;
    case 3:
      minutes = call.intArg(1);
      seconds = call.intArg(2);
      if (minutes > 0 || seconds > 0) {
        app.restartScheduled = restart ? 1 : 0;
        app.scheduledDeadline = now + seconds + minutes * 60.0;
        app.lastAnnouncedThreshold = -2;
        call.replyFormat("Scheduled %s in %d minutes %d seconds", restart ? "restart" : "exit", minutes,
                         seconds);
        return;
      }
      break;
  }
  // Cancel, also when nothing was scheduled; the reply names what was.
  app.restartScheduled = 0;
  app.scheduledDeadline = 0.0;
  app.lastAnnouncedThreshold = -2;
  call.replyFormat("Canceled scheduled %s", kind);
}

void commandHelp(CommandCall& call) { call.reply.assignStdString(consoleHelpText()); }

void commandSetServerFpsLimit(CommandCall& call) {
  const int32_t limit = call.intArg(1);
  if (limit < 10 || limit > 999) return call.inputError();
  call.app.minFrameTime = 1.0f / static_cast<float>(limit);
  call.replyFormat("Max FPS set to: %d", framesPerSecond(call.app.minFrameTime));
}

void commandGetServerFpsLimit(CommandCall& call) {
  call.replyFormat("Max FPS: %d", framesPerSecond(call.app.minFrameTime));
}

void commandStart(CommandCall& call) {
  gNetHost.loadBanList();
  gNetServer.missionSeed = gNetServer.newMissionSeed();
  gMissionStartTimer.resetWithDelay(0.2f);
  gMissionStartPending = 1;
  call.reply.assignCString("Starting mission...");
}

// 1 or 2 words, as the command table lets through.
void commandStats(CommandCall& call) {
  if (call.n() == 1) return serverStats(call);
  if (call.words[1].equals("list")) return playerList(call);
  playerStats(call);
}

void commandReadCommandFile(CommandCall& call) {
  // A file that reads itself, directly or through others, would recurse
  // without end.
  if (gCommandFileDepth >= kMaxCommandFileDepth) {
    return call.replyFormat("Command files nest too deeply (more than %d).", kMaxCommandFileDepth);
  }
  const EngineString path = call.joinFrom(1);
  std::vector<EngineString> lines;
  // A file a script names is read only inside the server's folder, and any
  // refusal is this same reply, whatever lies outside.
  // For a file from a script: the end of each line in the file, and the
  // bytes of the file that its lines may use of the byte total.
  std::vector<size_t> lineEnds;
  size_t bytesAllowed = 0;
  if (call.fromScript()) {
    // The first file of a line from a script starts the totals afresh.
    if (gScriptCommandFileTotals.depth == 0) gScriptCommandFileTotals = ScriptCommandFileTotals{};
    switch (readScriptCommandFile(path.view(), lines, lineEnds)) {
      case ScriptCommandFileRead::kRead: break;
      case ScriptCommandFileRead::kUnreadable: return call.reply.assignCString(kNoCommandFileReply);
      case ScriptCommandFileRead::kTooLarge:
        return call.replyFormat("Command file is too large (more than %zu bytes).", kMaxScriptCommandFileBytes);
    }
    // The whole file counts as read; its lines run as far as the bytes
    // read before it leave room.
    ScriptCommandFileTotals& totals = gScriptCommandFileTotals;
    bytesAllowed = kMaxScriptCommandFileBytesTotal - std::min(totals.bytes, kMaxScriptCommandFileBytesTotal);
    totals.bytes += lineEnds.empty() ? 0 : lineEnds.back();
  } else {
    // The operator's command file runs as the operator: one in the storage
    // root, which every module's scripts write, would run a script's lines
    // as the operator's (the operator's places rule, core/operator_files.h).
    const std::string refusal = operatorPlaceInStorageRoot("The command file", path);
    if (!refusal.empty()) return call.reply.assignStdString(refusal);
    LineFileReader file;
    file.open(path);
    if (!file.is_open()) return call.reply.assignCString(kNoCommandFileReply);
    lines = file.readAllLines();
    file.close();
  }
  const CommandSource source = call.fromScript() ? CommandSource::kScriptCommandFile : CommandSource::kOperator;

  // Counted for as long as the file's lines run, however they end (a
  // refused allocation of a script's command unwinds them).
  struct CommandFileLevel {
    bool fromScript;
    explicit CommandFileLevel(bool script) : fromScript(script) {
      ++gCommandFileDepth;
      if (fromScript) ++gScriptCommandFileTotals.depth;
    }
    ~CommandFileLevel() {
      --gCommandFileDepth;
      if (fromScript) --gScriptCommandFileTotals.depth;
    }
    CommandFileLevel(const CommandFileLevel&) = delete;
    CommandFileLevel& operator=(const CommandFileLevel&) = delete;
  };
  std::optional<CommandFileLevel> level(std::in_place, call.fromScript());
  EngineString stopped;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (call.fromScript()) {
      // A line past either total stops this file and every file that read
      // it; the first to stop says so once on the console, the others
      // stop with the same reply.
      ScriptCommandFileTotals& totals = gScriptCommandFileTotals;
      if (totals.lines >= kMaxScriptCommandFileLinesTotal || lineEnds[i] > bytesAllowed) {
        totals.spent = true;
        stopped.appendFormat("Command files stopped: a line from a script may read at most %zu lines and %zu "
                             "bytes of command files in all.",
                             kMaxScriptCommandFileLinesTotal, kMaxScriptCommandFileBytesTotal);
        consolePrint(stopped.c_str());
        consolePrint("\n");
        break;
      }
      ++totals.lines;
    }
    EngineString line(lines[i]);
    const int32_t comment = line.findChar('#', 0);
    if (comment >= 0) line.setLength(comment);
    line.trim();
    if (line.empty()) continue;
    consolePrint("Input: ");
    consolePrint(commandTextForLog(line).c_str());
    consolePrint("\n");
    EngineString reply;
    runCommandLine(call.app, reply, line, false, source);
    if (call.fromScript() && gScriptCommandFileTotals.spent) {
      stopped = reply;
      break;
    }
    consolePrint(reply.c_str());
    consolePrint("\n");
  }
  level.reset();
  if (!stopped.empty()) {
    call.reply = stopped;
    return;
  }
  call.reply.assignCString("Command file is read.");
}

void commandHidden(CommandCall& call) { call.reply.assignCString(":D"); }

void commandKickPlayer(CommandCall& call) {
  const EngineString& word = call.words[1];
  const int32_t slot = lookupPlayer(word);
  // Slot 0, the server itself, is never kicked.
  if (slot < 1 || slot >= iNumPlayersLimit) return call.replyFormat("Player %s not found.", word.c_str());
  std::lock_guard<std::recursive_mutex> lock(gNetworkLock);
  if (!isConnectedSlot(slot)) return call.replyFormat("Player %d is not active", slot);
  gNetServer.kickPlayer(slot);
  call.replyFormat("Kicked %s", gNetServer.players[static_cast<size_t>(slot)].name.c_str());
}

void commandAnnounce(CommandCall& call) {
  call.app.announce(call.joinFrom(1));
  call.reply.assignCString("Sent.");
}
