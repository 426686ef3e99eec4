// Counted module files that are damaged: each is refused with the text the
// file's fault calls for, before its table is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/record_count.h"
#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/scripts_file.h"
#include "module/records.h"
#include "module/strings.h"
#include "script/trigger.h"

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
    EXPECT_DEATH(c.load(), std::string(c.message) + module.path(c.file)) << c.file;
  }
}

}  // namespace
