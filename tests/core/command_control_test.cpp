// The dispatcher and its server-control commands: word handling, exit,
// version and module, scheduling, the frame limit, start, statistics,
// command files, kicking and announcements.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "core/console_commands.h"
#include "core/help_text.h"
#include "core/module_globals.h"
#include "base/base_settings.h"
#include <filesystem>
#include "net/network_services.h"
#include "support/temp_dir.h"

namespace {

// Feeds console commands to the dispatcher through run and checks the reply it returns together
// with the state the command leaves behind. Many commands only leave a mark for later, such as a
// pending module switch, a pending mission start, an exit code or a deadline, so the tests read
// those marks and clear some of them again. console_ gathers what is printed beside the reply,
// above all the echo and the replies of lines run from a command file. Log masking is tested on
// its own, without the fixture.
class Control : public CommandTest {};

TEST_F(Control, RepliesOfTheServerControlCommands) {
  // Slot 5 is the only one given a player, which makes 3 and 7 inactive slots. 250 gets a
  // different answer: not found for kick_player, an input error for stats.
  addPlayer(5, "Bob");
  gNetHost.gamePort = 7240;
  // The order of the rows matters: get_server_fps_limit reports the 59 left by the set before it.
  // Commands differ in how they take extra words: get_version refuses them, while help,
  // kick_player and get_server_fps_limit ignore them. A number is read up to its first other
  // character, so 90abc counts as 90.
  expectReplies({
                    {"", ""},
                    {"   \t ", ""},
                    {"get_version", "1.174 1146 Apr 11 2026 11:17:43"},
                    {"GET_VERSION", "1.174 1146 Apr 11 2026 11:17:43"},
                    {"get_version extra", kInputError},
                    {"get_module", "Current module: Heartland"},
                    {"get_module x", kInputError},
                    {"set_module", kInputError},
                    {"set_module a b", kInputError},
                    {"set_module NoSuchModule", "Invalid module name: NoSuchModule"},
                    {"set_module ..\\..\\etc", "Invalid module name: ..\\..\\etc"},
                    {"set_server_fps_limit 999", "Max FPS set to: 999"},
                    {"set_server_fps_limit 1000", kInputError},
                    {"set_server_fps_limit 9", kInputError},
                    {"set_server_fps_limit", kInputError},
                    {"set_server_fps_limit 60", "Max FPS set to: 59"},
                    {"get_server_fps_limit", "Max FPS: 59"},
                    {"get_server_fps_limit extra", "Max FPS: 59"},
                    {"set_server_fps_limit 90abc", "Max FPS set to: 90"},
                    {"help extra words", consoleHelpText()},
                    {"set_hidden 1", ":D"},
                    {"get_hidden", ":D"},
                    {"ban_player Bob", kInputError},
                    {"ban_player", kInputError},
                    {"kick_player", kInputError},
                    {"kick_player SERVER", "Player SERVER not found."},
                    {"kick_player 0", "Player 0 not found."},
                    {"kick_player 250", "Player 250 not found."},
                    {"kick_player nobody", "Player nobody not found."},
                    {"kick_player 3", "Player 3 is not active"},
                    {"kick_player BOB extra words", "Kicked Bob"},
                    {"kick_player 5", "Kicked Bob"},
                    {"announce", kInputError},
                    {"start extra", kInputError},
                    {"stats a b", kInputError},
                    {"stats LIST", kInputError},
                    {"stats nobody", kInputError},
                    {"stats 250", kInputError},
                    {"stats 7", "Player 7 is not active"},
                    {"read_command_file", kInputError},
                    {"get_steam_port", "Unrecognized command: get_steam_port"},
                    {"Exit now", "Bye!"},
                });
  // None of the refused set_module rows may leave a switch behind.
  EXPECT_EQ(gModuleSwitchPending, 0);
  EXPECT_EQ(app.stopRequested, 0);
}

TEST_F(Control, ExitSetsTheExitCodeAndIgnoresFurtherWords) {
  EXPECT_EQ(run("EXIT"), "Bye!");
  EXPECT_EQ(app.exitCode, 1);
  // Exit works through the exit code alone; stopRequested is raised by a module switch, as the
  // next test shows.
  EXPECT_EQ(app.stopRequested, 0);
}

TEST_F(Control, SetModuleSwitchesOnlyToAModuleFolderWithAModuleIni) {
  // The mkdir calls below use relative paths, so this has to come first.
  WorkingFolder folder;
  ASSERT_EQ(::mkdir("Modules", 0755), 0);
  ASSERT_EQ(::mkdir("Modules/Other", 0755), 0);
  ASSERT_EQ(::mkdir("Modules/Empty", 0755), 0);
  // An empty module.ini is enough to make the folder a module. The folder Empty differs only in
  // lacking the file.
  folder.write("Modules/Other/module.ini", "");
  EXPECT_EQ(run("set_module Empty"), "Invalid module name: Empty");
  EXPECT_EQ(gModuleSwitchPending, 0);
  EXPECT_EQ(run("set_module Other"), "Changing module to: Other");
  EXPECT_EQ(gModuleSwitchPending, 1);
  EXPECT_EQ(gModuleSwitchName.str(), "Other");
  EXPECT_EQ(app.stopRequested, 1);
  // Both marks are cleared so that the second switch has to raise them itself.
  gModuleSwitchPending = 0;
  app.stopRequested = 0;

  // A name in another case switches to the folder, under its own name.
  EXPECT_EQ(run("set_module oTHER"), "Changing module to: Other");
  EXPECT_EQ(gModuleSwitchPending, 1);
  // The stored name is the folder's spelling, not the one typed.
  EXPECT_EQ(gModuleSwitchName.str(), "Other");
  gModuleSwitchPending = 0;
  app.stopRequested = 0;
  // The folder is there under another case but has no module.ini, so it is refused, with the name
  // repeated as typed.
  EXPECT_EQ(run("set_module EMPTY"), "Invalid module name: EMPTY");
  EXPECT_EQ(gModuleSwitchPending, 0);
  EXPECT_EQ(app.stopRequested, 0);
}

TEST_F(Control, ScheduledExitAndRestart) {
  // The deadlines below are compared with this reading, which works only while the clock stands
  // still between commands; advanceSeconds moves it.
  const double start = queryAppTimer(kAppTimerAppTime);
  // Without arguments either command only reports, whichever kind is scheduled.
  EXPECT_EQ(run("schedule_exit"), "No scheduled exit");
  EXPECT_EQ(run("schedule_restart"), "No scheduled exit");
  EXPECT_EQ(run("schedule_exit 0"), "Canceled scheduled exit");
  EXPECT_EQ(run("schedule_exit 1 2 3"), kInputError);

  EXPECT_EQ(run("schedule_exit 5"), "Scheduled exit in 5 minutes");
  // 5 minutes are 300 seconds, counted from the application timer.
  EXPECT_DOUBLE_EQ(app.scheduledDeadline, start + 300.0);
  EXPECT_EQ(app.lastAnnouncedThreshold, -2);
  EXPECT_EQ(app.restartScheduled, 0);
  advanceSeconds(10.5);
  // 300 - 10.5 leaves 289.5 seconds, reported without the fraction. The word exit stays, because
  // asking through schedule_restart doesn't change the kind.
  EXPECT_EQ(run("schedule_restart"), "Scheduled exit in 289 seconds");
  // Planted so that the check after the cancel can tell a reset to -2 from a value that was never
  // touched.
  app.lastAnnouncedThreshold = 3;
  EXPECT_EQ(run("schedule_restart 0"), "Canceled scheduled exit") << "the kind that was scheduled";
  EXPECT_EQ(app.scheduledDeadline, 0.0);
  EXPECT_EQ(app.lastAnnouncedThreshold, -2);

  // A lone 0 cancels, but 0 minutes with 30 seconds is a real schedule. Only when both are 0 does
  // the longer form cancel too.
  EXPECT_EQ(run("schedule_restart 0 30"), "Scheduled restart in 0 minutes 30 seconds");
  EXPECT_EQ(app.restartScheduled, 1);
  EXPECT_EQ(run("schedule_exit"), "Scheduled restart in 30 seconds");
  EXPECT_EQ(run("schedule_exit 0 0"), "Canceled scheduled restart");
  // Cancelling also drops the restart mark, so it can't carry over to a later exit.
  EXPECT_EQ(app.restartScheduled, 0);

  const double now = queryAppTimer(kAppTimerAppTime);
  // The parts are simply added: -60 + 30 puts the deadline 30 seconds before now.
  EXPECT_EQ(run("schedule_exit -1 30"), "Scheduled exit in -1 minutes 30 seconds");
  EXPECT_DOUBLE_EQ(app.scheduledDeadline, now - 30.0) << "already past: the main loop acts at once";
}

TEST_F(Control, StartDrawsASeedAndSetsThePendingStart) {
  // A ban list to reload: its reload time is drawn before the seed.
  TempDir folder;
  const std::string banList = folder.path() + "/ban_list.txt";
  std::ofstream(banList) << "12345\n";
  gNetHost.banListFile.assign(banList.c_str());
  platform::cSrand(77);
  // The expected seed is the second number after seeding with 77, because the reload takes the
  // first. Another draw added to start before the seed would break this.
  const int expectedSeed = [] {
    platform::cSrand(77);
    platform::cRand();  // the ban list reload draws first
    return platform::cRand();
  }();
  // Working out the expected seed used up two numbers, so the generator is put back to its
  // beginning for the command.
  platform::cSrand(77);
  EXPECT_EQ(run("start"), "Starting mission...");
  EXPECT_EQ(gMissionStartPending, 1);
  EXPECT_EQ(gNetServer.missionSeed, expectedSeed);
  EXPECT_GT(gNetHost.banListReloadTime, 0.0f) << "the ban list was reloaded";
  EXPECT_EQ(gNetHost.permanentBanIds, std::vector<int32_t>{12345});
  // The timer starts below zero: 0.2 seconds have to pass before it reads 0.
  EXPECT_NEAR(gMissionStartTimer.elapsedSeconds(), -0.2f, 1e-4f);
  // A global, cleared so that the pending start doesn't reach other tests.
  gMissionStartPending = 0;
}

// No frame has been timed yet, so a rate taken as 1 over the frame time would divide by zero. Both
// rates must print 0.
TEST_F(Control, StatsBeforeTheFirstFrameDividesByNothing) {
  EXPECT_EQ(run("stats"),
            "\n - FPS: 0\n - Average FPS: 0\n - Parties: 0\n - Clients: 0\n - Player Clients: 0\n"
            " - Upload: 0 Bps\n - Download: 0 Bps\n - Party Replication Table Size: 0\n"
            " - Player Replication Table Size: 0\n - Packet No: 65500\n");
}

TEST_F(Control, StatsOfTheServer) {
  // Feeds the FPS line alone; the average comes from the frameTimes entries below.
  app.frameTime = 0.02;
  // Single precision: 1/0.02f reads as 50, 1/0.001f as 999.
  for (int i = 0; i < 50; ++i) app.frameTimes[i] = 0.02f;
  // The 49 entries still at zero add nothing to the sum but count in the divisor of 100: 3499 /
  // 100 gives 34.
  app.frameTimes[60] = 0.001f;
  // The pool's next id, not the parties in use: 7 made, 2 of them removed.
  for (int i = 0; i < 7; ++i) game_.parties.allocate();
  game_.parties.remove(1);
  game_.parties.remove(4);
  // The Clients line includes those still connecting, while Player Clients counts the connected
  // ones. Different numbers show a swap.
  gNetServer.numConnectingOrConnected = 3;
  gNetServer.numConnected = 2;
  gNetworkManager.bytesSentLastSecond = 1234;
  gNetworkManager.bytesReceivedLastSecond = 99;
  gNetworkFrame = 42;
  EXPECT_EQ(run("stats"), std::string("\n - FPS: 50\n - Average FPS: 34") +  // (50 * 50 + 999) / 100
                              "\n - Parties: 7\n - Clients: 3\n - Player Clients: 2\n"
                              " - Upload: 1234 Bps\n - Download: 99 Bps\n"
                              " - Party Replication Table Size: 0\n"
                              " - Player Replication Table Size: 0\n - Packet No: 42\n");
  gNetworkFrame = 0;
}

TEST_F(Control, StatsListAndPlayerDetails) {
  addPlayer(5, "Bob");
  // A connecting player is left out of the list, is not found by name and counts as not active by
  // number.
  gNetServer.players[6].state = NetPlayer::kConnecting;
  gNetServer.players[6].name.assignCString("Eve");
  EXPECT_EQ(run("stats list"), "\n - [0] SERVER\n - [5] Bob\n");

  // Nearly every field gets a value of its own, so a line that prints the wrong field shows up in
  // the comparison.
  NetPlayer& bob = gNetServer.players[5];
  bob.clientBuild = 1174;
  bob.address[0] = 10;
  bob.address[1] = 0;
  bob.address[2] = 0;
  bob.address[3] = 7;
  bob.port = 7241;
  // The Unique Id line shows only the low 24 bits: 0x123456 is 1193046.
  bob.playerKey = 0xABCDEF123456ull;
  bob.privilegeLevel = 2;
  bob.uploadLimit = 5000;
  bob.ping = -3;
  bob.bytesSent = 1000;
  bob.bytesPerSecond = 300;
  bob.packetSendPeriod = 0.25f;
  bob.maxPacketSize = 1400;
  bob.averagePacketSize = 200;
  bob.packetSends = 11;
  bob.packetSendsFailed = 1;
  bob.totalPacketSendsFailed = 4;
  // Two packet records and three queued messages give the counts 2 and 3 in the Unconfirmed Sent
  // Packets and Queued Events lines.
  bob.takePacketRecord();
  bob.takePacketRecord();
  for (int i = 0; i < 3; ++i) bob.queueMessage(NetMessage());
  bob.highestReceivedPacket = 77;
  bob.highestConfirmedSentPacket = 66;
  const std::string details =
      "\n-- [5] Bob\n - Version: 1174\n - Address: " + ipv4ToText(bob.address).str() +
      ":7241\n - Unique Id: 1193046\n - Privilege: 2\n - Upload Limit: 5000 Bps\n - Ping: -3\n"
      " - Bytes Sent: 1000\n - Bps: 300\n - Packet Send Period: 0.250000 seconds\n"
      " - Packet Max Size: 1400 bytes\n - Packet Average Size: 200 bytes\n - Packet Sends: 11\n"
      " - Packet Sends Failed: 1\n - Total Packet Sends Failed: 4\n"
      " - Unconfirmed Sent Packets: 2\n - Queued Events: 3\n"
      " - Highest Received Packet No: 77\n - Highest Confirmed Sent Packet No: 66\n";
  EXPECT_EQ(run("stats 5"), details);
  EXPECT_EQ(run("stats bOB"), details) << "names match ignoring case";
  EXPECT_EQ(run("stats Eve"), kInputError) << "a connecting player is not looked up by name";
  EXPECT_EQ(run("stats 6"), "Player 6 is not active");

  // The 15 characters are exactly the heading with its two newlines; the values below it are not
  // compared.
  EXPECT_EQ(run("stats server").substr(0, 15), "\n-- [0] SERVER\n");
  // The name SERVER still leads to slot 0 after the slot is freed, so name and number get the same
  // answer.
  gNetServer.players[0].state = NetPlayer::kFree;
  EXPECT_EQ(run("stats SERVER"), "Player 0 is not active");
  EXPECT_EQ(run("stats 0"), "Player 0 is not active");
}

TEST_F(Control, PlayersAreLookedUpBeforeTheNetworkServerHasSlots) {
  // With no slots at all, a number has to be checked against the size before it is used as an
  // index.
  gNetServer.players.clear();
  EXPECT_EQ(run("stats list"), "\n");
  EXPECT_EQ(run("stats 4"), "Player 4 is not active");
  EXPECT_EQ(run("kick_player 4"), "Player 4 is not active");
  EXPECT_EQ(run("kick_player Bob"), "Player Bob not found.");
}

TEST_F(Control, CommandFilesRunTheirLinesWithoutComments) {
  WorkingFolder folder;
  gNetHost.gamePort = 7240;
  // Lines holding only a comment or blanks are neither echoed nor run. The carriage return, the
  // comment and the blank before it are gone from the echo of get_port.
  folder.write("cmds.txt", "# comment\r\n   \r\nget_port # port\r\n");
  EXPECT_EQ(run("read_command_file cmds.txt"), "Command file is read.");
  EXPECT_EQ(console_, "Input: get_port\nServer port is 7240\n");

  EXPECT_EQ(run("read_command_file missing.txt"), "Specified file does not exist.");

  // A name with blanks; exit in a file does not stop the rest; a file reads
  // a further file.
  folder.write("my cmds.txt", "exit\nread_command_file inner.txt\nset_welcome_message after  all\n");
  // A # cuts the line even in the middle of a word, so the server name becomes Inner.
  folder.write("inner.txt", "set_server_name Inner#name\n");
  console_.clear();
  // Runs of blanks between words collapse to one, which is how these words find the file named
  // with a single blank.
  EXPECT_EQ(run("read_command_file   my   cmds.txt"), "Command file is read.");
  // The inner file's closing reply lands on the console, while the outer one is returned by run.
  // The echo keeps the two blanks of the welcome message, but the stored text has one.
  EXPECT_EQ(console_,
            "Input: exit\nBye!\n"
            "Input: read_command_file inner.txt\n"
            "Input: set_server_name Inner\nServer name set to Inner\n"
            "Command file is read.\n"
            "Input: set_welcome_message after  all\nWelcome message set to after all\n");
  // The exit did take effect, although the lines after it still ran.
  EXPECT_EQ(app.exitCode, 1);
}

TEST_F(Control, ACommandFileThatReadsItselfStopsAtTheDepthLimit) {
  WorkingFolder folder;
  folder.write("loop.txt", "read_command_file loop.txt\n");
  // The refusal at the innermost level doesn't spread outwards: each outer file counts as read.
  EXPECT_EQ(run("read_command_file loop.txt"), "Command file is read.");
  size_t nested = 0;
  for (size_t at = console_.find("Input: read_command_file loop.txt\n"); at != std::string::npos;
       at = console_.find("Input: read_command_file loop.txt\n", at + 1)) {
    ++nested;
  }
  // The typed command is not echoed, so each of the 16 nested files adds one echo. The line of the
  // sixteenth is echoed too and then refused.
  EXPECT_EQ(nested, 16u);
  EXPECT_NE(console_.find("Command files nest too deeply (more than 16).\n"), std::string::npos);
  // Back at the top the depth is free again.
  folder.write("one.txt", "get_hidden\n");
  EXPECT_EQ(run("read_command_file one.txt"), "Command file is read.");
}

// A command file saved with a UTF-8 byte-order mark (or any other byte
// before a command word: a non-breaking space, DEL, a control byte) runs
// its commands as written, and its echo shows a password masked.
TEST_F(Control, ACommandFileEchoesPasswordsMaskedWhateverPrecedesTheWord) {
  WorkingFolder folder;
  gNetHost.gamePort = 7240;
  folder.write("bom.txt",
               "\xef\xbb\xbfset_pass_admin s3cretBOM\r\n"
               "\xc2\xa0set_pass s3cretNBSP\n"
               "\x7f\x01set_pass_private\ts3cretDEL\n"
               "\xef\xbb\xbfget_port\n");
  EXPECT_EQ(run("read_command_file bom.txt"), "Command file is read.");
  // A masked echo drops the bytes before the command word, while the get_port line keeps them,
  // since it has nothing to mask.
  EXPECT_EQ(console_,
            "Input: set_pass_admin ***\nAdmin password set to s3cretBOM\n"
            "Input: set_pass ***\nGame password set to s3cretNBSP\n"
            "Input: set_pass_private ***\nPrivate password set to s3cretDEL\n"
            "Input: \xef\xbb\xbfget_port\nServer port is 7240\n");
  // The match also shows that the carriage return at the end of the line is not part of the
  // password.
  EXPECT_TRUE(gNetServer.adminPassword.matches("s3cretBOM"));
}

// A command file the operator runs (the console, RCON, -r, and every file
// such a file reads) that lies in the storage root, which every module's
// scripts write, is refused with the rule, however it is named; one beside
// it in the server folder runs.
TEST_F(Control, TheOperatorsCommandFilesMayNotLieInTheStorageRoot) {
  WorkingFolder folder;
  sStoragePath.clear();
  std::filesystem::create_directories(folder.path() + "/YOT/Heartland");
  std::filesystem::create_directories(folder.path() + "/mine");
  const std::string planted = "set_pass_admin Planted_1\n";
  folder.write("YOT/planted.txt", planted);
  folder.write("YOT/Heartland/planted.txt", planted);
  // The link's own path lies outside the storage root and only its target lies inside, so a
  // comparison of names alone would let it through.
  std::filesystem::create_symlink(folder.path() + "/YOT/planted.txt", folder.path() + "/mine/link.txt");
  folder.write("outer.txt", "read_command_file YOT/planted.txt\n");
  // Each name takes another way in: directly, with backslashes, through a link, through a parent
  // folder, and from a file that may itself be read.
  for (const char* name : {"YOT/planted.txt", "YOT\\Heartland\\planted.txt", "mine/link.txt",
                           "mine/../YOT/planted.txt", "outer.txt"}) {
    SCOPED_TRACE(name);
    // Cleared for each name, so the password check at the end speaks for this name only.
    gNetServer.adminPassword.clear();
    console_.clear();
    const std::string reply = run((std::string("read_command_file ") + name).c_str());
    // For a file named directly the refusal is the reply; for outer.txt it comes from the nested
    // read and stands on the console. Joining the two lets one check serve both.
    const std::string said = reply + console_;
    EXPECT_NE(said.find("The command file "), std::string::npos) << said;
    EXPECT_NE(said.find(" lies in the storage root YOT/ ([General] sStoragePath), which every module's scripts "
                        "read and write: the operator's files may not lie there"),
              std::string::npos)
        << said;
    EXPECT_FALSE(gNetServer.adminPassword.matches("Planted_1"));
  }
  // The same folder that holds the refused link: what counts is where the file really lies.
  folder.write("mine/own.txt", "set_pass_admin Own_1\n");
  EXPECT_EQ(run("read_command_file mine/own.txt"), "Command file is read.");
  EXPECT_TRUE(gNetServer.adminPassword.matches("Own_1"));
}

TEST_F(Control, AnnounceJoinsTheWordsAndPrintsTheText) {
  EXPECT_EQ(run("announce   hello    world"), "Sent.");
  // Blanks before and between the words are reduced to single ones, and the text goes out on a
  // line of its own, apart from the reply.
  EXPECT_EQ(console_, "hello world\n");
}

// Everything after the password command becomes a single ***, so "a b" doesn't even show how many
// words there were. The command word keeps its case, and bytes before it are dropped only when
// something is masked. The word alone decides: set_pass without an argument stays as it is, and so
// does an argument that merely contains "password".
TEST(CommandLog, PasswordArgumentsNeverReachALog) {
  const struct {
    const char* line;
    const char* logged;
  } cases[] = {
      {"set_pass secret", "set_pass ***"},
      {"  SET_PASS_ADMIN  hunter2 ", "SET_PASS_ADMIN ***"},
      {"set_pass_private a b", "set_pass_private ***"},
      {"set_pass_admin\thunter2", "set_pass_admin ***"},
      {"SET_PASS\t\t hunter2", "SET_PASS ***"},
      // Whatever bytes precede the command word: a UTF-8 byte-order mark, a
      // non-breaking space, DEL, control bytes, punctuation.
      {"\xef\xbb\xbfset_pass_admin s3cretBOM", "set_pass_admin ***"},
      {"\xc2\xa0set_pass_admin s3cret", "set_pass_admin ***"},
      {"\x7fSET_PASS s3cret", "SET_PASS ***"},
      {"\x01\x1b set_pass_private\ts3cret", "set_pass_private ***"},
      {"\xef\xbb\xbf\xc2\xa0 \x7f!set_pass_admin\xc2\xa0s3cret", "set_pass_admin ***"},
      {"\xef\xbb\xbfget_port", "\xef\xbb\xbfget_port"},
      {"set_pass", "set_pass"},
      {"get_pass", "get_pass"},
      {"set_server_name passwordless", "set_server_name passwordless"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandTextForLog(EngineString(c.line)).str(), c.logged) << c.line;
}

}  // namespace
