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
  module_.write("strings.txt", "stringsfile version 1\n3\nstr_hello Hello_there_friend\n"
                               "str_empty_like _\nstr_last last\n extra tokens ignored\n");
  module_.write("quick_strings.txt", "2\nqstr_a Quick_one\r\nqstr_b \"Two\"\r\n");
  loadStringsFile();
  loadQuickStringsFile();

  ASSERT_EQ(gStrings.size(), 3u);
  EXPECT_EQ(gStrings[0].id, "str_hello");
  EXPECT_EQ(gStrings[0].text, "Hello there friend");
  EXPECT_EQ(gStrings[1].text, " ");
  EXPECT_EQ(gStrings[2].text, "last");
  ASSERT_EQ(gQuickStrings.size(), 2u);
  EXPECT_EQ(gQuickStrings[0].id, "qstr_a");
  EXPECT_EQ(gQuickStrings[0].text, "Quick one");
  EXPECT_EQ(gQuickStrings[1].text, "Two");
}

TEST_F(StringsTest, TextByIdAndKindWithFallbacks) {
  gStrings = {{"Module zero", "str_0"}, {"Module one", "str_1"}};
  gQuickStrings = {{"Quick zero", "qstr_0"}};
  gStringRegisters[0] = "register zero";
  gStringRegisters[127] = "register last";

  struct Case {
    int32_t number;
    int32_t tag;
    const char* text;
  };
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
  addLanguageLine("qstr_translated|Translated text");
  EXPECT_EQ(getTextById(0, kTagQuickString), "Translated text");
  EXPECT_EQ(getTextById(1, kTagQuickString), "Own text");
}

TEST_F(StringsTest, EmptyQuickStringFileMakesEveryNumberInvalid) {
  gQuickStrings = {{"old", "qstr_old"}};
  module_.write("quick_strings.txt", "0\n");
  loadQuickStringsFile();
  EXPECT_TRUE(gQuickStrings.empty());
  EXPECT_EQ(getTextById(0, kTagQuickString), "Invalid Quick-String!");
}

TEST_F(StringsTest, DamagedFilesAreFatal) {
  std::string path = module_.path("strings.txt");
  module_.write("strings.txt", "a b 1 2 str_only_one One\n");
  EXPECT_DEATH(loadStringsFile(), "Unexpected End of File while reading file: " + path);
  module_.write("strings.txt", "a b 1 -3\n");
  EXPECT_DEATH(loadStringsFile(), "Invalid record count -3 in file: " + path);
  // A count far beyond what the file holds is refused before any allocation,
  // as the file that ends early it is.
  module_.write("strings.txt", "a b 1 2000000000 x y\n");
  EXPECT_DEATH(loadStringsFile(), "ERROR: Unexpected End of File while reading file: " + path);
  module_.remove("quick_strings.txt");
  EXPECT_DEATH(loadQuickStringsFile(), "ERROR: Unable to open file " + module_.path("quick_strings.txt"));
}

}  // namespace
