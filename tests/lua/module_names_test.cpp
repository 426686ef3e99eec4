// The module-system readers: operation names with their flags, constants
// tables, global-variable names, and their messages on bad lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lua/module_names.h"
#include "lua_fixture.h"

namespace {

class ModuleNamesTest : public LuaModuleTest {};

// Gives null for a name that has no record, so a test can check that a line defined nothing. The
// map holds pointers, which lets two names lead to one record. Most callers below dereference the
// result at once, so there a missing name must first be ruled out with an ASSERT.
const OperationRecord* op(const ModuleNames& names, const std::string& name) {
  auto it = names.operations.find(name);
  return it == names.operations.end() ? nullptr : it->second;
}

// The module's msfiles folder read: a row "<table>: <entry names>" for each
// table.
std::vector<std::string> folderRows() {
  // The rows keep the order in which the reader first made each table, so they show the reading
  // order as well as the contents. A file read twice would show its entry names twice in its row.
  std::vector<ConstantTable> tables;
  readConstantFolder(tables, "Modules\\T\\lua\\msfiles\\", false);
  std::vector<std::string> rows;
  for (const ConstantTable& t : tables) {
    std::string row = t.name + ":";
    for (const ConstantEntry& e : t.entries) row += " " + e.name;
    rows.push_back(row);
  }
  return rows;
}

TEST_F(ModuleNamesTest, OperationValuesAndReferences) {
  ModuleNames names;
  readOperationNamesText(names,
                         "# comment\n"
                         "neg = 0x80000000\r\n"
                         "big = 4294967296\n"
                         "bighex = 0x123456789\n"
                         "call = 1 # trailing\n"
                         "\tcall_alias = call\n"
                         "both = call | neg\n"
                         "odd = 0xZZ\n"
                         "a = b | c\n"
                         "d = missing\n"
                         "???\n",
                         "ops.py");
  struct Case {
    const char* name;
    uint32_t value;
  };
  // Numbers wider than 32 bits stop at the highest value: 4294967296 and 0x123456789 both give
  // 0xFFFFFFFF. A reference takes the value behind the name, so both is 1 | 0x80000000 =
  // 0x80000001. The malformed 0xZZ still defines its name, with 0 and no message.
  const Case cases[] = {{"neg", 0x80000000u}, {"big", 0xFFFFFFFFu}, {"bighex", 0xFFFFFFFFu},
                        {"call", 1},          {"call_alias", 1},    {"both", 0x80000001u},
                        {"odd", 0}};
  for (const Case& c : cases) {
    ASSERT_NE(op(names, c.name), nullptr) << c.name;
    EXPECT_EQ(op(names, c.name)->value, c.value) << c.name;
    EXPECT_EQ(op(names, c.name)->flags, 0) << c.name;
  }
  // Compares pointers, not values: an alias shares the record of the name it refers to, so a flag
  // set through either name shows on both.
  EXPECT_EQ(op(names, "call"), op(names, "call_alias"));
  EXPECT_EQ(op(names, "a"), nullptr);
  EXPECT_EQ(op(names, "d"), nullptr);
  EXPECT_EQ(linesStartingWith("Lua: "),
            (std::vector<std::string>{"Lua: Error reading ops.py, line 9: undefined value",
                                      "Lua: Error reading ops.py, line 10: invalid reference",
                                      "Lua: Warning reading ops.py, could not process line 11"}));
}

TEST_F(ModuleNamesTest, FlagListsOverSeveralLines) {
  ModuleNames names;
  readOperationNamesText(names,
                         "lhs_operations += [x]\n"
                         "first = 1\n"
                         "second = 2\n"
                         "third = 3\n"
                         "alias = first\n"
                         "can_fail_operations = [first,\n"
                         "  second, # the second\n"
                         "  third\n"
                         "]\n"
                         "lhs_operations = [alias]\n"
                         "lhs_operations += [third, nothing]\n",
                         "ops.py");
  // first is never named in lhs_operations itself; it gets kDestination through alias, which
  // shares its record.
  EXPECT_EQ(op(names, "first")->flags, OperationRecord::kCanFail | OperationRecord::kDestination);
  EXPECT_EQ(op(names, "second")->flags, OperationRecord::kCanFail);
  EXPECT_EQ(op(names, "third")->flags, OperationRecord::kCanFail | OperationRecord::kDestination);
  EXPECT_EQ(linesStartingWith("Lua: "),
            (std::vector<std::string>{
                "Lua: Error reading ops.py, line 1: trying to extend a non-existing list",
                "Lua: Warning reading ops.py, trying to set flag lhs_operations for non-existing operation [nothing]"}));
}

TEST_F(ModuleNamesTest, ConstantValues) {
  std::vector<ConstantTable> tables;
  // With false as the last argument, the unresolved d and the junk line are dropped silently. d
  // fails because later is defined only on the line after it: references look back, never ahead.
  readConstantText(tables,
                   "a = -0x10\n"
                   "b = 1.5\n"
                   "c = a\n"
                   "d = later\n"
                   "later = 0x123456789\n"
                   "e = 0xFFFFFFFF # all eight\n"
                   "f = -7\n"
                   "a = 2\n"
                   "junk line\n",
                   "c.txt", "things", false);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "things");
  struct Case {
    const char* name;
    float value;
  };
  // Constants wrap where operation values stop at the maximum: 0x123456789 keeps its low 32 bits,
  // 0x23456789 = 591751049, and the nearest float is 591751040. The second a is kept as an entry
  // of its own and does not replace the first.
  const Case expected[] = {{"a", -16.0f}, {"b", 1.5f}, {"c", -16.0f}, {"later", 591751040.0f},
                           {"e", 4294967295.0f}, {"f", -7.0f}, {"a", 2.0f}};
  // Must stop the test on a mismatch, as the loop indexes the entries by the length of expected.
  ASSERT_EQ(tables[0].entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(tables[0].entries[i].name, expected[i].name);
    EXPECT_EQ(tables[0].entries[i].value, expected[i].value) << expected[i].name;
  }
  EXPECT_TRUE(linesStartingWith("Lua: ").empty());

  // The same kinds of line with true as the last argument: now each is reported, and line numbers
  // start again at 1 for each text.
  readConstantText(tables, "d = later2\njunk line\n", "c.txt", "things", true);
  EXPECT_EQ(linesStartingWith("Lua: "),
            (std::vector<std::string>{"Lua: Error reading c.txt, line 1: could not find later2",
                                      "Lua: Warning reading c.txt, line 2: could not process line"}));
}

TEST_F(ModuleNamesTest, ConstantFolderNamesTablesByFile) {
  put("Modules/T/lua/msfiles/ID_troops.py", "trp_a = 1\n");
  put("Modules/T/lua/msfiles/module_troops.py", "trp_b = 2\n");
  put("Modules/T/lua/msfiles/sub/flags.txt", "f = 0x10\n");
  put("Modules/T/lua/msfiles/sub/deeper/plain", "p = 3\n");
  put("Modules/T/lua/msfiles/header_operations.py", "op = 5\n");
  // Both troops files feed one table, which stands where the first of them created it. Inside sub,
  // the folder deeper sorts before flags.txt, so plain comes ahead of flags.
  const std::vector<std::string> got = folderRows();
  // Name order: ID_troops.py, header_operations.py, module_troops.py, sub/.
  EXPECT_EQ(got, (std::vector<std::string>{"troops: trp_a trp_b", "operations: op", "plain: p", "flags: f"}));
  // Only the part after the last dot is cut. A name that still holds a dot after that keeps its
  // header_ prefix too, while header_operations.py above gives operations.
  EXPECT_EQ(constantTableName("archive.tar.gz"), "archive.tar");
  EXPECT_EQ(constantTableName("README"), "README");
  EXPECT_EQ(constantTableName("header_x.y.z"), "header_x.y");
}

TEST_F(ModuleNamesTest, GlobalVariableLinesAsWritten) {
  std::unordered_map<std::string, int32_t> vars;
  // The value is the zero-based line number. The empty line adds no name but still counts, so "
  // with blank" gets 2, and the repeated gold moves from 0 to 3. The leading blank belongs to the
  // name; the carriage return does not.
  readGlobalVariableNamesText(vars, "gold\r\n\n with blank\ngold\n");
  // Checked before the lookups below, since operator[] would itself add a name that is absent.
  EXPECT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars["gold"], 3);
  EXPECT_EQ(vars[" with blank"], 2);
}

TEST_F(ModuleNamesTest, HugeLinesDoNoHarm) {
  ModuleNames names;
  // One oversized line for each path through the reader: a name without a value, a number and a
  // list that is never closed. The 100000-digit number ends at the 32-bit maximum like any other
  // value too wide.
  std::string text = "ok=1\nx" + std::string(100000, 'a') + "\n" + "y=" + std::string(100000, '1') + "\n" +
                     "z=[" + std::string(100000, ',') + "\n";
  readOperationNamesText(names, text, "big.py");
  ASSERT_NE(op(names, "ok"), nullptr);
  EXPECT_EQ(op(names, "y")->value, 0xFFFFFFFFu);
  std::vector<ConstantTable> tables;
  readConstantText(tables, std::string(100000, 'b') + "=" + std::string(100000, '7') + ".5\n", "big.txt", "big",
                   true);
  ASSERT_EQ(tables[0].entries.size(), 1u);
}

TEST_F(ModuleNamesTest, ReferenceCopiesTheFirstEntryOfItsName) {
  std::vector<ConstantTable> tables;
  readConstantText(tables, "a = 1\na = 2\nb = a\n", "one.txt", "t", true);
  // The second text adds to the same table, and c = a still finds the very first a: it gets 1, not
  // the 3 set one line earlier. d = b shows that references reach back into the earlier text.
  readConstantText(tables, "a = 3\nc = a\nd = b\n", "two.txt", "t", true);
  std::vector<std::pair<std::string, float>> got;
  for (const ConstantEntry& e : tables[0].entries) got.emplace_back(e.name, e.value);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, float>>{
                     {"a", 1.0f}, {"a", 2.0f}, {"b", 1.0f}, {"a", 3.0f}, {"c", 1.0f}, {"d", 1.0f}}));
}

TEST_F(ModuleNamesTest, ConstantFolderReachedAgainThroughLinksIsReadOnce) {
  put("Modules/T/lua/msfiles/c.txt", "x = 1\n");
  put("Modules/T/lua/msfiles/sub/s.txt", "y = 2\n");
  // Two links back to the folder itself, one to a sub-folder read already.
  std::filesystem::create_directory_symlink(".", "Modules/T/lua/msfiles/a");
  std::filesystem::create_directory_symlink(".", "Modules/T/lua/msfiles/b");
  std::filesystem::create_directory_symlink("sub", "Modules/T/lua/msfiles/zz");
  const std::vector<std::string> got = folderRows();
  EXPECT_EQ(got, (std::vector<std::string>{"c: x", "s: y"}));
}

TEST_F(ModuleNamesTest, ConstantFolderFilesAreLimitedInAll) {
  // Five files of 7 MiB: the first four fit in the 32 MiB, the fifth not.
  const std::string filler = "#" + std::string((7 << 20) - 16, 'x') + "\n";
  for (int i = 1; i <= 5; ++i) put("Modules/T/lua/msfiles/f" + std::to_string(i) + ".txt",
                                   "v" + std::to_string(i) + " = 1\n" + filler);
  std::vector<ConstantTable> tables;
  readConstantFolder(tables, "Modules\\T\\lua\\msfiles\\", false);
  std::vector<std::string> names;
  for (const ConstantTable& t : tables) names.push_back(t.name);
  // A file skipped for its size leaves no table behind, not even an empty one.
  EXPECT_EQ(names, (std::vector<std::string>{"f1", "f2", "f3", "f4"}));
  EXPECT_EQ(linesStartingWith("WARNING: "),
            (std::vector<std::string>{
                "WARNING: Modules\\T\\lua\\msfiles\\f5.txt is larger than 4194332 bytes",
                "WARNING: Modules\\T\\lua\\msfiles\\f5.txt skipped: the constants files are limited to 33554432 bytes in all"}));
}

TEST_F(ModuleNamesTest, ConstantsKeptAreLimitedInAll) {
  std::string text;
  for (int i = 0; i < 500002; ++i) text += "a=1\n";
  std::vector<ConstantTable> tables;
  readConstantText(tables, text, "many.txt", "many", false);
  EXPECT_EQ(tables[0].entries.size(), 500000u);
  // The first table has used up the whole allowance, so this text's first constant is refused. Its
  // table is still created, but empty. These warnings appear although the last argument is false.
  readConstantText(tables, "b = 2\n", "more.txt", "more", false);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_TRUE(tables[1].entries.empty());
  EXPECT_EQ(linesStartingWith("WARNING: "),
            (std::vector<std::string>{
                "WARNING: Lua: reading many.txt, line 500001: more than 500000 constants, the rest of the file skipped",
                "WARNING: Lua: reading more.txt, line 1: more than 500000 constants, the rest of the file skipped"}));
}

}  // namespace
