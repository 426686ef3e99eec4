// The regular-expression operations: texts and patterns from string
// registers (expanded), matches into registers, replacement, and every error
// reported as "invalid regex: ..." with the statement after it still run.
#include <gtest/gtest.h>

#include <string>

#include "module/ops/families.h"
#include "script/script_harness.h"

namespace {

using SH = ScriptHarness;

// Constructing the harness also installs the module operation families, so a test has to create
// one before it runs any script text.
struct RegexHarness : ScriptHarness {
  RegexHarness() { installModuleOperationFamilies(); }
  void set(int32_t r, const std::string& text) {
    // The length is passed explicitly, so the register gets text.size() bytes and no terminator
    // has to be searched for.
    gStringRegisters[r].assignBytes(text.data(), static_cast<int32_t>(text.size()));
  }
};

std::string reg(int32_t r) { return gStringRegisters[r].str(); }

TEST(RegexOps, MatchAndSearch) {
  RegexHarness h;
  h.set(0, "abc");
  h.set(1, "b");
  // A match must cover the whole text, so "b" fails on "abc", while the search below accepts it
  // anywhere inside.
  EXPECT_FALSE(h.runText(SH::text({{op::regex_match, 0, 1}})));
  EXPECT_TRUE(h.runText(SH::text({{op::regex_search, 0, 1}})));
  h.set(1, "a.c");
  EXPECT_TRUE(h.runText(SH::text({{op::regex_match, 0, 1}})));
  EXPECT_EQ(h.console(), "");
}

TEST(RegexOps, CollectFillsRegistersInOrder) {
  RegexHarness h;
  h.set(0, "a1b22c333");
  h.set(1, "[0-9]+");
  h.set(12, "old");
  h.set(13, "untouched");
  // The operands are the first target register, the text register and the pattern register. Three
  // runs of digits fill 10 to 12, replacing "old"; with no fourth match, 13 is not written.
  EXPECT_TRUE(h.runText(SH::text({{op::regex_collect, 10, 0, 1}})));
  EXPECT_EQ(reg(10), "1");
  EXPECT_EQ(reg(11), "22");
  EXPECT_EQ(reg(12), "333");
  EXPECT_EQ(reg(13), "untouched");

  // The registers end at 127; a count stops earlier.
  EXPECT_TRUE(h.runText(SH::text({{op::regex_collect, 126, 0, 1}})));
  // Starting at 126 leaves room for two of the three matches; "333" is dropped and the statement
  // still succeeds.
  EXPECT_EQ(reg(126), "1");
  EXPECT_EQ(reg(127), "22");
  h.set(21, "kept");
  EXPECT_TRUE(h.runText(SH::text({{op::regex_collect, 20, 0, 1, 1}})));
  EXPECT_EQ(reg(20), "1");
  EXPECT_EQ(reg(21), "kept");
  // A first register past 127 is reported on the console, yet the block still returns true.
  EXPECT_TRUE(h.runText(SH::text({{op::regex_collect, 128, 0, 1}})));
  EXPECT_EQ(h.console().substr(0, h.console().find('\n')),
            "SCRIPT ERROR: Invalid Register ID: 128");
}

TEST(RegexOps, ReplaceWithFormat) {
  RegexHarness h;
  h.set(0, "x=y");
  h.set(1, "(\\w+)=");
  h.set(2, "$1 is ");
  // The pattern matches "x=" and captures "x", so "$1 is " turns that part into "x is "; the
  // unmatched "y" stays behind it.
  EXPECT_TRUE(h.runText(SH::text({{op::regex_replace, 5, 0, 1, 2}})));
  EXPECT_EQ(reg(5), "x is y");
  // Patterns are expanded texts: '^' is a line feed, so "^" matches one.
  h.set(0, "a\nb");
  h.set(1, "^");
  h.set(2, "+");
  EXPECT_TRUE(h.runText(SH::text({{op::regex_replace, 5, 0, 1, 2}})));
  EXPECT_EQ(reg(5), "a+b");
  EXPECT_EQ(h.console(), "");
}

TEST(RegexOps, ErrorsAreReportedAndTheBlockGoesOn) {
  struct Case {
    std::string text;
    std::string pattern;
    const char* message;
  };
  // Each row reaches a different error: a pattern that does not compile, nested repeats that
  // backtrack over 40 letters, a group repeated 100000 times, and a text of 2097152 bytes, twice
  // the limit.
  const Case cases[] = {
      {"abc", "(", "invalid regex: missing closing parenthesis at offset 1"},
      {std::string(40, 'a') + "cb", "(a+)+b", "invalid regex: match limit exceeded"},
      {std::string(100000, 'a'), "(a|b)*$", "invalid regex: matching depth limit exceeded"},
      {std::string(2 * 1024 * 1024, 'a'), "a", "invalid regex: text longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    RegexHarness h;
    h.set(0, c.text);
    h.set(1, c.pattern);
    h.set(2, "x");
    h.set(5, "kept");
    h.set(10, "kept");
    const std::string line = std::string("SCRIPT ERROR: ") + c.message;
    // 4241 fails: the or-chain's next member runs.
    EXPECT_TRUE(h.runText(SH::text({{SH::orNext(op::regex_search), 0, 1},
                                   {op::store_add, SH::reg(0), 1, 1}})));
    EXPECT_EQ(h.console().substr(0, h.console().find('\n')), line);
    // The sum 1 + 1 shows that the statement after the failed search ran.
    EXPECT_EQ(gRegisters[0], 2);
    // Without an or-chain, the same error makes the block false.
    EXPECT_FALSE(h.runText(SH::text({{op::regex_match, 0, 1}})));
    // 4242 and 4243 stay true, so the next statement runs.
    EXPECT_TRUE(h.runText(SH::text({{op::regex_replace, 5, 0, 1, 2},
                                   {op::regex_collect, 10, 0, 1},
                                   {op::store_add, SH::reg(1), 2, 3}})));
    // A replacement that ends in an error leaves its target register as it was.
    EXPECT_EQ(reg(5), "kept");
    EXPECT_EQ(gRegisters[1], 5);
    EXPECT_EQ(h.console().find(line), 0u) << h.console();
  }
}

TEST(RegexOps, Sweep) {
  RegexHarness h;
  EXPECT_EQ(ScriptHarness::sweepFamily("regular expressions"), 4);
}

}  // namespace
