// The command help: the whole text byte for byte, and its layout.
#include <string>
#include <vector>

#include "command_fixture.h"
#include "core/help_text.h"
#include "support/file_bytes.h"

namespace {

// The text cut at CR LF; the last line's CR LF leaves no extra line.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // On "a\r\n\r\nb\r\n" the cuts fall at 1, 3 and 6, giving "a", "" and "b". The empty entry must
  // be kept, since section() stops at it and the layout test counts it.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // After the loop, start is just past the last CR LF, so any text left over there would be
  // missing from the result and shows up as a difference here.
  EXPECT_EQ(start, text.size()) << "the last line ends in CR LF";
  return lines;
}

// The lines of one section: from its heading to the next empty line.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& heading) {
  std::vector<std::string> result;
  size_t i = 0;
  while (i < lines.size() && lines[i] != heading) ++i;
  // The first step skips the heading itself. When the heading is not found, i ends up past the
  // size and the result is empty, which the callers' size checks report.
  for (++i; i < lines.size() && !lines[i].empty(); ++i) result.push_back(lines[i]);
  return result;
}

class Help : public CommandTest {};

TEST_F(Help, HelpRepliesWithTheWholeTextByteForByte) {
  const std::string expected = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/console/help.txt");
  // Without this, an empty expected text would match an empty reply.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(run("help"), expected);
  // The command word matches in any letter case, and words after it do not change the reply.
  EXPECT_EQ(run("HELP extra words"), expected);
  EXPECT_EQ(consoleHelpText(), expected);
}

TEST_F(Help, FourSectionsWithTheirLines) {
  const std::string text = consoleHelpText();
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "no line ends in a bare LF";
  // A byte from 0x80 up fails whether char is signed (negative, below 0x20) or unsigned (not below
  // 0x7F). It is printed as a number because it may not be printable.
  for (char c : text) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
  const std::vector<std::string> lines = crlfLines(text);

  const std::vector<std::string> usage = {
      "qm_tolvark_yot2_dedicated.exe [--config-path server_config.ini] [-r command_filename] [--module module_name]",
      "qm_kelm_yot2_dedicated.exe [--config-path server_config.ini] [-r command_filename] [--module module_name]",
      "-r reads commands from the specified file",
      "--module server starts with the specified module (default is Heartland)",
      "--config-path sets config-path",
  };
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Executable usage:");
  EXPECT_EQ(section(lines, "Executable usage:"), usage);

  const std::vector<std::string> commands = section(lines, "Commands are:");
  // Stops the test here on a wrong count, so front() and back() are not called on an empty list.
  ASSERT_EQ(commands.size(), 103u);
  // Twelve letters and the blank, so a longer word with the same beginning does not pass.
  EXPECT_EQ(commands.front().substr(0, 13), "add_factions ");
  EXPECT_EQ(commands.back().substr(0, 5), "exit ");

  const std::vector<std::string> dlc = section(lines, "DLC Only commands are:");
  ASSERT_EQ(dlc.size(), 44u);
  // This closing note starts with '#' and has no blank before it, so the loop below leaves the
  // last line out.
  EXPECT_EQ(dlc.back(), "#custom_commands 5-10 are not used currently but modders can use them");
  // A command line: word, argument forms, a blank, '#', a description.
  for (size_t i = 0; i + 1 < dlc.size(); ++i) {
    EXPECT_NE(dlc[i].find(" #"), std::string::npos) << dlc[i];
  }
  for (const std::string& line : commands) EXPECT_NE(line.find(" #"), std::string::npos) << line;

  const std::vector<std::string> yot = section(lines, "YOT2 commands are:");
  ASSERT_EQ(yot.size(), 22u);
  EXPECT_EQ(yot.front(), "get_version #returns YOT2 version");
  EXPECT_EQ(yot[9], "set_server_fps_limit <value> #sets max fps (10-1000)");
  EXPECT_EQ(yot.back(),
            "announce <string> #send message to all players. iMultiplayerEventForAnnounce should be "
            "correct event for used module");

  // Four sections, one empty line between each two.
  size_t empty = 0;
  for (const std::string& line : lines) empty += line.empty() ? 1 : 0;
  EXPECT_EQ(empty, 3u);
  // Each section counts its heading too: 1 + 5, 1 + 103, 1 + 44 and 1 + 22, plus the 3 empty
  // lines, make 181. A line outside the four sections would break the sum.
  EXPECT_EQ(lines.size(), 6u + 104u + 45u + 23u + 3u);
}

}  // namespace
