// Counted module files that are damaged: each is refused with the text the
// file's fault calls for, before its table is allocated.
#include <gtest/gtest.h>

#include <string>

#include "module/module_fixture.h"
#include "module/module_loaders.h"
#include "module/scripts_file.h"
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

}  // namespace
