// Token expansion of game texts: each rule in its order, nesting, the cap and
// URL escaping.
#include <gtest/gtest.h>

#include <string>

#include "script/script_error.h"
#include "script/text_limits.h"
#include "script/text_tokens.h"
#include "script_harness.h"

namespace {

std::string expand(const std::string& text, bool escape = false) {
  EngineString out;
  expandTextTokens(out, text, escape);
  return out.str();
}

struct PlayerTroop {
  bool exists = false;
  const char* name = "";
  int32_t skin = 0;
};
PlayerTroop sTroop;

bool queryTroop(EngineString& name, int32_t& skin) {
  if (!sTroop.exists) return false;
  name.assignCString(sTroop.name);
  skin = sTroop.skin;
  return true;
}

class TextTokens : public testing::Test {
 protected:
  void SetUp() override {
    gRegisters[5] = 12;
    gRegisters[1] = -7;
    gRegisters[2] = 222;
    gStringRegisters[1].assignCString("2");
    gStringRegisters[3].assignCString("three^lines");
    gStringRegisters[4].assignCString("{reg5}");
    sTroop = PlayerTroop{};
    gPlayerTroopQuery = queryTroop;
  }
  void TearDown() override { gPlayerTroopQuery = nullptr; }
  ScriptHarness h;
};

TEST_F(TextTokens, RulesInOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"{reg5}", "12"},
      {"{reg1}", "-7"},
      {"{reg05}", "12"},
      {"{reg5?on:off}", "on"},
      {"{reg0?on:off}", "off"},
      {"{reg5?a:b:c}", "a"},
      {"{reg5?:empty}", ""},
      {"{reg5?on}", "INVALID TOKEN: <reg5?on>"},
      {"{reg200}", "INVALID TOKEN: <reg200>"},
      {"{reg128}", "INVALID TOKEN: <reg128>"},
      {"{reg}", "INVALID TOKEN: <reg>"},
      {"{reg-1}", "INVALID TOKEN: <reg-1>"},
      {"{s3}", "three\nlines"},
      {"{s128}", "INVALID TOKEN: <s128>"},
      {"{s3x}", "INVALID TOKEN: <s3x>"},
      {"{s4}", "{reg5}"},  // a register's text is not expanded again
      {"{!}", ""},
      {"{***}", ""},
      {"{**}", "INVALID TOKEN: <**>"},
      {"a^b", "a\nb"},
      {"{reg5?a^b:c}", "a\nb"},
      {"{bad^token}", "INVALID TOKEN: <bad^token>"},
      {"{reg{s1}}", "222"},
      {"{{s1}}", "INVALID TOKEN: <2>"},
      {"x{reg1", "x-7"},
      {"x{reg{s1}", "x222"},
      {"{a{b", "INVALID TOKEN: <a{b>"},
      {"}lone", "}lone"},
      {"{}", "INVALID TOKEN: <>"},
      {"[{reg5}|{reg0?y:n}|{s1}]", "[12|n|2]"},
      {"{sir/madam}", "sir"},
      {"{playername}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST_F(TextTokens, PlayerTroopNameAndSkin) {
  struct Case {
    PlayerTroop troop;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {{false, "", 0}, "{playername}|{sir/madam}", "|sir"},
      {{true, "Ilse", 0}, "{playername}|{sir/madam}", "Ilse|sir"},
      {{true, "Ilse", 1}, "{playername}|{sir/madam}", "Ilse|madam"},
      {{true, "Ilse", 2}, "{sir/madam}", "sir"},
      {{true, "Ilse", 1}, "{a/b/c}", "b/c"},
      {{true, "Ilse", 1}, "{he^/she^}", "she\n"},
  };
  for (const Case& c : cases) {
    sTroop = c.troop;
    EXPECT_EQ(expand(c.in), c.out) << c.in << " skin " << c.troop.skin;
  }
}

TEST_F(TextTokens, EscapesEachExpansionForAddresses) {
  gStringRegisters[6].assignCString("a b&c");
  EXPECT_EQ(expand("q={s6}&n={reg5}", true), "q=a%20b%26c&n=12");
  EXPECT_EQ(expand("q={s6}", false), "q=a b&c");
}

// A register expanded into itself, whole or in part, reads its text as it
// was before the expansion began.
TEST_F(TextTokens, ExpandsARegisterIntoItself) {
  gStringRegisters[7].assignCString("n={reg5}, s={s3}");
  expandTextTokens(gStringRegisters[7], gStringRegisters[7].view(), false);
  EXPECT_EQ(gStringRegisters[7].str(), "n=12, s=three\nlines");
  gStringRegisters[7].assignCString("plain text");
  expandTextTokens(gStringRegisters[7], gStringRegisters[7].view().substr(6), false);
  EXPECT_EQ(gStringRegisters[7].str(), "text");
}

// A token naming the register being expanded into reads the output built so
// far, also when that output has to move to a larger block on the way.
TEST_F(TextTokens, TokenNamingTheOutputRegisterReadsTheOutputSoFar) {
  gStringRegisters[7].assignCString("old");
  expandTextTokens(gStringRegisters[7], "a{s7}b{s7}c", false);
  EXPECT_EQ(gStringRegisters[7].str(), "aabaabc");
  gStringRegisters[7].assignCString("old");
  expandTextTokens(gStringRegisters[7], std::string(40, 'x') + "{s7}{s7}{s7}{s7}{s7}^", false);
  EXPECT_EQ(gStringRegisters[7].str(), std::string(40 * 32, 'x') + "\n");
}

TEST_F(TextTokens, DeepNestingEndsWithoutRecursion) {
  const size_t depth = 50000;
  const std::string open(depth, '{');
  const std::string close(depth, '}');
  // Each level expands to an invalid-token text that wraps the inner one.
  const std::string closed = expand(open + "reg5" + close);
  EXPECT_EQ(closed.rfind("INVALID TOKEN: <", 0), 0u);
  EXPECT_NE(closed.find("<12>"), std::string::npos);
  // Left open, the braces are characters of one token running to the end.
  const std::string unclosed = expand(open + "reg5");
  EXPECT_EQ(unclosed, "INVALID TOKEN: <" + std::string(depth - 1, '{') + "reg5>");
}

TEST_F(TextTokens, TokensThatPassLongTextOutwardStopWithAScriptError) {
  // Every level hands the 20,000 x's to the level outside it: 20,000 levels
  // would move 400 MB; the expansion stops instead.
  const size_t depth = 20000;
  std::string text(depth, '{');
  text += std::string(20000, 'x');
  for (size_t i = 0; i < depth; ++i) text += "/}";
  EngineString out;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(expandTextTokens(out, text, false));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(h.log().find("SCRIPT ERROR: Text tokens nested too deeply to expand"), std::string::npos);
  // A few levels of the same are fine.
  EXPECT_EQ(expand("{{{abc/}/}/}"), "abc");
}

TEST_F(TextTokens, OneExpansionIsCappedWithAScriptError) {
  // 16 string registers of 1 MiB each, named 20 times: 320 MiB uncapped.
  const std::string mib(1 << 20, 'x');
  gStringRegisters[7].assignStdString(mib);
  std::string text;
  for (int i = 0; i < 320; ++i) text += "{s7}";
  EngineString out;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(expandTextTokens(out, text, false));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.length(), kMaxScriptTextBytes);
  EXPECT_NE(h.log().find("SCRIPT ERROR: Text longer than 16777216 bytes"), std::string::npos);
  // The same inside an outer token that never closes.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(expandTextTokens(out, "{" + text, false));
  testing::internal::GetCapturedStdout();
  EXPECT_LE(out.length(), kMaxScriptTextBytes);
}

TEST_F(TextTokens, OneTokenAlone) {
  struct Case {
    const char* token;
    const char* out;
  };
  const Case cases[] = {
      {"reg5", "12"}, {"reg{s1}", "222"}, {"!", ""}, {"a}b", "INVALID TOKEN: <a}b>"},
      {"nope", "INVALID TOKEN: <nope>"},
  };
  for (const Case& c : cases) {
    EngineString out;
    expandTextToken(out, "", c.token);
    EXPECT_EQ(out.str(), c.out) << c.token;
  }
}

}  // namespace
