// Script arrays through their operations: creation and its refusals,
// element access of each kind, push and pop, files under the storage
// folder, sorting (built in and by script), the element tests, and the
// busy array under a comparator script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/script_ops_fixture.h"
#include "script/script_array.h"
#include "support/file_bytes.h"

namespace {

using H = ModuleOpsHarness;

// Drives the script array operations one statement at a time and checks the registers, the
// condition and the error text each leaves behind. runOne executes a statement and collects its
// script errors, create builds on it to return a handle, and intsOf reads elements back. Results
// pass through the global registers, so a test has to read a register before a later statement
// reuses it; create overwrites register 0. The sorting tests also add scripts as comparators,
// which answer through the shared extension context. File tests compare exact bytes, and this
// helper builds the little-endian words for them.
std::string le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
}

// Runs one statement and returns its script errors; its condition goes to
// condition.
std::string runOne(H& h, std::vector<int64_t> statement, bool* condition = nullptr) {
  // The first entry is the opcode and the rest are its operands, hence the pointer one past the
  // start and the size less one.
  StatementBlock block;
  block.append(static_cast<uint32_t>(statement[0]), statement.data() + 1,
               static_cast<int32_t>(statement.size()) - 1);
  const Operation op = block.operation(0);
  int64_t locals[kLocalCount] = {};
  // Script errors are read from standard output, so the capture has to begin before the operation
  // runs and end before the text is split into lines.
  testing::internal::CaptureStdout();
  const bool result = op.execute(locals, kEventIdNoTrigger, false);
  const std::string out = testing::internal::GetCapturedStdout();
  if (condition != nullptr) *condition = result;
  std::string errors;
  for (size_t pos = 0; pos < out.size();) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    // The prefix is 14 characters long, so substr(14) keeps the bare message. Lines without the
    // prefix are dropped, which lets a test expect an empty string even when other output appears.
    if (line.rfind("SCRIPT ERROR: ", 0) == 0) errors += line.substr(14) + "\n";
    pos = end + 1;
  }
  (void)h;
  return errors;
}

// The handle of a new array (in register 0).
int32_t create(H& h, int32_t kind, std::vector<int64_t> sizes) {
  // The sizes follow the kind as separate operands, one for each dimension, so {3, 4} makes a
  // two-dimensional array.
  std::vector<int64_t> s = {op::array_create, H::reg(0), kind};
  s.insert(s.end(), sizes.begin(), sizes.end());
  EXPECT_EQ(runOne(h, s), "");
  return static_cast<int32_t>(gRegisters[0]);
}

TEST(ArrayOps, CreationAndItsRefusals) {
  H h;
  struct Case {
    std::vector<int64_t> operands;  // after the lvalue
    const char* error;
  };
  const std::vector<int64_t> fifteen(16, 1);  // kind 1 and fifteen sizes
  // A zero second dimension is refused without an error text. 4194305 is one more than 2^22, and
  // 65536 cubed is 2^48, which would wrap to 0 in 32-bit arithmetic, so the size check has to
  // notice the overflow.
  const Case cases[] = {
      {{0}, "invalid array dimensions: \n"},
      {fifteen, "invalid array dimensions: [1][1][1][1][1][1][1][1][1][1][1][1][1][1][1]\n"},
      {{3, 1}, "invalid array type ID [3]\n"},
      {{0, 2, 0}, ""},
      {{0, 4194305}, "array too large: [4194305]\n"},
      {{0, 65536, 65536, 65536}, "array too large: [65536][65536][65536]\n"},
  };
  for (const Case& c : cases) {
    // The 99 proves that a refused creation writes 0 to the destination instead of leaving it
    // alone.
    gRegisters[0] = 99;
    std::vector<int64_t> s = {op::array_create, H::reg(0)};
    s.insert(s.end(), c.operands.begin(), c.operands.end());
    EXPECT_EQ(runOne(h, s), c.error);
    EXPECT_EQ(gRegisters[0], 0);
  }

  // The first array gets handle 15, even after the refused creations above; PushPopAndRows relies
  // on the same number for its first array.
  const int32_t a = create(h, 0, {3, 4});
  EXPECT_EQ(a, 15);
  EXPECT_EQ(runOne(h, {op::array_get_dim, H::reg(1), a}), "");
  EXPECT_EQ(gRegisters[1], 2);
  runOne(h, {op::array_get_dim_size, H::reg(1), a, 1});
  EXPECT_EQ(gRegisters[1], 4);
  // Dimension indexes count from 0, so 2 is past the end of a two-dimensional array. It gives -1,
  // as does a negative index.
  runOne(h, {op::array_get_dim_size, H::reg(1), a, 2});
  EXPECT_EQ(gRegisters[1], -1);
  runOne(h, {op::array_get_dim_size, H::reg(1), a, -1});
  EXPECT_EQ(gRegisters[1], -1);
  runOne(h, {op::array_get_type, H::reg(1), a});
  EXPECT_EQ(gRegisters[1], 0);
  // Operands are the array, the value and then the indexes: 7 goes to [3][0], but the first
  // dimension has rows 0 to 2. The next statement fails because it gives one index for two
  // dimensions.
  EXPECT_EQ(runOne(h, {op::array_set_val, a, 7, 3, 0}), "failed to set index: [3][0]\n");
  EXPECT_EQ(runOne(h, {op::array_get_val, H::reg(1), a, 0}), "failed to get index: [0]\n");
  EXPECT_EQ(runOne(h, {op::array_get_dim, H::reg(1), 3}), "operand [3] is not a valid array\n");
  EXPECT_EQ(runOne(h, {op::array_resize_dim, a, 1, 0}), "failed to resize array [15]\n");
  // Each dimension is below the limit alone, but 3 * 2000000 is 6000000 elements. A resize is
  // therefore checked by its product, as a creation is.
  EXPECT_EQ(runOne(h, {op::array_resize_dim, a, 1, 2000000}),
            "array too large: [3][2000000]\n");
}

TEST(ArrayOps, ElementsOfEachKind) {
  H h;
  const int32_t ints = create(h, 0, {2});
  EXPECT_EQ(runOne(h, {op::array_set_val, ints, 2147483647, 0}), "");
  // Integer elements hold 32 bits: 2^32 has no bits set in its low half and reads back as 0,
  // without an error.
  EXPECT_EQ(runOne(h, {op::array_set_val, ints, int64_t{1} << 32, 1}), "");
  runOne(h, {op::array_get_val, H::reg(1), ints, 0});
  EXPECT_EQ(gRegisters[1], 2147483647);
  runOne(h, {op::array_get_val, H::reg(1), ints, 1});
  EXPECT_EQ(gRegisters[1], 0);

  const int32_t texts = create(h, 1, {2});
  // The text is expanded when it is stored, so {s4} becomes the current content of string register
  // 4 and the element holds "quick R".
  gStringRegisters[4] = "R";
  EXPECT_EQ(runOne(h, {op::array_set_val, texts, H::quick("quick {s4}"), 1}), "");
  EXPECT_EQ(runOne(h, {op::array_get_val, 3, texts, 1}), "");
  EXPECT_STREQ(gStringRegisters[3].c_str(), "quick R");
  EXPECT_EQ(runOne(h, {op::array_get_val, 200, texts, 1}), "Invalid Register ID: 200\n");

  const int32_t positions = create(h, 2, {1});
  gPositionRegisters[1].o.set(1.0f, 2.0f, 3.0f);
  // For a position array the value operand is a register number, so this stores the content of
  // position register 1, not the number 1.
  EXPECT_EQ(runOne(h, {op::array_set_val, positions, 1, 0}), "");
  bool condition = false;
  EXPECT_EQ(runOne(h, {op::array_eq, positions, 1, 0}, &condition), "");
  EXPECT_TRUE(condition);
  EXPECT_EQ(runOne(h, {op::array_neq, positions, 1, 0}, &condition), "");
  EXPECT_FALSE(condition);
  // Positions can be tested for equality but have no order, so the ordering test reports an error
  // and fails its condition.
  EXPECT_EQ(runOne(h, {op::array_gt, positions, 1, 0}, &condition),
            "invalid operation for pos array\n");
  EXPECT_FALSE(condition);
  EXPECT_EQ(runOne(h, {op::array_eq, positions, 128, 0}, &condition), "Invalid Register ID: 128\n");
  EXPECT_FALSE(condition);
  EXPECT_EQ(runOne(h, {op::array_get_val, 5, positions, 0}), "");
  EXPECT_EQ(gPositionRegisters[5].o.y, 2.0f);
}

TEST(ArrayOps, TextAndIntegerTests) {
  H h;
  const int32_t t = create(h, 1, {1});
  runOne(h, {op::array_set_val, t, H::quick("b"), 0});
  struct Case {
    int64_t opcode;
    const char* value;
    bool holds;
  };
  // The element is the left side and the operand the right, so the first row asks whether "b" is
  // greater than "abc". It holds although "b" is shorter: the first differing character decides,
  // and a prefix such as "b" sorts before "ba".
  const Case cases[] = {{op::array_gt, "abc", true},  {op::array_ge, "b", true},
                        {op::array_lt, "abc", false}, {op::array_eq, "b", true},
                        {op::array_neq, "b", false},  {op::array_le, "ba", true}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a result that was not stored cannot pass.
    bool condition = !c.holds;
    EXPECT_EQ(runOne(h, {c.opcode, t, H::quick(c.value), 0}, &condition), "");
    EXPECT_EQ(condition, c.holds) << c.opcode << " " << c.value;
  }
  runOne(h, {op::array_set_val, t, H::quick("ab"), 0});
  bool condition = true;
  runOne(h, {op::array_gt, t, H::quick("abc"), 0}, &condition);
  EXPECT_FALSE(condition);
  // A bad string, index or handle makes the condition false as well as reporting an error, so a
  // script block guarded by the test is not entered.
  EXPECT_EQ(runOne(h, {op::array_eq, t, H::quickStr(900), 0}, &condition),
            "Invalid Quick String ID: 900\n");
  EXPECT_FALSE(condition);
  EXPECT_EQ(runOne(h, {op::array_eq, t, H::quick("ab"), 1}, &condition), "failed to get index: [1]\n");
  EXPECT_FALSE(condition);
  EXPECT_EQ(runOne(h, {op::array_eq, 3, 1, 1}, &condition), "operand [3] is not a valid array\n");
  EXPECT_FALSE(condition);

  const int32_t i = create(h, 0, {1});
  runOne(h, {op::array_set_val, i, -5, 0});
  runOne(h, {op::array_lt, i, 0, 0}, &condition);
  EXPECT_TRUE(condition);
}

TEST(ArrayOps, PushPopAndRows) {
  H h;
  const int32_t grid = create(h, 0, {2, 3});
  const int32_t texts = create(h, 1, {3});
  EXPECT_EQ(runOne(h, {op::array_push, grid, texts}), "incompatible types\n");
  const int32_t row = create(h, 0, {3});
  runOne(h, {op::array_set_val, row, 9, 2});
  // Pushing on a two-dimensional array adds a whole row, which must match the kind and the row
  // length: three elements fit the {2, 3} grid and make it three rows, while the two-element row
  // below is refused.
  EXPECT_EQ(runOne(h, {op::array_push, grid, row}), "");
  runOne(h, {op::array_get_dim_size, H::reg(1), grid, 0});
  EXPECT_EQ(gRegisters[1], 3);
  const int32_t shortRow = create(h, 0, {2});
  EXPECT_EQ(runOne(h, {op::array_push, grid, shortRow}),
            "failed to push array [" + std::to_string(shortRow) + "] on array [15]\n");
  EXPECT_EQ(runOne(h, {op::array_pop, H::reg(2), grid}), "");
  // Popping a row yields the handle of an array holding it, so the 9 pushed at index 2 is read
  // back through that handle.
  const auto popped = static_cast<int32_t>(gRegisters[2]);
  runOne(h, {op::array_get_val, H::reg(1), popped, 2});
  EXPECT_EQ(gRegisters[1], 9);

  // A single dimension may have size 0, unlike the inner dimension in the creation test. Such an
  // array refuses a pop but grows again by a push.
  const int32_t empty = create(h, 0, {0});
  EXPECT_EQ(runOne(h, {op::array_pop, H::reg(1), empty}),
            "failed to pop int from array [" + std::to_string(empty) + "]\n");
  EXPECT_EQ(runOne(h, {op::array_push, empty, 4}), "");
  EXPECT_EQ(runOne(h, {op::array_pop, H::reg(1), empty}), "");
  EXPECT_EQ(gRegisters[1], 4);
  EXPECT_EQ(runOne(h, {op::array_pop, 4, texts}), "");
  EXPECT_EQ(runOne(h, {op::array_pop, 200, texts}), "Invalid Register ID: 200\n");
  runOne(h, {op::array_get_dim_size, H::reg(1), texts, 0});
  EXPECT_EQ(gRegisters[1], 2);  // a refused destination pops nothing

  // The first pop takes the one row and leaves none; the second has nothing to take and names the
  // multidimensional case in its error.
  const int32_t one = create(h, 0, {1, 1});
  EXPECT_EQ(runOne(h, {op::array_pop, H::reg(1), one}), "");
  EXPECT_EQ(runOne(h, {op::array_pop, H::reg(1), one}),
            "failed to pop array from multidimensional array [" + std::to_string(one) + "]\n");

  // Freeing ends the handle, so a later use is reported like a number that was never an array.
  EXPECT_EQ(runOne(h, {op::array_free, row}), "");
  EXPECT_EQ(runOne(h, {op::array_get_dim, H::reg(1), row}),
            "operand [" + std::to_string(row) + "] is not a valid array\n");
}

TEST(ArrayOps, FilesUnderTheStorageFolder) {
  H h;
  const int32_t a = create(h, 0, {2});
  runOne(h, {op::array_set_val, a, 5, 0});
  runOne(h, {op::array_set_val, a, -1, 1});
  EXPECT_EQ(runOne(h, {op::array_save_file, a, H::quick("nums")}), "");
  // The header is the magic, version 1, kind 0, one dimension and its size 2, four bytes each.
  // Every element follows as a byte length of 4 and its value. The explicit counts 20 and 16 are
  // needed because the literals contain zero bytes.
  const std::string expected = std::string("ATOY\x01\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0", 20) +
                               std::string("\x04\0\0\0\x05\0\0\0\x04\0\0\0\xFF\xFF\xFF\xFF", 16);
  EXPECT_EQ(readFile(h.storageFile("nums.yotarray")), expected);
  EXPECT_EQ(runOne(h, {op::array_load_file, H::reg(1), H::quick("nums")}), "");
  const auto loaded = static_cast<int32_t>(gRegisters[1]);
  runOne(h, {op::array_get_val, H::reg(2), loaded, 1});
  EXPECT_EQ(gRegisters[2], -1);

  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
    bool stores;
  };
  const std::string path = h.storageFolder() + "/";
  // Broken files, each written directly under the name the script will load. "cut" keeps 30 of the
  // 36 bytes, so it ends inside the length of the second element. Where stores is true the
  // register must become 0.
  const Case cases[] = {
      {"v2", "ATOY" + le32(2) + le32(0) + le32(1) + le32(0),
       "array file version is newer than the current version\n", true},
      {"v0", "ATOY" + le32(0) + le32(0) + le32(1) + le32(0), "", false},
      {"kind9", "ATOY" + le32(1) + le32(9) + le32(1) + le32(0), "", false},
      {"k15", "ATOY" + le32(1) + le32(0) + le32(15), "failed to create array from file\n", true},
      {"huge", "ATOY" + le32(1) + le32(0) + le32(2) + le32(0x7FFFFFFF) + le32(0x7FFFFFFF),
       "failed to create array from file\n", true},
      {"cut", expected.substr(0, 30), "failed to create array from file\n", true},
      {"magic", "NOPE", "", true},
  };
  for (const Case& c : cases) {
    writeFile(path + c.name + ".yotarray", c.bytes);
    gRegisters[1] = 99;
    std::string error = c.error;
    // This message contains the storage path, known at run time, so it is built here rather than
    // in the table.
    if (std::string(c.name) == "magic") {
      error = "could not open as array file: " + sStoragePath.str() + "Heartland\\magic.yotarray\n";
    }
    EXPECT_EQ(runOne(h, {op::array_load_file, H::reg(1), H::quick(c.name)}), error) << c.name;
    if (c.stores) {
      EXPECT_EQ(gRegisters[1], 0) << c.name;
    } else if (std::string(c.name) == "kind9") {
      EXPECT_EQ(gRegisters[1], 99);  // an unknown kind stores nothing
    } else {
      EXPECT_NE(gRegisters[1], 0) << c.name;
    }
  }
  EXPECT_EQ(runOne(h, {op::array_delete_file, H::quick("nums")}), "");
  EXPECT_EQ(readFile(h.storageFile("nums.yotarray")), "");
  // Names are plain file names: a slash is refused, which keeps the file in the storage folder.
  EXPECT_EQ(runOne(h, {op::array_save_file, a, H::quick("a/b")}), "invalid character in file path\n");
}

TEST(ArrayOps, BuiltInSortAndItsRefusals) {
  H h;
  const int32_t a = create(h, 0, {3});
  const int32_t values[] = {3, 1, 2};
  for (int32_t i = 0; i < 3; ++i) runOne(h, {op::array_set_val, a, values[i], i});
  EXPECT_EQ(runOne(h, {op::array_sort, a, 0}), "");
  std::vector<int64_t> got;
  for (int32_t i = 0; i < 3; ++i) {
    runOne(h, {op::array_get_val, H::reg(1), a, i});
    got.push_back(gRegisters[1]);
  }
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 3}));
  // Mode 0 sorts upwards, as checked above, and 2 is no mode at all.
  EXPECT_EQ(runOne(h, {op::array_sort, a, 2}), "invalid sort mode\n");
  const int32_t p = create(h, 2, {2});
  EXPECT_EQ(runOne(h, {op::array_sort, p, 0}), "not supported for this type of array\n");
  const int32_t one = create(h, 0, {1});
  // An array of a single element counts as a failed sort, not as one already in order.
  EXPECT_EQ(runOne(h, {op::array_sort, one, 0}), "failed to sort array\n");
  EXPECT_EQ(runOne(h, {op::array_sort_custom, a, 0}), "invalid script no\n");
}

// A test-only operation standing in for the one that sets script result
// values: test_probe_a sets the count to 1 and result 1 to its operand.
void setOneResult(OperationFrame& f) {
  gExtensionContext.scriptResultCount = 1;
  gExtensionContext.scriptResults[0] = f.x(1);
}
constexpr OperationRow kResultRows[] = {{op::test_probe_a, setOneResult}};

// Uses register 9 so that reading the elements leaves registers 0 and 1 as the last comparison
// left them.
std::vector<int64_t> intsOf(H& h, int32_t handle, int32_t n) {
  std::vector<int64_t> out;
  for (int32_t i = 0; i < n; ++i) {
    runOne(h, {op::array_get_val, H::reg(9), handle, i});
    out.push_back(gRegisters[9]);
  }
  return out;
}

TEST(ArrayOps, SortByScript) {
  H h;
  installOperationFamily("test operations", kResultRows);
  // Comparator: result 1 = (register 0 <= register 1), through a local.
  const int32_t ascending = h.addScript(
      "ascending", H::text({{op::assign, H::local(0), 0},
                            {op::try_begin},
                            {op::ge, H::reg(1), H::reg(0)},
                            {op::assign, H::local(0), 1},
                            {op::try_end},
                            {op::test_probe_a, H::local(0)}}));
  // Writes a register but no script result, so the sort gets no answer from it.
  const int32_t silent = h.addScript("silent", H::text({{op::assign, H::reg(5), 1}}));
  const int32_t frees = h.addScript("frees", H::text({{op::array_free, H::reg(7)}}));
  const int32_t values[] = {3, 1, 2, 5, 4};

  const int32_t a = create(h, 0, {5});
  for (int32_t i = 0; i < 5; ++i) runOne(h, {op::array_set_val, a, values[i], i});
  EXPECT_EQ(runOne(h, {op::array_sort_custom, a, ascending}), "");
  EXPECT_EQ(intsOf(h, a, 5), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  // Registers 0 and 1 keep the last compared keys.
  EXPECT_TRUE(gRegisters[0] >= 1 && gRegisters[0] <= 5 && gRegisters[1] >= 1 && gRegisters[1] <= 5);
  // The values are all different, so equal registers would mean an element was compared with
  // itself.
  EXPECT_NE(gRegisters[0], gRegisters[1]);

  // A comparator that never answers: given up, unchanged.
  gExtensionContext.scriptResultCount = 0;
  const int32_t b = create(h, 0, {5});
  for (int32_t i = 0; i < 5; ++i) runOne(h, {op::array_set_val, b, values[i], i});
  EXPECT_EQ(runOne(h, {op::array_sort_custom, b, silent}), "failed to sort array\n");
  EXPECT_EQ(intsOf(h, b, 5), (std::vector<int64_t>{3, 1, 2, 5, 4}));

  // A comparator that frees the array being sorted is refused.
  gRegisters[7] = b;
  const std::string errors = runOne(h, {op::array_sort_custom, b, frees});
  // Compares just the first line: the refusal comes from the free inside the comparator, and the
  // sort may report more after it.
  EXPECT_EQ(errors.substr(0, errors.find('\n') + 1),
            "array [" + std::to_string(b) + "] is being sorted\n");
  EXPECT_EQ(intsOf(h, b, 5), (std::vector<int64_t>{3, 1, 2, 5, 4}));
  // The array is busy only while its sort runs, so the same free succeeds once the sort has ended.
  EXPECT_EQ(runOne(h, {op::array_free, b}), "");
}

// A comparator that sorts a new array of its own by itself nests sorts as
// deep as script calls may go (256 comparator runs), then every sort in
// progress gives up: each of the 257 reports its failure once, and no
// comparator runs again after the refusal, whether it answers or not.
TEST(ArrayOps, ComparatorsThatSortNestAsDeepAsScriptCalls) {
  H h;
  installOperationFamily("test operations", kResultRows);
  struct Case {
    const char* what;
    bool answers;
  };
  for (const Case c : {Case{"answers true", true}, Case{"never answers", false}}) {
    resetScriptState();
    gScripts.clear();
    // The script has to name its own number before it is added. The number is the current script
    // count, and the assertion on addScript confirms it.
    const auto self = static_cast<int64_t>(gScripts.size());
    const std::vector<int64_t> count = {op::val_add, H::reg(5), 1};
    // The handle lives in a local, so each nested run sorts and frees its own array.
    const std::vector<int64_t> make = {op::array_create, H::local(0), 0, 2};
    const std::vector<int64_t> sort = {op::array_sort_custom, H::local(0), self};
    const std::vector<int64_t> free = {op::array_free, H::local(0)};
    const std::string body = c.answers ? H::text({count, make, sort, free, {op::test_probe_a, 1}})
                                       : H::text({count, make, sort, free});
    ASSERT_EQ(h.addScript("nests", body), self);
    gRegisters[5] = 0;
    const int32_t a = create(h, 0, {2});
    const std::string errors = runOne(h, {op::array_sort_custom, a, self});
    // Register 5 is raised once at the start of each run, so it tells how many comparators ran
    // before the refusal.
    EXPECT_EQ(gRegisters[5], kMaxCallDepth) << c.what;
    size_t failures = 0;
    for (size_t pos = errors.find("failed to sort array\n"); pos != std::string::npos;
         pos = errors.find("failed to sort array\n", pos + 1)) {
      ++failures;
    }
    // One failure for each of the nested sorts and one for the sort started by the test: 256 + 1 =
    // 257.
    EXPECT_EQ(failures, static_cast<size_t>(kMaxCallDepth) + 1) << c.what;
    EXPECT_EQ(errors.find("nested deeper"), std::string::npos) << c.what;
    EXPECT_EQ(runOne(h, {op::array_free, a}), "") << c.what;
    // The refusal ended with the outermost sort: the next sort by script
    // asks its comparator again.
    const int32_t counts =
        h.addScript("counts", H::text({{op::val_add, H::reg(6), 1}, {op::test_probe_a, 1}}));
    gRegisters[6] = 0;
    const int32_t b = create(h, 0, {2});
    EXPECT_EQ(runOne(h, {op::array_sort_custom, b, counts}), "") << c.what;
    // Two elements need a single comparison, so an answering comparator runs once.
    EXPECT_EQ(gRegisters[6], 1) << c.what;
  }
}

TEST(ArrayOps, SweepOfTheFamily) {
  H h;
  // The number is pinned, so a change that alters what the sweep returns for this family has to
  // update it.
  EXPECT_EQ(H::sweepFamily("script arrays"), 23);
}

}  // namespace
