// ScriptArray: the storage tree, growing and shrinking, the file form byte
// by byte, hostile files, and the built-in sort.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_array.h"

namespace {

// Shifting and narrowing each byte fixes the order to low byte first on any host, so the expected
// files do not depend on the machine. The brace list keeps zero bytes: le32(4) is the four bytes
// 04 00 00 00.
std::string le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// A header written by hand: magic, version, kind, k, sizes.
std::string header(uint32_t version, int32_t kind, std::vector<int32_t> sizes) {
  // k is taken from the number of sizes, so the header takes 16 + 4 * k bytes, 20 for one
  // dimension. Nothing is checked here, which lets the tests build headers with k = 0 or a
  // negative size.
  std::string out = "ATOY" + le32(version) + le32(static_cast<uint32_t>(kind)) +
                    le32(static_cast<uint32_t>(sizes.size()));
  for (int32_t s : sizes) out += le32(static_cast<uint32_t>(s));
  return out;
}

// A record is a length followed by its payload, so an integer takes 8 bytes in the file.
std::string intRecord(int32_t v) { return le32(4) + le32(static_cast<uint32_t>(v)); }

// Flattens the elements in storage order, row after row. The cast is unchecked, so the caller must
// pass an integer array.
std::vector<int32_t> ints(const ScriptArray& a) {
  std::vector<int32_t> out;
  static_cast<const ScriptIntArray&>(a).forEach([&](int32_t v) { out.push_back(v); });
  return out;
}

std::vector<std::string> texts(const ScriptArray& a) {
  std::vector<std::string> out;
  static_cast<const ScriptStringArray&>(a).forEach(
      [&](const EngineString& v) { out.push_back(v.str()); });
  return out;
}

// The cast is unchecked, and the reference lives no longer than the array the pointer owns.
ScriptIntArray& asInt(std::unique_ptr<ScriptArray>& a) { return static_cast<ScriptIntArray&>(*a); }

TEST(ScriptArray, ShapesAndValidity) {
  EXPECT_NE(ScriptArray::create(kIntArray, {0}), nullptr);
  EXPECT_EQ(ScriptArray::create(kIntArray, {2, 0}), nullptr);
  EXPECT_EQ(ScriptArray::create(kIntArray, {}), nullptr);
  EXPECT_EQ(ScriptArray::create(3, {1}), nullptr);
  // 2048 * 2048 is 4194304 elements, exactly the cap; one more column in the next case goes past
  // it.
  EXPECT_NE(ScriptArray::create(kIntArray, {2048, 2048}), nullptr);
  EXPECT_EQ(ScriptArray::create(kIntArray, {2048, 2049}), nullptr);
  // The product is 2^48, which would wrap to 0 in 32 bits and look small enough.
  EXPECT_EQ(ScriptArray::create(kIntArray, {65536, 65536, 65536}), nullptr);
  // An empty first dimension whose rows could never fit is refused too.
  EXPECT_EQ(ScriptArray::create(kIntArray, {0, 5000000}), nullptr);

  auto a = ScriptArray::create(kIntArray, {2, 3});
  EXPECT_EQ(a->dimensionSize(1), 3);
  EXPECT_EQ(a->dimensionSize(2), -1);
  // Cells are numbered from 1 so that a kept value differs from a new zero: i = 4 puts 5 into row
  // 1, column 1.
  for (int32_t i = 0; i < 6; ++i) asInt(a).set({i / 3, i % 3}, i + 1);
  EXPECT_FALSE(asInt(a).set({2, 0}, 9));
  // One index is too few for two dimensions.
  EXPECT_FALSE(asInt(a).set({0}, 9));
  ASSERT_TRUE(a->resizeDimension(1, 5));
  // Each row keeps its own three values and is padded at its end; the second row's 4 moves from
  // flat place 3 to 5.
  EXPECT_EQ(ints(*a), (std::vector<int32_t>{1, 2, 3, 0, 0, 4, 5, 6, 0, 0}));
  EXPECT_FALSE(a->resizeDimension(1, 0));
  EXPECT_FALSE(a->resizeDimension(2, 1));
  ASSERT_TRUE(a->resizeDimension(0, 1));
  EXPECT_EQ(ints(*a), (std::vector<int32_t>{1, 2, 3, 0, 0}));
  // One row is left, so this asks for one element more than the cap.
  EXPECT_FALSE(a->resizeDimension(1, 4194305));

  // A copy is independent of its source.
  auto copy = a->copy();
  asInt(copy).set({0, 0}, 100);
  EXPECT_EQ(ints(*a)[0], 1);
}

TEST(ScriptArray, PushAndPopRowsAndElements) {
  auto a = ScriptArray::create(kIntArray, {3, 2});
  for (int32_t i = 0; i < 6; ++i) asInt(a).set({i / 2, i % 2}, i);
  // Popping takes the last row off as an array with one dimension less.
  auto row = a->popSubArray();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->sizes(), std::vector<int32_t>{2});
  EXPECT_EQ(ints(*row), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(a->sizes(), (std::vector<int32_t>{2, 2}));
  EXPECT_TRUE(a->pushSubArray(*row));
  EXPECT_EQ(ints(*a), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  auto wrong = ScriptArray::create(kIntArray, {3});
  // The row length, 3 against 2, is wrong here; in the next case the length fits but the kind does
  // not.
  EXPECT_FALSE(a->pushSubArray(*wrong));
  auto text = ScriptArray::create(kTextArray, {2});
  EXPECT_FALSE(a->pushSubArray(*text));

  auto one = ScriptArray::create(kIntArray, {0});
  // Popping an empty array gives a result that tests false instead of a value.
  EXPECT_FALSE(asInt(one).pop());
  EXPECT_TRUE(asInt(one).push(7));
  EXPECT_EQ(asInt(one).pop(), 7);
  EXPECT_EQ(a->popSubArray() != nullptr, true);
  // The row is still usable after being pushed back, but with one dimension it has no sub-array to
  // give.
  EXPECT_EQ(row->popSubArray(), nullptr);

  auto positions = ScriptArray::create(kPositionArray, {2});
  const Position* p = static_cast<ScriptPositionArray&>(*positions).elementAt({1});
  // New position elements start as the identity frame, not as zero bytes.
  EXPECT_TRUE(p->equals(gIdentityFrame));
}

TEST(ScriptArrayFile, BytesWrittenByHand) {
  auto a = ScriptArray::create(kIntArray, {2});
  asInt(a).set({0}, 5);
  asInt(a).set({1}, -1);
  // The explicit lengths 20 and 16 are needed because the literals hold zero bytes, where a plain
  // C string would end.
  const std::string expected = std::string("ATOY\x01\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0", 20) +
                               std::string("\x04\0\0\0\x05\0\0\0\x04\0\0\0\xFF\xFF\xFF\xFF", 16);
  EXPECT_EQ(a->fileBytes(), expected);
  EXPECT_EQ(ints(*ScriptArray::fromFileBytes(expected, kIntArray)), (std::vector<int32_t>{5, -1}));

  // Two dimensions make a 24-byte header, and six records of 8 bytes add 48.
  EXPECT_EQ(ScriptArray::create(kIntArray, {3, 2})->fileBytes().size(), 72u);
  const std::string empty = ScriptArray::create(kIntArray, {0})->fileBytes();
  EXPECT_EQ(empty, header(1, 0, {0}));
  auto reloaded = ScriptArray::fromFileBytes(empty, kIntArray);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(reloaded->sizes(), std::vector<int32_t>{0});

  // Texts: an empty element is a zero length with no payload.
  const std::string textFile = header(1, 1, {2}) + le32(0) + le32(2) + "hi";
  auto t = ScriptArray::fromFileBytes(textFile, kTextArray);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(texts(*t), (std::vector<std::string>{"", "hi"}));
  EXPECT_EQ(t->fileBytes(), textFile);

  // Version 0 loads like version 1.
  EXPECT_NE(ScriptArray::fromFileBytes(header(0, 0, {1}) + intRecord(3), kIntArray), nullptr);
}

TEST(ScriptArrayFile, PositionsComeBackOrthonormal) {
  auto a = ScriptArray::create(kPositionArray, {1});
  Position p = gIdentityFrame;
  p.o.set(1.0f, 2.0f, 3.0f);
  p.rot.rotateZ(0.25f);
  static_cast<ScriptPositionArray&>(*a).set({0}, p);
  const std::string bytes = a->fileBytes();
  EXPECT_EQ(bytes.size(), 20u + 4u + 36u);
  auto b = ScriptArray::fromFileBytes(bytes, kPositionArray);
  ASSERT_NE(b, nullptr);
  const Position* q = static_cast<ScriptPositionArray&>(*b).elementAt({0});
  // The rotation is compared with a tolerance, the origin below exactly.
  EXPECT_NEAR(q->rot.s.x, p.rot.s.x, 1e-6);
  EXPECT_NEAR(q->rot.s.y, p.rot.s.y, 1e-6);
  EXPECT_EQ(q->o.z, 3.0f);
}

TEST(ScriptArrayFile, HostileFilesAreRefusedWhole) {
  const std::string good = header(1, 0, {2}) + intRecord(1) + intRecord(2);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each row breaks the format in one place. 65536 to the fourth power is 2^64, which wraps to 0
  // even in 64 bits. The 2048 x 2048 file passes the cap but carries a single record, so the sizes
  // alone must not be believed.
  const Case cases[] = {
      {"another magic", "ATOX" + good.substr(4)},
      {"version 2", header(2, 0, {2}) + intRecord(1) + intRecord(2)},
      {"another kind", header(1, 1, {2}) + intRecord(1) + intRecord(2)},
      {"k = 0", header(1, 0, {})},
      {"k = 15", header(1, 0, std::vector<int32_t>(15, 1)) + intRecord(1)},
      {"k huge", "ATOY" + le32(1) + le32(0) + le32(0x7FFFFFFF)},
      {"sizes cut", "ATOY" + le32(1) + le32(0) + le32(3) + le32(1)},
      {"a later size 0", header(1, 0, {1, 0})},
      {"a negative size", header(1, 0, {-1})},
      {"product overflows", header(1, 0, {65536, 65536, 65536, 65536})},
      {"past the cap", header(1, 0, {4194305})},
      {"cap reached by a tiny file", header(1, 0, {2048, 2048}) + intRecord(1)},
      {"negative length", header(1, 0, {1}) + le32(0x80000000u) + le32(1)},
      {"length beyond the bytes", header(1, 0, {1}) + le32(8) + le32(1)},
      {"length under the payload", header(1, 0, {2}) + le32(3) + "abc" + intRecord(2)},
      {"position payload short", header(1, 2, {1}) + le32(35) + std::string(35, '\0')},
      {"a record missing", header(1, 0, {3}) + intRecord(1) + intRecord(2)},
      {"cut inside a record", good.substr(0, good.size() - 2)},
  };
  for (const Case& c : cases) {
    // Byte 8 is the low byte of the kind, after magic and version. Asking for the file's own kind
    // lets the short position payload fail for its length; kind 1 is asked for as 0 to force the
    // mismatch.
    const int32_t kind = c.bytes.size() >= 12 ? static_cast<unsigned char>(c.bytes[8]) : 0;
    EXPECT_EQ(ScriptArray::fromFileBytes(c.bytes, kind == 1 ? 0 : kind), nullptr) << c.what;
  }
  // The unbroken file loads, so the refusals above come from the changes made to it.
  EXPECT_NE(ScriptArray::fromFileBytes(good, kIntArray), nullptr);
}

TEST(ScriptArraySort, BuiltInModes) {
  auto a = ScriptArray::create(kIntArray, {3});
  const int32_t values[] = {3, 1, 2};
  for (int32_t i = 0; i < 3; ++i) asInt(a).set({i}, values[i]);
  SortMode ascending;
  ASSERT_TRUE(ascending.init(0, 1, false, 0));
  EXPECT_TRUE(a->sort({}, ascending));
  EXPECT_EQ(ints(*a), (std::vector<int32_t>{1, 2, 3}));
  SortMode descending;
  ASSERT_TRUE(descending.init(1, 1, false, 0));
  EXPECT_TRUE(a->sort({}, descending));
  EXPECT_EQ(ints(*a), (std::vector<int32_t>{3, 2, 1}));
  SortMode bad;
  // Mode 2 is refused with 1 as the second argument, but accepted with 3 below.
  EXPECT_FALSE(bad.init(2, 1, false, 0));

  auto t = ScriptArray::create(kTextArray, {3});
  const char* words[] = {"b", "B", "a"};
  for (int32_t i = 0; i < 3; ++i) static_cast<ScriptStringArray&>(*t).set({i}, words[i]);
  // Copied before sorting, so both sorts start from the same order.
  auto u = t->copy();
  SortMode noCase;
  ASSERT_TRUE(noCase.init(2, 3, false, 0));
  EXPECT_TRUE(t->sort({}, noCase));
  // Without case, "b" and "B" are equal and keep their order; the byte order below puts "B" before
  // "a".
  EXPECT_EQ(texts(*t), (std::vector<std::string>{"a", "b", "B"}));
  EXPECT_TRUE(u->sort({}, ascending));
  EXPECT_EQ(texts(*u), (std::vector<std::string>{"B", "a", "b"}));

  // Rows of a 3 x 2 array by their second element; equal keys keep order.
  auto rows = ScriptArray::create(kIntArray, {3, 2});
  const int32_t cells[] = {1, 5, 2, 3, 3, 5};
  for (int32_t i = 0; i < 6; ++i) asInt(rows).set({i / 2, i % 2}, cells[i]);
  // The path names the column that holds the key, here 5, 3 and 5.
  EXPECT_TRUE(rows->sort({1}, ascending));
  EXPECT_EQ(ints(*rows), (std::vector<int32_t>{2, 3, 1, 5, 3, 5}));
  EXPECT_TRUE(rows->sort({1}, descending));
  // Descending is not the reverse of ascending: the rows 1,5 and 3,5 tie and stay in that order.
  EXPECT_EQ(ints(*rows), (std::vector<int32_t>{1, 5, 3, 5, 2, 3}));
  EXPECT_FALSE(rows->sort({2}, ascending));
  // An empty path fits one dimension; here it would name a whole row, not a key.
  EXPECT_FALSE(rows->sort({}, ascending));

  auto single = ScriptArray::create(kIntArray, {1});
  // A single element is refused rather than counted as sorted.
  EXPECT_FALSE(single->sort({}, ascending));
}

TEST(ScriptArraySort, LongInputsSortStably) {
  auto a = ScriptArray::create(kIntArray, {1000, 2});
  for (int32_t i = 0; i < 1000; ++i) {
    // The keys run 0, 9, 8 and so on down to 1 and repeat, giving 100 rows for each; the second
    // column records the starting place.
    asInt(a).set({i, 0}, (i * 7919) % 10);
    asInt(a).set({i, 1}, i);
  }
  SortMode ascending;
  ascending.init(0, 1, false, 0);
  ASSERT_TRUE(a->sort({0}, ascending));
  for (int32_t i = 1; i < 1000; ++i) {
    const int32_t k0 = *asInt(a).elementAt({i - 1, 0});
    const int32_t k1 = *asInt(a).elementAt({i, 0});
    ASSERT_LE(k0, k1);
    if (k0 == k1) {
      // Among equal keys the starting places must still rise, which fails if the sort swaps two
      // tied rows.
      ASSERT_LT(*asInt(a).elementAt({i - 1, 1}), *asInt(a).elementAt({i, 1}));
    }
  }
}

}  // namespace
