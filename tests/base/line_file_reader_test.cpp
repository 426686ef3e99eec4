/*
 * Checks line reading against real files written to a temporary folder. Each test writes its
 * content, opens it through a reader and compares the lines as plain strings. The cases cover line
 * splitting, paths that can't be opened, and one reader reused for several files, where state left
 * by an earlier open could show.
 */
#include "base/line_file_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::string> lineTexts(const std::vector<EngineString>& lines) {
  std::vector<std::string> out;
  for (const EngineString& line : lines) out.push_back(line.str());
  return out;
}

}  // namespace

TEST(LineFileReader, SplitsFilesIntoLines) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  // The explicit length 5 keeps the bytes after the zero; built from the literal alone, the string
  // would end at "x" and the cut would go untested.
  const Case cases[] = {
      {"final line break gives an empty last line", "a\nb\n", {"a", "b", ""}},
      {"CR LF read as LF, no final break", "a\r\nb", {"a", "b"}},
      {"empty file is one empty line", "", {""}},
      {"a zero byte cuts its line", std::string("x\0y\nz", 5), {"x", "z"}},
      {"a lone CR stays", "a\rb\r\n\r\n", {"a\rb", "", ""}},
      {"blank lines kept", "#comment\n\n  key = v  ", {"#comment", "", "  key = v  "}},
  };
  TempDir dir;
  std::string path = dir.path() + "/module.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path, c.content);
    LineFileReader reader(path.c_str());
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(lineTexts(reader.readAllLines()), c.lines);
    // Everything was read: a second call gives nothing more.
    EXPECT_TRUE(reader.readAllLines().empty());
  }
}

TEST(LineFileReader, MissingFileIsNotOpenAndYieldsNoLines) {
  TempDir dir;
  // The joined path is a temporary, so its pointer is valid only until this statement ends.
  LineFileReader reader((dir.path() + "/commands.txt").c_str());
  EXPECT_FALSE(reader.is_open());
  EXPECT_TRUE(reader.readAllLines().empty());
  // A folder is not a file.
  EXPECT_FALSE(reader.open(dir.path().c_str()));
  EXPECT_FALSE(reader.is_open());
  // Closing with nothing open sets the failure bit.
  LineFileReader unopened;
  unopened.close();
  EXPECT_TRUE(unopened.fail());
}

TEST(LineFileReader, OpenReplacesTheOpenFileAndClearsTheState) {
  TempDir dir;
  writeFile(dir.path() + "/first.txt", "one\n");
  writeFile(dir.path() + "/Second.TXT", "two");
  LineFileReader reader;
  EXPECT_FALSE(reader.is_open());
  EXPECT_FALSE(reader.open((dir.path() + "/none.txt").c_str()));
  // Follows a failed open on the same reader, so an earlier failure must not block this one.
  ASSERT_TRUE(reader.open((dir.path() + "/first.txt").c_str()));
  // Leaves the empty line after "one\n" unread; it would show up in the next file's lines if the
  // old position or buffer survived.
  EXPECT_EQ(reader.readLine(), "one");
  // Logical path, other letter case: the second file replaces the first.
  ASSERT_TRUE(reader.open((dir.path() + "\\second.txt").c_str()));
  EXPECT_EQ(lineTexts(reader.readAllLines()), (std::vector<std::string>{"two"}));
  reader.close();
  EXPECT_FALSE(reader.is_open());
}
