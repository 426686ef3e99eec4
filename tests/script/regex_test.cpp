// The guarded regular expressions: ECMAScript-like syntax on bytes, the
// iterator's empty-match rule, the replacement format, and every guard
// reported as an error instead of a crash or a hang.
#include "script/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> matches(std::string_view pattern, std::string_view text) {
  std::vector<std::string> out;
  const regex::RegexResult r = regex::forEachMatch(pattern, text, [&](const regex::MatchSpan& m) {
    out.emplace_back(text.substr(m.start, m.end - m.start));
    return true;
  });
  EXPECT_TRUE(r.ok) << r.error;
  return out;
}

std::string replaced(std::string_view pattern, std::string_view text, std::string_view format) {
  std::string out = "unchanged";
  const regex::RegexResult r = regex::replaceAll(pattern, text, format, out);
  EXPECT_TRUE(r.ok) << pattern << ": " << r.error;
  return out;
}

TEST(Regex, WholeMatchAndSearch) {
  struct Case {
    const char* pattern;
    const char* text;
    bool whole;
    bool found;
  };
  const Case cases[] = {
      {"b", "abc", false, true},
      {"a.c", "abc", true, true},
      {"a|ab", "ab", true, true},   // the whole match backtracks into alternatives
      {".", "\n", false, false},    // '.' leaves out line ends
      {".", "\r", false, false},
      {"[^]", "\n", true, true},    // any byte
      {"[]", "a", false, false},    // the empty class matches nothing
      {"^b", "a\nb", false, false},  // no multiline mode
      {"a$", "a\n", false, false},  // '$' only at the very end
      {"\\u0041", "A", true, true},
      {"\\x41", "A", true, true},
      {"(a)|\\1b", "b", true, true},  // an unset group matches empty
      {"(?<=a)b", "ab", false, true},  // PCRE2's lookbehind passes
      {"(?<name>x)\\k<name>", "xx", true, true},
      {"\\w+", "\xc3\xa9t\xc3\xa9", false, true},  // bytes, not code points
  };
  for (const Case& c : cases) {
    const regex::RegexResult whole = regex::matchWhole(c.pattern, c.text);
    const regex::RegexResult found = regex::search(c.pattern, c.text);
    ASSERT_TRUE(whole.ok && found.ok) << c.pattern << ": " << whole.error << found.error;
    EXPECT_EQ(whole.matched, c.whole) << c.pattern;
    EXPECT_EQ(found.matched, c.found) << c.pattern;
  }
}

TEST(Regex, SuccessiveMatchesFollowTheIterator) {
  using V = std::vector<std::string>;
  EXPECT_EQ(matches("[0-9]+", "a1b22c333"), (V{"1", "22", "333"}));
  // An empty-matching pattern: one empty match at each place and at the end,
  // but a non-empty one where it can start right after an empty match.
  EXPECT_EQ(matches("x*", "ab"), (V{"", "", ""}));
  EXPECT_EQ(matches("a*", "baa"), (V{"", "aa", ""}));
  EXPECT_EQ(matches("a*?", "aa"), (V{"", "a", "", "a", ""}));
  EXPECT_EQ(matches("^a", "aaa"), (V{"a"}));  // '^' only at the start
  EXPECT_EQ(matches("b", ""), V{});
}

TEST(Regex, ReplacementFormat) {
  struct Case {
    const char* pattern;
    const char* text;
    const char* format;
    const char* result;
  };
  const Case cases[] = {
      {"(\\w+)=", "x=y", "$1 is ", "x is y"},
      {"b", "abc", "[$&]", "a[b]c"},
      {"b", "abc", "[$`|$']", "a[a|c]c"},
      {"b", "abc", "$$", "a$c"},
      {"(b)", "abc", "$2", "ac"},     // a group the pattern lacks is empty
      {"(b)", "abc", "$11", "ab1c"},  // no group 11: group 1, then '1'
      {"(b)", "abc", "$01", "abc"},
      {"(b)", "abc", "$0", "a$0c"},
      {"(b)", "abc", "$x$", "a$x$c"},
      {"(a)|(b)", "ab", "[$2]", "[][b]"},  // an unset group is empty
      {"x*", "ab", "-", "-a-b-"},
      {"q", "abc", "-", "abc"},
      {"((((((((((b))))))))))", "abc", "$10", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(replaced(c.pattern, c.text, c.format), c.result) << c.pattern;
}

TEST(Regex, GuardsAreErrors) {
  struct Case {
    std::string pattern;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"(", "a", "missing closing parenthesis at offset 1"},
      {"(a+)+b", std::string(40, 'a') + "cb", "match limit exceeded"},
      {"^(a|b)*$", std::string(100000, 'a'), "matching depth limit exceeded"},
      {std::string(4097, 'a'), "a", "pattern longer than 4096 bytes"},
      {"a", std::string(2 * 1024 * 1024, 'a'), "text longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    const regex::RegexResult r = regex::search(c.pattern, c.text);
    EXPECT_FALSE(r.ok) << c.error;
    EXPECT_EQ(r.error, c.error);
    std::string out = "kept";
    EXPECT_EQ(regex::replaceAll(c.pattern, c.text, "x", out).error, c.error);
    EXPECT_EQ(out, "kept");
  }
  // Exactly at the limits is fine.
  EXPECT_TRUE(regex::search(std::string(4096, 'a'), "a").ok);
  EXPECT_TRUE(regex::search("a", std::string(1024 * 1024, 'b')).ok);
}

TEST(Regex, ResultCapAndTimeBudget) {
  regex::RegexLimits small;
  small.maxResultBytes = 10;
  std::string out = "kept";
  regex::RegexResult r = regex::replaceAll("a", "aaaa", "xyz", out, small);
  EXPECT_EQ(r.error, "result longer than 10 bytes");
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(regex::replaceAll("a", "aaa", "xyz", out, small).ok);
  EXPECT_EQ(out, "xyzxyzxyz");

  regex::RegexLimits none;
  none.budgetNanos = -1;
  int visited = 0;
  r = regex::forEachMatch("a", "aaa", [&](const regex::MatchSpan&) { return ++visited > 0; }, none);
  EXPECT_EQ(r.error, "time budget of 1 second exceeded");
  EXPECT_EQ(visited, 1);  // checked between matches only
}

TEST(Regex, CachedPatternsBehaveAsNew) {
  regex::clearPatternCache();
  for (int round = 0; round < 3; ++round) {
    for (int k = 0; k < 12; ++k) {
      const std::string pattern = "a{" + std::to_string(k) + "}";
      EXPECT_TRUE(regex::matchWhole(pattern, std::string(static_cast<size_t>(k), 'a')).matched);
      EXPECT_FALSE(regex::matchWhole(pattern, std::string(static_cast<size_t>(k) + 1, 'a')).matched);
    }
  }
  EXPECT_FALSE(regex::search("(", "a").ok);
  EXPECT_FALSE(regex::search("(", "a").ok);
}

}  // namespace
