/*
 * Pins down how EngineString behaves at its edges, so that a change in storage, editing,
 * searching, conversion or token reading shows up as a failed check. Many tests walk a local table
 * of cases, build a fresh string for each row, apply one operation and compare the text through
 * str() or view(). The storage tests also watch capacity, data addresses and the read position,
 * because the string keeps short text in an inline buffer and moves to a separate block when it
 * grows. Token tests depend on call order, since each read continues from the position the last
 * one left. The closing tests follow the plain mark, a flag carried with the text, through edits,
 * copies and the two fast assignment paths.
 */
#include "base/engine_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns the pieces into standard strings so that a whole split result can be compared with a
// literal list in one check, order and count included.
std::vector<std::string> texts(const std::vector<EngineString>& pieces) {
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(p.str());
  return out;
}

// Collects the tokens of a text, with the final empty one included, so each expected list ends in
// an empty string.
std::vector<std::string> allTokens(const char* text) {
  EngineString s(text);
  EngineString tok;
  std::vector<std::string> out;
  // The bound of 100 rounds ends the loop even if readToken stops advancing; the overlong list
  // then fails the comparison instead of hanging the run.
  for (int guard = 0; guard < 100; ++guard) {
    s.readToken(tok);
    out.push_back(tok.str());
    // An empty token alone does not mean the end, because a quoted empty token also reads as
    // empty. In the text of two quotes followed by x, the first read gives an empty token at
    // position 2 of 4, so the loop goes on.
    if (tok.empty() && s.readPos() >= static_cast<uint32_t>(s.length())) break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Storage and growth

TEST(EngineStringStorage, NewStringIsEmptyInline) {
  // Capacity counts the terminator's byte, so the inline 48 hold at most 47 bytes of text.
  EngineString s;
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.capacity(), 48);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.readPos(), 0u);
}

TEST(EngineStringStorage, FortySeventhByteStaysInlineFortyEighthMovesToNinetySix) {
  EngineString s;
  for (int i = 0; i < 47; ++i) s.appendChar('a');
  EXPECT_EQ(s.capacity(), 48);
  EXPECT_EQ(s.length(), 47);
  // Kept only to compare addresses: after the next append the text must live somewhere else.
  const char* inlineData = s.data();
  s.appendChar('b');
  EXPECT_EQ(s.capacity(), 96);
  EXPECT_EQ(s.length(), 48);
  EXPECT_NE(s.data(), inlineData);
  EXPECT_EQ(s.str(), std::string(47, 'a') + "b");
  EXPECT_EQ(s.c_str()[48], '\0');
}

// The rows fit one rule: if the text and its terminator do not fit, the new capacity is the larger
// of twice the old one and the need plus one, rounded up to a multiple of 8. From 48, a need of
// 100 gives max(96, 104) = 104; from 96, a need of 150 gives max(192, 152) = 192.
TEST(EngineStringStorage, GrowthRule) {
  struct Case {
    int first;  // reserve() on a fresh string, or -1
    int second;
    int capacity;
  };
  const Case cases[] = {
      {48, -1, 96},     // from inline, need 48 -> 96
      {100, -1, 104},   // need 100 -> 104
      {260, -1, 264},   // need 260 -> 264
      {48, 150, 192},   // from 96, need 150 -> 192
      {47, -1, 48},     // fits: nothing happens
      {100, 103, 104},  // still fits in 104
      {100, 104, 208},  // from 104, need 104 -> 208
  };
  for (const Case& c : cases) {
    // The short text starts inline, so the first reserve in each row works from a capacity of 48.
    EngineString s("keep");
    s.reserve(c.first);
    if (c.second >= 0) s.reserve(c.second);
    EXPECT_EQ(s.capacity(), c.capacity) << c.first << " then " << c.second;
    EXPECT_EQ(s.capacity() % 8, 0);
    EXPECT_EQ(s.str(), "keep");  // reserve keeps the text
  }
}

// Unlike reserve, allocate does not carry the text over to a larger block, so a caller that needs
// the old text must use reserve.
TEST(EngineStringStorage, AllocateDropsTextOnlyWhenItGrows) {
  EngineString s("old text");
  s.allocate(20);  // fits: text unchanged
  EXPECT_EQ(s.str(), "old text");
  EXPECT_EQ(s.capacity(), 48);
  // A request for zero bytes is no way to empty the string; it leaves the text alone.
  s.allocate(0);
  EXPECT_EQ(s.str(), "old text");
  s.allocate(100);
  EXPECT_EQ(s.capacity(), 104);
  EXPECT_EQ(s.length(), 0);
  EXPECT_STREQ(s.c_str(), "");
}

TEST(EngineStringStorage, NeverShrinksOrMovesBack) {
  EngineString s;
  s.reserve(200);
  int cap = s.capacity();
  // Three operations that leave little or no text; none of them may give storage back or return to
  // the inline buffer.
  s.assignCString("x");
  s.clear();
  s.trim();
  EXPECT_EQ(s.capacity(), cap);
}

TEST(EngineStringStorage, CopiesOwnTheirBytes) {
  EngineString longText(std::string(300, 'z').c_str());
  EngineString shortText("abc");
  // One source of 300 bytes lives in a separate block and one of 3 bytes inline, so both ways of
  // copying are covered.
  for (EngineString* src : {&longText, &shortText}) {
    EngineString copy(*src);
    EngineString assigned;
    assigned = *src;
    EXPECT_NE(copy.data(), src->data());
    EXPECT_NE(assigned.data(), src->data());
    // The copy and the assigned string get different characters, so a shared buffer would show in
    // the source whichever of them shared it.
    copy.data()[0] = '#';
    assigned.data()[0] = '!';
    EXPECT_NE(src->data()[0], '#');
    EXPECT_NE(src->data()[0], '!');
  }
}

TEST(EngineStringStorage, MovesLeaveAValidEmptySource) {
  // Lengths 5 and 47 are inline and 48 and 500 are not. Inline bytes have to be copied on a move,
  // while a separate block can change hands, and the result must look the same either way.
  for (int size : {5, 47, 48, 500}) {
    std::string text(static_cast<size_t>(size), 'q');
    EngineString a(text.c_str());
    a.setReadPos(3);
    EngineString b(std::move(a));
    EXPECT_EQ(b.str(), text);
    EXPECT_EQ(b.readPos(), 3u);
    EXPECT_EQ(a.length(), 0);  // NOLINT: checking the moved-from state
    EXPECT_STREQ(a.c_str(), "");
    // A moved-from string must still be usable, so it is filled again rather than only inspected.
    a.appendCString("again");
    EXPECT_EQ(a.str(), "again");

    EngineString c("previous");
    // Gives the target a block of its own before the move assignment, so the move has to deal with
    // storage the target already holds.
    c.reserve(100);
    c = std::move(b);
    EXPECT_EQ(c.str(), text);
    EXPECT_EQ(b.length(), 0);  // NOLINT
    // Capacity must stay above the length to leave room for the terminator, also when the text
    // that came in was inline.
    EXPECT_GT(c.capacity(), c.length());
  }
}

// Copy construction and copy() start reading from the beginning, while assign() takes over the
// source's position along with its text. Code that hands on a half-read string depends on which
// one it calls.
TEST(EngineStringStorage, CopyResetsReadPosAssignKeepsIt) {
  EngineString src("one two three");
  src.setReadPos(7);
  EXPECT_EQ(EngineString::copy(src).readPos(), 0u);
  EngineString viaCtor(src);
  EXPECT_EQ(viaCtor.readPos(), 0u);
  EngineString assigned;
  assigned.assign(src);
  EXPECT_EQ(assigned.readPos(), 7u);
  EXPECT_EQ(assigned.str(), "one two three");
  EngineString other;
  // Set to a nonzero value first, so that the reset by assignCString is visible.
  other.setReadPos(4);
  other.assignCString("abc");
  EXPECT_EQ(other.readPos(), 0u);
}

TEST(EngineStringStorage, SelfAppendAndAliasedPiecesAcrossGrowth) {
  EngineString s("0123456789012345678901234567890123456789");  // 40 bytes, inline
  // The source is the string itself, and 80 bytes force it out of the inline buffer. The old bytes
  // must stay readable until they have been copied twice, once to move and once to append.
  s.append(s);
  EXPECT_EQ(s.length(), 80);
  EXPECT_EQ(s.str(), std::string("0123456789012345678901234567890123456789") +
                         "0123456789012345678901234567890123456789");
  EngineString t("abcdef");
  // The argument points into the string's own buffer: offset 2, three bytes, is cde.
  t.appendBytes(t.data() + 2, 3);
  EXPECT_EQ(t.str(), "abcdefcde");
  // Source and destination overlap here: four bytes from offset 3 of abcdefcde are defc, and they
  // move to the front of the same buffer.
  t.assignBytes(t.data() + 3, 4);
  EXPECT_EQ(t.str(), "defc");
  // Inserting defc into itself at 1 splits the source around the gap: d, then defc, then efc.
  t.insert(1, t);
  EXPECT_EQ(t.str(), "ddefcefc");
  t.assign(t);
  EXPECT_EQ(t.str(), "ddefcefc");
}

// ---------------------------------------------------------------------------
// Construction

TEST(EngineStringConstruct, Numbers) {
  struct Case {
    EngineString got;
    const char* want;
  };
  // The rows show that radix 10 keeps the sign, while other radixes print a negative value as its
  // unsigned 32-bit pattern: -8 in octal is 4294967288, or 37777777770. Radix 16 alone adds the 0x
  // prefix here, zero included. Floats get six decimals, and the largest one prints in full, 39
  // digits before the point.
  const Case cases[] = {
      {EngineString::fromInt(0), "0"},
      {EngineString::fromInt(-42), "-42"},
      {EngineString::fromInt(INT32_MIN), "-2147483648"},
      {EngineString::fromIntRadix(255, 16), "0xff"},
      {EngineString::fromIntRadix(-1, 16), "0xffffffff"},
      {EngineString::fromIntRadix(-1, 10), "-1"},
      {EngineString::fromIntRadix(INT32_MIN, 10), "-2147483648"},
      {EngineString::fromIntRadix(5, 2), "101"},
      {EngineString::fromIntRadix(-1, 2), "11111111111111111111111111111111"},
      {EngineString::fromIntRadix(35, 36), "z"},
      {EngineString::fromIntRadix(-8, 8), "37777777770"},
      {EngineString::fromIntRadix(0, 16), "0x0"},
      {EngineString::fromInt64(-9223372036854775807LL - 1), "-9223372036854775808"},
      {EngineString::fromUInt64(18446744073709551615ULL), "18446744073709551615"},
      {EngineString::fromBool(true), "true"},
      {EngineString::fromBool(false), "false"},
      {EngineString::fromFloat(1.5f), "1.500000"},
      {EngineString::fromFloat(-0.1f), "-0.100000"},
      {EngineString::fromFloat(3.4028235e38f), "340282346638528859811704183484516925440.000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.str(), c.want);
}

TEST(EngineStringConstruct, FromCharZeroHasLengthOne) {
  // The length is stored rather than found by looking for a terminator, so a zero byte counts as
  // text and the string differs from an empty one.
  EngineString z = EngineString::fromChar('\0');
  EXPECT_EQ(z.length(), 1);
  EXPECT_EQ(z.data()[0], '\0');
  EXPECT_FALSE(z.equals(""));
  EXPECT_EQ(EngineString::fromChar('x').str(), "x");
}

TEST(EngineStringConstruct, JoinSubstringConcat) {
  std::vector<EngineString> words = {"read", "my", "file"};
  // The first element is left out, as with a command name followed by its arguments. A list of one
  // word or none therefore joins to an empty string.
  EXPECT_EQ(EngineString::joinFromSecond(" ", words).str(), "my file");
  EXPECT_EQ(EngineString::joinFromSecond(" ", {EngineString("only")}).str(), "");
  EXPECT_EQ(EngineString::joinFromSecond(", ", {}).str(), "");

  EngineString s("abcdef");
  // The end is exclusive: 1 to 4 takes the bytes at 1, 2 and 3. An end at or before the begin
  // gives an empty string.
  EXPECT_EQ(s.substring(1, 4).str(), "bcd");
  EXPECT_EQ(s.substring(3, 3).str(), "");
  EXPECT_EQ(s.substring(4, 2).str(), "");
  EXPECT_EQ(s.substring(0, 6).str(), "abcdef");

  EXPECT_EQ(EngineString::concat("ab", "cd").str(), "abcd");
  EXPECT_EQ(EngineString::concatCString(EngineString(std::string(60, 'x').c_str()), "!").length(),
            61);
}

// ---------------------------------------------------------------------------
// Editing

TEST(EngineStringEdit, AppendFormatAndSetLength) {
  EngineString s("n=");
  s.appendFormat("%d,%s", 12, "ab");
  EXPECT_EQ(s.str(), "n=12,ab");
  EngineString big;
  // The output is cut rather than grown: 5000 bytes are asked for, and 2047 fit beside the
  // terminator. Longer text has to be appended by other means.
  big.appendFormat("%s", std::string(5000, 'y').c_str());
  EXPECT_EQ(big.length(), 2047);  // formatted in a buffer of 2048 bytes

  EngineString t("hello world");
  t.setLength(5);
  EXPECT_EQ(t.str(), "hello");
  // Writing through data() does not update the stored length, which is still 5 here.
  std::strcpy(t.data(), "hi");
  // A negative length asks the string to measure itself up to the first zero byte, which strcpy
  // put after hi.
  t.setLength(-1);
  EXPECT_EQ(t.length(), 2);
  EXPECT_EQ(t.str(), "hi");
}

TEST(EngineStringEdit, EraseAndInsert) {
  struct Case {
    int begin, end;
    const char* want;
  };
  // Begin is inclusive and end exclusive, so 1 to 3 removes b and c. An end past the text is cut
  // to its length, and an empty range changes nothing, even at the very end.
  const Case cases[] = {
      {1, 3, "adef"}, {0, 6, ""}, {4, 100, "abcd"}, {2, 2, "abcdef"}, {6, 6, "abcdef"},
  };
  for (const Case& c : cases) {
    EngineString s("abcdef");
    s.erase(c.begin, c.end);
    EXPECT_EQ(s.str(), c.want) << c.begin << "," << c.end;
  }
  EngineString s("ace");
  // Positions refer to the text as the earlier inserts left it: ace becomes abce, then abcde, then
  // abcdef. Position 5 equals the length at that point and appends.
  s.insert(1, "b");
  s.insert(3, "d");
  s.insert(5, "f");
  s.insert(0, ">");
  EXPECT_EQ(s.str(), ">abcdef");
  EngineString grow("x");
  // The insert both outgrows the inline buffer and shifts the tail, so the old x must land at
  // index 100.
  grow.insert(0, std::string(100, 'y').c_str());
  EXPECT_EQ(grow.length(), 101);
  EXPECT_EQ(grow.c_str()[100], 'x');
}

TEST(EngineStringEdit, Trim) {
  struct Case {
    std::string in, want;
  };
  // Vertical tab and form feed count as white space along with blank, tab, carriage return and
  // newline. White space inside the text stays.
  const Case cases[] = {
      {" \tx y \r\n", "x y"},
      {"\v\f  ", ""},
      {"", ""},
      {"\xA0x\xA0", "\xA0x\xA0"},  // byte 160 is no white space
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EngineString s(c.in.c_str());
    s.trim();
    EXPECT_EQ(s.str(), c.want);
  }
}

TEST(EngineStringEdit, ReplaceAll) {
  struct Case {
    const char *text, *from, *to, *want;
  };
  // In the first row each replacement shortens the text by one, aaaa, aaa, aa, a, whereas a search
  // resuming after the inserted text would stop at aa. An empty search text matches before each
  // byte and once at the end. In the abab row the inserted text contains the search text, so the
  // search must still move forward or it would not finish.
  const Case cases[] = {
      {"aaaa", "aa", "a", "a"},  // the next search starts inside the inserted text
      {"a.b.c", ".", "..", "a..b..c"},
      {"ab", "", "x", "xaxbx"},
      {"", "", "x", "x"},
      {"abcabc", "bc", "", "aa"},
      {"abc", "abcd", "x", "abc"},
      {"hello", "l", "L", "heLLo"},
      {"x+y+z", "+", " ", "x y z"},
      {"abab", "ab", "abab", "abababab"},
      {"aaa", "aa", "b", "ba"},
  };
  for (const Case& c : cases) {
    EngineString s(c.text);
    s.replaceAll(c.from, c.to);
    EXPECT_EQ(s.str(), c.want) << c.text << " / " << c.from << " -> " << c.to;
  }
}

TEST(EngineStringEdit, CaseDotsAndUnderscores) {
  // Only the dots at the front go; the one before Z stays. The byte C4 lies outside A-Z, so
  // lower-casing passes it through.
  EngineString s("..Hello World.Z\xC4");
  s.stripLeadingDots();
  s.toLowerAscii();
  s.spacesToUnderscores();
  EXPECT_EQ(s.str(), "hello_world.z\xC4");
  // Text made only of dots must stop at the end and come out empty.
  EngineString dots("...");
  dots.stripLeadingDots();
  EXPECT_EQ(dots.str(), "");
}

// ---------------------------------------------------------------------------
// Queries

TEST(EngineStringQuery, Equality) {
  EXPECT_TRUE(EngineString("").equals(""));
  EXPECT_TRUE(EngineString("Abc").equalsIgnoreCase("aBC"));
  EXPECT_TRUE(EngineString("Abc").equalsIgnoreCase(EngineString("aBC")));
  EXPECT_FALSE(EngineString("Abc").equalsIgnoreCase("aBCd"));
  // The two calls swap which side is longer, so a comparison that stops at the shorter text would
  // fail one of them.
  EXPECT_FALSE(EngineString("Abcd").equalsIgnoreCase("aBC"));
  EXPECT_FALSE(EngineString("\xC4").equalsIgnoreCase("\xE4"));  // only A-Z fold
  EXPECT_TRUE(EngineString("a_b").equalsString(EngineString("a_b")));
  EXPECT_FALSE(EngineString("ab").equals("abc"));
  EXPECT_TRUE(EngineString("ab;").endsWithChar(';'));
  // The terminator is not part of the text, so asking an empty string for a zero byte gives false.
  EXPECT_FALSE(EngineString("").endsWithChar('\0'));
}

TEST(EngineStringQuery, Find) {
  EngineString s("abcabc");
  EXPECT_EQ(s.find("bc", 0), 1);
  // The start position takes part in the match, and the result is an index in the whole text, not
  // relative to the start.
  EXPECT_EQ(s.find("bc", 2), 4);
  EXPECT_EQ(s.find("bc", 5), -1);
  EXPECT_EQ(s.find("abcd", 0), -1);
  EngineString abc("abc");
  // An empty search text is found at any start up to and including the length, here 3. replaceAll
  // with an empty search text shows the same rule at the end of its text.
  EXPECT_EQ(abc.find("", 3), 3);
  EXPECT_EQ(abc.find("", 4), -1);
  // A negative start is treated as 0, while a start at the length finds nothing.
  EXPECT_EQ(abc.findChar('a', -5), 0);
  EXPECT_EQ(abc.findChar('c', 1), 2);
  EXPECT_EQ(abc.findChar('a', 1), -1);
  EXPECT_EQ(abc.findChar('a', 3), -1);
}

TEST(EngineStringQuery, IntegerDigitsBlank) {
  struct Case {
    const char* text;
    bool integer, digits, blank;
  };
  // isInteger allows white space around the number and one minus, but no plus, and wants at least
  // one digit. isDigits accepts digits alone, so it refuses both the blanks and the sign. An empty
  // text is blank and is neither of the others.
  const Case cases[] = {
      {" -12 ", true, false, false}, {"-", false, false, false},  {"+1", false, false, false},
      {"", false, false, true},      {" \t", false, false, true}, {"007", true, true, false},
      {"1 2", false, false, false},  {"--1", false, false, false}, {"12a", false, false, false},
  };
  for (const Case& c : cases) {
    EngineString s(c.text);
    EXPECT_EQ(s.isInteger(), c.integer) << "'" << c.text << "'";
    EXPECT_EQ(s.isDigits(), c.digits) << "'" << c.text << "'";
    EXPECT_EQ(s.isBlank(), c.blank) << "'" << c.text << "'";
  }
}

// ---------------------------------------------------------------------------
// Conversions

TEST(EngineStringConvert, ToInt64HasNoValidation) {
  struct Case {
    const char* text;
    int64_t want;
  };
  // Each byte adds its code minus 48 to ten times the value so far. For 1a that is 1 * 10 + (97 -
  // 48) = 59, and for +5 it is (43 - 48) * 10 + 5 = -45. Only a leading minus is treated as a
  // sign, so callers must check the text first, for instance with isDigits.
  const Case cases[] = {
      {"12", 12},   {"1a", 59}, {"+5", -45}, {"", 0},
      {"-", 0},     {"-123", -123}, {"9223372036854775807", INT64_MAX},
      {"18446744073709551616", 0},  // wraps
  };
  for (const Case& c : cases) EXPECT_EQ(EngineString(c.text).toInt64(), c.want) << c.text;
  EXPECT_EQ(EngineString("18446744073709551615").toUInt64(), UINT64_MAX);
  EXPECT_EQ(EngineString("-1").toUInt64(), UINT64_MAX - 28);  // 1 + (45 - 48) * 10, wrapped
}

TEST(EngineStringConvert, ToIntIsStrtolSaturatedAt32Bits) {
  struct Case {
    const char* text;
    int32_t want;
  };
  // Leading blanks and trailing text are accepted, as strtol does. The limit is 32 bits even where
  // long is wider, so 99999999999 gives INT32_MAX and not its low bits.
  const Case cases[] = {
      {"  42xyz", 42},        {"-7", -7},           {"abc", 0}, {"+3", 3},
      {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(EngineString(c.text).toInt(), c.want) << c.text;
}

TEST(EngineStringConvert, ToFloatAndToBool) {
  EXPECT_FLOAT_EQ(EngineString("1.25").toFloat(), 1.25f);
  EXPECT_FLOAT_EQ(EngineString(" -2.5e2z").toFloat(), -250.0f);
  // Compared exactly, where the checks above allow a small tolerance: the result must be the very
  // float that the literal 0.1f gives.
  EXPECT_EQ(EngineString("0.1").toFloat(), 0.1f);  // rounded to single precision
  EXPECT_EQ(EngineString("junk").toFloat(), 0.0f);

  struct Case {
    const char* text;
    bool want;
  };
  // The word true counts in any letter case but must stand alone, so truex is false. Otherwise a
  // leading integer decides: 7x and -3 are nonzero and true, while yes has no number and is false.
  const Case cases[] = {
      {"TRUE", true}, {"true", true}, {"False", false}, {"0", false}, {" 1", true},
      {"7x", true},   {"yes", false}, {"", false},      {"-3", true}, {"truex", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EngineString(c.text).toBool(), c.want) << c.text;
}

TEST(EngineStringConvert, WideRoundTrip) {
  // Holds characters of one, two, three and four bytes in UTF-8; the four-byte one becomes a
  // surrogate pair, so the wide text has six units.
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // A é € 😀 z
  EngineString s(utf8.c_str());
  std::u16string w = s.toWideString();
  EXPECT_EQ(w, std::u16string(u"A\u00E9\u20AC\U0001F600z"));
  char16_t* raw = s.toWide();
  EXPECT_EQ(std::u16string(raw), w);
  // toWide hands over an array that the caller must release with delete[].
  delete[] raw;

  EngineString back;
  back.setReadPos(5);
  back.assignWide(w);
  EXPECT_EQ(back.str(), utf8);
  EXPECT_EQ(back.readPos(), 0u);

  back.assignWide(u"");
  EXPECT_EQ(back.str(), "");
  // The explicit count of 5 is needed to get the zero into the wide string, as a plain literal
  // would already stop there.
  back.assignWide(std::u16string(u"ab\0cd", 5));  // kept up to the first zero
  EXPECT_EQ(back.str(), "ab");

  // Malformed UTF-8 becomes replacement characters, never an over-read.
  EngineString bad("x\xE2\x82");
  EXPECT_EQ(bad.toWideString(), std::u16string(u"x\uFFFD\uFFFD"));
  // Starts with old content to show that an empty source clears the output rather than leaving it
  // alone.
  std::u16string out = u"old";
  EngineString().toWideString(out);
  EXPECT_TRUE(out.empty());
}

// Each character kind at each place of an eight-byte (four-unit) step:
// inside an ASCII run, right at its end, after it, and malformed input cut
// at the end of the text.
TEST(EngineStringConvert, Utf8ToUtf16CaseByCase) {
  struct Case {
    std::string utf8;
    std::u16string want;
  };
  // Literals are split after some hex escapes because such an escape takes in as many hex digits
  // as follow: without the split, \x80 before abcdefgh would swallow the letters a to f. The
  // special characters begin at byte 7, 8 or 9, so they cross an eight-byte step, start one or
  // fall inside it.
  const Case cases[] = {
      {"", u""},
      {"abcdefghijklmnopqrst", u"abcdefghijklmnopqrst"},
      {"abcdefg\xC3\xA9" "hijklmnop", u"abcdefg\u00E9hijklmnop"},
      {"abcdefgh\xC3\xA9" "ij", u"abcdefgh\u00E9ij"},
      {"abcdefghi\xE2\x82\xAC", u"abcdefghi\u20AC"},
      {"1234567\xF0\x9F\x98\x80" "abcdefgh", u"1234567\U0001F600abcdefgh"},
      {"\x7F\x7F\x7F\x7F\x7F\x7F\x7F\x7F\xC2\x80", u"\u007F\u007F\u007F\u007F\u007F\u007F\u007F\u007F\u0080"},
      // An overlong form, an encoded surrogate, a character past U+10FFFF and
      // a five-byte lead: one replacement for the lead, one for each byte
      // after it.
      {"\xC0\x80" "abcdefgh", u"\uFFFD\uFFFDabcdefgh"},
      {"abcdefgh\xED\xA0\x80", u"abcdefgh\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE2(\xA1", u"\uFFFD(\uFFFD"},
      {"12345678\xF0\x9F\x98", u"12345678\uFFFD\uFFFD\uFFFD"},
      {"1234567\xC3", u"1234567\uFFFD"},
  };
  for (const Case& c : cases) {
    EngineString text;
    text.assignBytes(c.utf8.data(), static_cast<int32_t>(c.utf8.size()));
    // Longer than several of the results, so units left over from the old content would show in
    // the comparison.
    std::u16string out = u"a longer text that was here before";
    text.toWideString(out);
    EXPECT_EQ(out, c.want) << c.utf8;
  }
}

TEST(EngineStringConvert, Utf16ToUtf8CaseByCase) {
  struct Case {
    std::u16string utf16;
    std::string want;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abcdefghij", "abcdefghij"},
      {u"abc\u00E9" u"defgh", "abc\xC3\xA9" "defgh"},
      {u"abc\u0141" u"defgh", "abc\xC5\x81" "defgh"},
      {u"abcd\u0080" u"efg", "abcd\xC2\x80" "efg"},
      {u"abcdefg\u20AC", "abcdefg\xE2\x82\xAC"},
      {u"abc\U0001F600" u"defg", "abc\xF0\x9F\x98\x80" "defg"},
      // Lone surrogates, a high one last of all, become U+FFFD.
      {u"abcd\xD800" u"efgh", "abcd\xEF\xBF\xBD" "efgh"},
      {u"\xDC00" u"abcdefgh", "\xEF\xBF\xBD" "abcdefgh"},
      {u"abcdefgh\xD83D", "abcdefgh\xEF\xBF\xBD"},
      // The text ends at its first zero unit, wherever it falls in a step.
      {std::u16string(u"abcdefg\0hij", 11), "abcdefg"},
      {std::u16string(u"abcdefgh\0ij", 11), "abcdefgh"},
      {std::u16string(u"a\0cdefghij", 10), "a"},
      {std::u16string(u"\0bcdefghij", 10), ""},
  };
  for (const Case& c : cases) {
    EngineString out("old text");
    out.assignWide(c.utf16);
    EXPECT_EQ(out.str(), c.want) << c.want;
  }
}

TEST(EngineStringConvert, UrlEscapeRoundTrips) {
  EXPECT_EQ(EngineString("a b+c/d?e=f&g%h").urlEscape().str(),
            "a%20b%2Bc%2Fd%3Fe%3Df%26g%25h");
  EXPECT_EQ(EngineString("Az09-_.~").urlEscape().str(), "Az09-_.~");
  EXPECT_EQ(EngineString("\xC3\xA9\n").urlEscape().str(), "%C3%A9%0A");

  // The samples include percent signs that are not escapes, so escaping must turn each one into
  // %25 for the way back to give the same bytes.
  const char* samples[] = {"", "plain", "{\"k\":\"a+b c\"}\n", "100%", "\x01\xFF%%2"};
  for (const char* text : samples) {
    EngineString escaped = EngineString(text).urlEscape();
    // A blank is written as %20 and a plus as %2B, so neither character remains in escaped text
    // and a reader that takes plus for a blank is not misled.
    EXPECT_EQ(escaped.find("+", 0), -1);
    EXPECT_EQ(escaped.find(" ", 0), -1);
    EXPECT_EQ(escaped.urlUnescape().str(), text);
  }
  // Unescaping keeps '+' and malformed escapes as they are.
  EXPECT_EQ(EngineString("a+b%2bc%2Bd").urlUnescape().str(), "a+b+c+d");
  EXPECT_EQ(EngineString("%4").urlUnescape().str(), "%4");
  EXPECT_EQ(EngineString("%zz%").urlUnescape().str(), "%zz%");
  EXPECT_EQ(EngineString("%41%42").urlUnescape().str(), "AB");
}

// ---------------------------------------------------------------------------
// Tokens and split

TEST(EngineStringTokens, ReadToken) {
  // Quotes group a token only when they open it: in a"b the quote is ordinary text. An unclosed
  // quote runs to the end, and bytes of 128 and above belong to the token, not to the white space.
  EXPECT_EQ(allTokens("  abc \"d e\" f"), (std::vector<std::string>{"abc", "d e", "f", ""}));
  EXPECT_EQ(allTokens("\"open"), (std::vector<std::string>{"open", ""}));
  EXPECT_EQ(allTokens(""), (std::vector<std::string>{""}));
  EXPECT_EQ(allTokens(" \t\r\n "), (std::vector<std::string>{""}));
  EXPECT_EQ(allTokens("a\"b c"), (std::vector<std::string>{"a\"b", "c", ""}));
  EXPECT_EQ(allTokens("\"\" x"), (std::vector<std::string>{"", "x", ""}));  // an empty quoted token
  EXPECT_EQ(allTokens("\xC3\xA9t\xE9 1"), (std::vector<std::string>{"\xC3\xA9t\xE9", "1", ""}));
}

TEST(EngineStringTokens, ReadPosFollowsTheRules) {
  // The letters ab sit at 2 and 3, and the quoted part runs from 5 to 9. The last token follows
  // the closing quote with no blank between, so reading must resume at 10 and not skip a byte.
  EngineString s("  ab \"c d\"e");
  EngineString tok;
  s.readToken(tok);
  EXPECT_EQ(s.readPos(), 4u);  // on the blank after the token
  s.readToken(tok);
  EXPECT_EQ(s.readPos(), 10u);  // just past the closing quote
  EXPECT_EQ(tok.str(), "c d");
  EXPECT_EQ(tok.readPos(), 0u);
  s.readToken(tok);
  EXPECT_EQ(tok.str(), "e");
  EngineString open("\"xy");
  open.readToken(tok);
  // The position moves past a closing quote that is not there: the length is 3, so it ends at 4.
  // Code that uses the read position as an index must allow for this.
  EXPECT_EQ(open.readPos(), 4u);  // length + 1
  // Starting beyond the end must give an empty token and leave the position where it is.
  open.readToken(tok);
  EXPECT_EQ(tok.str(), "");
  EXPECT_EQ(open.readPos(), 4u);
}

TEST(EngineStringTokens, ReadTokenReusesTheOutBuffer) {
  std::string text;
  // Word lengths run from 0 to 49, and the last word below has 70 bytes, so many tokens would
  // outgrow the inline buffer if the output did not keep its block.
  for (int i = 0; i < 50; ++i) text += std::string(static_cast<size_t>(i % 60), 'k') + " ";
  text += std::string(70, 'L');
  EngineString s(text.c_str());
  EngineString tok;
  // Room for the longest token is made up front, so the address must stay the same through the
  // whole loop, the final empty token included.
  tok.reserve(100);
  const char* buffer = tok.data();
  for (;;) {
    s.readToken(tok);
    EXPECT_EQ(tok.data(), buffer);
    if (tok.empty()) break;
  }
}

TEST(EngineStringTokens, Split) {
  struct Case {
    const char* text;
    bool skipEmpty;
    std::vector<std::string> want;
  };
  // Without skipping, n separators give n + 1 pieces, so two commas give three empty ones and an
  // empty text gives one. With skipping, an empty text gives no pieces at all, so the result may
  // be an empty list.
  const Case cases[] = {
      {"a,,b", false, {"a", "", "b"}},
      {"a,,b", true, {"a", "b"}},
      {"", false, {""}},
      {"", true, {}},
      {",,", false, {"", "", ""}},
      {",,", true, {}},
      {"a,", false, {"a", ""}},
      {",a", true, {"a"}},
      {"one", false, {"one"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texts(EngineString(c.text).split(',', c.skipEmpty)), c.want)
        << "'" << c.text << "' skip=" << c.skipEmpty;
  }
  for (const EngineString& piece : EngineString("x y").split(' ', false)) EXPECT_EQ(piece.readPos(), 0u);
}

// The plain mark: every change of the text clears it, whatever the change
// does to the text; a copy or a move carries it with the text.
TEST(EngineStringPlainMark, EveryChangeClearsItCopiesAndMovesCarryIt) {
  struct PlainMarkEdit {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and work only on the
    // string they are given.
    void (*edit)(EngineString& s);
  };
  // Clearing does not depend on whether the text really changes: toLowerAscii finds nothing to
  // fold in the sample and still drops the mark. Asking for writable data() clears it as well,
  // since later writes through the pointer go unseen. A new editing method needs a row here.
  const PlainMarkEdit edits[] = {
      {"assignBytes", [](EngineString& s) { s.assignBytes("{x}", 3); }},
      {"assignCString", [](EngineString& s) { s.assignCString("{x}"); }},
      {"assignStdString", [](EngineString& s) { s.assignStdString("^"); }},
      {"assignWide", [](EngineString& s) { s.assignWide(u"^"); }},
      {"assign", [](EngineString& s) { s.assign(EngineString("{")); }},
      {"copy assignment", [](EngineString& s) { s = EngineString::fromCString("{"); }},
      {"append", [](EngineString& s) { s.append(EngineString("{")); }},
      {"appendCString", [](EngineString& s) { s.appendCString("^"); }},
      {"appendChar", [](EngineString& s) { s.appendChar('{'); }},
      {"appendBytes", [](EngineString& s) { s.appendBytes("^", 1); }},
      {"appendFormat", [](EngineString& s) { s.appendFormat("%c", '{'); }},
      {"clear", [](EngineString& s) { s.clear(); }},
      {"setLength", [](EngineString& s) { s.setLength(2); }},
      {"erase", [](EngineString& s) { s.erase(0, 1); }},
      {"insert", [](EngineString& s) { s.insert(1, EngineString("{")); }},
      {"trim", [](EngineString& s) { s.trim(); }},
      {"stripLeadingDots", [](EngineString& s) { s.stripLeadingDots(); }},
      {"replaceAll, one byte", [](EngineString& s) { s.replaceAll(EngineString("b"), EngineString("{")); }},
      {"replaceAll, longer", [](EngineString& s) { s.replaceAll(EngineString("bc"), EngineString("^^")); }},
      {"toLowerAscii", [](EngineString& s) { s.toLowerAscii(); }},
      {"spacesToUnderscores", [](EngineString& s) { s.spacesToUnderscores(); }},
      {"allocate", [](EngineString& s) { s.allocate(1000); }},
      {"writable data", [](EngineString& s) { s.data()[0] = '{'; }},
      {"readToken into itself", [](EngineString& s) { s.readToken(s); }},
      {"moved into", [](EngineString& s) { s = EngineString("^"); }},
  };
  for (const PlainMarkEdit& e : edits) {
    // The sample has leading dots, blanks, a trailing blank and the letters bc, which gives the
    // trimming and replacing rows something to act on.
    EngineString s("..abc d ");
    EXPECT_FALSE(s.markedPlain()) << e.name;
    // Marking comes right before the edit, so the check after it can only pass if the edit itself
    // cleared the mark.
    s.markPlain();
    e.edit(s);
    EXPECT_FALSE(s.markedPlain()) << e.name;
  }
  EngineString marked("plain");
  marked.markPlain();
  // Reading, reserving and moving the read position keep it.
  EXPECT_EQ(marked.view(), "plain");
  marked.reserve(500);
  marked.setReadPos(2);
  // Reading from position 2 gives ain. Taking the token as a view leaves the string's text alone,
  // so the mark survives, unlike readToken into the string itself.
  std::string_view token = marked.readTokenView();
  EXPECT_EQ(token, "ain");
  EXPECT_TRUE(marked.markedPlain());
  const EngineString copied(marked);
  EXPECT_TRUE(copied.markedPlain());
  EngineString assigned;
  assigned.assign(marked);
  EXPECT_TRUE(assigned.markedPlain());
  EngineString moved(std::move(assigned));
  EXPECT_TRUE(moved.markedPlain());
  // The mark vouches for the text that moved away, so it must not stay behind on the emptied
  // source.
  EXPECT_FALSE(assigned.markedPlain());  // NOLINT: a moved-from string is valid and empty
  EngineString unmarked("x");
  unmarked.assign(EngineString("y"));
  EXPECT_FALSE(unmarked.markedPlain());
}

// assignInPlace copies a text of up to 64 bytes into the storage the target
// has: the text, its terminator and its plain mark, readPos 0, the block
// kept. A longer text, one that does not fit (its terminator included), or
// the string itself is refused and nothing changes.
TEST(EngineStringAssignInPlace, CopiesIntoTheStorageItHasOrRefuses) {
  struct Case {
    int32_t reserved;  // reserve(n) first (0: the inline buffer of 48)
    int32_t length;    // the source's
    bool sourcePlain;
    bool copied;
  };
  // A copy needs a length of at most 64 and below the capacity. With the inline 48, 47 bytes go in
  // and 48 are refused for want of a terminator. After reserve(100) the capacity is 104, so 65 and
  // 99 bytes would fit but exceed the limit of 64. The lengths lie on both sides of 16, 32, 48 and
  // 64.
  const Case cases[] = {
      {0, 0, false, true},    {0, 3, true, true},     {0, 15, true, true},    {0, 16, false, true},
      {0, 17, true, true},    {0, 31, true, true},    {0, 32, true, true},    {0, 33, false, true},
      {0, 47, true, true},    {0, 48, true, false},   {100, 48, true, true},  {100, 63, false, true},
      {100, 64, true, true},  {100, 65, true, false}, {100, 99, true, false},
  };
  for (const Case& c : cases) {
    EngineString target("old text");
    if (c.reserved > 0) target.reserve(c.reserved);
    // A nonzero position tells the outcomes apart: a copy resets it to 0 and a refusal leaves it
    // at 3.
    target.setReadPos(3);
    const int32_t capacity = target.capacity();
    // The address is taken with c_str(), since data() on a writable string counts as an edit and
    // clears the plain mark.
    const char* block = target.c_str();
    std::string text;
    // The letters run in a cycle of 26, so a block copied to the wrong offset gives different
    // text, which a single repeated letter would hide.
    for (int32_t k = 0; k < c.length; ++k) text.push_back(static_cast<char>('a' + k % 26));
    EngineString source(text.c_str());
    if (c.sourcePlain) source.markPlain();
    const std::string name = std::to_string(c.length) + " bytes into " + std::to_string(capacity);
    // A false result means the caller still has to copy by another way, such as assign().
    EXPECT_EQ(target.assignInPlace(source), c.copied) << name;
    EXPECT_EQ(target.capacity(), capacity) << name;
    EXPECT_EQ(target.c_str(), block) << name;
    if (c.copied) {
      EXPECT_EQ(target.view(), text) << name;
      EXPECT_EQ(target.c_str()[target.length()], 0) << name;
      EXPECT_EQ(target.readPos(), 0u) << name;
      EXPECT_EQ(target.markedPlain(), c.sourcePlain) << name;
    } else {
      // A refusal must come before the first write: text, position and mark are still those from
      // before the call.
      EXPECT_EQ(target.view(), "old text") << name;
      EXPECT_EQ(target.readPos(), 3u) << name;
      EXPECT_FALSE(target.markedPlain()) << name;
    }
  }
  // A string is not copied into itself.
  EngineString self("self");
  self.setReadPos(2);
  EXPECT_FALSE(self.assignInPlace(self));
  EXPECT_EQ(self.view(), "self");
  EXPECT_EQ(self.readPos(), 2u);
}

// assignReadableBytes copies bytes of a file (with more of it after them)
// into the storage the target has when the text fits there, up to 64 bytes;
// a longer text, or one that does not fit, takes a new block as assignBytes
// does. The text, its terminator, readPos 0 and no plain mark in every case.
TEST(EngineStringAssignReadableBytes, CopiesTheTextWhateverItsLength) {
  struct Case {
    int32_t reserved;  // reserve(n) first (0: the inline buffer of 48)
    int32_t length;
    bool sameBlock;  // the storage the target had holds the text
  };
  // The limit of 64 does not decide success here, as it does for assignInPlace: 65, 99 and 103
  // bytes still go into the block of 104. Only a missing byte for the terminator forces a new
  // block, at 48 inline and at 104 after reserve(100).
  const Case cases[] = {
      {0, 0, true},     {0, 1, true},      {0, 15, true},     {0, 16, true},    {0, 17, true},
      {0, 31, true},    {0, 32, true},     {0, 33, true},     {0, 47, true},    {0, 48, false},
      {100, 48, true},  {100, 63, true},   {100, 64, true},   {100, 65, true},  {100, 99, true},
      {100, 103, true}, {100, 104, false}, {0, 300, false},
  };
  for (const Case& c : cases) {
    // The file: the text, then other bytes that must not be taken with it.
    std::string file;
    for (int32_t k = 0; k < c.length; ++k) file.push_back(static_cast<char>('a' + k % 26));
    // If bytes past the given length were counted as text, the # signs would show up in the view.
    file.append(64, '#');
    EngineString target("old text");
    if (c.reserved > 0) target.reserve(c.reserved);
    target.setReadPos(3);
    // Set beforehand so that the check below proves the call clears it; raw bytes bring no mark of
    // their own.
    target.markPlain();
    const char* block = target.c_str();
    const std::string name = std::to_string(c.length) + " bytes into " + std::to_string(target.capacity());
    target.assignReadableBytes(file.data(), c.length);
    EXPECT_EQ(target.view(), file.substr(0, static_cast<size_t>(c.length))) << name;
    EXPECT_EQ(target.c_str()[target.length()], 0) << name;
    EXPECT_EQ(target.readPos(), 0u) << name;
    EXPECT_FALSE(target.markedPlain()) << name;
    EXPECT_EQ(target.c_str() == block, c.sameBlock) << name;
  }
}

}  // namespace
