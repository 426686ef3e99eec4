#include "settings/ini_document.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/console_output.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

// The text of a key, or "<missing>".
std::string textOf(const IniDocument& doc, const char* section, const char* key) {
  const IniValue* v = doc.find(section, key);
  return v ? v->text.str() : "<missing>";
}

class IniDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override { gEngineConfig.clear(); }
  void TearDown() override { gEngineConfig.clear(); }
  std::string file(const char* name) const { return dir.path() + "/" + name; }

  // Parses `bytes` as a file into a fresh document.
  IniDocument parse(const std::string& bytes) {
    std::string path = file("in.ini");
    writeFile(path, bytes);
    IniDocument doc;
    EXPECT_TRUE(doc.parseFile(path.c_str()));
    return doc;
  }

  TempDir dir;
};

TEST_F(IniDocumentTest, ParsesLinesByTheFileRules) {
  struct Case {
    const char* input;
    const char* section;
    const char* key;
    const char* expected;  // "<missing>" when nothing is stored
  };
  const Case cases[] = {
      // Keys before any header belong to the empty section.
      {"a=1\n", "", "a", "1"},
      {"  [ General ]  \nk=v\n", "General", "k", "v"},
      // A header with trailing text is ignored; keys stay in the earlier section.
      {"[A]\n[General] ; main\nk=v\n", "A", "k", "v"},
      {"[A]\n[General] ; main\nk=v\n", "General", "k", "<missing>"},
      {"[A\nk=v\n", "", "k", "v"},
      {"[]\nk=v\n", "", "k", "v"},
      {"key = a = b\n", "", "key", "a = b"},
      {"=x\n", "", "", "x"},
      {"key=\n", "", "key", ""},
      {"  key  =  spaced value  \r\n", "", "key", "spaced value"},
      // Comment markers cut only when all three are present.
      {"url=http://example.org/x\n", "", "url", "http://example.org/x"},
      {"a=1 ; x # y // z\n", "", "a", "1"},
      {"a=1 # x\n", "", "a", "1 # x"},
      {"a=1 ; x // y\n", "", "a", "1 ; x // y"},
      {"a=b;c#d//e\n", "", "a", "b"},
      // Comment-only lines drop out for lack of '=', but "; a=b" is a key.
      {"; note\n", "", "; note", "<missing>"},
      {"; a=b\n", "", "; a", "b"},
      // CR LF and a missing final LF read alike.
      {"[S]\r\na=1\r\nb=2", "S", "b", "2"},
      // Later duplicate wins.
      {"a=1\na=2\n", "", "a", "2"},
      // Byte order mark on the first line only.
      {"\xEF\xBB\xBF[Battle]\nk=v\n", "Battle", "k", "v"},
      {"\xEF\xBB\xBF [Battle]\nk=v\n", "", "k", "v"},
      {"\xEF\xBB\xBFk=v\n", "", "k", "v"},
      {"x=1\n\xEF\xBB\xBFk=v\n", "", "\xEF\xBB\xBFk", "v"},
      // Lines without '=' are skipped without harm.
      {"garbage line\n[S]\nk=v\n", "S", "k", "v"},
  };
  for (const Case& c : cases) {
    IniDocument doc = parse(c.input);
    EXPECT_EQ(textOf(doc, c.section, c.key), c.expected) << "input: " << c.input;
  }
}

TEST_F(IniDocumentTest, NulInsideLineStillReadsTheRestOfTheFile) {
  IniDocument doc = parse(std::string("a=1\0b=2\nc=3\n", 12));
  EXPECT_EQ(textOf(doc, "", "a"), "1");
  EXPECT_EQ(textOf(doc, "", "b"), "<missing>");
  EXPECT_EQ(textOf(doc, "", "c"), "3");
}

TEST_F(IniDocumentTest, EnormousLineIsReadWhole) {
  std::string big(3 * 1024 * 1024, 'x');
  IniDocument doc = parse("[S]\nbig=" + big + "\nafter=1\n");
  EXPECT_EQ(textOf(doc, "S", "big"), big);
  EXPECT_EQ(textOf(doc, "S", "after"), "1");
}


// A line up to 4 MiB (4194304 bytes without its line feed) is read; a longer
// one is skipped whole, with the lines around it read, also when it is the
// last line and has no line feed (a damaged file of zeros).
TEST_F(IniDocumentTest, ALineLongerThanItsLimitIsSkippedWhole) {
  const size_t limit = 4194304;
  const std::string fits(limit - 4, 'f');       // "fit=" and 4194300 bytes
  const std::string over(limit - 4 + 1, 'o');   // "big=" and one byte more
  IniDocument doc = parse("[S]\nfit=" + fits + "\nbig=" + over + "\nafter=1\nlast=" + over);
  EXPECT_EQ(textOf(doc, "S", "fit"), fits);
  EXPECT_EQ(doc.find("S", "big"), nullptr);
  EXPECT_EQ(textOf(doc, "S", "after"), "1");
  EXPECT_EQ(doc.find("S", "last"), nullptr);
  IniDocument zeros = parse("[S]\nk=1\n" + std::string(limit + 1, '\0'));
  EXPECT_EQ(textOf(zeros, "S", "k"), "1");
}

// A first line of a byte order mark, blanks and "[key=value" is not trimmed
// again after the mark: its key would begin with '[' and be written back as
// a section line (the fuzz target's write-back property broke on it). The
// key is skipped with a warning that names the file and the line; the rest
// of the file is read, and what is written reads back the same.
TEST_F(IniDocumentTest, AKeyThatBeginsWithABracketIsSkippedAndWhatIsWrittenReadsBack) {
  std::string console;
  setConsoleSink([&](std::string_view text) { console.append(text); });
  const std::string path = file("in.ini");
  // The fuzzer's input (fuzz/repro/ini_document/writeback_key_with_bracket.bin), then a line after it.
  writeFile(path, "\xEF\xBB\xBF [ab =[ab = = y?\n[S]\nk=v\n");
  IniDocument doc;
  EXPECT_TRUE(doc.parseFile(path.c_str()));
  setConsoleSink({});
  EXPECT_EQ(console, "WARNING: " + path + ", line 1: a key that begins with '[' would be written back as a section, "
                     "skipped\n");
  EXPECT_EQ(doc.sections.count(""), 0u);
  EXPECT_EQ(textOf(doc, "S", "k"), "v");
  ASSERT_TRUE(doc.writeFile(path.c_str()));
  EXPECT_EQ(readFile(path), "[S]\r\nk=v\r\n");
  // The same key past the first line is a section-like line that is not a
  // section, and is ignored without a word, as before.
  console.clear();
  setConsoleSink([&](std::string_view text) { console.append(text); });
  IniDocument later = parse("k=v\n [ab =x\n");
  setConsoleSink({});
  EXPECT_EQ(console, "");
  EXPECT_EQ(later.sections.at("").size(), 1u);
}

TEST_F(IniDocumentTest, SectionLinesSwitchWhereKeysGoAndCreateNothingAlone) {
  const std::string longName(1 << 20, 'n');
  IniDocument doc = parse("k0=0\n[A]\na=1\n[B]\n[" + longName + "]\nx=1\n[A]\nb=2\n[" + longName +
                          "]\ny=2\n[C]\n");
  EXPECT_EQ(doc.sections.size(), 3u);  // "", "A" and the long name; B and C hold no key
  EXPECT_EQ(textOf(doc, "", "k0"), "0");
  EXPECT_EQ(textOf(doc, "A", "a"), "1");
  EXPECT_EQ(textOf(doc, "A", "b"), "2");
  EXPECT_EQ(textOf(doc, longName.c_str(), "x"), "1");
  EXPECT_EQ(textOf(doc, longName.c_str(), "y"), "2");
  EXPECT_EQ(doc.sections.count("B"), 0u);
}
TEST_F(IniDocumentTest, WritesSortedSectionsAndKeysWithCrLf) {
  IniDocument doc = parse(
      "; header comment\n"
      "top=0\n"
      "[b]\nz=1\nB=2\na=3\n"
      "[B]\nk=v\n"
      "[a]\nx=y\n");
  std::string path = file("in.ini");
  ASSERT_TRUE(doc.writeFile(path.c_str()));
  EXPECT_EQ(readFile(path),
            "[]\r\ntop=0\r\n"
            "[B]\r\nk=v\r\n"
            "[a]\r\nx=y\r\n"
            "[b]\r\nB=2\r\na=3\r\nz=1\r\n");
  // What was written reads back to the same document.
  IniDocument again(path.c_str());
  EXPECT_EQ(textOf(again, "", "top"), "0");
  EXPECT_EQ(textOf(again, "b", "B"), "2");
}

TEST_F(IniDocumentTest, SortsByUnsignedBytes) {
  IniDocument doc;
  std::string path = file("out.ini");
  doc.parseFile(path.c_str());  // missing: registers the path only
  setConfigInt(doc, "S", "\xC3\xA9", 1);
  setConfigInt(doc, "S", "z", 2);
  setConfigInt(doc, "S", "Z", 3);
  ASSERT_TRUE(doc.writeFile(path.c_str()));
  EXPECT_EQ(readFile(path), "[S]\r\nZ=3\r\nz=2\r\n\xC3\xA9=1\r\n");
}

TEST_F(IniDocumentTest, LayeredFilesWriteOnlyTheirOwnValues) {
  std::string first = file("first.ini");
  std::string second = file("second.ini");
  writeFile(first, "[S]\nshared=first\nonlyFirst=1\n[T]\nt=1\n");
  writeFile(second, "[S]\nshared=second\nonlySecond=2\n");

  IniDocument doc;
  ASSERT_TRUE(doc.parseFile(first.c_str()));
  ASSERT_TRUE(doc.parseFile(second.c_str()));
  EXPECT_EQ(doc.files.at(first.c_str()), 0);
  EXPECT_EQ(doc.files.at(second.c_str()), 1);
  EXPECT_EQ(textOf(doc, "S", "shared"), "second");
  EXPECT_EQ(doc.find("S", "shared")->fileIndex, 1);

  // A setter keeps the value's file; a new value goes to file 0.
  setConfigString(doc, "S", "onlySecond", "changed");
  setConfigString(doc, "New", "k", "v");
  EXPECT_EQ(doc.find("S", "onlySecond")->fileIndex, 1);
  EXPECT_EQ(doc.find("New", "k")->fileIndex, 0);

  ASSERT_TRUE(doc.writeFile(first.c_str()));
  ASSERT_TRUE(doc.writeFile(second.c_str()));
  EXPECT_EQ(readFile(first), "[New]\r\nk=v\r\n[S]\r\nonlyFirst=1\r\n[T]\r\nt=1\r\n");
  EXPECT_EQ(readFile(second), "[S]\r\nonlySecond=changed\r\nshared=second\r\n");

  // Parsing a path again keeps its index.
  doc.parseFile(first.c_str());
  EXPECT_EQ(doc.files.at(first.c_str()), 0);
  EXPECT_EQ(doc.nextFileIndex, 2);
}

TEST_F(IniDocumentTest, MissingAndUnregisteredFiles) {
  std::string missing = file("missing.ini");
  IniDocument doc;
  EXPECT_FALSE(doc.parseFile(missing.c_str()));
  EXPECT_EQ(doc.files.size(), 1u);
  EXPECT_TRUE(doc.sections.empty());

  // A registered path is created on write, even with no values of its own.
  setConfigInt(doc, "S", "k", 7);
  ASSERT_TRUE(doc.writeFile(missing.c_str()));
  EXPECT_EQ(readFile(missing), "[S]\r\nk=7\r\n");

  std::string never = file("never.ini");
  EXPECT_FALSE(doc.writeFile(never.c_str()));
  EXPECT_FALSE(std::filesystem::exists(never));

  // A value belonging to no file is never written.
  doc.find("S", "k")->fileIndex = -1;
  ASSERT_TRUE(doc.writeFile(missing.c_str()));
  EXPECT_EQ(readFile(missing), "");
}

TEST_F(IniDocumentTest, FailedWriteLeavesTheOldFileWhole) {
  std::string sub = file("cfg");
  std::filesystem::create_directory(sub);
  std::string path = sub + "/config.ini";
  const std::string old = "[S]\nk=old\nother=1\n";
  writeFile(path, old);
  IniDocument doc(path.c_str());
  setConfigString(doc, "S", "k", std::string(4096, 'n').c_str());

  // Make every write past 64 bytes fail, as on a full disk.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  bool written = doc.writeFile(path.c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(readFile(path), old);
  // No temporary file is left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(sub)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(IniDocumentTest, WritingOverAFolderFailsCleanly) {
  std::string path = file("folder.ini");
  std::filesystem::create_directory(path);
  IniDocument doc;
  EXPECT_FALSE(doc.parseFile(path.c_str()));
  setConfigInt(doc, "S", "k", 1);
  EXPECT_FALSE(doc.writeFile(path.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST_F(IniDocumentTest, WriteThroughSymlinkKeepsTheLink) {
  std::string target = file("real.ini");
  std::string link = file("link.ini");
  writeFile(target, "[S]\nk=1\n");
  std::filesystem::create_symlink(target, link);
  IniDocument doc(link.c_str());
  setConfigInt(doc, "S", "k", 2);
  ASSERT_TRUE(doc.writeFile(link.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(target), "[S]\r\nk=2\r\n");
}

TEST_F(IniDocumentTest, MergeExtractAndClear) {
  std::string a = file("a.ini");
  std::string b = file("b.ini");
  writeFile(a, "[S]\nx=1\ny=2\n");
  writeFile(b, "[S]\ny=3\n[T]\nz=4\n");
  IniDocument doc;
  doc.parseFile(a.c_str());
  doc.parseFile(b.c_str());

  IniDocument fromB = doc.extractFile(b.c_str());
  EXPECT_TRUE(fromB.files.empty());
  EXPECT_EQ(fromB.nextFileIndex, 0);
  EXPECT_EQ(textOf(fromB, "S", "x"), "<missing>");
  EXPECT_EQ(textOf(fromB, "S", "y"), "3");
  EXPECT_EQ(fromB.find("T", "z")->fileIndex, 0);
  EXPECT_TRUE(doc.extractFile(file("unknown.ini").c_str()).sections.empty());

  IniDocument target(a.c_str());  // x=1 y=2, index 0
  std::string c = file("c.ini");
  target.parseFile(c.c_str());  // index 1, missing
  target.find("S", "x")->fileIndex = 1;
  target.merge(fromB);
  EXPECT_EQ(textOf(target, "S", "y"), "3");
  EXPECT_EQ(target.find("S", "x")->fileIndex, 1);  // untouched by the merge
  EXPECT_EQ(target.find("T", "z")->fileIndex, 0);  // created by the merge

  target.clear();
  EXPECT_TRUE(target.sections.empty());
  EXPECT_TRUE(target.files.empty());
  EXPECT_EQ(target.nextFileIndex, 0);
}

TEST_F(IniDocumentTest, GettersReturnDefaultsWhenMissingAndCreateNothing) {
  setConfigString(gEngineConfig, "S", "present", "5");
  EXPECT_EQ(getConfigInt("S", "absent", 42), 42);
  EXPECT_EQ(getConfigInt("Other", "present", 42), 42);
  EXPECT_EQ(getConfigInt("s", "present", 42), 42);  // case-sensitive
  EXPECT_EQ(getConfigString("S", "absent", "dflt"), "dflt");
  EXPECT_EQ(getConfigInt("S", "present", 42), 5);
  EXPECT_EQ(gEngineConfig.sections.size(), 1u);
  EXPECT_EQ(gEngineConfig.sections.begin()->second.size(), 1u);
}

TEST_F(IniDocumentTest, ScalarConversions) {
  struct Case {
    const char* text;
    int32_t asInt;
    uint32_t asUInt;
    bool asBool;
  };
  const Case cases[] = {
      {"", 0, 0, false},
      {"12", 12, 0x12, true},
      {"  -7xyz", -7, 0xFFFFFFF9u, true},
      {"0x10", 0, 0x10, false},
      {"ff", 0, 0xFF, false},
      {"0xFF", 0, 0xFF, false},
      {"0Xff", 0, 0xFF, false},
      {"0x", 0, 0, false},
      {"+3", 3, 3, true},
      {"99999999999", INT32_MAX, 0xFFFFFFFFu, true},
      {"-99999999999", INT32_MIN, 0xFFFFFFFFu, true},
      {"2147483647", INT32_MAX, 0xFFFFFFFFu, true},
      {"-2147483648", INT32_MIN, 0xFFFFFFFFu, true},
      {"FFFFFFFF", 0, 0xFFFFFFFFu, false},
      {"100000000", 100000000, 0xFFFFFFFFu, true},
      {"TRUE", 0, 0, true},
      {"False", 0, 0xFA, false},
      {"2", 2, 2, true},
      {"no", 0, 0, false},
      {"yes", 0, 0, true},
      {"YES", 0, 0, true},
      {"on", 0, 0, true},
      {"On", 0, 0, true},
      {"off", 0, 0, false},
      {"OFF", 0, 0, false},
      {"nope", 0, 0, false},
  };
  for (const Case& c : cases) {
    setConfigString(gEngineConfig, "S", "k", c.text);
    EXPECT_EQ(getConfigInt("S", "k", 1), c.asInt) << c.text;
    EXPECT_EQ(getConfigUInt("S", "k", 1), c.asUInt) << c.text;
    EXPECT_EQ(getConfigBool("S", "k", true), c.asBool) << c.text;
  }
  setConfigString(gEngineConfig, "S", "k", "");
  EXPECT_EQ(getConfigChar("S", "k", 'x'), '\0');
  setConfigString(gEngineConfig, "S", "k", "abc");
  EXPECT_EQ(getConfigChar("S", "k", 'x'), 'a');
  setConfigString(gEngineConfig, "S", "k", " 2.5e1garbage");
  EXPECT_EQ(getConfigFloat("S", "k", 1.0f), 25.0f);
  setConfigString(gEngineConfig, "S", "k", "0.1");
  EXPECT_EQ(getConfigFloat("S", "k", 1.0f), 0.1f);
  setConfigString(gEngineConfig, "S", "k", "junk");
  EXPECT_EQ(getConfigFloat("S", "k", 1.0f), 0.0f);
}

TEST_F(IniDocumentTest, VectorSplitting) {
  struct Case {
    const char* text;
    ConfigVec2 v2;
    ConfigVec3 v3;
  };
  const Case cases[] = {
      {"1.5", {1.5f, 1.5f}, {1.5f, 1.5f, 1.5f}},
      {"5,", {5, 5}, {5, 5, 5}},
      {",5", {0, 0}, {0, 0, 0}},
      {"1,2", {1, 2}, {1, 1, 1}},
      {"1,2,", {1, 2}, {1, 1, 1}},
      {"1,2,3", {1, 2}, {1, 2, 3}},
      {"1,2,3,", {1, 2}, {1, 2, 3}},
      {",2,3", {0, 0}, {0, 2, 3}},
      {"1,,3", {1, 0}, {1, 0, 3}},
      {"", {0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    setConfigString(gEngineConfig, "S", "k", c.text);
    ConfigVec2 v2 = getConfigVec2("S", "k", {9, 9});
    ConfigVec3 v3 = getConfigVec3("S", "k", {9, 9, 9});
    EXPECT_EQ(v2.x, c.v2.x) << c.text;
    EXPECT_EQ(v2.y, c.v2.y) << c.text;
    EXPECT_EQ(v3.x, c.v3.x) << c.text;
    EXPECT_EQ(v3.y, c.v3.y) << c.text;
    EXPECT_EQ(v3.z, c.v3.z) << c.text;
  }
  setConfigString(gEngineConfig, "S", "k", "4,-2");
  ConfigIntVec2 iv = getConfigIntVec2("S", "k", {});
  EXPECT_EQ(iv.x, 4);
  EXPECT_EQ(iv.y, -2);
  setConfigString(gEngineConfig, "S", "k", "-1");
  iv = getConfigIntVec2("S", "k", {});
  EXPECT_EQ(iv.x, -1);
  EXPECT_EQ(iv.y, -1);
}

TEST_F(IniDocumentTest, SetterTextFormsAndRoundTrip) {
  IniDocument& d = gEngineConfig;
  setConfigInt(d, "S", "i", -42);
  setConfigUInt(d, "S", "u", 0xABCD);
  setConfigUInt(d, "S", "u0", 0);
  setConfigFloat(d, "S", "f", 1.5f);
  setConfigVec2(d, "S", "v2", {1.0f, 2.5f});
  setConfigVec3(d, "S", "v3", {0.0f, -0.37f, -0.04f});
  setConfigIntVec2(d, "S", "iv", {4, -2});
  setConfigBool(d, "S", "b", false);
  setConfigChar(d, "S", "c", ',');
  setConfigString(d, "S", "s", "  spaced  ");
  EXPECT_EQ(textOf(d, "S", "i"), "-42");
  EXPECT_EQ(textOf(d, "S", "u"), "0xabcd");
  EXPECT_EQ(textOf(d, "S", "u0"), "0x0");
  EXPECT_EQ(textOf(d, "S", "f"), "1.500000");
  EXPECT_EQ(textOf(d, "S", "v2"), "1.000000,2.500000");
  EXPECT_EQ(textOf(d, "S", "v3"), "0.000000,-0.370000,-0.040000");
  EXPECT_EQ(textOf(d, "S", "iv"), "4,-2");
  EXPECT_EQ(textOf(d, "S", "b"), "false");
  EXPECT_EQ(textOf(d, "S", "c"), ",");
  EXPECT_EQ(textOf(d, "S", "s"), "  spaced  ");

  EXPECT_EQ(getConfigInt("S", "i", 0), -42);
  EXPECT_EQ(getConfigUInt("S", "u", 0), 0xABCDu);
  EXPECT_EQ(getConfigFloat("S", "f", 0), 1.5f);
  EXPECT_EQ(getConfigVec3("S", "v3", {}).y, -0.37f);
  EXPECT_FALSE(getConfigBool("S", "b", true));
  EXPECT_EQ(getConfigChar("S", "c", 0), ',');

  // Extreme floats print in full and read back.
  setConfigFloat(d, "S", "big", 3.4e38f);
  EXPECT_EQ(getConfigFloat("S", "big", 0), 3.4e38f);
  setConfigFloat(d, "S", "inf", INFINITY);
  EXPECT_TRUE(std::isinf(getConfigFloat("S", "inf", 0)));

  // A NUL character is stored as one byte and written as the empty text.
  setConfigChar(d, "S", "nul", '\0');
  EXPECT_EQ(getConfigChar("S", "nul", 'x'), '\0');
}

}  // namespace
