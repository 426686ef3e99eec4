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
      // The register number is the decimal digits right after "reg" (any
      // count, leading zeros included) forming 0-127, ended by the token's
      // end or by the "?" of a choice; anything else goes on to the later
      // rules.
      {"{reg0005}", "12"},
      {"{reg00000000000000000000005?on:off}", "on"},
      {"{reg00128}", "INVALID TOKEN: <reg00128>"},
      {"{reg99999999999999999999}", "INVALID TOKEN: <reg99999999999999999999>"},
      {"{s0003}", "three\nlines"},
      {"{s99999999999999999999}", "INVALID TOKEN: <s99999999999999999999>"},
      {"{reg1275}", "INVALID TOKEN: <reg1275>"},
      {"{reg127?x:y}", "y"},
      {"{reg5x}", "INVALID TOKEN: <reg5x>"},
      {"{reg5:a?b}", "INVALID TOKEN: <reg5:a?b>"},
      {"{reg?a:b}", "INVALID TOKEN: <reg?a:b>"},
      {"{reg1000?a:b}", "INVALID TOKEN: <reg1000?a:b>"},
      {"{reg5?a/b}", "reg5?a"},
      {"{reg5?x:y/z}", "x"},
      {"{reg0?x:y^z}", "y\nz"},
      {"{s}", "INVALID TOKEN: <s>"},
      {"{s03}", "three\nlines"},
      {"{s1/x}", "s1"},
      {"{s1?a:b}", "INVALID TOKEN: <s1?a:b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.in), c.out) << c.in;
}

TEST_F(TextTokens, RegisterNumbersAtTheirWidest) {
  struct Case {
    int64_t value;
    const char* out;
  };
  const Case cases[] = {
      {0, "0"},
      {-1, "-1"},
      {9223372036854775807LL, "9223372036854775807"},
      {-9223372036854775807LL - 1, "-9223372036854775808"},
  };
  // After 45 bytes of string register, so that the number is written where
  // the output has to grow first.
  gStringRegisters[8].assignStdString(std::string(45, 'x'));
  for (const Case& c : cases) {
    gRegisters[9] = c.value;
    EXPECT_EQ(expand("{reg9}"), c.out) << c.value;
    EXPECT_EQ(expand("{s8}{reg9}|{reg9}"), std::string(45, 'x') + c.out + "|" + c.out) << c.value;
  }
}

// A "^" from a string register becomes a line feed wherever it lies in the
// register's text, at every length of text.
TEST_F(TextTokens, LineFeedsAtEveryPlaceOfARegistersText) {
  for (size_t length = 1; length <= 70; ++length) {
    const std::string plain(length, 'r');
    gStringRegisters[8].assignStdString(plain);
    EXPECT_EQ(expand("<{s8}>"), "<" + plain + ">") << length;
    for (size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = '^';
      gStringRegisters[8].assignStdString(text);
      std::string want = plain;
      want[at] = '\n';
      ASSERT_EQ(expand("<{s8}>"), "<" + want + ">") << length << " " << at;
    }
  }
}

// Tokens, lone "}" and "^" at every place of texts of every length up to
// well past one 64-byte block, and at the very end.
TEST_F(TextTokens, MarksAtEveryPlaceOfTheText) {
  for (size_t length = 0; length <= 140; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      const std::string before(at, 'a');
      const std::string after(length - at, 'b');
      ASSERT_EQ(expand(before + "{reg5}" + after), before + "12" + after) << length << " " << at;
      ASSERT_EQ(expand(before + "}" + after + "^"), before + "}" + after + "\n") << length << " " << at;
      ASSERT_EQ(expand(before + "^{s1}" + after + "{reg0?y:n}"), before + "\n2" + after + "n")
          << length << " " << at;
    }
  }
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
