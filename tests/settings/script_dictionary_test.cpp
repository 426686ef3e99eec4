/*
 * Exercises ScriptDictionary one behaviour at a time: its text, binary and JSON forms, then typed
 * access by key and by index. A test typically fills a dictionary from a Map with makeDictionary,
 * runs a load, save or lookup, and compares the whole result through contents(), so a stray or
 * lost entry fails as well. Text loads go through files in a TempDir, while binary and JSON bytes
 * are passed directly as strings. Loads add to what a dictionary already holds, so table-driven
 * cases start from a fresh one, and refused loads are checked against an entry that must survive.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/position.h"
#include "settings/script_dictionary.h"
#include "settings/script_dictionary_fixture.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace {

using Map = DictionaryMap;

// Builds the four length, count and version bytes by hand, lowest byte first, so the expected
// layout does not depend on the machine's byte order. For example, 0x7FFFFFF0 gives F0 FF FF 7F.
std::string le32(int32_t v) {
  // Going through unsigned gives negative values their two's complement bytes: -1 becomes FF FF FF
  // FF.
  uint32_t u = static_cast<uint32_t>(v);
  return std::string{static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
                     static_cast<char>(u >> 24)};
}

ScriptDictionary makeDictionary(const Map& m) {
  ScriptDictionary d;
  // Both strings pass as C strings, so a key or value with a NUL inside would be cut there; tests
  // of embedded NULs build raw bytes instead.
  for (const auto& [k, v] : m) d.setString(k.c_str(), EngineString(v.c_str()));
  return d;
}

}  // namespace

TEST(ScriptDictionaryText, LinesFollowTheKeyValueRules) {
  struct Case {
    const char* file;
    Map expected;
  };
  // A line without an equals sign adds nothing, so section headers vanish and the k of [B]
  // overwrites the k of [A]. The split is at the first equals sign, and an empty key is kept. A
  // byte order mark is dropped only at the start of the file; on the second line it stays part of
  // the key.
  const Case cases[] = {
      {"[Stats]\r\nkills = 5\r\n", {{"kills", "5"}}},
      {"[A]\nk=1\n[B]\nk=2\n", {{"k", "2"}}},
      {" spaced key = value \n", {{"spaced key", "value"}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"=x\nempty=\nno equals sign\n", {{"", "x"}, {"empty", ""}}},
      // One or two comment markers keep the line whole; all three cut it.
      {"k=v ; note\nu=http://x/y\n", {{"k", "v ; note"}, {"u", "http://x/y"}}},
      {"k=v // x ; y # z\n", {{"k", "v"}}},
      {"\xEF\xBB\xBF" "first=1\n\xEF\xBB\xBF" "second=2\n", {{"first", "1"}, {"\xEF\xBB\xBF" "second", "2"}}},
  };
  TempDir dir;
  const std::string path = dir.path() + "/d.ini";
  for (const Case& c : cases) {
    writeFile(path, c.file);
    ScriptDictionary d;
    EXPECT_TRUE(d.loadText(path.c_str())) << c.file;
    EXPECT_EQ(contents(d), c.expected) << c.file;
  }
}

TEST(ScriptDictionaryText, NulInsideALineEndsOnlyThatLine) {
  TempDir dir;
  const std::string path = dir.path() + "/d.ini";
  // The length 13 is explicit because building the string from a plain literal would stop at the
  // NUL after "a=1" and never write the second line.
  writeFile(path, std::string("a=1\0junk\nb=2\n", 13));
  ScriptDictionary d;
  ASSERT_TRUE(d.loadText(path.c_str()));
  EXPECT_EQ(contents(d), (Map{{"a", "1"}, {"b", "2"}}));
}

TEST(ScriptDictionaryText, SaveWritesCrLfLinesInKeyOrder) {
  // Key order is byte order, so "B" (0x42) comes before "a" (0x61).
  EXPECT_EQ(makeDictionary({{"b", "2"}, {"B", "3"}, {"a", "1"}}).textFileBytes(), "B=3\r\na=1\r\nb=2\r\n");
}

TEST(ScriptDictionaryText, LoadAddsToTheDocumentAndMissingFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.path() + "/d.ini";
  writeFile(path, "k=new\nother=1\n");
  ScriptDictionary d = makeDictionary({{"k", "old"}, {"keep", "x"}});
  // The missing file is tried first, while "k" is still "old", so any change made by the failed
  // load would show.
  EXPECT_FALSE(d.loadText((dir.path() + "/missing.ini").c_str()));
  EXPECT_EQ(contents(d), (Map{{"k", "old"}, {"keep", "x"}}));
  EXPECT_TRUE(d.loadText(path.c_str()));
  EXPECT_EQ(contents(d), (Map{{"k", "new"}, {"keep", "x"}, {"other", "1"}}));
  // The constructor from a file reads the text form.
  EXPECT_EQ(contents(ScriptDictionary(EngineString(path.c_str()))), (Map{{"k", "new"}, {"other", "1"}}));
}

TEST(ScriptDictionaryForms, OnlyTheTextFormAltersAwkwardValues) {
  const Map awkward = {{"pad", "  x  "}, {"markers", "a ; b # c // d"}, {"nl", "line1\nline2"}};
  ScriptDictionary original = makeDictionary(awkward);

  ScriptDictionary text, binary, json, jsonText;
  // The text writer leaves out a value containing a newline, so "nl" never reaches this
  // dictionary; the other two values come back trimmed and cut at the markers.
  ASSERT_TRUE(text.readText(original.textFileBytes()));
  EXPECT_EQ(text.getString("pad", "").str(), "x");
  EXPECT_EQ(text.getString("markers", "").str(), "a");
  ASSERT_TRUE(binary.readBinary(original.binaryFileBytes()));
  EXPECT_EQ(contents(binary), awkward);
  ASSERT_TRUE(json.readJsonFile(original.jsonFileBytes()));
  EXPECT_EQ(contents(json), awkward);
  ASSERT_TRUE(jsonText.loadJsonText(original.toJsonText()));
  EXPECT_EQ(contents(jsonText), awkward);
}

TEST(ScriptDictionaryBinary, WritesTheExactLayout) {
  // The twelve bytes are the four-byte magic, version 2 and a count of 0. The length must be given
  // because the literal contains NULs.
  EXPECT_EQ(ScriptDictionary().binaryFileBytes(), std::string("DTOY\x02\0\0\0\0\0\0\0", 12));
  // Each entry stores both lengths first and then the key and value bytes with no terminator, so
  // "a" with "1" is 1, 1, "a1".
  EXPECT_EQ(makeDictionary({{"b", "2"}, {"a", "1"}}).binaryFileBytes(),
            std::string("DTOY") + le32(2) + le32(2) + le32(1) + le32(1) + "a1" + le32(1) + le32(1) + "b2");
}

TEST(ScriptDictionaryBinary, ReadsVersionsUpToTwoAndCutsAtNul) {
  for (int32_t version : {-1, 0, 1, 2}) {
    // The stored lengths count the bytes after the NUL too: the key takes three bytes but becomes
    // "k". The reader must still step over all three, or the second entry would be read from the
    // wrong place.
    const std::string bytes = std::string("DTOY") + le32(version) + le32(2) + le32(3) + le32(1) +
                              std::string("k\0x", 3) + "v" + le32(1) + le32(3) + "w" + std::string("ab\0", 3);
    ScriptDictionary d;
    EXPECT_TRUE(d.readBinary(bytes)) << version;
    EXPECT_EQ(contents(d), (Map{{"k", "v"}, {"w", "ab"}})) << version;
  }
  // A count of zero or less reads no entries.
  ScriptDictionary d;
  EXPECT_TRUE(d.readBinary(std::string("DTOY") + le32(2) + le32(-4)));
  EXPECT_EQ(d.size(), 0);
}

TEST(ScriptDictionaryBinary, RefusesForeignAndDamagedFilesWithoutChange) {
  // A valid magic and version, so the cases built on it can fail only in the count or the entries.
  const std::string head = std::string("DTOY") + le32(2);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // In "count beyond the entries" the first entry is complete, yet it must not appear in the
  // dictionary, so nothing may be stored until the whole file has been read. In "lengths adding up
  // past the end" each length of 2 fits the three remaining bytes alone, but their sum of 4 does
  // not.
  const Case cases[] = {
      {"empty file", ""},
      {"wrong magic", std::string("ATOY") + le32(2) + le32(0)},
      {"version 3", std::string("DTOY") + le32(3) + le32(0)},
      {"cut inside the head", std::string("DTOY\x02\0", 6)},
      {"no count", head},
      {"count beyond the entries", head + le32(2) + le32(1) + le32(1) + "ab"},
      {"cut inside the lengths", head + le32(1) + le32(1)},
      {"negative key length", head + le32(1) + le32(-1) + le32(0)},
      {"negative value length", head + le32(1) + le32(0) + le32(-5)},
      {"key length past the end", head + le32(1) + le32(0x7FFFFFFF) + le32(0) + "abc"},
      {"value length past the end", head + le32(1) + le32(1) + le32(0x7FFFFFF0) + "k"},
      {"lengths adding up past the end", head + le32(1) + le32(2) + le32(2) + "abc"},
      {"huge count", head + le32(0x7FFFFFFF)},
  };
  for (const Case& c : cases) {
    ScriptDictionary d = makeDictionary({{"keep", "me"}});
    EXPECT_FALSE(d.readBinary(c.bytes)) << c.what;
    EXPECT_EQ(contents(d), (Map{{"keep", "me"}})) << c.what;
  }
}

TEST(ScriptDictionaryJson, FileFormAndItsRefusals) {
  EXPECT_EQ(makeDictionary({{"b", "2"}, {"a", "x\"y"}}).jsonFileBytes(),
            "{\r\n\t\"a\" : \"x\\\"y\",\r\n\t\"b\" : \"2\"\r\n}\r\n");

  // An empty dictionary is written as null rather than as an empty object, and the reader refuses
  // null, so this form does not load back.
  EXPECT_EQ(ScriptDictionary().jsonFileBytes(), "null\r\n");
  ScriptDictionary keep = makeDictionary({{"keep", "me"}});
  EXPECT_FALSE(keep.readJsonFile("null\r\n"));

  for (const char* refused : {"[1, 2]", "\"bare\"", "{\"a\": ", "12"}) {
    EXPECT_FALSE(keep.readJsonFile(refused)) << refused;
  }
  EXPECT_EQ(contents(keep), (Map{{"keep", "me"}}));
}

TEST(ScriptDictionaryJson, MemberValuesBecomeText) {
  const std::string json =
      "// comments are allowed\n{\"a\": 1, \"b\": true, \"c\": null, \"n\": 1.5, \"f\": false,"
      " \"s\": \"x\", \"arr\": [1], \"obj\": {\"z\": 1}, \"neg\": -7}";
  // Loading merges: "a" changes from "old" to "1" and "keep" stays. A null member is stored as an
  // empty string, not left out.
  ScriptDictionary d = makeDictionary({{"keep", "me"}, {"a", "old"}});
  ASSERT_TRUE(d.readJsonFile(json));
  // Arrays and objects have no text form and are skipped.
  EXPECT_EQ(contents(d), (Map{{"keep", "me"},
                              {"a", "1"},
                              {"b", "true"},
                              {"c", ""},
                              {"n", "1.5"},
                              {"f", "false"},
                              {"s", "x"},
                              {"neg", "-7"}}));
}

TEST(ScriptDictionaryJson, EscapedTextDecodesPlusAndPercentEscapes) {
  ScriptDictionary d;
  // A bare plus decodes to a space, while %2B decodes to a plus that must not then be turned into
  // a space itself.
  ASSERT_TRUE(d.loadJsonText("%7B%22a%22%3A%22x+y%22%7D"));
  EXPECT_EQ(d.getString("a", "").str(), "x y");
  ASSERT_TRUE(d.loadJsonText("%7B%22a%22%3A%22x%2By%22%7D"));
  EXPECT_EQ(d.getString("a", "").str(), "x+y");
  EXPECT_FALSE(d.loadJsonText("%5B1%5D"));  // [1]
  EXPECT_FALSE(d.loadJsonText("not json"));
  EXPECT_EQ(contents(d), (Map{{"a", "x+y"}}));
}

TEST(ScriptDictionaryJson, EscapedTextRoundTripsPlusSigns) {
  ScriptDictionary d = makeDictionary({{"a", "x+y"}, {"sum", "1 + 2 = 3%"}});
  EngineString text = d.toJsonText();
  // Neither the plus signs nor the spaces in the values may be written as a bare plus, since
  // loading would turn each one into a space.
  EXPECT_EQ(text.findChar('+', 0), -1) << text.str();
  EXPECT_EQ(text.urlUnescape().str(), "{\"a\":\"x+y\",\"sum\":\"1 + 2 = 3%\"}\n");
  ScriptDictionary back;
  ASSERT_TRUE(back.loadJsonText(text));
  EXPECT_EQ(contents(back), contents(d));

  EXPECT_EQ(ScriptDictionary().toJsonText().urlUnescape().str(), "null\n");
  EXPECT_FALSE(back.loadJsonText(ScriptDictionary().toJsonText()));
}

TEST(ScriptDictionaryAccess, NumbersKeysAndDefaults) {
  ScriptDictionary d = makeDictionary({{"n", "12abc"}, {"t", "abc"}, {"big", "99999999999"}});
  // Leading digits are used and the rest ignored. Text without a number gives 0, not the default,
  // which is returned only for a missing key; a value too large for int32 is held at 2147483647.
  EXPECT_EQ(d.getInt("n", 5), 12);
  EXPECT_EQ(d.getInt("t", 5), 0);
  EXPECT_EQ(d.getInt("big", 5), 2147483647);
  EXPECT_EQ(d.getInt("missing", 5), 5);
  d.setInt("neg", -42);
  EXPECT_EQ(d.getString("neg", "").str(), "-42");
  EXPECT_EQ(d.getString("missing", "dflt").str(), "dflt");
  EXPECT_TRUE(d.contains("t"));
  d.erase("t");
  d.erase("never there");
  EXPECT_FALSE(d.contains("t"));
  d.setString("fresh", "v");
  EXPECT_EQ(d.getString("fresh", "").str(), "v");
  d.clear();
  EXPECT_EQ(d.size(), 0);
}

TEST(ScriptDictionaryAccess, KeyAtWalksByteOrder) {
  ScriptDictionary d = makeDictionary({{"a", ""}, {"B", ""}, {"b", ""}});
  // A negative index counts as 0, while an index at or past the size gives the default. With no
  // keys at all, even -1 gives the default.
  const std::pair<int32_t, const char*> cases[] = {
      {-5, "B"}, {-1, "B"}, {0, "B"}, {1, "a"}, {2, "b"}, {3, "dflt"}, {2147483647, "dflt"}};
  for (const auto& [index, key] : cases) EXPECT_EQ(d.keyAt(index, "dflt").str(), key) << index;
  EXPECT_EQ(ScriptDictionary().keyAt(-1, "dflt").str(), "dflt");
  // Bytes compare unsigned: a high byte sorts after ASCII.
  ScriptDictionary high = makeDictionary({{"\xC3\xA9", ""}, {"z", ""}});
  // As a signed char 0xC3 would be -61 and sort before "z"; unsigned it is 195 and sorts after
  // 122.
  EXPECT_EQ(high.keyAt(0, "").str(), "z");
}

TEST(ScriptDictionaryAccess, PositionsRoundTripAndRebuildTheRotation) {
  Position dflt = gIdentityFrame;
  // Moves the default away from the identity frame, so a returned default can be told from a
  // freshly built position.
  dflt.o.x = 99.0f;
  // The nine numbers are origin, forward and up; the side vector is not stored but rebuilt as
  // forward cross up, here (0,1,0) x (0,0,1) = (1,0,0). Empty fields are skipped, so "gap" still
  // holds nine numbers, while eight or ten give the default.
  ScriptDictionary d = makeDictionary({{"p", "1,2,3,0,1,0,0,0,1"},
                             {"gap", ",,1,,2,3,0,1,0,0,0,1,"},
                             {"eight", "1,2,3,0,1,0,0,0"},
                             {"ten", "1,2,3,0,1,0,0,0,1,5"},
                             {"skew", "0,0,0,0,2,0,0,1,1"}});
  for (const char* key : {"p", "gap"}) {
    Position p = d.getPosition(key, dflt);
    EXPECT_EQ(p.o.x, 1.0f) << key;
    EXPECT_EQ(p.o.y, 2.0f) << key;
    EXPECT_EQ(p.o.z, 3.0f) << key;
    EXPECT_EQ(p.rot.s.x, 1.0f) << key;
    EXPECT_EQ(p.rot.f.y, 1.0f) << key;
    EXPECT_EQ(p.rot.u.z, 1.0f) << key;
  }
  for (const char* key : {"eight", "ten", "missing"}) {
    EXPECT_TRUE(d.getPosition(key, dflt).equals(dflt)) << key;
  }
  // Forward is normalised and up made perpendicular to it.
  Position skew = d.getPosition("skew", dflt);
  // Forward (0,2,0) becomes (0,1,0). Up (0,1,1) then loses its part along forward, leaving
  // (0,0,1).
  EXPECT_FLOAT_EQ(skew.rot.f.y, 1.0f);
  EXPECT_FLOAT_EQ(skew.rot.u.y, 0.0f);
  EXPECT_FLOAT_EQ(skew.rot.u.z, 1.0f);

  Position q = gIdentityFrame;
  q.o.x = -1.25f;
  q.o.z = 1000.5f;
  // Turning by 0.5 radians makes forward (-sin 0.5, cos 0.5, 0), the -0.479426 and 0.877583 in the
  // text.
  q.rot.rotateZ(0.5f);
  d.setPosition("q", q);
  EXPECT_EQ(d.getString("q", "").str(),
            "-1.250000,0.000000,1000.500000,-0.479426,0.877583,0.000000,0.000000,0.000000,1.000000");
  Position back = d.getPosition("q", dflt);
  // Six decimals round the rotation, so it is compared within a tolerance; 1000.5 is exact in both
  // text and float.
  EXPECT_NEAR(back.rot.s.x, q.rot.s.x, 1e-5f);
  EXPECT_NEAR(back.rot.s.y, q.rot.s.y, 1e-5f);
  EXPECT_NEAR(back.rot.f.x, q.rot.f.x, 1e-5f);
  EXPECT_EQ(back.o.z, 1000.5f);
}

TEST(ScriptDictionaryForms, AFolderIsNoFile) {
  TempDir dir;
  ScriptDictionary d;
  // On some systems a folder can be opened for reading and only the read fails, so a successful
  // open alone does not prove there is a file.
  EXPECT_FALSE(d.loadText(dir.path().c_str()));
}

namespace {

// Text nested n levels deep: n openers of the kind given, then their closers.
std::string nested(const std::string& prefix, int depth, char open, char close,
                   const std::string& suffix) {
  return prefix + std::string(static_cast<size_t>(depth), open) +
         std::string(static_cast<size_t>(depth), close) + suffix;
}

}  // namespace

TEST(ScriptDictionaryJson, DeepNestingAndOtherFaultsAreRefusedNotThrown) {
  struct Case {
    const char* what;
    std::string json;
    bool loads;
  };
  // The bare arrays would be refused at any depth because they are not objects; the member 5000
  // deep is refused for its depth alone. At 50 deep the object still loads: "a" is skipped as an
  // array and "b" is kept.
  const Case cases[] = {
      {"arrays 1000 deep", nested("", 1000, '[', ']', ""), false},
      {"arrays 100000 deep", nested("", 100000, '[', ']', ""), false},
      {"a member 5000 deep", nested("{\"a\": ", 5000, '[', ']', "}"), false},
      {"a member nested 50 deep is skipped", nested("{\"b\": \"2\", \"a\": ", 50, '[', ']', "}"), true},
      {"an empty text", "", false},
      {"only a comment", "// nothing\n", false},
      {"a cut-off object", "{\"a\": \"1\",", false},
  };
  for (const Case& c : cases) {
    ScriptDictionary file = makeDictionary({{"keep", "me"}});
    EXPECT_EQ(file.readJsonFile(c.json), c.loads) << c.what;
    ScriptDictionary text = makeDictionary({{"keep", "me"}});
    // loadJsonText unescapes its input first, so the JSON is escaped here to make both readers
    // parse the same text.
    EXPECT_EQ(text.loadJsonText(EngineString(c.json.c_str()).urlEscape()), c.loads) << c.what;
    const Map expected = c.loads ? Map{{"keep", "me"}, {"b", "2"}} : Map{{"keep", "me"}};
    EXPECT_EQ(contents(file), expected) << c.what;
    EXPECT_EQ(contents(text), expected) << c.what;
  }
}
