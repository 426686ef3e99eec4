// Counted module files that are damaged: each is refused with the text the
// file's fault calls for, before its table is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/record_count.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/record_fixture.h"
#include "module/scripts_file.h"
#include "module/records.h"
#include "module/strings.h"
#include "script/scripts_table.h"
#include "script/trigger.h"
#include "support/allocator_figure.h"

namespace {

struct DamagedFile {
  const char* file;
  std::string text;
  void (*load)();
  const char* message;  // followed by the file's path
};

void loadTriggers() {
  TriggerList triggers;
  loadGameTriggers(triggers);
}

TEST(RecordFiles, CountsTheFileCannotHoldEndTheFileEarly) {
  ModuleFolder module;
  const char* eof = "ERROR: Unexpected End of File while reading file: ";
  // Far more bytes than a few megabytes of records would need, all blank.
  const std::string blanks(18 * 1024 * 1024, ' ');
  const DamagedFile cases[] = {
      {"strings.txt", "stringsfile version 1\n10\nstr_a A\nstr_b B\n", loadStringsFile, eof},
      {"strings.txt", "stringsfile version 1\n-1\nstr_a A\n", loadStringsFile,
       "ERROR: Invalid record count -1 in file: "},
      {"quick_strings.txt", "3\nqstr_a A\n", loadQuickStringsFile, eof},
      {"scripts.txt", "scriptsfile version 1\n2000000000" + blanks + "x\n", loadScriptsFile, eof},
      {"scripts.txt", "scriptsfile version 1\n1000000" + blanks + "x\n", loadScriptsFile, eof},
      {"triggers.txt", "triggersfile version 1\n400000" + blanks + "1 2 3\n", loadTriggers, eof},
      {"triggers.txt", "triggersfile version 1\n-7\n", loadTriggers,
       "ERROR: Invalid record count -7 in file: "},
  };
  for (const DamagedFile& c : cases) {
    module.write(c.file, c.text);
    EXPECT_DEATH(c.load(), std::string(c.message) + module.path(c.file)) << c.file << " " << c.text.size();
  }
}

void loadTroopsIntoATable() {
  std::vector<Troop> troops;
  loadTroops(troops);
}

// count records of tokensPerRecord zeros after the header.
std::string zeroRecords(const char* header, int count, int tokensPerRecord) {
  std::string text = std::string(header) + std::to_string(count) + "\n";
  for (int i = 0; i < count * tokensPerRecord; ++i) text += "0 ";
  return text + "\n";
}

// A few tokens can stand for a record of a kilobyte: a count the file's bytes
// can hold is still refused, before its table is allocated, when its records
// would pass the table bound (lowered here so that the files stay small).
TEST(RecordFiles, CountsWhoseTableWouldPassTheBoundAreRefused) {
  ModuleFolder module;
  const RecordTableLimitScope bound(64 * 1024);
  const DamagedFile cases[] = {
      {"sounds.txt", zeroRecords("soundsfile version 3\n", 20000, 2), loadSoundsFile,
       "ERROR: Invalid record count 20000 in file: "},
      {"item_kinds1.txt", zeroRecords("itemsfile version 3\n", 600, 25), loadItemKinds,
       "ERROR: Invalid record count 600 in file: "},
      {"troops.txt", zeroRecords("troopsfile version 2\n", 300, 170), loadTroopsIntoATable,
       "ERROR: Invalid record count 300 in file: "},
      {"scripts.txt", zeroRecords("scriptsfile version 1\n", 20000, 3), loadScriptsFile,
       "ERROR: Invalid record count 20000 in file: "},
  };
  for (const DamagedFile& c : cases) {
    module.write(c.file, c.text);
    // A start error: the fatal error hook gets the text, no crash report.
    EXPECT_EQ(record_test::fatalTextOf(c.load), std::string(c.message) + module.path(c.file)) << c.file;
  }
}

// n copies of text, each after a blank.
std::string times(int n, const std::string& text) {
  std::string out;
  out.reserve(static_cast<size_t>(n) * (text.size() + 1));
  for (int i = 0; i < n; ++i) out += " " + text;
  return out;
}

// The tables the loaders below fill, kept until the test has measured them.
std::vector<Faction> gCountedFactions;
std::vector<Scene> gCountedScenes;
TriggerList gCountedTriggers;
void holdFactions() { loadFactions(gCountedFactions); }
void holdScenes() { loadScenes(gCountedScenes); }
void holdTriggers() { loadGameTriggers(gCountedTriggers); }
void releaseCounted() {
  resetModuleData();
  gScripts.clear();
  std::vector<Faction>().swap(gCountedFactions);
  std::vector<Scene>().swap(gCountedScenes);
  gCountedTriggers.clear();
}

// A file of records whose nested counts each stay far under the bound of a
// file's tables while together they pass it.
struct NestedCase {
  const char* what;
  const char* file;
  std::string text;
  void (*load)();
};

std::vector<NestedCase> nestedCases() {
  constexpr int kRecords = 8;
  std::vector<NestedCase> cases;
  auto records = [](int count, auto&& record) {
    std::string text = std::to_string(count) + "\n";
    for (int i = 0; i < count; ++i) text += record(i) + "\n";
    return text;
  };
  // The reproducer's shape: factions of many one-letter ranks.
  cases.push_back({"faction ranks", "factions.txt",
                   "factionsfile version 1\n" + records(kRecords, [](int i) {
                     return "fac_" + std::to_string(i) + " F 0 0" + times(kRecords, "0.0") + " 10000" +
                            times(10000, "a");
                   }),
                   holdFactions});
  // Every faction holds a relation to every faction.
  cases.push_back({"faction relations", "factions.txt",
                   "factionsfile version 1\n" + records(900, [](int i) {
                     return "fac_" + std::to_string(i) + " F 0 0" + times(900, "0") + " 0";
                   }),
                   holdFactions});
  // Blocks of statements: scripts, conversation, triggers, scene props.
  const std::string statement = "2133 2 5 0";
  cases.push_back({"script statements", "scripts.txt",
                   "scriptsfile version 1\n" + records(kRecords, [&statement](int i) {
                     return "s_" + std::to_string(i) + " 0.000000 10000" + times(10000, statement);
                   }),
                   loadScriptsFile});
  cases.push_back({"sentence statements", "conversation.txt",
                   "dialogsfile version 2\n" + records(kRecords, [&statement](int i) {
                     return "dlg_" + std::to_string(i) + " 0 0 0 Text 1 10000" + times(10000, statement) + " voice";
                   }),
                   loadConversationFile});
  cases.push_back({"trigger statements", "triggers.txt",
                   "triggersfile version 1\n" + records(kRecords, [&statement](int) {
                     return "1.0 0.0 0.0 0 10000" + times(10000, statement);
                   }),
                   holdTriggers});
  cases.push_back({"scene prop triggers", "scene_props.txt",
                   "scene_propsfile version 1\n" + records(kRecords, [](int i) {
                     return "spr_" + std::to_string(i) + " 0 0 m none 10000" + times(10000, "-40 0");
                   }),
                   loadScenePropKinds});
  cases.push_back({"map icon triggers", "map_icons.txt",
                   "map_icons_file version 1\n" + records(kRecords, [](int i) {
                     return "icon_" + std::to_string(i) + " 0 m 1 0 0 0 0 10000" + times(10000, "-100 0");
                   }),
                   loadMapIcons});
  cases.push_back({"menu items", "menus.txt",
                   "menusfile version 1\n" + records(kRecords, [](int i) {
                     return "mnu_" + std::to_string(i) + " 0 T m 0 2500" + times(2500, "go 0 Go 0 door");
                   }),
                   loadGameMenus});
  cases.push_back({"mission template groups", "mission_templates.txt",
                   "missionsfile version 1\n" + records(kRecords, [](int i) {
                     return "mt_" + std::to_string(i) + " N 0 0 D 10000" + times(10000, "0 1 0 0 1 0") + " 0";
                   }),
                   loadMissionTemplates});
  cases.push_back({"scene lists", "scenes.txt",
                   "scenesfile version 1\n" + records(kRecords, [](int i) {
                     return "scn_" + std::to_string(i) + " N 0 m b 0 0 1 1 0 t 0 50000" + times(50000, "1") +
                            " outer";
                   }),
                   holdScenes});
  cases.push_back({"action sequences", "actions.txt", records(kRecords, [](int i) {
                     return "act_" + std::to_string(i) + " 0 0 2500" + times(2500, "1.0 anim 0 1 0 0 0 0 0 0");
                   }),
                   loadActionsFile});
  cases.push_back({"sound variants", "sounds.txt",
                   "soundsfile version 3\n1\ns.wav 0\n" + records(kRecords, [](int i) {
                     return "snd_" + std::to_string(i) + " 0 20000" + times(20000, "0 0");
                   }),
                   loadSoundsFile});
  // Each hair material names every hair texture of its skin again.
  cases.push_back({"skin hair materials", "skins.txt",
                   "skins_file version 1\n" + records(kRecords, [](int i) {
                     return "skin_" + std::to_string(i) + " 0 b c h f 0 0 0 300" + times(300, "h") +
                            " 0 1 face 0 300 0" + times(300, "h") + " 0 skel 1.0 0 0 0";
                   }),
                   loadSkinsFile});
  return cases;
}

// Every count of a file adds to one total (base/record_count.h): a file whose
// nested counts each take a small part of the bound is read whole when the
// total fits and refused, with the reader's error, when it does not. What
// the total says is what the tables hold: the allocator's own figure for
// the loaded tables stays within it and the file's bytes (the texts).
TEST(RecordFiles, NestedCountsOfAFileAddToOneTotal) {
  record_test::registerSkeleton("skel");
  for (const NestedCase& c : nestedCases()) {
    SCOPED_TRACE(c.what);
    ModuleFolder module;
    module.write(c.file, c.text);
    releaseCounted();
    size_t total = 0;
    const size_t before = allocatorHeldBytes();
    {
      ModuleTableScope measure(SIZE_MAX);
      ASSERT_EQ(record_test::fatalTextOf(c.load), "");
      total = measure.used();
    }
    const size_t held = allocatorHeldBytes() - before;
    EXPECT_GT(total, size_t{1} << 20) << "the fixture is too small to show a fault";
    EXPECT_LE(held, total + c.text.size() + (size_t{1} << 20) + total / 8)
        << "held " << held << ", the total " << total << ", the file " << c.text.size();
    releaseCounted();
    {
      const RecordTableLimitScope bound(total);
      EXPECT_EQ(record_test::fatalTextOf(c.load), "");
    }
    releaseCounted();
    {
      // Every nested count takes far less than this bound alone.
      const RecordTableLimitScope bound(total / 2);
      const std::string text = record_test::fatalTextOf(c.load);
      EXPECT_EQ(text.rfind("ERROR: Invalid record count ", 0), 0u) << text;
      const std::string tail = " in file: " + module.path(c.file);
      EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
          << text;
    }
    releaseCounted();
  }
  gResourceManager.destroyAll();
}

}  // namespace
