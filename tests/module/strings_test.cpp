/*
 * Checks how string records get from a file into the two global tables and how a text is then
 * found by number and tag. Loading turns underscores into spaces and strips quotes, while adding a
 * text directly stores it unchanged. Lookup picks string registers, quick strings or module
 * strings by the tag, gives a fixed message for a number out of range, and prefers a language line
 * with the record's id. The tables, registers and language lines are globals, so the fixture
 * clears them around each test.
 */
#include "module/strings.h"

#include <gtest/gtest.h>

#include "base/language_strings.h"
#include "base/stream.h"
#include "module/module_fixture.h"
#include "script/operation.h"
#include "script/text_registers.h"

namespace {

class StringsTest : public ::testing::Test {
 protected:
  // Registers and language lines are cleared beforehand because either could change what a lookup
  // returns.
  void SetUp() override {
    gLanguageStrings.clear();
    for (EngineString& s : gStringRegisters) s.clear();
  }
  void TearDown() override {
    gStrings.clear();
    gQuickStrings.clear();
    gLanguageStrings.clear();
  }
  ModuleFolder module_;
};

TEST_F(StringsTest, FilesLoadWithAndWithoutHeader) {
  // This file opens with a three-word header before its count, the quick strings file directly
  // with the count. Tokens after the third record are left unread without an error.
  module_.write("strings.txt", "stringsfile version 1\n3\nstr_hello Hello_there_friend\n"
                               "str_empty_like _\nstr_last last\n extra tokens ignored\n");
  module_.write("quick_strings.txt", "2\nqstr_a Quick_one\r\nqstr_b \"Two\"\r\n");
  loadStringsFile();
  loadQuickStringsFile();

  ASSERT_EQ(gStrings.size(), 3u);
  EXPECT_EQ(gStrings.id(0), "str_hello");
  EXPECT_EQ(gStrings.text(0), "Hello there friend");
  // A lone underscore is how a file writes a text of one space.
  EXPECT_EQ(gStrings.text(1), " ");
  EXPECT_EQ(gStrings.text(2), "last");
  ASSERT_EQ(gQuickStrings.size(), 2u);
  EXPECT_EQ(gQuickStrings.id(0), "qstr_a");
  EXPECT_EQ(gQuickStrings.text(0), "Quick one");
  EXPECT_EQ(gQuickStrings.text(1), "Two");
}

TEST_F(StringsTest, ReaderGoesOnAfterTheListAndTablesStayApart) {
  // The table keeps the file's bytes; the reader keeps reading its rest.
  module_.write("list.txt", "2 str_a \"quoted_text\" str_b b_b next 7\n");
  TextReader reader;
  ASSERT_TRUE(reader.open(EngineString(module_.path("list.txt").c_str())));
  // Reads the count and exactly two id and text pairs, which leaves the reader standing at next.
  readStringList(reader);
  EngineString token;
  reader.readString(token);
  int32_t seven = 0;
  reader.readInt32(seven);
  EXPECT_EQ(token, "next");
  EXPECT_EQ(seven, 7);
  // The texts are checked after the close, so the table must not depend on an open reader.
  reader.close();

  gQuickStrings.add("qstr_x", "x_x");
  // Still 2 after the quick string was added, as the two tables share no storage.
  ASSERT_EQ(gStrings.size(), 2u);
  EXPECT_EQ(gStrings.id(0), "str_a");
  EXPECT_EQ(gStrings.text(0), "quoted text");
  EXPECT_EQ(gStrings.id(1), "str_b");
  EXPECT_EQ(gStrings.text(1), "b b");
  // add copies the text as given.
  EXPECT_EQ(getTextById(0, kTagQuickString), "x_x");
  EXPECT_EQ(getTextById(1, kTagString), "b b");
}

TEST_F(StringsTest, TextByIdAndKindWithFallbacks) {
  gStrings.add("str_0", "Module zero");
  gStrings.add("str_1", "Module one");
  gQuickStrings.add("qstr_0", "Quick zero");
  gStringRegisters[0] = "register zero";
  gStringRegisters[127] = "register last";

  struct Case {
    int32_t number;
    int32_t tag;
    const char* text;
  };
  // The rows sit on both sides of each limit: registers run from 0 to 127, and a table's first bad
  // number is its size. Each kind has its own fallback message, so a wrong branch shows up in the
  // text.
  const Case cases[] = {
      {0, kTagPlain, "register zero"},
      {127, kTagPlain, "register last"},
      {128, kTagPlain, "Invalid String-register!"},
      {-1, kTagPlain, "Invalid String-register!"},
      {0, kTagQuickString, "Quick zero"},
      {1, kTagQuickString, "Invalid Quick-String!"},
      {-1, kTagQuickString, "Invalid Quick-String!"},
      {1, kTagString, "Module one"},
      {2, kTagString, "Unexisting String!"},
      {-1, kTagString, "Unexisting String!"},
      // Every tag other than 0 and 22 names a module string.
      {0, kTagRegister, "Module zero"},
      {0, kTagLocal, "Module zero"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getTextById(c.number, c.tag), c.text) << c.number << " tag " << c.tag;
  }
}

TEST_F(StringsTest, LanguageStringReplacesTheRecordText) {
  module_.write("quick_strings.txt", "2 qstr_translated Own_text qstr_plain Own_text\n");
  loadQuickStringsFile();
  // The line arrives after the load and still wins, matched by the record's id. qstr_plain has the
  // same own text but no line, so it keeps it.
  addLanguageLine("qstr_translated|Translated text");
  EXPECT_EQ(getTextById(0, kTagQuickString), "Translated text");
  EXPECT_EQ(getTextById(1, kTagQuickString), "Own text");
}

// A load replaces the table rather than adding to it: the old entry is gone, and even number 0
// then gives the fallback.
TEST_F(StringsTest, EmptyQuickStringFileMakesEveryNumberInvalid) {
  gQuickStrings.add("qstr_old", "old");
  module_.write("quick_strings.txt", "0\n");
  loadQuickStringsFile();
  EXPECT_TRUE(gQuickStrings.empty());
  EXPECT_EQ(getTextById(0, kTagQuickString), "Invalid Quick-String!");
}

TEST_F(StringsTest, DamagedFilesAreFatal) {
  std::string path = module_.path("strings.txt");
  module_.write("strings.txt", "a b 1 2 str_only_one One\n");
  // The count promises two records and the file holds one. EXPECT_DEATH runs the load in a child
  // process, so this test carries on afterwards, and it matches the message as a regular
  // expression.
  EXPECT_DEATH(loadStringsFile(), "Unexpected End of File while reading file: " + path);
  module_.write("strings.txt", "a b 1 -3\n");
  EXPECT_DEATH(loadStringsFile(), "Invalid record count -3 in file: " + path);
  // A count far beyond what the file holds is refused before any allocation,
  // as the file that ends early it is.
  module_.write("strings.txt", "a b 1 2000000000 x y\n");
  EXPECT_DEATH(loadStringsFile(), "ERROR: Unexpected End of File while reading file: " + path);
  // Removed explicitly, so that the open itself is what fails.
  module_.remove("quick_strings.txt");
  EXPECT_DEATH(loadQuickStringsFile(), "ERROR: Unable to open file " + module_.path("quick_strings.txt"));
}

}  // namespace
