// The module's files in their load order, on a copy of the demo module:
// the log lines, the tables they fill, and what a missing, truncated or
// unreadable file does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/logger.h"
#include "campaign/game.h"
#include "core/server_app.h"
#include "module/module_fixture.h"
#include "module/item_modifier.h"
#include "module/module_loaders.h"
#include "module/records.h"
#include "module/record_counts.h"
#include "module/scripts_file.h"
#include "module/strings.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/hook_scripts.h"
#include "script/script_state.h"
#include "script/scripts_table.h"
#include "support/temp_dir.h"

namespace {

// Runs the real module loaders on a temporary copy of the demo module and checks what they leave
// behind. Results are read in two places: the engine log, which shows the order of the steps, and
// the global tables or a Game, which hold the records. The fixture opens a new log and copies the
// module before each test, and its destructor resets the script and module globals that the tests
// share. Loads that must fail run under EXPECT_DEATH, in a child process, so the test itself goes
// on with its own state unchanged.
const std::string kHeartland = std::string(TOLVARK_SOURCE_DIR) + "/modules/Heartland";

class LoadOrderTest : public ::testing::Test {
 protected:
  LoadOrderTest() {
    module_.copyFrom(kHeartland);
    // The demo's item kinds and skins name these skeleton models, which its
    // resource files register at a real start.
    for (const char* name : {"skel_horse", "skel_human"}) {
      // The resource manager is global and outlives the fixture, so a model registered for an
      // earlier test in the same process may still be there and is not registered twice.
      if (gResourceManager.findSkeletonModel(EngineString(name)) != nullptr) continue;
      auto model = std::make_unique<SkeletonModel>();
      model->name = name;
      gResourceManager.registerResource(std::move(model), EngineString("heartland_skeletons.brf"));
    }
    logPath_ = logDir_.path() + "/engine_log.txt";
    gLog.open(EngineString(logPath_.c_str()), false, true, false);
  }
  ~LoadOrderTest() override {
    // The destructor body runs before the members are destroyed, so the log is closed while its
    // temporary folder still exists.
    gLog.close();
    resetScriptState();
    resetModuleData();
  }

  // The log's messages without their time prefix.
  std::vector<std::string> logMessages() const {
    std::ifstream in(logPath_);
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);) {
      // The prefix is 11 characters long. A line of 11 characters or fewer is kept whole, which
      // also keeps substr within its range.
      messages.push_back(line.size() > 11 ? line.substr(11) : line);
    }
    return messages;
  }

  // Runs the whole load as the start-up does (without the run's own steps).
  void loadAll() {
    // The shared data files come first, then the module's global tables, then the records that
    // belong to a Game.
    loadItemModifiers();
    loadFloraKinds();
    loadGroundSpecs();
    loadSkyboxes();
    gServerApp.loadModuleData();
    // The Game is local, so its records are gone on return; a test that wants to look at them
    // loads its own.
    Game game;
    game.loadModuleRecords();
  }

  ModuleFolder module_;
  TempDir logDir_;
  std::string logPath_;
};

TEST_F(LoadOrderTest, DemoModuleLoadsInOrderAndBindsItsHooks) {
  gServerApp.loadModuleData();
  const std::vector<std::string> order = {
      "Loading sounds...",     "Loading particle systems...", "Loading skins...",
      "Loading scene props...", "Loading menus...",           "Loading scripts...",
      "Loading map icons...",  "Loading strings...",          "Loading quick strings...",
      "Loading item kinds...", "Loading conversations...",    "Loading mission templates...",
      "Loading party templates...", "Loading actions...",     "Initializing lua..."};
  std::vector<std::string> loading;
  int unmapped = 0;
  // Holds how many loading lines had been seen when the latest unmapped hook was logged, which
  // places those messages within the load order.
  size_t unmappedAfter = 0;
  for (const std::string& m : logMessages()) {
    if (m.rfind("Loading ", 0) == 0 || m == "Initializing lua...") loading.push_back(m);
    if (m.rfind("Unable to map script ", 0) == 0) {
      ++unmapped;
      unmappedAfter = loading.size();
    }
  }
  // After the loop, an unmappedAfter of 6 means that the last unmapped hook was logged after the
  // sixth line, "Loading scripts...", and before "Loading map icons...".
  EXPECT_EQ(loading, order);
  // The hooks are bound as soon as the scripts are read.
  EXPECT_EQ(unmappedAfter, 6u);
  // A hook without a script logs one line, so the difference of 11 is the number of hooks the
  // demo's scripts do bind.
  EXPECT_EQ(unmapped, kNumHookScripts - 11);

  // An assertion that stops the test, because the lines below index into the table. With 19
  // scripts the last index is 18, the one heartland_order_report gets.
  ASSERT_EQ(gScripts.size(), 19u);
  EXPECT_EQ(gScripts[2].body.name, "Script [2] yot_console_command_received");
  // Each entry is the index of the hook's script in gScripts, or -1 when the module has no script
  // for that hook.
  EXPECT_EQ(gHookScripts[kHookGameStart], 0);
  EXPECT_EQ(gHookScripts[kHookConsoleCommand], 1);
  EXPECT_EQ(gHookScripts[kHookConsoleCommandReceived], 2);
  EXPECT_EQ(gHookScripts[kHookSimulateBattle], -1);
  EXPECT_EQ(gHookScripts[kHookGetServerOption], 7);
  EXPECT_EQ(gHookScripts[kHookGetDateText], 8);
  EXPECT_EQ(gHookScripts[59], 9);  // yot_get_agent_scale
  EXPECT_EQ(gHookScripts[kHookReceiveNetworkMessage], 10);
  EXPECT_EQ(gHookScripts[kHookMultiplayerMessageReceived], 17);
  EXPECT_EQ(findScriptByName("heartland_village_bell"), 6);
  // The lookup is case-sensitive: the same name with a capital H finds nothing.
  EXPECT_EQ(findScriptByName("Heartland_village_bell"), -1);
  EXPECT_EQ(findScriptByName("heartland_spawn_militia"), 11);
  EXPECT_EQ(findScriptByName("heartland_player_joins"), 15);
  EXPECT_EQ(findScriptByName("heartland_prop_burst"), 16);
  EXPECT_EQ(findScriptByName("heartland_order_report"), 18);
  EXPECT_TRUE(runHookScript(kHookGameStart, 0, 0));
  EXPECT_TRUE(runHookScript(kHookConsoleCommandReceived, 0, 2));

  EXPECT_EQ(getTextById(0, 3), "Welcome to Heartland, a quiet valley of farms and mills.");
  EXPECT_EQ(getTextById(1, 22), "Mind the mill");
  EXPECT_EQ(gParticleSystemCount, 2);  // the two of the burst demo

  // Triggers are kept in a Game and not in the global tables, so they need this second load after
  // loadModuleData.
  Game game;
  game.loadModuleRecords();
  ASSERT_EQ(game.triggers.count(), 1);
  EXPECT_EQ(game.triggers.at(0).checkTimer.clock, kCampaignClock);
  EXPECT_EQ(game.triggers.at(0).consequences.name, "Game Trigger [0] Consequences");
  ASSERT_EQ(game.simpleTriggers.count(), 2);
  EXPECT_EQ(game.simpleTriggers.at(1).body.name, "Simple Trigger [1]");
  EXPECT_TRUE(game.simpleTriggers.hasEventTrigger(-15));
}

// Takes away one file at a time and puts it back, so each load fails on the named file alone.
// loadAll is needed because the list also holds files, such as triggers.txt, that are read after
// loadModuleData.
TEST_F(LoadOrderTest, EveryFileOfTheLoadOrderIsRequired) {
  const char* files[] = {"sounds.txt",          "particle_systems.txt", "skins.txt",
                         "scene_props.txt",     "menus.txt",            "scripts.txt",
                         "map_icons.txt",       "strings.txt",          "quick_strings.txt",
                         "item_kinds1.txt",     "conversation.txt",     "mission_templates.txt",
                         "party_templates.txt", "actions.txt",          "factions.txt",
                         "skills.txt",          "troops.txt",           "scenes.txt",
                         "quests.txt",          "triggers.txt",         "simple_triggers.txt"};
  for (const char* file : files) {
    // The lambda closes the input stream before the file is removed, and the text it returns is
    // what restores the file below.
    const std::string text = [&] {
      std::ifstream in(module_.path(file));
      std::ostringstream out;
      out << in.rdbuf();
      return out.str();
    }();
    module_.remove(file);
    EXPECT_DEATH(loadAll(), "ERROR: Unable to open file " + module_.path(file)) << file;
    module_.write(file, text);
  }
}

// info_pages.txt is optional: loadAll has to return in this process, where an error would end the
// whole test program.
TEST_F(LoadOrderTest, MissingInfoPagesGiveNoInfoPages) {
  module_.remove("info_pages.txt");
  loadAll();
  std::vector<std::string> messages = logMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Initializing lua..."), 1);
  // A present file is read like any other.
  module_.write("info_pages.txt", "infopagesfile version 1\n1\nip_one One Text\n");
  Game game;
  game.loadModuleRecords();
  ASSERT_EQ(game.infoPages.size(), 1u);
  EXPECT_EQ(game.infoPages[0].name, "One");
}

// Each text stops where the reader still expects a value. The menus header lacks its version
// number, and strings.txt promises two strings but gives the second only an identifier.
TEST_F(LoadOrderTest, TruncatedFilesEndTheStart) {
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"menus.txt", "menusfile version"},
      {"strings.txt", "stringsfile version 1\n2\nstr_one One\nstr_two"},
      {"scripts.txt", "scriptsfile version 1\n1\ngame_start 0.0 2 4 0"},
      {"triggers.txt", "triggersfile version 1\n1\n1.0 0.0 0.0 0"},
  };
  for (const auto& c : cases) {
    module_.write(c.file, c.text);
    EXPECT_DEATH(loadAll(), "ERROR: Unexpected End of File while reading file: " +
                                module_.path(c.file))
        << c.file;
    // Restores the whole demo, so the next case has just one damaged file.
    module_.copyFrom(kHeartland);
  }
}

// Covers counts that are negative and counts larger than the records that follow. The -2 in
// sounds.txt stands inside a sound's record, so nested counts are checked as well as the one at
// the head of a file.
TEST_F(LoadOrderTest, CountsTheServerCannotTakeAreRefusedByName) {
  const struct {
    const char* file;
    const char* text;
    // A std::string, unlike its neighbours, because the message contains a path known only at run
    // time.
    std::string message;
  } cases[] = {
      {"menus.txt", "menusfile version 1\n2\nmnu_a 0 x none 0 0\n",
       "Unexpected End of File while reading file: " + module_.path("menus.txt")},
      {"sounds.txt", "soundsfile version 3\n0\n1\nsnd_bell 0 -2\n",
       "Invalid record count -2 in file: " + module_.path("sounds.txt")},
      {"troops.txt", "troopsfile version 2\n-1\n",
       "Invalid record count -1 in file: " + module_.path("troops.txt")},
      // A count larger than the file can hold is a file that ends early,
      // refused before anything is allocated.
      {"quick_strings.txt", "2147483647\nqstr_a A\n",
       "Unexpected End of File while reading file: " + module_.path("quick_strings.txt")},
      {"scripts.txt", "scriptsfile version 1\n1000\ngame_start 0.0 0\n",
       "Unexpected End of File while reading file: " + module_.path("scripts.txt")},
  };
  for (const auto& c : cases) {
    module_.write(c.file, c.text);
    EXPECT_DEATH(loadAll(), c.message) << c.file;
    module_.copyFrom(kHeartland);
  }
}

TEST_F(LoadOrderTest, DataFilesFallBackToTheGameFolder) {
  TempDir game;
  // With a null buffer getcwd allocates the result itself, which is why it is freed at the end of
  // the test.
  char* oldCwd = getcwd(nullptr, 0);
  // The working folder belongs to the whole process, so the old one must be set again before the
  // test ends and the temporary folder is deleted.
  ASSERT_EQ(chdir(game.path().c_str()), 0);
  std::filesystem::create_directories(game.path() + "/Data");
  // The game folder's skyboxes end early: the module's own file wins.
  std::ofstream(game.path() + "/Data/skyboxes.txt") << "1\nsky_a 0\n";
  // Returning at all is the check here: reading the game folder's truncated file would have ended
  // the process.
  loadSkyboxes();
  // Without the module's file the game folder's is read, and named by its
  // relative name.
  module_.remove("Data/skyboxes.txt");
  // The message is a regular expression inside a C++ literal, so four backslashes stand for the
  // single one in the path.
  EXPECT_DEATH(loadSkyboxes(), "Unexpected End of File while reading file: Data\\\\skyboxes.txt");
  std::ofstream(game.path() + "/Data/skyboxes.txt") << "0\n";
  loadSkyboxes();
  std::filesystem::remove(game.path() + "/Data/skyboxes.txt");
  EXPECT_DEATH(loadSkyboxes(), "ERROR: Unable to open file Data\\\\skyboxes.txt");
  module_.remove("Data/item_modifiers.txt");
  EXPECT_DEATH(loadItemModifiers(), "ERROR: Unable to open file Data\\\\item_modifiers.txt");
  {
    // The file holds all 43 modifiers; the last one names itself.
    std::ofstream out(game.path() + "/Data/item_modifiers.txt");
    // 42 plain lines and the one after the loop make 43, so the last modifier has index 42. The
    // enclosing block closes the stream, which writes the file out before it is loaded.
    for (int i = 0; i < 42; ++i) out << "imod_plain %s 1.0 1.0\n";
    out << "imod_game Game_%s 1.5 0.5\n";
  }
  loadItemModifiers();
  // Underscores in the file become blanks in the name, while the %s stays as it is: Game_%s is
  // stored as "Game %s".
  EXPECT_EQ(gItemModifiers[42].name.str(), "Game %s");
  EXPECT_EQ(chdir(oldCwd), 0);
  free(oldCwd);
}

TEST_F(LoadOrderTest, ReloadReadsTheFileTheApplicationNames) {
  // loadItemKinds takes its file name from this global, so changing it redirects the next load.
  gItemKindsFileName.assignCString("item_kinds2.txt");
  EXPECT_DEATH(loadItemKinds(), "ERROR: Unable to open file " + module_.path("item_kinds2.txt"));
  module_.write("item_kinds2.txt", "itemsfile version 3\n0\n");
  loadItemKinds();
  // The file declares 12 systems and holds no records, yet the load returns with a count of 12:
  // only the count decides the result here.
  module_.write("particle_systems.txt", "particle_systems_file version 1\n12\n");
  loadParticleSystemsFile();
  EXPECT_EQ(gParticleSystemCount, 12);
  EXPECT_EQ(moduleParticleSystemCount(), 12);
}

TEST_F(LoadOrderTest, ScriptsFileWithoutScriptsLeavesEveryHookUnbound) {
  module_.write("scripts.txt", "scriptsfile version 1\n0\n");
  // Binding the hooks is part of this call, so no other loader is needed to get the messages and
  // the -1 entries.
  loadScriptsFile();
  EXPECT_TRUE(gScripts.empty());
  int unmapped = 0;
  // The comparison gives 0 or 1, so the sum counts the matching lines.
  for (const std::string& m : logMessages()) unmapped += m.rfind("Unable to map script ", 0) == 0;
  EXPECT_EQ(unmapped, kNumHookScripts);
  for (int32_t hook = 0; hook < kNumHookScripts; ++hook) EXPECT_EQ(gHookScripts[hook], -1);
}

}  // namespace
