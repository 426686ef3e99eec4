// The option map of the command line and the line rebuilt from it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/server_app.h"

namespace {

std::map<std::string, std::string> parse(const char* line) {
  ServerApp app;
  app.parseCommandLine(EngineString(line));
  std::map<std::string, std::string> result;
  for (const auto& [key, value] : app.options) result[key.str()] = value.str();
  return result;
}

using Options = std::map<std::string, std::string>;

TEST(CommandLine, ParsesOptionsIntoTheMap) {
  struct Case {
    const char* line;
    Options expected;
  };
  const Case cases[] = {
      {"--module Heartland -r my file.txt", {{"--module", "Heartland"}, {"-r", "my file.txt"}}},
      // -3 is two characters starting with '-': an option of its own.
      {"--save-no -3", {{"--save-no", ""}, {"-3", ""}}},
      {"--save-no 150 --load-game", {{"--save-no", "150"}, {"--load-game", ""}}},
      // Two blanks stay two blanks inside a value.
      {"-r a  b", {{"-r", "a  b"}}},
      // A repeated key keeps only the words after its last occurrence.
      {"--x a b --y c --x d", {{"--x", "d"}, {"--y", "c"}}},
      // Words before the first key collect under the empty key; a lone '-'
      // is a word, not a key.
      {"stray - --k v", {{"", "stray -"}, {"--k", "v"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.line), c.expected) << c.line;
  }
}

TEST(CommandLine, GetOptionDistinguishesEmptyFromAbsent) {
  ServerApp app;
  app.parseCommandLine(EngineString("--load-game --module Heartland"));
  EXPECT_TRUE(app.hasOption("--load-game"));
  EXPECT_EQ(app.getOption("--load-game", "fallback").str(), "");
  EXPECT_EQ(app.getOption("--module", "fallback").str(), "Heartland");
  EXPECT_FALSE(app.hasOption("--save-no"));
  EXPECT_EQ(app.getOption("--save-no", "fallback").str(), "fallback");
}

TEST(CommandLine, RebuiltLineParsesBackToTheSameMap) {
  // A key and value far longer than any formatting buffer are kept whole.
  const std::string longPath = "--config-path /srv/" + std::string(3000, 'c') + ".ini";
  const std::string longKey = "--" + std::string(2100, 'k') + " v";
  const std::string lines[] = {
      "--module Heartland -r my file.txt --load-game",
      "--save-no -3 -r a  b",
      "stray words --config-path x.ini",
      "",
      longPath,
      longKey,
      "--module My Mod --config-path my.ini",
  };
  for (const std::string& line : lines) {
    ServerApp first;
    first.parseCommandLine(EngineString(line.c_str()));
    const EngineString rebuilt = first.buildCommandLine();
    if (!first.options.empty()) {
      EXPECT_EQ(rebuilt.data()[0], ' ') << line;
    }
    // The new process receives the line without its leading blanks.
    std::string text = rebuilt.str();
    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size()
                                                                     : text.find_first_not_of(' '));
    ServerApp second;
    second.parseCommandLine(EngineString(text.c_str()));
    EXPECT_EQ(second.options, first.options) << line << " -> [" << rebuilt.str() << "]";
  }
}

}  // namespace
