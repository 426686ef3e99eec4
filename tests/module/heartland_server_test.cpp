// The server program started on the demo module as a new user would: it
// reaches "Ready!", offers an unknown console word to the module's hook
// (which answers "bell <n>" and leaves other words unrecognized), and
// stops with a non-zero status when a file of the load order is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/server_process.h"

namespace fs = std::filesystem;

namespace {

class HeartlandServer : public ServerFolderTest {};

TEST_F(HeartlandServer, ReachesReadyAndLeavesUnknownWordsToTheModuleHook) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  const std::string line = "frobnicate the mill\n";
  ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ASSERT_TRUE(waitForOutput("Unrecognized command: frobnicate\n")) << output_;
  // The demo's hook answers "bell <n>" from its strings.
  const std::string bell = "bell 3\n";
  ASSERT_EQ(::write(in_, bell.data(), bell.size()), static_cast<ssize_t>(bell.size()));
  ASSERT_TRUE(waitForOutput("The village bell rings 3 times.\n")) << output_;
  // The raiders' template near the town: the first id after parties.txt's thirteen.
  const std::string raiders = "spawn_raiders\n";
  ASSERT_EQ(::write(in_, raiders.data(), raiders.size()), static_cast<ssize_t>(raiders.size()));
  ASSERT_TRUE(waitForOutput("Raiders spawned: party 13\n")) << output_;
  const std::string foo = "foo\n";
  ASSERT_EQ(::write(in_, foo.data(), foo.size()), static_cast<ssize_t>(foo.size()));
  ASSERT_TRUE(waitForOutput("Unrecognized command: foo\n")) << output_;
  ::kill(pid_, SIGTERM);
  const int status = waitForExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Unable to map script game_quick_start\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Unable to map script yot_initial_window_start\n"), std::string::npos);
  EXPECT_EQ(log.find("Unable to map script yot_console_command_received\n"), std::string::npos);
  EXPECT_EQ(log.find("Unable to map script game_start\n"), std::string::npos);
  // The demo's prop kinds, flora and actions name bodies and animations its
  // resources register.
  EXPECT_EQ(log.find("Failed to get body"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to get skeleton animation"), std::string::npos) << log;

  // The demo has four of the 130 fixed sounds; the log names each of the
  // others once.
  size_t unmapped = 0;
  for (size_t at = log.find("Unable to map sound "); at != std::string::npos;
       at = log.find("Unable to map sound ", at + 1)) {
    ++unmapped;
  }
  EXPECT_EQ(unmapped, 126u);
  for (const char* present : {"snd_click\n", "snd_gong\n", "snd_footstep_grass\n", "snd_footstep_wood\n"}) {
    EXPECT_EQ(log.find(std::string("Unable to map sound ") + present), std::string::npos) << present;
  }
  EXPECT_NE(log.find("Unable to map sound snd_footstep_water\n"), std::string::npos);
  EXPECT_EQ(log.find("Unable to find skeleton model"), std::string::npos);
}

// The 100 module command words go to the demo's console command script,
// which uses none of them: each answers so, with its code, whatever line
// came before (the engine answers with string register 0, which the script
// writes every time).
TEST_F(HeartlandServer, ModuleCommandWordsAnswerThatHeartlandDoesNotUseThem) {
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  struct ModuleWordCase {
    const char* line;
    const char* answer;
  } cases[] = {
      {"frobnicate the mill", "Unrecognized command: frobnicate"},
      {"squad_size 7", "Heartland does not use this command (module command word 52)"},
      {"bell 3", "The village bell rings 3 times."},
      {"get_bot_count", "Heartland does not use this command (module command word 1)"},
      {"SET_BOT_COUNT 1 5", "Heartland does not use this command (module command word 2)"},
      {"custom_command10 7", "Heartland does not use this command (module command word 100)"},
  };
  for (const ModuleWordCase& c : cases) {
    output_.clear();
    send(std::string(c.line) + "\n");
    EXPECT_TRUE(waitForOutput(std::string(c.answer) + "\nInput: ")) << c.line << "\n" << output_;
  }
  EXPECT_EQ(WEXITSTATUS(stopWith(SIGTERM)), 0);
}

TEST_F(HeartlandServer, SaveGameAtTheConsoleThenARestartLoadsIt) {
  const std::string slot = dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames/sg00.sav";
  start({"--module", "Heartland"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  send("save_game\n");
  ASSERT_TRUE(waitForOutput("Game saved\n")) << output_;
  const std::string saved = readFile(slot);
  ASSERT_GT(saved.size(), 8u);
  EXPECT_EQ(saved.substr(0, 8), std::string("TVRK\x96\x04\x00\x00", 8));
  int status = stopWith(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Savegame succeded!"), std::string::npos) << log;

  output_.clear();
  start({"--module", "Heartland", "--load-game"});
  ASSERT_TRUE(waitForOutput("Ready!\nInput: ")) << output_;
  status = stopWith(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Loading game..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Unable to open savegame"), std::string::npos) << log;
}

TEST_F(HeartlandServer, MissingSkeletonBodiesFileStopsTheStartAtOnce) {
  fs::remove(root_ + "/Modules/Heartland/Data/skeleton_bodies.xml");
  start({"--module", "Heartland"});
  const int status = waitForExit();
  waitForOutput("Exiting...");
  EXPECT_NE(output_.find("ERROR: Exiting..."), std::string::npos) << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
  const std::string log = readFile(root_ + "/zvk_log.txt");
  EXPECT_NE(log.find("Unable To Load Skeleton Body File!"), std::string::npos) << log;
}

TEST_F(HeartlandServer, MissingMenusFileStopsTheStart) {
  fs::remove(root_ + "/Modules/Heartland/menus.txt");
  start({"--module", "Heartland"});
  const int status = waitForExit();
  waitForOutput("Exiting...");
  EXPECT_NE(output_.find("ERROR: Unable to open file Modules\\Heartland\\menus.txt"),
            std::string::npos)
      << output_;
  EXPECT_EQ(output_.find("Ready!"), std::string::npos);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
}

// A module copy whose data the start-up must refuse: the output names the
// fault, "Ready!" never comes and the status is not 0.
void expectStartStops(const std::string& output, const char* message) {
  EXPECT_NE(output.find(message), std::string::npos) << output;
  EXPECT_EQ(output.find("Ready!"), std::string::npos);
}

TEST_F(HeartlandServer, SeventeenMeshesStopTheStart) {
  std::string meshes = "17";
  for (int i = 0; i < 17; ++i) meshes += " m" + std::to_string(i) + " 0";
  std::ofstream(root_ + "/Modules/Heartland/item_kinds1.txt")
      << "itemsfile version 3\n1\nitm_a Many_Meshes Many " << meshes
      << " 2 0 40 0 1.0 100 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  start({"--module", "Heartland"});
  const int status = waitForExit();
  waitForOutput("Exiting...");
  expectStartStops(output_, "ERROR: Error too many variation on mesh Many Meshes");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
}

TEST_F(HeartlandServer, ResourcesWithoutTheHorseSkeletonStopTheStart) {
  fs::remove(root_ + "/Modules/Heartland/Resource/heartland_skeletons.brf");
  // Without skins the item kinds are the first records to need a skeleton.
  std::ofstream(root_ + "/Modules/Heartland/skins.txt") << "skins_file version 1\n0\n";
  start({"--module", "Heartland"});
  const int status = waitForExit();
  waitForOutput("Exiting...");
  expectStartStops(output_, "ERROR: Failed to get skeleton model skel_horse");
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 0);
}

}  // namespace
