// scripts.txt: one stream of tokens, each script its name, its value and its
// statement block. A statement count that does not match the statements
// written after it stops the load, naming the script.
#include <gtest/gtest.h>

#include <string>

#include "support/file_bytes.h"
#include "module/record_fixture.h"
#include "module/scripts_file.h"
#include "script/scripts_table.h"

namespace {

using record_test::fatalTextOf;

class ScriptsFileTest : public record_test::RecordTest {
 protected:
  ~ScriptsFileTest() override { gScripts.clear(); }

  // The fatal text of loading scripts.txt with these scripts after the
  // header and count, or "" when it loaded.
  std::string loadScripts(const std::string& count, const std::string& scripts) {
    return loadFile("scriptsfile version 1\n" + count + "\n" + scripts);
  }
  std::string loadFile(const std::string& text) {
    module_.write("scripts.txt", text);
    return fatalTextOf(loadScriptsFile);
  }

  std::string mismatch(const std::string& script) const {
    return "ERROR: Statement count does not match the statements of " + script +
           " in file: " + module_.path("scripts.txt");
  }
};

// Two statements of opcode 2133 (assign) with two operands each.
const std::string kTwoStatements = "2133 2 72057594037927936 5 2133 2 72057594037927937 7";

TEST_F(ScriptsFileTest, CountsThatMatchTheirStatementsLoadEveryStatement) {
  ASSERT_EQ(loadScripts("3", "game_start 0.000000 2 " + kTwoStatements +
                                  "\nempty 1.500000 0\nlast 0.000000 1 2133 2 72057594037927936 9\n"),
            "");
  ASSERT_EQ(gScripts.size(), 3u);
  EXPECT_EQ(gScripts[0].name, "game_start");
  EXPECT_EQ(gScripts[0].body.count(), 2);
  EXPECT_EQ(gScripts[0].body.operation(1).operands[1], 7);
  EXPECT_EQ(gScripts[1].name, "empty");
  EXPECT_FLOAT_EQ(gScripts[1].value, 1.5f);
  EXPECT_EQ(gScripts[1].body.count(), 0);
  EXPECT_EQ(gScripts[2].name, "last");
  EXPECT_EQ(gScripts[2].body.count(), 1);
}

// An author added a statement by hand (or took one away) and left the count.
TEST_F(ScriptsFileTest, ACountThatDoesNotMatchItsStatementsNamesTheScript) {
  const struct {
    const char* what;
    std::string scripts;
    std::string script;  // the one the error names
  } cases[] = {
      // Today the extra statement's opcode is read as the next script's name,
      // and the rest of the file shifted.
      {"one short, then another script",
       "game_start 0.000000 1 " + kTwoStatements + "\nother 0.000000 0\n", "Script [0] game_start"},
      // The extra statement is the whole shape of a script: "1" as a name,
      // 1 as its value, 0 statements.
      {"one short, the extra statement reads as a script",
       "game_start 0.000000 1 2133 2 72057594037927936 5 1 1 0\nother 0.000000 0\n",
       "Script [0] game_start"},
      {"one short in the middle", "first 0.000000 0\ngame_start 0.000000 1 " + kTwoStatements +
                                      "\nother 0.000000 0\n",
       "Script [1] game_start"},
      // Today the extra statement is left after the last script, unread.
      {"one short in the last script", "first 0.000000 0\nlast 0.000000 1 " + kTwoStatements + "\n",
       "Script [1] last"},
      {"none counted in the last script", "first 0.000000 0\nlast 0.000000 0 " + kTwoStatements + "\n",
       "Script [1] last"},
      // One too many: the next script's name is read as an opcode.
      {"one too many", "game_start 0.000000 3 " + kTwoStatements + "\nother 0 1 2133 2 72057594037927936 5\n",
       "Script [0] game_start"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loadScripts("2", c.scripts), mismatch(c.script)) << c.what;
  }
}

// An operand count one too large takes the next statement's opcode as an
// operand and its operand count as an opcode, so the count read after it is
// an operand: a negative one read as none and the script loaded shifted. A
// script count of none left every script after it unread.
TEST_F(ScriptsFileTest, ANegativeOperandCountOrScriptsAfterACountOfNoneStopTheLoad) {
  const struct {
    const char* what;
    std::string file;
    std::string error;
  } cases[] = {
      {"operand count one too large", readFile(TOLVARK_TEST_DATA_DIR "/scripts_repro/operand_count_plus_one.txt"),
       mismatch("Script [3] script_3")},
      {"a negative operand count in the first script",
       "scriptsfile version 1\n2\nfirst 0.000000 1 2133 -1\nother 0.000000 0\n", mismatch("Script [0] first")},
      {"script count of none", readFile(TOLVARK_TEST_DATA_DIR "/scripts_repro/header_count_zero.txt"),
       "ERROR: Invalid record count 0 in file: " + module_.path("scripts.txt")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loadFile(c.file), c.error) << c.what;
  }
  // A count of none with nothing after it, and an operand count of zero,
  // still load.
  EXPECT_EQ(loadFile("scriptsfile version 1\n0\n  \n"), "");
  EXPECT_EQ(gScripts.size(), 0u);
  EXPECT_EQ(loadScripts("1", "only 0.000000 2 1450 0 2133 2 72057594037927936 9\n"), "");
  ASSERT_EQ(gScripts.size(), 1u);
  EXPECT_EQ(gScripts[0].body.count(), 2);
}

}  // namespace
