// The language strings: the line format, the files of the program and the
// module, the choice of the language code and the fall-backs.
#include "base/language_strings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/language_setup.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

class LanguageStrings : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    gLanguageStrings.clear();
    gLanguageCode.assignCString("en");
  }

  static void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string appDataFile(const char* name) const {
    return dir_.path() + "/config/Quellmark Tolvark YOT2/" + name;
  }

  static std::string text(const char* id) {
    const EngineString* found = findLanguageString(EngineString(id));
    return found == nullptr ? "<none>" : found->str();
  }
};

TEST_F(LanguageStrings, LineFormat) {
  struct Case {
    const char* line;
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {"greeting|\"Hello\\nthere\"", "greeting", "Hello\nthere"},
      // Only the quote right before the bar leaves the id.
      {"\"quoted\"|x", "\"quoted", "x"},
      {"open|\"x", "open", "x"},
      {"two|\"\"", "two", "\""},
      {"lone|\"", "lone", "\""},
      {"empty|", "empty", ""},
      {"bars|a|b", "bars", "a|b"},
      {"q\"|plain", "q", "plain"},
      // A quote that is the whole id stays.
      {"\"|x", "\"", "x"},
  };
  for (const Case& c : cases) {
    gLanguageStrings.clear();
    addLanguageLine(c.line);
    ASSERT_EQ(gLanguageStrings.size(), 1u) << c.line;
    EXPECT_EQ(text(c.id), c.text) << c.line;
  }
  gLanguageStrings.clear();
  addLanguageLine("no bar here");
  EXPECT_TRUE(gLanguageStrings.empty());
}

TEST_F(LanguageStrings, ModuleFilesOverrideTheProgramFiles) {
  writeFile("languages/en/a.txt",
            "\xEF\xBB\xBFui_player|Player\r\nshared|program\r\nonly_program|P\r\n");
  writeFile("languages/en/b.txt", "later|\"last line without line end\"");
  fs::create_directories("languages/en/subfolder");
  writeFile("languages/de/a.txt", "ui_player|Spieler\n");
  writeFile("Modules/Heartland/languages/en/m.txt", "shared|module\n");

  loadLanguageFiles(EngineString());
  loadLanguageFiles(EngineString("Modules\\Heartland\\"));
  EXPECT_EQ(text("ui_player"), "Player");
  EXPECT_EQ(text("shared"), "module");
  EXPECT_EQ(text("only_program"), "P");
  EXPECT_EQ(text("later"), "last line without line end");
  EXPECT_EQ(gLanguageStrings.size(), 4u);
}

TEST_F(LanguageStrings, LongLinesAreReadInPieces) {
  writeFile("languages/en/long.txt", "long|" + std::string(6000, 'x') + "\n");
  loadLanguageFiles(EngineString());
  // The first 4999 bytes form one line; the rest has no bar.
  EXPECT_EQ(text("long").size(), 4999u - 5u);
  EXPECT_EQ(gLanguageStrings.size(), 1u);
}

TEST_F(LanguageStrings, FilesAndStringsAreBounded) {
  // A file one byte past its limit is skipped, the others of the folder
  // still read.
  const std::string filler = "#" + std::string((15 << 20) - 16, 'x') + "\n";
  writeFile("Modules/M/languages/en/a_big.csv", "big|B\n" + std::string((16 << 20) + 1 - 7, 'x') + "\n");
  writeFile("Modules/M/languages/en/b.csv", "small|S\n");
  loadLanguageFiles(EngineString("Modules\\M\\"));
  EXPECT_EQ(text("big"), "<none>");
  EXPECT_EQ(text("small"), "S");

  // Five files of 15 MiB: the first four fit in the folder's 64 MiB, the
  // fifth not.
  gLanguageStrings.clear();
  for (int i = 1; i <= 5; ++i)
    writeFile("languages/en/f" + std::to_string(i) + ".csv", "v" + std::to_string(i) + "|x\n" + filler);
  loadLanguageFiles(EngineString());
  EXPECT_EQ(gLanguageStrings.size(), 4u);
  EXPECT_EQ(text("v4"), "x");
  EXPECT_EQ(text("v5"), "<none>");

  // Past the most strings a new id is skipped, a known one still replaced.
  gLanguageStrings.clear();
  for (size_t i = 0; i < kMaxLanguageStrings; ++i) gLanguageStrings["k" + std::to_string(i)] = EngineString("o");
  writeFile("Modules/N/languages/en/more.csv", "new|N\nk7|replaced\n");
  loadLanguageFiles(EngineString("Modules\\N\\"));
  EXPECT_EQ(text("new"), "<none>");
  EXPECT_EQ(text("k7"), "replaced");
  EXPECT_EQ(gLanguageStrings.size(), kMaxLanguageStrings);
}

TEST_F(LanguageStrings, MissingIdGivesTheSharedPlaceholder) {
  addLanguageLine("known|K");
  EXPECT_EQ(lookupLanguageString(EngineString("known")).str(), "K");
  const EngineString& first = lookupLanguageString(EngineString("abc"));
  EXPECT_EQ(first.str(), "STR NOT FOUND: abc");
  const EngineString& second = lookupLanguageString(EngineString("xyz"));
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.str(), "STR NOT FOUND: xyz");
  EXPECT_EQ(findLanguageString(EngineString("abc")), nullptr);
}

TEST_F(LanguageStrings, LanguageCodeChoice) {
  // No file and no registry value: "en", and the file is created with it.
  const mode_t umaskBefore = ::umask(022);
  initLanguage();
  EXPECT_EQ(gLanguageCode.str(), "en");
  std::ifstream created(appDataFile("language.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(created), {}), "en");
  // Both per-user files it made (the choice, the registry) are their
  // owner's only, whatever the umask lets others read.
  for (const char* made : {"language.txt", "registry.ini"}) {
    struct stat st {};
    ASSERT_EQ(::stat(appDataFile(made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << made;
  }
  ::umask(umaskBefore);

  // A file with a code: trimmed.
  writeFile(appDataFile("language.txt"), "  de \nignored\n");
  initLanguage();
  EXPECT_EQ(gLanguageCode.str(), "de");

  // A file without a usable code: the registry's, and the file is kept.
  writeFile(appDataFile("language.txt"), "x\n");
  writeFile(appDataFile("registry.ini"), "Language=fr\n");
  initLanguage();
  EXPECT_EQ(gLanguageCode.str(), "fr");
  std::ifstream kept(appDataFile("language.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x\n");
}

TEST_F(LanguageStrings, CodeThatIsNoPlainNameLoadsNothing) {
  writeFile("outside/evil.txt", "ui_player|evil\n");
  writeFile("languages/x/e.txt", "ui_player|x\n");
  gLanguageCode.assignCString("../outside");
  loadLanguageFiles(EngineString("languages\\x\\"));
  EXPECT_TRUE(gLanguageStrings.empty());
}

TEST(IndexOfString, FindsTheFirstEqualElement) {
  const std::vector<EngineString> names = {"a", "bb", "", "bb"};
  EXPECT_EQ(indexOfString(names, EngineString("bb")), 1);
  EXPECT_EQ(indexOfString(names, EngineString("")), 2);
  EXPECT_EQ(indexOfString(names, EngineString("b")), -1);
  EXPECT_EQ(indexOfString({}, EngineString("a")), -1);
}

}  // namespace
