// Damaged files of every world record reader: a one-record file cut at
// every token boundary, each count -1 and 2147483647, a 1 MiB id and a
// 40-digit number. Each is either a clean load or one fatal error that names
// the file (or the record's own limit), never an over-read or a giant
// allocation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "module/module_loaders.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

// Feeds damaged copies of small record files to the world loaders and sorts the outcomes by the
// fatal error text, which is empty after a clean load. Each table row holds a valid record as
// tokens, which the test cuts short, or changes one at a time, before joining them into a file.
// The fixture writes that file, runs the loader and resets the module data, so each variant starts
// afresh. Ground specs have a test of their own, because their file carries no record count.
struct ReaderCase {
  const char* file;     // as written in the module folder
  const char* header;   // "" for files without one
  // The tokens of the count and one record; "@" marks a count.
  const char* record;
  void (*load)();
};

// Some loaders fill a table passed to them. These wrappers supply a throwaway one, so that every
// reader fits the same argument-free pointer.
void factions() {
  std::vector<Faction> table;
  loadFactions(table);
}
void scenes() {
  std::vector<Scene> table;
  loadScenes(table);
}
void quests() {
  std::vector<Quest> table;
  loadQuests(table);
}
void infoPages() {
  std::vector<InfoPage> table;
  loadInfoPages(table);
}

// Token 0 must be the record count and token 1 the id, since the test replaces them by position.
// Nested counts need their "@" too, even when 0, or they are never tried with bad values.
const ReaderCase kReaders[] = {
    {"factions.txt", "factionsfile version 1", "@1 fac_a A 0 0 1.0 @2 r1 r2", factions},
    {"scenes.txt", "scenesfile version 1", "@1 scn N 0 m b 0 0 1 1 0 t @1 5 @2 1 2 outer", scenes},
    {"scene_props.txt", "scene_propsfile version 1", "@1 spr 0 0 m none @1 -40 @1 2133 @2 5 0", loadScenePropKinds},
    {"menus.txt", "menusfile version 1", "@1 mnu 0 T m @1 31 @2 1 1 @1 go @0 Go @0 door", loadGameMenus},
    {"map_icons.txt", "map_icons_file version 1", "@1 icon 0 m 1 0 0 0 0 @1 -100 @0", loadMapIcons},
    {"mission_templates.txt", "missionsfile version 1",
     "@1 mt N 0 0 D @1 0 1 0 0 1 @2 3 4 @1 -11 0 0 @0 @0", loadMissionTemplates},
    {"party_templates.txt", "partytemplatesfile version 1", "@1 pt N 0 0 0 0 1 1 2 0 -1 -1 -1 -1 -1",
     loadPartyTemplates},
    {"quests.txt", "questsfile version 1", "@1 qst N 2 Text", quests},
    {"info_pages.txt", "infopagesfile version 1", "@1 ip N Text", infoPages},
    {"conversation.txt", "dialogsfile version 2", "@1 dlg 0 0 @0 Text 1 @1 2133 @2 5 0 voice",
     loadConversationFile},
    {"actions.txt", "", "@1 act 0 0 @1 1.0 anim 0 1 0 0 0 0 0 0", loadActionsFile},
    {"Data/flora_kinds.txt", "", "@1 oak 67108864 @1 mesh 0 1 2", loadFloraKinds},
    {"Data/skyboxes.txt", "", "@1 sky 0 1 2 3 hdr 4 5 6 7 8 9 10 11 12 13 14", loadSkyboxes},
};

std::vector<std::string> tokensOf(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  return tokens;
}

// Drops the "@" marks, so the loader sees plain numbers. Replaced counts carry no mark and pass
// through unchanged.
std::string join(const std::vector<std::string>& tokens, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < tokens.size(); ++i) {
    text += tokens[i][0] == '@' ? tokens[i].substr(1) : tokens[i];
    text += ' ';
  }
  return text;
}

class WorldBadInputTest : public RecordTest {
 protected:
  // Writes the file and loads it; the outcome must be a clean load or a
  // fatal error naming the file or a record's own limit.
  void expectCleanOrNamed(const ReaderCase& reader, const std::string& body, const std::string& what) {
    const std::string header = reader.header[0] != '\0' ? std::string(reader.header) + "\n" : "";
    module_.write(reader.file, header + body);
    const std::string text = record_test::fatalTextOf(reader.load);
    std::string name = reader.file;
    // The tables spell the folder with a forward slash, but the error text has a backslash, so the
    // name is converted before the search.
    if (name.rfind("Data/", 0) == 0) name = "Data\\" + name.substr(5);
    const bool named = text.find(name) != std::string::npos;
    // These two messages report a limit within a record and are accepted without the file name;
    // the damage messages below must include it.
    const bool ownLimit = text.rfind("ERROR: Number of passages for site ", 0) == 0 ||
                          text.rfind("ERROR: Too many item overrides: ", 0) == 0;
    const bool damaged = text.rfind("ERROR: Unexpected End of File while reading file: ", 0) == 0 ||
                         text.rfind("ERROR: Invalid record count ", 0) == 0;
    EXPECT_TRUE(text.empty() || (damaged && named) || ownLimit)
        << reader.file << " " << what << ": " << text.substr(0, 200);
    // A load that stopped midway may leave partly filled tables, which must not reach the next
    // variant.
    resetModuleData();
  }
};

TEST_F(WorldBadInputTest, EveryReaderEndsCleanlyOrNamesTheFile) {
  for (const ReaderCase& reader : kReaders) {
    const std::vector<std::string> tokens = tokensOf(reader.record);
    // The whole record loads.
    module_.write(reader.file, (reader.header[0] != '\0' ? std::string(reader.header) + "\n" : "") +
                                   join(tokens, tokens.size()));
    // If the undamaged record failed, the damaged variants would prove nothing about the damage.
    EXPECT_EQ(record_test::fatalTextOf(reader.load), "") << reader.file;
    resetModuleData();

    // The cut runs from no tokens, leaving the header alone, to all but the last one.
    for (size_t cut = 0; cut < tokens.size(); ++cut) {
      expectCleanOrNamed(reader, join(tokens, cut), "cut at " + std::to_string(cut));
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i][0] != '@') continue;
      // -1 tries the sign check, and 2147483647, the largest 32-bit signed value, tries a table
      // sized from the count before any record is read.
      for (const char* count : {"-1", "2147483647"}) {
        std::vector<std::string> changed = tokens;
        changed[i] = count;
        expectCleanOrNamed(reader, join(changed, changed.size()), "count " + std::to_string(i) + " " + count);
      }
    }
    std::vector<std::string> longId = tokens;
    longId[1] = std::string(1 << 20, 'i');
    expectCleanOrNamed(reader, join(longId, longId.size()), "1 MiB id");
    // Starts after the count and the id. Text fields are overwritten as well as numbers, so a
    // clean load is a valid outcome for some positions.
    for (size_t i = 2; i < tokens.size(); ++i) {
      std::vector<std::string> wide = tokens;
      wide[i] = "1234567890123456789012345678901234567890";
      expectCleanOrNamed(reader, join(wide, wide.size()), "40 digits at " + std::to_string(i));
    }
  }
}

TEST_F(WorldBadInputTest, GroundSpecsCutAnywhereEndEarly) {
  const std::string record = "gnd 0 tex 0.5 det 1 2 3\n";
  std::string whole;
  for (int i = 0; i < 11; ++i) whole += record;
  const std::vector<std::string> tokens = tokensOf(whole.c_str());
  const ReaderCase reader{"Data/ground_specs.txt", "", "", loadGroundSpecs};
  // The file has 11 * 8 = 88 tokens, so the last cut, at 87, lacks just one. Steps of 3 against
  // records of 8 tokens still reach every position within a record.
  for (size_t cut = 0; cut < tokens.size(); cut += 3) {
    module_.write(reader.file, join(tokens, cut));
    EXPECT_EQ(record_test::fatalTextOf(loadGroundSpecs),
              "ERROR: Unexpected End of File while reading file: " + gModulePath.str() + "Data\\ground_specs.txt")
        << cut;
  }
  expectCleanOrNamed(reader, join(tokens, tokens.size()), "whole");
}

}  // namespace
