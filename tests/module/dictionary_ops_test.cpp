// Script dictionaries through their operations: handles, entries of each
// form, key order, merge modes, the three file forms under the storage
// folder, and the checks' messages.
#include <gtest/gtest.h>

#include <string>

#include "module/script_ops_fixture.h"
#include "settings/script_dictionary.h"
#include "support/file_bytes.h"

namespace {

using H = ModuleOpsHarness;

// Blocks of dictionary statements are built as text and run through a harness, and the tests then
// compare the global integer, string and position registers, the files in the harness's storage
// folder and the error text with fixed values. The create operation leaves a handle in an integer
// register, and later statements reach the dictionary through that register. Registers and
// dictionaries outlive a run, so a test can make several runs on one dictionary. The refusal test
// executes single operations directly instead, because it also needs the condition that each one
// returns.
TEST(DictionaryOps, HandlesStartAtFifteenAndAreReused) {
  H h;
  EXPECT_TRUE(h.runText(H::text({{op::dict_create, H::reg(0)},
                                 {op::dict_free, H::reg(0)},
                                 {op::dict_create, H::reg(1)},
                                 {op::dict_create, H::reg(2)}})));
  // Handles are given out downwards from 15. The free puts 15 back, so the second create takes it
  // again, and the third, with 15 in use, gets 14.
  EXPECT_EQ(gRegisters[0], 15);
  EXPECT_EQ(gRegisters[1], 15);
  EXPECT_EQ(gRegisters[2], 14);
  EXPECT_EQ(h.errors(), "");
}

TEST(DictionaryOps, EntriesOfEachForm) {
  H h;
  const int64_t a = H::quick("a"), b = H::quick("b"), B = H::quick("B"), n = H::quick("n");
  const int64_t missing = H::quick("missing"), fallback = H::quick("fallback");
  const int64_t num = H::quick("12abc"), word = H::quick("abc");
  // The keys go in out of order and in both cases, so the key walk below can't pass by following
  // insertion order. The integer stored under n has a bit above the low 32, to show what a
  // dictionary keeps of a wide value.
  EXPECT_TRUE(h.runText(H::text({
      {op::dict_create, H::reg(0)},
      {op::dict_set_str, H::reg(0), b, H::quick("2")},
      {op::dict_set_str, H::reg(0), a, H::quick("1")},
      {op::dict_set_str, H::reg(0), B, H::quick("3")},
      {op::dict_set_int, H::reg(0), n, (int64_t{1} << 32) + 7},
      {op::dict_set_str, H::reg(0), H::quick("num"), num},
      {op::dict_set_str, H::reg(0), H::quick("word"), word},
      {op::dict_get_int, H::reg(1), H::reg(0), n},
      {op::dict_get_int, H::reg(2), H::reg(0), H::quick("num")},
      {op::dict_get_int, H::reg(3), H::reg(0), H::quick("word")},
      {op::dict_get_int, H::reg(4), H::reg(0), missing},
      {op::dict_get_int, H::reg(5), H::reg(0), missing, -9},
      {op::dict_get_str, 1, H::reg(0), n},
      {op::dict_get_str, 2, H::reg(0), missing, fallback},
      {op::dict_get_str, 3, H::reg(0), missing},
      {op::dict_get_size, H::reg(6), H::reg(0)},
  })));
  EXPECT_EQ(h.errors(), "");
  // Only the low 32 bits of 2^32 + 7 are left, and the text form read into string register 1 is
  // "7" as well.
  EXPECT_EQ(gRegisters[1], 7);
  // Text is read as a number from its leading digits: "12abc" gives 12, and "abc", which has none,
  // gives 0 without an error.
  EXPECT_EQ(gRegisters[2], 12);
  EXPECT_EQ(gRegisters[3], 0);
  // A missing key gives 0 when the statement has no default operand and the default, here -9, when
  // it has one. The string reads below follow the same rule with an empty text.
  EXPECT_EQ(gRegisters[4], 0);
  EXPECT_EQ(gRegisters[5], -9);
  EXPECT_STREQ(gStringRegisters[1].c_str(), "7");
  EXPECT_STREQ(gStringRegisters[2].c_str(), "fallback");
  EXPECT_STREQ(gStringRegisters[3].c_str(), "");
  // The six entries are b, a, B, n, num and word. Reading the missing key three times or more has
  // not added it.
  EXPECT_EQ(gRegisters[6], 6);

  // 3214 walks the keys in byte order; a negative position gives the first.
  const int32_t positions[] = {-5, 0, 1, 2, 3, 6};
  // Upper case sorts before lower case in byte order, so the full walk is B, a, b, n, num, word.
  // Position 3 is therefore n, and position 6, one past the last key, gives an empty string
  // instead of an error.
  const char* keys[] = {"B", "B", "a", "b", "n", ""};
  for (size_t k = 0; k < 6; ++k) {
    // Register 0 still holds the handle from the first run, so this loop relies on runText leaving
    // registers and dictionaries as they are.
    EXPECT_TRUE(h.runText(H::text({{op::dict_get_key_by_iterator, 5, H::reg(0), positions[k]}})));
    EXPECT_STREQ(gStringRegisters[5].c_str(), keys[k]) << positions[k];
  }
}

TEST(DictionaryOps, PositionsRoundTripToSixDecimals) {
  H h;
  Position p = gIdentityFrame;
  p.o.set(1.25f, -2.5f, 300.125f);
  p.rot.rotateZ(0.5f);
  gPositionRegisters[1] = p;
  // Register 7 serves as the default for the eight-number read, and its nines can't be mistaken
  // for anything parsed from the text.
  gPositionRegisters[7].o.set(9.0f, 9.0f, 9.0f);
  const int64_t key = H::quick("p"), eight = H::quick("e"), ten = H::quick("t"), commas = H::quick("c");
  // A position is held as comma-separated text, so dict_set_str can plant lists of the wrong
  // length for dict_get_pos to read. The last list has eleven pieces, of which two are empty; nine
  // numbers remain once those are dropped, and that is a length the read accepts.
  EXPECT_TRUE(h.runText(H::text({
      {op::dict_create, H::reg(0)},
      {op::dict_set_pos, H::reg(0), key, 1},
      {op::dict_get_pos, 2, H::reg(0), key},
      {op::dict_set_str, H::reg(0), eight, H::quick("1,2,3,4,5,6,7,8")},
      {op::dict_set_str, H::reg(0), ten, H::quick("1,2,3,4,5,6,7,8,9,10")},
      {op::dict_set_str, H::reg(0), commas, H::quick(",,1,2,3,0,1,0,0,0,1")},
      {op::dict_get_pos, 3, H::reg(0), eight, 7},
      {op::dict_get_pos, 4, H::reg(0), ten},
      {op::dict_get_pos, 5, H::reg(0), commas},
  })));
  EXPECT_EQ(h.errors(), "");
  const Position& q = gPositionRegisters[2];
  // Six decimals put a number off by at most 0.0000005, which is inside the 1e-6 allowed. Floats
  // near 300.125 lie about 0.00003 apart, so for o.z the same tolerance asks for the exact value.
  EXPECT_NEAR(q.o.x, 1.25f, 1e-6);
  EXPECT_NEAR(q.o.z, 300.125f, 1e-6);
  EXPECT_NEAR(q.rot.f.x, p.rot.f.x, 1e-6);
  EXPECT_NEAR(q.rot.f.y, p.rot.f.y, 1e-6);
  EXPECT_NEAR(q.rot.s.x, p.rot.s.x, 1e-5);
  EXPECT_NEAR(q.rot.u.z, 1.0f, 1e-6);
  EXPECT_EQ(gPositionRegisters[3].o.x, 9.0f);       // eight numbers: the default register
  EXPECT_TRUE(gPositionRegisters[4].equals(gIdentityFrame));  // ten: the identity frame
  EXPECT_EQ(gPositionRegisters[5].o.z, 3.0f);       // empty pieces dropped
}

TEST(DictionaryOps, LoadModesAndCopyModes) {
  struct Case {
    int32_t mode;
    const char* k;
    bool keepsMine;
  };
  // Against a file with k=new and file=1, mode 2 keeps the old k and only adds what is missing,
  // mode 1 overwrites k but keeps mine, and mode 0 drops the earlier entries, so mine is gone.
  // Mode 7 stands for an unlisted value and behaves like mode 2.
  const Case cases[] = {{2, "old", true}, {1, "new", true}, {0, "new", false}, {7, "old", true}};
  for (const Case& c : cases) {
    H h;
    // The statement names the file without an extension. Its last operand, 1, selects the
    // key=value form, which is looked up as merge.ini.
    writeFile(h.storageFile("merge.ini"), "k=new\r\nfile=1\r\n");
    const int64_t name = H::quick("merge"), k = H::quick("k"), mine = H::quick("mine");
    EXPECT_TRUE(h.runText(H::text({
        {op::dict_create, H::reg(0)},
        {op::dict_set_str, H::reg(0), k, H::quick("old")},
        {op::dict_set_str, H::reg(0), mine, H::quick("x")},
        {op::dict_load_file, H::reg(0), name, c.mode, 1},
        {op::dict_get_str, 1, H::reg(0), k},
    })));
    EXPECT_STREQ(gStringRegisters[1].c_str(), c.k) << c.mode;
    // The handle in register 0 leads to the dictionary object itself, so its keys can be checked
    // without running another operation.
    auto* d = gExtensionContext.dictionary(static_cast<int32_t>(gRegisters[0]));
    EXPECT_EQ(d->contains("mine"), c.keepsMine) << c.mode;
    EXPECT_TRUE(d->contains("file")) << c.mode;
  }
  {
    // 3203: mode 1 takes the source's values, mode 2 only missing keys,
    // 0 and others copy nothing; a dictionary into itself stays as it is.
    H h;
    const int64_t k = H::quick("k"), only = H::quick("only");
    EXPECT_TRUE(h.runText(H::text({
        {op::dict_create, H::reg(0)},
        {op::dict_create, H::reg(1)},
        {op::dict_set_str, H::reg(0), k, H::quick("dst")},
        {op::dict_set_str, H::reg(1), k, H::quick("src")},
        {op::dict_set_str, H::reg(1), only, H::quick("s")},
        {op::dict_load_dict, H::reg(0), H::reg(1), 2},
        {op::dict_get_str, 1, H::reg(0), k},
        {op::dict_load_dict, H::reg(0), H::reg(1), 1},
        {op::dict_get_str, 2, H::reg(0), k},
        {op::dict_load_dict, H::reg(0), H::reg(0), 1},
        {op::dict_get_size, H::reg(2), H::reg(0)},
    })));
    // String register 1 was filled between the two merges, so it shows that mode 2 left k alone;
    // register 2 was filled after mode 1 replaced it. The final size of 2 counts k and only, and
    // shows that copying the dictionary into itself neither lost nor doubled an entry.
    EXPECT_STREQ(gStringRegisters[1].c_str(), "dst");
    EXPECT_STREQ(gStringRegisters[2].c_str(), "src");
    EXPECT_EQ(gRegisters[2], 2);
  }
}

TEST(DictionaryOps, BinaryFileBytesAndJson) {
  H h;
  const int64_t name = H::quick("saved");
  EXPECT_TRUE(h.runText(H::text({
      {op::dict_create, H::reg(0)},
      {op::dict_set_str, H::reg(0), H::quick("b"), H::quick("2")},
      {op::dict_set_str, H::reg(0), H::quick("a"), H::quick("1")},
      {op::dict_save, H::reg(0), name, 0},
  })));
  // The tag and two little-endian words take 12 bytes. Each entry then has two words of 1 followed
  // by its key and value without terminators, 10 bytes, which makes 12 + 2 * 10 = 32. Key a comes
  // first although b was set first. The length has to be passed to the string, which would
  // otherwise end at the first zero byte.
  const std::string expected("DTOY\x02\0\0\0\x02\0\0\0"
                             "\x01\0\0\0\x01\0\0\0a1"
                             "\x01\0\0\0\x01\0\0\0b2",
                             32);
  EXPECT_EQ(readFile(h.storageFile("saved.yotdict")), expected);

  // The encoded text reads {"n": 1.5, "t": true, "z": null}, with plus signs for spaces. It is
  // merged in mode 1, so a and b from the binary file stay. The two deletes must come last, after
  // dict_load_json has read the saved file back.
  EXPECT_TRUE(h.runText(H::text({
      {op::dict_create, H::reg(1)},
      {op::dict_load_file, H::reg(1), name, 1, 0},
      {op::dict_get_str, 1, H::reg(1), H::quick("b")},
      {op::dict_from_url_encoded_json, H::reg(1),
       H::quick("%7B%22n%22%3A+1.5%2C+%22t%22%3A+true%2C+%22z%22%3A+null%7D"), 1},
      {op::dict_get_str, 2, H::reg(1), H::quick("n")},
      {op::dict_get_str, 3, H::reg(1), H::quick("t")},
      {op::dict_get_str, 4, H::reg(1), H::quick("z")},
      {op::dict_has_key, H::reg(1), H::quick("z")},
      {op::dict_save_json, H::reg(1), name},
      {op::dict_create, H::reg(2)},
      {op::dict_load_json, H::reg(2), name, 0},
      {op::dict_get_size, H::reg(3), H::reg(2)},
      {op::dict_to_url_encoded_json, 6, H::reg(2)},
      {op::dict_delete_file, name, 0},
      {op::dict_delete_json_file, name},
  })));
  EXPECT_EQ(h.errors(), "");
  EXPECT_STREQ(gStringRegisters[1].c_str(), "2");
  EXPECT_STREQ(gStringRegisters[2].c_str(), "1.5");
  EXPECT_STREQ(gStringRegisters[3].c_str(), "true");
  EXPECT_STREQ(gStringRegisters[4].c_str(), "");
  // The five entries are a, b, n, t and z. The null was kept as a key with an empty value, which
  // the empty string read for z would not show by itself, since a missing key reads the same.
  EXPECT_EQ(gRegisters[3], 5);
  // Values are written as JSON strings whatever they were on the way in: the number 1.5 comes out
  // as "n":"1.5".
  EXPECT_NE(gStringRegisters[6].view().find("%22n%22%3A%221.5%22"), std::string_view::npos)
      << gStringRegisters[6].c_str();
  EXPECT_EQ(readFile(h.storageFile("saved.yotdict")), "");
  EXPECT_EQ(readFile(h.storageFile("saved.json")), "");
}

TEST(DictionaryOps, KeyValueWriterSkipsEntriesItCannotHold) {
  H h;
  EXPECT_TRUE(h.runText(H::text({
      {op::dict_create, H::reg(0)},
      {op::dict_set_str, H::reg(0), H::quick("ok"), H::quick("v")},
      {op::dict_set_str, H::reg(0), H::quick("a=b"), H::quick("v")},
      {op::dict_set_str, H::reg(0), H::quick("line"), H::quick("one^two")},
      {op::dict_save, H::reg(0), H::quick("kv"), 1},
  })));
  // A refused entry does not stop the save. The keys a=b and line come before ok in byte order,
  // and ok is still written after both were reported.
  EXPECT_EQ(readFile(h.storageFile("kv.ini")), "ok=v\r\n");
  EXPECT_EQ(h.errors(),
            "dictionary key [a=b] cannot be written to a key=value file\n"
            "dictionary key [line] cannot be written to a key=value file\n");
}

TEST(DictionaryOps, RefusalsAndTheirMessages) {
  struct Case {
    // The opcode comes first and its operands follow.
    std::vector<int64_t> statement;
    const char* error;
    bool condition;
    // A value of 99 means that the operation left its destination alone, and 0 that it cleared the
    // destination although it was refused.
    int64_t r1;  // register 1 afterwards (set to 99 first)
  };
  H h;
  const int64_t key = H::quick("k");
  const int64_t slash = H::quick("a\\b");
  const int64_t empty = H::quick("");
  // The rows also fix the order of the checks. With both handle 3 and string 500 invalid, only the
  // string is reported, and register 1 keeps its 99; with a valid string and a bad handle, the
  // getters write 0. A refused operation still returns true, even dict_has_key, so false is left
  // to mean that the key is absent from a valid dictionary.
  const Case cases[] = {
      {{op::dict_free, 3}, "operand [3] is not a valid dictionary\n", true, 99},
      {{op::dict_is_empty, 3}, "operand [3] is not a valid dictionary\n", true, 99},
      {{op::dict_has_key, 3, key}, "operand [3] is not a valid dictionary\n", true, 99},
      {{op::dict_get_size, H::reg(1), 3}, "operand [3] is not a valid dictionary\n", true, 0},
      {{op::dict_get_int, H::reg(1), -1, key}, "operand [-1] is not a valid dictionary\n", true, 0},
      {{op::dict_get_int, H::reg(1), 3, H::quickStr(500)}, "Invalid Quick String ID: 500\n", true,
       99},
      {{op::dict_set_str, 3, H::quickStr(500), key}, "Invalid Quick String ID: 500\n", true, 99},
      {{op::dict_get_str, 128, 15, key}, "Invalid Register ID: 128\n", true, 99},
      {{op::dict_load_file, 15, slash, 1, 1}, "invalid character in file path\n", true, 99},
      {{op::dict_save, 15, empty, 1}, "invalid empty file path\n", true, 99},
      {{op::dict_is_empty, 15}, "", true, 99},
      {{op::dict_has_key, 15, key}, "", false, 99},
  };
  for (const Case& c : cases) {
    // The rows use handle 15 as the valid dictionary and 3 as one that was never created. That
    // holds only if each case starts from a reset state, where the first create gives 15.
    resetScriptState();
    h.runText(H::text({{op::dict_create, H::reg(0)}}));
    ASSERT_EQ(gRegisters[0], 15);
    gRegisters[1] = 99;
    StatementBlock block;
    block.append(static_cast<uint32_t>(c.statement[0]), c.statement.data() + 1,
                 static_cast<int32_t>(c.statement.size()) - 1);
    const Operation op = block.operation(0);
    int64_t locals[kLocalCount] = {};
    // Capture starts after the setup run and ends before the expectations, so it holds just what
    // this one operation printed.
    testing::internal::CaptureStdout();
    const bool condition = op.execute(locals, kEventIdNoTrigger, false);
    const std::string out = testing::internal::GetCapturedStdout();
    // A row with an empty error expects no output at all, not even the prefix.
    const std::string expected = *c.error ? std::string("SCRIPT ERROR: ") + c.error : "";
    EXPECT_EQ(out, expected) << c.statement[0];
    EXPECT_EQ(condition, c.condition) << c.statement[0];
    EXPECT_EQ(gRegisters[1], c.r1) << c.statement[0];
  }
}

TEST(DictionaryOps, SweepOfTheFamily) {
  H h;
  EXPECT_EQ(H::sweepFamily("script dictionaries"), 23);
}

}  // namespace
