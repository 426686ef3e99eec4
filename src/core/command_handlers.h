// The built-in console commands: one handler per command word, and what the
// handlers share (the words of the line, integer arguments, the reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/engine_string.h"

class ServerApp;

inline constexpr const char kInputErrorReply[] =
    "Input is not correct for the command. Type 'help' for more information.";

// Command files that read further command files stop at this depth.
inline constexpr int32_t kMaxCommandFileDepth = 16;
// What the command files of one line from a script read in all, over every
// nested file (each file is also capped, core/script_paths.h): past either,
// the reading stops with one line. Depth alone does not bound the work: a
// file of K lines that each read it again runs K^16 reads.
inline constexpr size_t kMaxScriptCommandFileLinesTotal = 10000;
inline constexpr size_t kMaxScriptCommandFileBytesTotal = size_t{16} << 20;

// Where a line comes from. The console, the -r file, RCON and the command
// files they name are the operator's. A module script's line (operation
// 3514) may name files only inside the server's folder, and the log folder
// and the ban list file only in its own module's folder
// (core/script_paths.h), and so may every line of a command file it names;
// those lines are the file's text, not the script's, and never reach the
// console-command hook, which would hand them to the scripts in registers.
enum class CommandSource : uint8_t { kOperator, kScript, kScriptCommandFile };

// One line being answered.
struct CommandCall {
  ServerApp& app;
  // Word 0 is the command word, lower-cased; the arguments follow.
  const std::vector<EngineString>& words;
  bool rcon;
  EngineString& reply;
  CommandSource source = CommandSource::kOperator;

  // The number of words, the command word included.
  int32_t n() const { return static_cast<int32_t>(words.size()); }
  // words[i] read as a signed decimal integer: leading white space, a sign
  // and the digits that follow; 0 when it does not start with a number;
  // saturated at the 32-bit limits.
  int32_t intArg(int32_t i) const { return words[static_cast<size_t>(i)].toInt(); }
  // True when a module script gave the line, or the command file it named.
  bool fromScript() const { return source != CommandSource::kOperator; }
  // words[from] .. the last word joined with single blanks.
  EngineString joinFrom(int32_t from) const;
  void inputError() { reply.assignCString(kInputErrorReply); }
  // reply = the formatted text, cut to its first 2048 bytes.
  void replyFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

using CommandHandler = void (*)(CommandCall& call);

// maxWords of a command that takes any number of words.
inline constexpr int32_t kNoWordLimit = INT32_MAX;

// Who may run a built-in command. The operator's own sources (the console,
// -r, RCON and the command files they name) run every one; a line from a
// module script, and every line of a command file it names, only a command
// marked kScriptsToo. The others change the operator's settings (the game
// port, the frame limit, the upload limit: what the server exposes and the
// machine's resources), which a module does not set. A new command is the
// operator's until its row says otherwise.
enum class CommandReach : uint8_t { kOperatorOnly, kScriptsToo };

// The reply to a script's line of an operator's command.
inline constexpr const char kOperatorsCommandReply[] = "%s is the operator's command: a script does not run it.";

// One row of the built-in command table. The dispatcher answers a line whose
// word count (the command word included) lies outside minWords..maxWords
// with the input-error reply and does not run the handler; a handler thus
// sees only the counts of its row.
struct BuiltInCommand {
  const char* word;
  int32_t minWords;
  int32_t maxWords;
  CommandHandler handler;
  CommandReach reach = CommandReach::kOperatorOnly;

  constexpr bool acceptsWordCount(int32_t n) const { return n >= minWords && n <= maxWords; }
};

// The 73 built-in commands in the order their words are tested.
std::span<const BuiltInCommand> builtInCommands();

// Runs the built-in command named by call.words[0]; false when the word is
// none of the 73 built-in words.
bool runBuiltInCommand(CommandCall& call);

// Answers one line on the calling thread: the dispatcher's work once a line
// is where it runs (ServerApp::executeCommand hands lines from other threads
// to the main thread first).
void runCommandLine(ServerApp& app, EngineString& result, const EngineString& line, bool rcon,
                    CommandSource source);

// Server control (command_control.cpp).
void commandExit(CommandCall& call);
void commandGetVersion(CommandCall& call);
void commandGetModule(CommandCall& call);
void commandSetModule(CommandCall& call);
void commandSchedule(CommandCall& call);
void commandHelp(CommandCall& call);
void commandSetServerFpsLimit(CommandCall& call);
void commandGetServerFpsLimit(CommandCall& call);
void commandStart(CommandCall& call);
void commandStats(CommandCall& call);
void commandReadCommandFile(CommandCall& call);
void commandHidden(CommandCall& call);
void commandKickPlayer(CommandCall& call);
void commandAnnounce(CommandCall& call);

// Settings (command_settings.cpp).
void commandGetPass(CommandCall& call);
void commandSetPass(CommandCall& call);
void commandGetPassPrivate(CommandCall& call);
void commandSetPassPrivate(CommandCall& call);
void commandGetPassAdmin(CommandCall& call);
void commandSetPassAdmin(CommandCall& call);
void commandGetServerName(CommandCall& call);
void commandSetServerName(CommandCall& call);
void commandGetPort(CommandCall& call);
void commandSetPort(CommandCall& call);
void commandGetMaxPlayers(CommandCall& call);
void commandSetMaxPlayers(CommandCall& call);
void commandGetAddToGameServersList(CommandCall& call);
void commandSetAddToGameServersList(CommandCall& call);
void commandGetFriendlyFire(CommandCall& call);
void commandSetFriendlyFire(CommandCall& call);
void commandGetMeleeFriendlyFire(CommandCall& call);
void commandSetMeleeFriendlyFire(CommandCall& call);
void commandGetFriendlyFireDamageFriendRatio(CommandCall& call);
void commandSetFriendlyFireDamageFriendRatio(CommandCall& call);
void commandGetFriendlyFireDamageSelfRatio(CommandCall& call);
void commandSetFriendlyFireDamageSelfRatio(CommandCall& call);
void commandGetGhostMode(CommandCall& call);
void commandSetGhostMode(CommandCall& call);
void commandGetCombatSpeed(CommandCall& call);
void commandSetCombatSpeed(CommandCall& call);
void commandGetControlBlockDirection(CommandCall& call);
void commandSetControlBlockDirection(CommandCall& call);
void commandGetWelcomeMessage(CommandCall& call);
void commandSetWelcomeMessage(CommandCall& call);
void commandGetBroadcastChat(CommandCall& call);
void commandSetBroadcastChat(CommandCall& call);
void commandGetUploadLimit(CommandCall& call);
void commandSetUploadLimit(CommandCall& call);
void commandGetServerLogFolder(CommandCall& call);
void commandSetServerLogFolder(CommandCall& call);
void commandGetServerBanListFile(CommandCall& call);
void commandSetServerBanListFile(CommandCall& call);
void commandAllowChangingMission(CommandCall& call);
void commandAllowRenamingServer(CommandCall& call);

// Rotation (command_rotation.cpp).
void commandSetMission(CommandCall& call);
void commandGetMission(CommandCall& call);
void commandSetMap(CommandCall& call);
void commandGetMap(CommandCall& call);
void commandSetFactions(CommandCall& call);
void commandAddMap(CommandCall& call);
void commandAddFactions(CommandCall& call);
void commandSetRandomizeFactions(CommandCall& call);
void commandGetRandomizeFactions(CommandCall& call);
void commandShuffleMaps(CommandCall& call);
void commandSetAutoShuffleMaps(CommandCall& call);
void commandGetAutoShuffleMaps(CommandCall& call);
void commandSetShuffleFactionsWithMaps(CommandCall& call);
void commandGetShuffleFactionsWithMaps(CommandCall& call);
void commandGetMapsList(CommandCall& call);
void commandGetFactionsList(CommandCall& call);

// The module's command words and the console-command hook
// (command_module.cpp): the reply for a word no built-in command took.
void runModuleCommand(CommandCall& call, const EngineString& trimmedLine);

// True when the path stays inside the server's folder: relative, no "." or
// ".." component, no empty component before the last, and every component
// made of letters, digits, blanks and . _ - * [ ] ~ only. Both '\\' and '/'
// separate components.
bool isServerFolderPath(const EngineString& path);
