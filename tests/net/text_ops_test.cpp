// The text operations: comparisons, classes, search, splitting, sorting,
// joining, case, trimming, replacing, hashing, numbers and the server's
// texts. Texts are put into string registers and named as text operands by
// register number (tag 0).
#include <gtest/gtest.h>

#include <string>

#include "net/rcon_server.h"
#include "net/text_world.h"
#include "script/extension_context.h"
#include "settings/config_catalogue.h"
#include "settings/game_variables.h"
#include "settings/ini_document.h"

namespace {

using H = ScriptHarness;

// Registers 10 and 11 hold a and b.
void setTexts(const char* a, const char* b) {
  // Each test reads its operands as register numbers, so a bare 10 in a statement means the text
  // put here, not the number ten.
  gStringRegisters[10].assign(a);
  gStringRegisters[11].assign(b);
}

// Each row runs one condition statement and compares its outcome. The flag is passed in each row,
// so the rows for leaving it out are not here.
TEST(TextOps, Conditions) {
  struct Case {
    int32_t opcode;
    const char* a;
    const char* b;
    // 0 compares exactly and 1 ignores case: "Hello" contains "LL" with 1 but not with 0.
    int64_t flag;
    bool holds;
  };
  // The edge rows fix two rules. An empty second text is contained in, and starts, whatever the
  // first one is, and a second text longer than the first can neither start nor end it.
  const Case cases[] = {
      {op::str_equals, "Abc", "aBC", 0, false},
      {op::str_equals, "Abc", "aBC", 1, true},
      {op::str_equals, "abc", "abc", 0, true},
      {op::str_equals, "\xC3\xA9", "\xC3\x89", 1, false},  // only A-Z fold
      {op::str_contains, "Hello", "LL", 0, false},
      {op::str_contains, "Hello", "LL", 1, true},
      {op::str_contains, "Hello", "", 0, true},
      {op::str_contains, "", "", 0, true},
      {op::str_starts_with, "ab", "abc", 0, false},
      {op::str_starts_with, "abc", "AB", 1, true},
      {op::str_starts_with, "abc", "", 0, true},
      {op::str_ends_with, "abc", "BC", 1, true},
      {op::str_ends_with, "abc", "BC", 0, false},
      {op::str_ends_with, "bc", "abc", 0, false},
  };
  for (const Case& c : cases) {
    TextWorld w;
    setTexts(c.a, c.b);
    // The outer braces hold the list of statements and the inner ones a single statement: the
    // opcode, then its operands in order.
    EXPECT_EQ(w.runFor({{c.opcode, 10, 11, c.flag}}), c.holds) << c.opcode << " " << c.a << " " << c.b;
    // A condition that does not hold is an ordinary outcome, so the console has to stay empty for
    // the false rows too.
    EXPECT_EQ(w.harness().console(), "");
  }
}

TEST(TextOps, CharacterClasses) {
  struct Case {
    int32_t opcode;
    const char* text;
    // Kept as a list so that a row can leave the operand out altogether, which is a different
    // statement from passing -1 although both test the whole text.
    std::vector<int64_t> index;  // no entry: one operand
    bool holds;
    const char* console;
  };
  // An index equal to the length is already out of bounds: 3 for "ab1", and 0 for the empty text.
  // Such a statement reports the error and still holds, so a script goes on as if the test had
  // succeeded. An empty text without an index holds as well, since it has no character that fails.
  const Case cases[] = {
      {op::str_is_alpha, "", {}, true, ""},
      {op::str_is_alpha, "", {0}, true, "SCRIPT ERROR: index (0) out of string bounds (length: 0).\n"},
      {op::str_is_alpha, "abc", {}, true, ""},
      {op::str_is_alpha, "\xC3\xA9t\xC3\xA9", {}, true, ""},  // accented letters are letters
      {op::str_is_alpha, "ab1", {}, false, ""},
      {op::str_is_alpha, "ab1", {1}, true, ""},
      {op::str_is_alpha, "ab1", {-1}, false, ""},  // -1: the whole text
      {op::str_is_alpha, "ab1", {3}, true, "SCRIPT ERROR: index (3) out of string bounds (length: 3).\n"},
      {op::str_is_digit, "0123", {}, true, ""},
      {op::str_is_digit, "12a", {2}, false, ""},
      {op::str_is_whitespace, " \t\n", {}, true, ""},
      {op::str_is_whitespace, "a b", {1}, true, ""},
      {op::str_is_whitespace, "a b", {0}, false, ""},
  };
  for (const Case& c : cases) {
    TextWorld w;
    gStringRegisters[10].assign(c.text);
    // The operand count differs between rows, so the statement is built up here: opcode and text
    // register first, then the index if the row has one.
    std::vector<int64_t> statement = {c.opcode, 10};
    statement.insert(statement.end(), c.index.begin(), c.index.end());
    // One run yields both things checked below: the condition's outcome as the return value, and
    // the error report left in the console.
    const bool holds = w.harness().runText(H::text({statement}));
    EXPECT_EQ(holds, c.holds) << c.opcode << " '" << c.text << "'";
    // An error report also carries call stack lines that begin with "- ". They are dropped so that
    // the rows need only spell out the message itself.
    EXPECT_EQ(TextWorld::firstLines(w.harness().console()), c.console);
  }
}

TEST(TextOps, LengthsAndSearch) {
  struct Case {
    // H::reg(0) is the number register that receives the result, followed by the text registers.
    // In the searches a start and an end may follow, and in the comparison a flag for ignoring
    // case.
    std::vector<int64_t> statement;
    const char* a;
    const char* b;
    int64_t stored;
  };
  // Positions and lengths count UTF-16 units, not bytes, so index 1 of "a\xC3\xA9" is the whole
  // letter 0xE9. The end of a search limits where a match may begin: with start 2 and end 3 the
  // 'b' at 4 is missed. In str_to_num the fraction is cut off, so -2.9 gives -2, but with the
  // extra operand 1 the text 2.5 gives 250. Text without a number gives 0, and a value too large
  // stops at INT64_MAX.
  const Case cases[] = {
      {{op::str_length, H::reg(0), 10}, "\xF0\x9F\x98\x80", "", 2},  // U+1F600: two units
      {{op::str_length, H::reg(0), 10}, "\xC3\xA9", "", 1},
      {{op::str_length, H::reg(0), 10}, "a\xFF", "", 2},  // a bad byte is U+FFFD
      {{op::str_index_of, H::reg(0), 10, 11}, "abcab", "b", 1},
      {{op::str_index_of, H::reg(0), 10, 11, 2}, "abcab", "b", 4},
      {{op::str_index_of, H::reg(0), 10, 11, 2, 3}, "abcab", "b", -1},
      {{op::str_index_of, H::reg(0), 10, 11, 0, 3}, "abcab", "cab", 2},  // may run past end
      {{op::str_index_of, H::reg(0), 10, 11, 3}, "abcab", "", 3},
      {{op::str_index_of, H::reg(0), 10, 11}, "", "", -1},
      {{op::str_index_of, H::reg(0), 10, 11, 5}, "abcab", "b", -1},
      {{op::str_index_of, H::reg(0), 10, 11, 3, 2}, "abcab", "b", -1},
      {{op::str_last_index_of, H::reg(0), 10, 11}, "abcab", "b", 4},
      {{op::str_last_index_of, H::reg(0), 10, 11, 1, 1}, "abcab", "b", -1},
      // The walk goes on while p < end and finds the 'b' at 4 last, past end.
      {{op::str_last_index_of, H::reg(0), 10, 11, 0, 3}, "abcab", "b", -1},
      {{op::str_last_index_of, H::reg(0), 10, 11, 0, 2}, "abcab", "b", 1},
      {{op::str_get_char, H::reg(0), 10, 1}, "a\xC3\xA9", "", 0xE9},
      {{op::str_compare, H::reg(0), 10, 11}, "ab", "abc", -1},
      {{op::str_compare, H::reg(0), 10, 11}, "b", "a", 1},
      {{op::str_compare, H::reg(0), 10, 11, 1}, "ABC", "abd", 'c' - 'd'},
      {{op::str_compare, H::reg(0), 10, 11, 1}, "ABC", "abc", 0},
      {{op::str_to_num, H::reg(0), 10, 1}, "2.5", "", 250},
      {{op::str_to_num, H::reg(0), 10}, "-2.9", "", -2},
      {{op::str_to_num, H::reg(0), 10}, "  17apples", "", 17},
      {{op::str_to_num, H::reg(0), 10}, "apples", "", 0},
      {{op::str_to_num, H::reg(0), 10}, "1e300", "", INT64_MAX},
      {{op::str_to_num, H::reg(0), 10}, "nan", "", 0},
  };
  for (const Case& c : cases) {
    TextWorld w;
    setTexts(c.a, c.b);
    // No row expects -99, so a statement that stored nothing would be caught.
    gRegisters[0] = -99;
    // A search without a match, or a text that is no number, must not write an error either.
    EXPECT_EQ(w.run({c.statement}), "");
    EXPECT_EQ(gRegisters[0], c.stored) << c.statement[0] << " '" << c.a << "' '" << c.b << "'";
  }
  // A refused read is checked apart from the table, because it writes to the console and must
  // leave the number register as it was.
  TextWorld w;
  gStringRegisters[10].assign("ab");
  gRegisters[0] = -99;
  EXPECT_EQ(w.run({{op::str_get_char, H::reg(0), 10, 2}}),
            "SCRIPT ERROR: index (2) out of string bounds (length: 2).\n");
  EXPECT_EQ(gRegisters[0], -99);
}

// The registers from first on, joined with '|'.
std::string registers(int32_t first, int32_t count) {
  std::string out;
  // An empty register adds nothing between its bars, so "a||b" means three registers with an empty
  // one in the middle. Callers keep first + count at 128 or less, as 127 is the last register.
  for (int32_t i = first; i < first + count; ++i) out += (i > first ? "|" : "") + gStringRegisters[i].str();
  return out;
}

TEST(TextOps, Split) {
  struct Case {
    const char* text;
    const char* delimiter;
    // The optional operands are positional, so a maximum can be given only after a flag, as in {0,
    // 2}.
    std::vector<int64_t> more;  // skip-empty flag, maximum
    int64_t count;
    const char* pieces;  // registers 20-23
  };
  // A maximum drops the rest of the text instead of leaving it in the last piece: "a::b::c" with 2
  // gives "a" and "b", and "::c" is lost. A delimiter at the end yields one more, empty piece,
  // unless empty pieces are skipped. An empty text is one empty piece, or none at all when they
  // are skipped.
  const Case cases[] = {
      {"a,,b", ",", {}, 3, "a||b|-"},
      {"a,,b", ",", {1}, 2, "a|b|-|-"},
      {"a,b,", ",", {}, 3, "a|b||-"},
      {"a,b,", ",", {1}, 2, "a|b|-|-"},
      {"", ",", {}, 1, "|-|-|-"},
      {"", ",", {1}, 0, "-|-|-|-"},
      {"a::b::c", "::", {0, 2}, 2, "a|b|-|-"},
      {"a b", "", {}, 1, "a b|-|-|-"},  // an empty delimiter: one piece
      {"a b", "", {1}, 1, "a b|-|-|-"},
      {"x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", {}, 2, "x|y|-|-"},
  };
  for (const Case& c : cases) {
    TextWorld w;
    setTexts(c.text, c.delimiter);
    // The "-" tells a register that was never written from one that received an empty piece.
    for (int32_t i = 20; i < 24; ++i) gStringRegisters[i].assign("-");
    std::vector<int64_t> statement = {op::str_split, H::reg(0), 20, 10, 11};
    statement.insert(statement.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(w.run({statement}), "");
    EXPECT_EQ(gRegisters[0], c.count) << c.text;
    EXPECT_EQ(registers(20, 4), c.pieces) << c.text;
  }
  // Pieces stop at the last register.
  TextWorld w;
  // Three pieces starting at register 126 have room for two, so "c" is dropped. The stored count
  // is the number of pieces written, 2, not the number found.
  setTexts("a,b,c", ",");
  w.run({{op::str_split, H::reg(0), 126, 10, 11}});
  EXPECT_EQ(gRegisters[0], 2);
  EXPECT_EQ(registers(126, 2), "a|b");
  // A first register that is itself out of range is an error, unlike a split that merely runs out
  // of registers.
  EXPECT_EQ(w.run({{op::str_split, H::reg(0), 128, 10, 11}}), "SCRIPT ERROR: Invalid Register ID: 128\n");
}

TEST(TextOps, SortJoinAndTheirBounds) {
  TextWorld w;
  const char* words[] = {"pear", "Apple", "fig", "apple"};
  for (int i = 0; i < 4; ++i) gStringRegisters[30 + i].assign(words[i]);
  // Without flags the order is by character code, which puts "Apple" before "apple" and both
  // before "fig".
  w.run({{op::str_sort, 30, 4}});
  EXPECT_EQ(registers(30, 4), "Apple|apple|fig|pear");
  // The operands after the count are the flag for ignoring case and the flag for descending order.
  // Each sort here starts from the order the one before it left, so the steps cannot be
  // rearranged.
  w.run({{op::str_sort, 30, 4, 0, 1}});
  EXPECT_EQ(registers(30, 4), "pear|fig|apple|Apple");
  // The count of 3 covers registers 30 to 32, which hold "pear", "fig" and "apple" by now. "Apple"
  // in 33 lies outside it and has to stay last.
  w.run({{op::str_sort, 30, 3, 1}});  // no case: "apple" first
  EXPECT_EQ(registers(30, 4), "apple|fig|pear|Apple");

  // 120 with 20 sorts 120-127 only.
  for (int i = 0; i < 8; ++i) gStringRegisters[120 + i].assign(std::string(1, static_cast<char>('h' - i)).c_str());
  // A guard just below the range: if the sort reached down to 119, the "z" would move to the end.
  gStringRegisters[119].assign("z");
  w.run({{op::str_sort, 120, 20}});
  EXPECT_EQ(registers(119, 9), "z|a|b|c|d|e|f|g|h");

  gStringRegisters[40].assign("x");
  gStringRegisters[41].assign("y");
  gStringRegisters[42].assign("z");
  gStringRegisters[12].assign(", ");
  // The operands are the target, the first source, the count and an optional register with the
  // separator. Without that one the texts run together.
  w.run({{op::str_store_join, 0, 40, 3, 12}, {op::str_store_join, 1, 40, 3}});
  EXPECT_EQ(gStringRegisters[0], "x, y, z");
  EXPECT_EQ(gStringRegisters[1], "xyz");
  // Into one of its sources: the join of the old values.
  w.run({{op::str_store_join, 41, 40, 3, 12}});
  EXPECT_EQ(gStringRegisters[41], "x, y, z");
  // A refused separator is reported and the registers are joined without it.
  EXPECT_EQ(w.run({{op::str_store_join, 2, 40, 2, H::str(9)}}), "SCRIPT ERROR: Invalid String ID: 9\n");
  // Register 41 holds the result of the join before, so the "x" of 40 and the "x, y, z" of 41 give
  // "xx, y, z".
  EXPECT_EQ(gStringRegisters[2], "xx, y, z");
  gStringRegisters[3].assign("kept");
  // A count of zero or less does not store an empty text; it leaves the target alone.
  w.run({{op::str_store_join, 3, 40, 0}, {op::str_store_join, 3, 40, -4}});
  EXPECT_EQ(gStringRegisters[3], "kept");
  w.run({{op::str_store_join, 3, 126, 50}});  // stops at the last register
  // The expected text is taken from the registers themselves, which still hold "g" and "h" from
  // the sort of 120 to 127.
  EXPECT_EQ(gStringRegisters[3].str(), gStringRegisters[126].str() + gStringRegisters[127].str());
}

TEST(TextOps, TextsIntoARegister) {
  struct Case {
    std::vector<int64_t> statement;
    const char* a;
    const char* b;
    const char* c;
    const char* result;  // register 0
    const char* console;
  };
  // Replacing goes from left to right and does not reuse matched characters, so "aaa" with "aa" to
  // "b" gives "ba". Trim modes 0, 1 and 2 cut both ends, the start and the end, and 3 cuts
  // nothing. A substring that takes half of a two-unit character gets U+FFFD. Without a length it
  // runs to the end, which is why a start of -1 in a text of 4 is reported as length 5.
  const Case cases[] = {
      {{op::str_store_lower, 0, 10}, "AbC \xC3\x89", "", "", "abc \xC3\x89", ""},
      {{op::str_store_upper, 0, 10}, "abc \xC3\xA9", "", "", "ABC \xC3\xA9", ""},
      {{op::str_store_trim, 0, 10, 0}, " \t a b \n", "", "", "a b", ""},
      {{op::str_store_trim, 0, 10, 1}, "  a  ", "", "", "a  ", ""},
      {{op::str_store_trim, 0, 10, 2}, "  a  ", "", "", "  a", ""},
      {{op::str_store_trim, 0, 10, 3}, "  a  ", "", "", "  a  ", ""},
      {{op::str_store_replace, 0, 10, 11, 12}, "aaa", "aa", "b", "ba", ""},
      {{op::str_store_replace, 0, 10, 11, 12}, "a.b.c", ".", "::", "a::b::c", ""},
      {{op::str_store_replace, 0, 10, 11, 12}, "abc", "", "x", "abc", ""},
      {{op::str_store_md5, 0, 10}, "abc", "", "", "900150983cd24fb0d6963f7d28e17f72", ""},
      {{op::str_store_md5, 0, 10}, "", "", "", "d41d8cd98f00b204e9800998ecf8427e", ""},
      {{op::str_store_substring, 0, 10, 1, 2}, "abcd", "", "", "bc", ""},
      {{op::str_store_substring, 0, 10, 2}, "abcd", "", "", "cd", ""},
      {{op::str_store_substring, 0, 10}, "abcd", "", "", "abcd", ""},
      {{op::str_store_substring, 0, 10, 1, 1}, "\xF0\x9F\x98\x80z", "", "", "\xEF\xBF\xBD", ""},
      {{op::str_store_substring, 0, 10, 3, 2}, "abcd", "", "", "kept",
       "SCRIPT ERROR: substring range (start: 3, length: 2) out of string bounds (length: 4).\n"},
      {{op::str_store_substring, 0, 10, -1}, "abcd", "", "", "kept",
       "SCRIPT ERROR: substring range (start: -1, length: 5) out of string bounds (length: 4).\n"},
      {{op::str_store_reverse, 0, 10}, "ab\xC3\xA9", "", "", "\xC3\xA9" "ba", ""},
      {{op::str_store_spaces_to_underscores, 0, 10}, "a b c", "", "", "a_b_c", ""},
      {{op::str_store_underscores_to_spaces, 0, 10}, "a_b_c", "", "", "a b c", ""},
      {{op::str_decode_url, 0, 10}, "a%20b%2", "", "", "a b%2", ""},
      {{op::str_store_lower, 128, 10}, "A", "", "", "kept", "SCRIPT ERROR: Invalid Register ID: 128\n"},
  };
  for (const Case& c : cases) {
    TextWorld w;
    setTexts(c.a, c.b);
    gStringRegisters[12].assign(c.c);
    // Rows with a refused statement expect this text back, which shows that an error leaves the
    // target untouched.
    gStringRegisters[0].assign("kept");
    EXPECT_EQ(w.run({c.statement}), c.console) << c.statement[0];
    // Both sides are char pointers, so EXPECT_EQ would compare addresses; EXPECT_STREQ compares
    // the characters.
    EXPECT_STREQ(gStringRegisters[0].c_str(), c.result) << c.statement[0] << " '" << c.a << "'";
  }
}

TEST(TextOps, AReplaceResultPastTheTextCapStoresNothing) {
  TextWorld w;
  gStringRegisters[10].assign(std::string(1 << 20, 'a').c_str());
  gStringRegisters[11].assign("a");
  // The result would be 17 * 1048576 = 17825792 bytes, above the cap of 16777216. With 16 bytes
  // for each match it would reach the cap exactly and not pass it.
  gStringRegisters[12].assign("0123456789abcdefg");  // 17 bytes for each of 1 Mi
  gStringRegisters[0].assign("kept");
  const std::string console = w.run({{op::str_store_replace, 0, 10, 11, 12}});
  EXPECT_EQ(console, "SCRIPT ERROR: Text longer than 16777216 bytes; nothing was stored\n");
  EXPECT_EQ(gStringRegisters[0], "kept");
}

TEST(TextOps, MarkupIntegersAndFloats) {
  TextWorld w;
  gStringRegisters[5].assign("{a}<b>c");
  // The single operand is both source and target. The braces and angle brackets go, while the
  // letters inside them stay.
  w.run({{op::str_strip_markup, 5}});
  EXPECT_EQ(gStringRegisters[5], "abc");

  // Blanks around the number and one leading minus are accepted; a plus sign, a fraction or a sign
  // without digits is not.
  const std::pair<const char*, bool> integers[] = {
      {"  -12 ", true}, {"7", true}, {"-", false}, {"+5", false}, {"", false}, {"1.0", false}, {"--1", false},
  };
  for (const auto& [text, holds] : integers) {
    gStringRegisters[10].assign(text);
    EXPECT_EQ(w.runFor({{op::str_is_integer, 10}}), holds) << "'" << text << "'";
  }

  // 2.5 has an exact binary form, so the expected digits hold no rounding noise.
  gExtensionContext.floatRegisters[3] = 2.5f;
  // The third operand is the number of decimals. Leaving it out or passing a negative one gives
  // five, and 0 gives "2" rather than "3".
  w.run({{op::str_store_float_reg, 0, 3}, {op::str_store_float_reg, 1, 3, 1},
         {op::str_store_float_reg, 2, 3, -4}, {op::str_store_float_reg, 4, 3, 0}});
  EXPECT_EQ(gStringRegisters[0], "2.50000");
  EXPECT_EQ(gStringRegisters[1], "2.5");
  EXPECT_EQ(gStringRegisters[2], "2.50000");
  EXPECT_EQ(gStringRegisters[4], "2");
  gStringRegisters[0].assign("kept");
  // A number too long to format empties the target instead of keeping the old text, unlike the
  // refused statements above.
  w.run({{op::str_store_float_reg, 0, 3, 600}});
  EXPECT_EQ(gStringRegisters[0], "");
  gStringRegisters[0].assign("kept");
  w.run({{op::str_store_float_reg, 0, 3, 508}});  // "2." and 508 digits: 510 bytes fit
  EXPECT_EQ(gStringRegisters[0].length(), 510);
  EXPECT_EQ(w.run({{op::str_store_float_reg, 0, 128}}), "SCRIPT ERROR: Invalid Register ID: 128\n");
  gExtensionContext.floatRegisters[3] = 0.0f;
}

TEST(TextOps, TextsTheServerHolds) {
  TextWorld w;
  // With a single profile, indexes 1 and -1 are both out of range, and register 2 has to keep its
  // text through both reads.
  gProfileList.profiles.resize(1);
  gProfileList.profiles[0].name.assign("Miller");
  // Each 64-bit word is written as 16 hex digits with leading zeros, in order, so the key is 64
  // digits long: 1, two words of zeros, then ff.
  gProfileList.profiles[0].faceKeys.words = {1, 0, 0, 0xff};
  // The passwords must not be empty here, or an empty result would not show that they are
  // withheld.
  gNetServer.adminPassword.assign("boss");
  gNetServer.privatePassword.assign("friends");
  gGameVariables.setString(EngineString("bell_count"), EngineString("3"));
  for (int i = 0; i < 8; ++i) gStringRegisters[i].assign("kept");
  // The variable is stored as bell_count and asked for with a blank, so the lookup has to turn
  // blanks into underscores.
  gStringRegisters[10].assign("bell count");
  w.run({{op::str_store_profile_name, 0, 0}, {op::str_store_profile_face_keys, 1, 0},
         {op::str_store_profile_name, 2, 1}, {op::str_store_profile_face_keys, 2, -1},
         {op::str_store_admin_password, 3}, {op::str_store_private_password, 4},
         {op::str_store_game_variable, 5, 10}, {op::str_store_rcon_password, 6},
         {op::no_effect_4229}});
  EXPECT_EQ(gStringRegisters[0], "Miller");
  EXPECT_EQ(gStringRegisters[1].str(), std::string("0000000000000001") + std::string(32, '0') + "00000000000000ff");
  EXPECT_EQ(gStringRegisters[2], "kept");
  // The passwords are the operator's secrets: a script reads the empty text.
  EXPECT_EQ(gStringRegisters[3], "");
  EXPECT_EQ(gStringRegisters[4], "");
  EXPECT_EQ(gStringRegisters[5], "3");
  EXPECT_EQ(gStringRegisters[6], "");  // no RCON server
  gRconServer = std::make_unique<RconServer>(0, EngineString("remote"));
  // The register is already empty from the read without a server, so it is refilled to show that
  // this statement stores the empty text.
  gStringRegisters[6].assign("kept");
  w.run({{op::str_store_rcon_password, 6}});
  EXPECT_EQ(gStringRegisters[6], "");
  gRconServer.reset();
  gStringRegisters[10].assign("no such");
  // An unknown variable overwrites the "3" from before with the empty text and is not reported.
  w.run({{op::str_store_game_variable, 5, 10}});
  EXPECT_EQ(gStringRegisters[5], "");

  w.run({{op::str_store_player_ip, 0, 1}});
  // TextWorld sets the first and last bytes of player 1's address, 10 and 7, and the two between
  // them read as 0.
  EXPECT_EQ(gStringRegisters[0], "10.0.0.7");
  EXPECT_EQ(w.run({{op::str_store_player_ip, 0, 5}}), "SCRIPT ERROR: Invalid Player ID: 5\n");

  gStringRegisters[4].assign("kept");
  // Skill 0 has no entry among the language strings and shows its loaded texts, while skill 1
  // shows the translations under skl_ride and skl_ride_desc. Indexes 42 and -1 leave register 4 as
  // it was.
  w.run({{op::str_store_skill_name, 0, 0}, {op::str_store_skill_name, 1, 1},
         {op::str_store_skill_description, 2, 0}, {op::str_store_skill_description, 3, 1},
         {op::str_store_skill_name, 4, 42}, {op::str_store_skill_description, 4, -1}});
  EXPECT_EQ(gStringRegisters[0], "Trade");
  EXPECT_EQ(gStringRegisters[1], "Riding");
  EXPECT_EQ(gStringRegisters[2], "Buy low");
  EXPECT_EQ(gStringRegisters[3], "Sit up straight");
  EXPECT_EQ(gStringRegisters[4], "kept");

  w.run({{op::str_store_item_id, 0, 1}, {op::str_store_item_mesh_name, 1, 0},
         {op::str_store_item_mesh_name, 2, 1}});
  EXPECT_EQ(gStringRegisters[0], "itm_cup");
  EXPECT_EQ(gStringRegisters[1], "bread_loaf");
  // Item kind 1 is set up without a mesh, which reads as the empty text and not as an error.
  EXPECT_EQ(gStringRegisters[2], "");
  // Only this message is expected, although the same world reported a player error earlier: the
  // console is compared run by run.
  EXPECT_EQ(w.run({{op::str_store_item_id, 0, 2}}), "SCRIPT ERROR: Invalid Item Kind ID: 2\n");
  gGameVariables.clear();
  gProfileList = ProfileList();
}

TEST(TextOps, ConfigurationValues) {
  TextWorld w;
  // The configuration is a global that other tests read too, so a full copy is kept and put back
  // at the end.
  const IniDocument saved = gEngineConfig;
  setConfigString(gEngineConfig, "Bell_Tower", "sBell_Name", EngineString("Old Tom"));
  gStringRegisters[10].assign("sBell Name");  // blanks become '_'
  gStringRegisters[11].assign("Bell Tower");
  gStringRegisters[12].assign("no such key");
  // The key register comes before the section register. The second read misses the key in an
  // existing section and the third misses the section; both give the empty text.
  w.run({{op::str_store_config_value, 0, 10, 11}, {op::str_store_config_value, 1, 12, 11},
         {op::str_store_config_value, 2, 10, 12}});
  EXPECT_EQ(gStringRegisters[0], "Old Tom");
  EXPECT_EQ(gStringRegisters[1], "");
  EXPECT_EQ(gStringRegisters[2], "");
  gEngineConfig = saved;
}

// Operation 4226 gave a script any configuration value, the remote
// console's password among them, and 4227, 4228, 4238 and 2351 the
// passwords (the reproducer config_secret_read.lua printed the operator's
// RCON password). Every secret of the catalogue now reads as the empty
// text, whatever the document holds; every other key as it stands.
TEST(TextOps, SecretsReadAsTheEmptyTextAndEveryOtherKeyAsItStands) {
  TextWorld w;
  const IniDocument saved = gEngineConfig;
  int secrets = 0;
  // Walking the catalogue instead of a fixed list means that a setting added later is checked here
  // without a change to the loop.
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) {
      // The key is part of the value, so a read that returned another setting's text would fail.
      const std::string text = std::string("text of ") + e.key;
      setConfigString(gEngineConfig, section->name, e.key, EngineString(text.c_str()));
      gStringRegisters[10].assign(e.key);
      gStringRegisters[11].assign(section->name);
      gStringRegisters[0].assign("kept");
      w.run({{op::str_store_config_value, 0, 10, 11}});
      if (e.owner == SettingOwner::Secret) {
        ++secrets;
        EXPECT_EQ(gStringRegisters[0], "") << e.key;
      } else {
        EXPECT_EQ(gStringRegisters[0].str(), text) << e.key;
      }
    }
  }
  // Without this count the loop would also pass if no entry were marked as secret. Marking another
  // one means raising the number here.
  EXPECT_EQ(secrets, 1);

  // The reproducer's reads, with the operator's values.
  setConfigString(gEngineConfig, "Network", "sRCONServerPassword", EngineString("operator-secret"));
  // The port and the switch sit in the same section as the password and must stay readable, so the
  // rule works by key and not by section.
  setConfigString(gEngineConfig, "Network", "iRCONServerPort", EngineString("40123"));
  setConfigString(gEngineConfig, "Network", "bRCONServer", EngineString("true"));
  gNetServer.gamePassword.assign(EngineString("game-secret"));
  gNetServer.adminPassword.assign(EngineString("admin-secret"));
  gNetServer.privatePassword.assign(EngineString("private-secret"));
  gRconServer = std::make_unique<RconServer>(0, EngineString("operator-secret"));
  gStringRegisters[10].assign("sRCONServerPassword");
  gStringRegisters[11].assign("Network");
  gStringRegisters[12].assign("iRCONServerPort");
  gStringRegisters[13].assign("bRCONServer");
  for (int i = 0; i < 8; ++i) gStringRegisters[i].assign("kept");
  w.run({{op::str_store_config_value, 0, 10, 11}, {op::str_store_config_value, 1, 12, 11},
         {op::str_store_config_value, 2, 13, 11}, {op::str_store_admin_password, 3},
         {op::str_store_private_password, 4}, {op::str_store_rcon_password, 5},
         {op::str_store_server_password, 6}});
  // Indexed by target register: the three configuration reads first, then the admin, private, RCON
  // and server passwords. Only the port and the switch come through.
  const std::string expected[] = {"", "40123", "true", "", "", "", ""};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(gStringRegisters[i].str(), expected[i]) << i;
  // The server, the passwords and the configuration are globals, so they are put back before the
  // next test runs.
  gRconServer.reset();
  gNetServer.gamePassword.clear();
  gNetServer.adminPassword.clear();
  gNetServer.privatePassword.clear();
  gEngineConfig = saved;
}

TEST(TextOps, SweepOfTheFamily) {
  TextWorld w;
  // The sweep's result is pinned to a fixed number, so a change in what it returns for this family
  // has to be matched here.
  EXPECT_EQ(H::sweepFamily("text"), 42);
}

}  // namespace
