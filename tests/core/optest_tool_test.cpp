// The optest tool as a user runs it: a server folder with the demo module,
// one block, the report on standard output and the exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_http_server.h"
#include "support/file_bytes.h"
#include "support/server_process.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace {

class OptestTool : public ServerFolderTest {
 protected:
  // Runs optest with the arguments and the server folder, module Heartland
  // and the block appended; per-user folders inside the temporary folder.
  // extraEnv entries ("NAME=value") join the environment; with addressSpace
  // not 0 the tool's address space is limited to that many bytes (not in a
  // build with the address sanitizer, whose shadow memory reserves
  // terabytes).
  ToolRun run(std::vector<std::string> options, const std::string& block,
              const std::string& module = "Heartland", std::vector<std::string> extraEnv = {},
              [[maybe_unused]] rlim_t addressSpace = 0) {
    const std::string tool = (fs::path(TOLVARK_BINARY_DIR) / "tools" / "optest").string();
    if (!fs::exists(tool)) return {};
    options.insert(options.end(), {root_, module, block});
    return runTool(tool, options, dir_.path(), extraEnv, addressSpace);
  }

  void SetUp() override {
    ServerFolderTest::SetUp();
    if (!fs::exists(fs::path(TOLVARK_BINARY_DIR) / "tools" / "optest")) {
      GTEST_SKIP() << "optest is not built";
    }
  }
};

TEST_F(OptestTool, ReportsWhatTheBlockLeft) {
  struct Case {
    std::vector<std::string> options;
    std::string block;
    std::string out;
  };
  const Case cases[] = {
      {{}, "1 2105 2 72057594037927936 5", "condition: true\nr0=5\n"},
      {{}, "1 31 2 1 2", "condition: false\n"},
      {{"--reg", "4=-7", "--fp", "1=1.5", "--pos", "3=1,2,3"},
       "1 729 2 3 250",
       "condition: true\nr4=-7\nfp1=1.5\np3=o(2.5,2,3) s(1,0,0) f(0,1,0) u(0,0,1)\n"},
      {{"--reg", "1=7", "--sreg", "3=x{reg1}^y"},
       "2 60 1 3 2075 1 1099511627776",
       "condition: true\nresult: 1099511627776\nresult text: 'x7\\x0Ay'\nr1=7\n"
       "s3='x{reg1}^y'\n"},
      {{},
       "1 2108 2 72057594037927936 0",
       "condition: true\nr0=40000000\n"
       "console: SCRIPT ERROR: Division by zero\n"
       "console: - optest (line 0, opcode 2108, modifier 0x0)\n"
       "log: SCRIPT ERROR: Division by zero\n"
       "log: - optest (line 0, opcode 2108, modifier 0x0)\n"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.options, c.block);
    EXPECT_EQ(r.status, 0) << c.block << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.block;
  }
}

// Blocks that once tripped a sanitizer (tests/data/ops/<name>.block, run
// with the options of <name>.args when there is one; scripts/fuzz.sh
// replays them in its clang build too): they run to their report, and the
// sanitizers of a Sanitize build stop the tool with a non-zero status.
TEST_F(OptestTool, ReplaysTheSavedBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> expected;  // pieces of the report, in order
  };
  const Case cases[] = {
      // A ray straight down onto the flat scene's ground at (200, 200): the
      // ground is hit, no prop instance.
      {"cast_ray_collision_downcast", {"condition: true\n", "r0=-1\n", "p1=o(200,200,0) "}},
      // Parameter -9223372036854775808 of a run with none: N - 1 in 32 bits.
      {"store_script_param_int64_min",
       {"condition: true\n", "console: SCRIPT ERROR: Invalid Script Parameter ID: -1\n"}},
      // A negative store target with a register (a local) tag in its top
      // byte: refused at its statement, never written.
      {"val_add_negative_tagged_target",
       {"condition: true\n", "console: SCRIPT ERROR: Invalid Register ID: 687865857\n"}},
      {"val_add_negative_tagged_local",
       {"condition: true\n", "console: SCRIPT ERROR: Invalid Local Variable ID: 1048576\n"}},
  };
  const fs::path folder = fs::path(TOLVARK_TEST_DATA_DIR) / "ops";
  for (const Case& c : cases) {
    const std::string block = readFile((folder / (std::string(c.name) + ".block")).string());
    ASSERT_FALSE(block.empty()) << c.name;
    std::vector<std::string> options;
    std::istringstream words(readFile((folder / (std::string(c.name) + ".args")).string()));
    for (std::string word; words >> word;) options.push_back(word);
    const ToolRun r = run(options, block.substr(0, block.find('\n')));
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << c.name << "\n" << r.err;
    size_t at = 0;
    for (const std::string& piece : c.expected) {
      at = r.out.find(piece, at);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << piece << "\n" << r.out;
      if (at == std::string::npos) break;
    }
  }
}

// Row five of the script memory account's reproducers (shared/repro's
// ops/dict_erase_600.block and ops/name_override_remove_600.block): 600
// rounds of setting a 1 MiB entry (a dictionary's, a name override) and a
// short one and erasing the long one, under a 64 MiB budget in an address
// space of 3 GB. On the old account the short entry moved into the erased
// place kept the long one's block uncharged: 640 MB held. Now the erased
// entry's block goes with it, and what is held is on the account: refused
// once the budget is full, the tool's memory within the budget and a fixed
// margin.
TEST_F(OptestTool, SetAndEraseLoopsStayWithinTheScriptMemoryBudget) {
  const std::string big = dir_.path() + "/one_mib.txt";
  std::ofstream(big) << std::string(size_t{1} << 20, 'L');
  const std::vector<std::string> registers = {"--sreg", "1=@" + big, "--sreg", "2=b{reg1}", "--sreg", "3=s{reg1}",
                                              "--sreg", "4=x"};
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kMostKiB = size_t{768} << 10;
#else
  constexpr size_t kMostKiB = (size_t{64} + 256) << 10;
#endif
  for (const char* name : {"dict_erase_600", "name_override_remove_600"}) {
    SCOPED_TRACE(name);
    const std::string block = readFile((fs::path(TOLVARK_TEST_DATA_DIR) / "ops" / (std::string(name) + ".block")).string());
    ASSERT_FALSE(block.empty());
    const ToolRun r = run(registers, block, "Heartland", {"TOLVARK_TEST_SCRIPT_MEMORY_BUDGET=67108864"}, 3000000000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("condition: "), std::string::npos) << r.out.substr(0, 2000) << r.err;
    EXPECT_GT(r.peakKiB, 0u);
    EXPECT_LT(r.peakKiB, kMostKiB) << "optest held more than " << (kMostKiB >> 10) << " MiB";
  }
}

// A statement block in the module text form from its statements, each an
// opcode and its operands; accountReg(n) is the operand of register n.
int64_t accountReg(int64_t n) { return (int64_t{1} << 56) + n; }
std::string accountBlock(std::initializer_list<std::vector<int64_t>> statements) {
  std::string text = std::to_string(statements.size());
  for (const std::vector<int64_t>& statement : statements) {
    text += " " + std::to_string(statement[0]) + " " + std::to_string(statement.size() - 1);
    for (size_t k = 1; k < statement.size(); ++k) text += " " + std::to_string(statement[k]);
  }
  return text;
}

// The "memory <when>: account=A heap=H" lines of an optest --memory run.
struct AccountAndHeapAt {
  int64_t account = -1;
  int64_t heap = -1;
};
AccountAndHeapAt memoryAt(const std::string& out, const std::string& when) {
  AccountAndHeapAt at;
  const std::string mark = "memory " + when + ": account=";
  const size_t found = out.find(mark);
  if (found == std::string::npos) return at;
  at.account = std::strtoll(out.c_str() + found + mark.size(), nullptr, 10);
  const size_t heap = out.find(" heap=", found);
  if (heap != std::string::npos) at.heap = std::strtoll(out.c_str() + heap + 6, nullptr, 10);
  return at;
}

// Row six: the script memory account against the heap's own figure (the C
// library's in-use bytes, or the address sanitizer's count). Each row's
// block grows a kind of structure the scripts hold, by operations or by
// Lua calls (lua_call_by_name of a function in the module's main.lua), and
// its --then block shrinks it again (frees, erases, empties); after each,
// the account has moved as the heap has, within a slack of what the
// allocator keeps of freed blocks for reuse and a fiftieth.
TEST_F(OptestTool, TheScriptMemoryAccountMovesAsTheHeapDoes) {
  // The Lua side of the rows.
  std::ofstream(root_ + "/Modules/Heartland/lua/main.lua") << R"(
function growLua() held = {} for i = 1, 4000 do held[i] = {string.rep('h', 2000) .. i, i, {i}} end end
function dropLua() held = nil collectgarbage() collectgarbage() end
function growLanes()
  local lanes = require('lanes').configure()
  linda = lanes.linda()
  for i = 1, 40 do linda:send('k', string.rep('l', 100000) .. i) end
  local gen = lanes.gen('*', function(n) local t = {} for i = 1, n do t[i] = string.rep('w', 1000) .. i end return #t end)
  lane = gen(4000)
  lane:join()
end
function dropLanes() linda = nil lane = nil collectgarbage() collectgarbage() end
function growSqlite()
  db = require('lsqlite3').open_memory()
  db:exec('create table t(b)')
  for i = 1, 40 do db:exec('insert into t values (zeroblob(100000))') end
end
function dropSqlite() db:close() db = nil collectgarbage() collectgarbage() end
function logLines() for i = 1, 2000 do game._log(string.rep('g', 1000) .. i) end end
)";
  std::ofstream(root_ + "/Modules/Heartland/lua/msfiles/header_operations.py", std::ios::app)
      << "\nlua_call_by_name = 5112\n";
  const std::string text = dir_.path() + "/text_64k.txt";
  std::ofstream(text) << std::string(size_t{64} << 10, 'v');
  // Registers: 1 a text of 64 KiB, 2 and 3 keys that name the loop's
  // counter, 4 a short text, 5 a file name, 6 the Lua function's name.
  const std::vector<std::string> registers = {"--sreg", "1=@" + text, "--sreg", "2=long{reg1}", "--sreg",
                                              "3=short{reg1}", "--sreg", "4=x", "--sreg", "5=accountfile"};
  const int64_t r0 = accountReg(0);
  const int64_t r1 = accountReg(1);
  const int64_t r2 = accountReg(2);
  const auto luaCall = [](const char* function) {
    return std::vector<std::string>{"--sreg", std::string("6=") + function};
  };
  const std::string callLua = accountBlock({{5112, 6, 0}});
  struct AccountRow {
    const char* name;
    std::vector<std::string> options;
    std::string block;
    std::string thenBlock;
  };
  const AccountRow rows[] = {
      // 300 long and 300 short entries; the long ones of the first half
      // erased (the short entry moved into each place), then all freed.
      {"dictionaries", registers,
       accountBlock({{3200, r0}, {6, r1, 0, 300}, {3212, r0, 2, 1}, {3212, r0, 3, 4}, {3, 0}, {6, r1, 0, 150},
                     {3221, r0, 2}, {3, 0}}),
       accountBlock({{3201, r0}})},
      // A text array of 400 texts, cut to 100, then freed.
      {"arrays", registers,
       accountBlock({{5000, r0, 1, 400}, {6, r1, 0, 400}, {5006, r0, 1, r1}, {3, 0}, {5011, r0, 0, 100}}),
       accountBlock({{5001, r0}})},
      // Registers 10..109 take the 64 KiB text, then a short one.
      {"registers", registers, accountBlock({{6, r1, 10, 110}, {2321, r1, 1}, {3, 0}}),
       accountBlock({{6, r1, 10, 110}, {2321, r1, 4}, {3, 0}})},
      // Troop names, plural names and notes, and party notes take the text,
      // then a short one.
      {"record texts and notes", registers,
       accountBlock({{6, r1, 0, 16}, {1501, r1, 1}, {1502, r1, 1}, {6, r2, 0, 16}, {1117, r1, r2, 1, 0}, {3, 0},
                     {3, 0}, {6, r1, 0, 13}, {6, r2, 0, 16}, {1119, r1, r2, 1, 0}, {3, 0}, {3, 0}}),
       accountBlock({{6, r1, 0, 16}, {1501, r1, 4}, {1502, r1, 4}, {6, r2, 0, 16}, {1117, r1, r2, 4, 0}, {3, 0},
                     {3, 0}, {6, r1, 0, 13}, {6, r2, 0, 16}, {1119, r1, r2, 4, 0}, {3, 0}, {3, 0}})},
      // A dictionary of 200 long entries saved as JSON and loaded into a
      // second one; its text and binary files, a text array's file (their
      // copies are gone when the save ends); then both freed.
      {"JSON and saves", registers,
       accountBlock({{3200, r0}, {6, r1, 0, 200}, {3212, r0, 2, 1}, {3, 0}, {3218, r0, 5}, {3200, r2},
                     {3217, r2, 5, 1}, {3204, r0, 5, 1}, {3204, r0, 5, 0}}),
       accountBlock({{3201, r0}, {3201, r2}})},
      {"Lua heap", luaCall("growLua"), callLua,
       accountBlock({{5112, 7, 0}})},
      {"lanes and lindas", luaCall("growLanes"), callLua, accountBlock({{5112, 7, 0}})},
      {"SQLite", luaCall("growSqlite"), callLua, accountBlock({{5112, 7, 0}})},
      {"log lines", luaCall("logLines"), callLua, accountBlock({{5112, 6, 0}})},
  };
  const char* drops[] = {"", "", "", "", "", "dropLua", "dropLanes", "dropSqlite", "logLines"};
  constexpr int64_t kSlack = int64_t{256} << 10;
  const auto agree = [](int64_t account, int64_t heap) {
    const int64_t larger = std::max(account < 0 ? -account : account, heap < 0 ? -heap : heap);
    const int64_t gap = account - heap;
    return (gap < 0 ? -gap : gap) <= kSlack + larger / 50;
  };
  size_t k = 0;
  for (const AccountRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> options = row.options;
    options.insert(options.end(), {"--memory", "--then", row.thenBlock});
    if (drops[k][0] != '\0') options.insert(options.end(), {"--sreg", std::string("7=") + drops[k]});
    ++k;
    const ToolRun r = run(options, row.block);
    ASSERT_EQ(r.status, 0) << r.err;
    const AccountAndHeapAt loaded = memoryAt(r.out, "loaded");
    const AccountAndHeapAt grown = memoryAt(r.out, "block");
    const AccountAndHeapAt shrunk = memoryAt(r.out, "then");
    ASSERT_GE(loaded.account, 0) << r.out;
    ASSERT_GE(grown.account, 0) << r.out;
    ASSERT_GE(shrunk.account, 0) << r.out;
    const int64_t accountGrowth = grown.account - loaded.account;
    const int64_t heapGrowth = grown.heap - loaded.heap;
    if (std::string(row.name) != "log lines") {
      EXPECT_GT(accountGrowth, int64_t{3} << 20) << r.out;
    }
    EXPECT_TRUE(agree(accountGrowth, heapGrowth))
        << "grown: account " << accountGrowth << ", heap " << heapGrowth << "\n" << r.out;
    EXPECT_TRUE(agree(shrunk.account - loaded.account, shrunk.heap - loaded.heap))
        << "shrunk: account " << shrunk.account - loaded.account << ", heap " << shrunk.heap - loaded.heap << "\n"
        << r.out;
  }
}

// Each block that grows a structure of the scripts or of the host (a party
// with its name, notes and members; dictionaries and their copies, erasures
// and JSON; arrays grown, copied, sorted and cut; texts into registers;
// name overrides; Lua's lanes and SQLite), run with its first allocation
// that the script memory account could refuse refused, then its second, and
// so on (optest --refuse-each): every refusal is the operation's memory
// error in the middle of its work, and what it leaves must be whole. The
// block then runs once more unrefused, its --then block reads and frees
// what it made, and three campaign frames pass over the parties: nothing
// crashes, and in a Sanitize build nothing trips a sanitizer.
TEST_F(OptestTool, ARefusedAllocationAnywhereInAnOperationLeavesItsStructuresWhole) {
  std::ofstream(root_ + "/Modules/Heartland/lua/main.lua") << R"(
function growLua()
  local lanes = require('lanes').configure()
  linda = linda or lanes.linda()
  linda:send('k', string.rep('l', 10000))
  local gen = lanes.gen('*', function(n) local t = {} for i = 1, n do t[i] = i end return #t end)
  local lane = gen(100)
  lane:join()
  db = db or require('lsqlite3').open_memory()
  db:exec('create table if not exists t(b)')
  db:exec('insert into t values (zeroblob(10000))')
end
function dropLua() linda = nil if db then db:close() end db = nil collectgarbage() end
)";
  std::ofstream(root_ + "/Modules/Heartland/lua/msfiles/header_operations.py", std::ios::app)
      << "\nlua_call_by_name = 5112\n";
  const std::string text = dir_.path() + "/text_8k.txt";
  std::ofstream(text) << std::string(size_t{8} << 10, 'v');
  const std::vector<std::string> registers = {"--sreg", "1=@" + text, "--sreg", "2=long{reg1}", "--sreg",
                                              "3=short{reg1}", "--sreg", "4=x", "--sreg", "5=refusedfile",
                                              "--sreg", "6=growLua", "--sreg", "7=dropLua"};
  const int64_t r0 = accountReg(0);
  const int64_t r1 = accountReg(1);
  const int64_t r2 = accountReg(2);
  const int64_t r3 = accountReg(3);
  const struct RefusedRow {
    const char* name;
    std::string block;
    std::string thenBlock;
  } rows[] = {
      {"parties", accountBlock({{6, r1, 0, 3}, {1100, 0, 0}, {1669, r0, 1}, {1119, r0, 0, 1, 0}, {1610, r0, 1, 20},
                                {501, r0, 5000, 7}, {3, 0}}),
       accountBlock({{2330, 9, 14}})},
      {"dictionaries", accountBlock({{3200, r0}, {6, r1, 0, 20}, {3212, r0, 2, 1}, {3212, r0, 3, 4}, {3, 0},
                                     {6, r1, 0, 10}, {3221, r0, 2}, {3, 0}, {3200, r2}, {3203, r2, r0, 1},
                                     {3218, r2, 5}, {3217, r2, 5, 1}, {3201, r0}}),
       accountBlock({{3201, r2}})},
      {"arrays", accountBlock({{5000, r0, 1, 10, 3}, {6, r1, 0, 10}, {5006, r0, 1, r1, 1}, {3, 0},
                               {5011, r0, 0, 40}, {5002, r2, r0}, {5015, r2, 0, 1}, {5000, r3, 1, 0},
                               {6, r1, 0, 30}, {5009, r3, 1}, {3, 0}, {5010, 8, r3}, {5011, r2, 1, 1}}),
       accountBlock({{5001, r0}, {5001, r2}, {5001, r3}})},
      {"texts into registers", accountBlock({{6, r1, 10, 40}, {2321, r1, 1}, {4218, r1, 1, 4, 3}, {4215, r1, 1},
                                             {4222, r1, 10, 3}, {3, 0}}),
       accountBlock({{6, r1, 10, 40}, {2321, r1, 4}, {3, 0}})},
      {"name overrides", accountBlock({{6, r1, 0, 30}, {3515, r1, 1}, {3, 0}, {6, r1, 0, 15}, {3516, r1}, {3, 0}}),
       accountBlock({{6, r1, 0, 30}, {3516, r1}, {3, 0}})},
      {"lanes and SQLite", accountBlock({{5112, 6, 0}}), accountBlock({{5112, 7, 0}})},
  };
  for (const RefusedRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> options = registers;
    options.insert(options.end(), {"--refuse-each", "2000", "--campaign-frames", "3", "--then", row.thenBlock});
    const ToolRun r = run(options, row.block);
    EXPECT_EQ(r.status, 0) << r.err << r.out.substr(0, 2000);
    const size_t at = r.out.find("refused allocations: ");
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 2000);
    EXPECT_GT(std::strtoull(r.out.c_str() + at + 21, nullptr, 10), 2u) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("condition: "), std::string::npos);
  }
}

TEST_F(OptestTool, WaitsForWebRequests) {
  FakeHttpServer server([](const FakeHttpRequest&) { return FakeHttpAnswer{200, "5|abc||-3"}; });
  // 3019 with the URL in s0, the default user agent in s1 and script 0 as the
  // success script: the answer lands in r0..r2 and s0 before the report.
  const ToolRun r = run({"--sreg", "0=" + server.baseUrl() + "q", "--wait-urls", "5"},
                        "1 3019 4 0 1 0 -1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("r0=5\nr2=-3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("s0='abc'\n"), std::string::npos) << r.out;
  // Without the option the request is still outstanding at the report.
  const ToolRun early = run({"--sreg", "0=" + server.baseUrl() + "q"}, "1 3019 4 0 1 0 -1");
  EXPECT_EQ(early.out.find("s0='abc'"), std::string::npos) << early.out;
  EXPECT_EQ(run({"--wait-urls", "x"}, "0").status, 2);
}

TEST_F(OptestTool, OneSeedDrawsAlike) {
  const std::string block = "2 2135 2 72057594037927936 30000 2135 2 72057594037927937 30000";
  const ToolRun a = run({"--seed", "9"}, block);
  const ToolRun b = run({"--seed", "9"}, block);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out.rfind("condition: true\nr0=", 0), 0u) << a.out;
}

TEST_F(OptestTool, RefusesWhatCannotLoad) {
  struct Case {
    std::vector<std::string> options;
    std::string module;
    std::string block;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{}, "NoSuchModule", "0", 2, "optest: no module named NoSuchModule\n"},
      {{"--reg", "128=1"}, "Heartland", "0", 2,
       "optest: --reg needs N=VALUE with N from 0 to 127: 128=1\n"},
      {{}, "Heartland", "3 2105 2", 3, "optest: ERROR: Unexpected End of File while reading file: "},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.options, c.block, c.module);
    EXPECT_EQ(r.status, c.status) << c.module << " " << c.block;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace

TEST_F(OptestTool, DumpsPartiesAfterTheCampaignFrames) {
  // Heartland's parties.txt: party 1 has members 8 + 6 (one wounded) and 3
  // prisoners; party 4 has 1 + 6 (two wounded); party 2 is the ferry (0x200).
  const ToolRun r = run({"--campaign-frames", "1", "--dump", "party:4", "--dump", "party:1", "--dump", "party:2"}, "0");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> dumps;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("dump ", 0) == 0) dumps.push_back(line);
  }
  ASSERT_EQ(dumps.size(), 3u) << r.out;
  EXPECT_EQ(dumps[0].rfind("dump party 4: pos=2.0000,4.0000,", 0), 0u) << dumps[0];
  // The first frame runs the hourly pass, in which a wounded troop may heal:
  // the wounded counts are at most those of parties.txt.
  auto holds = [](const std::string& line, const std::string& before, int wounded, const std::string& after) {
    for (int w = 0; w <= wounded; ++w) {
      if (line.find(before + std::to_string(w) + after) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(holds(dumps[0], " flags=0x0 members=7 wounded=", 2, " prisoners=0")) << dumps[0];
  EXPECT_EQ(dumps[1].rfind("dump party 1: pos=-20.0000,14.0000,", 0), 0u) << dumps[1];
  // Its first decision took its default behaviour (hold) and target point.
  EXPECT_NE(dumps[1].find(" ai=0,-1,-20,14 face="), std::string::npos) << dumps[1];
  EXPECT_NE(dumps[1].find(" current=0,-1,-20,14 "), std::string::npos) << dumps[1];
  EXPECT_TRUE(holds(dumps[1], " flags=0x7000000 members=14 wounded=", 1, " prisoners=3")) << dumps[1];
  EXPECT_NE(dumps[2].find(" flags=0x200 members=4 wounded=0 prisoners=0"), std::string::npos) << dumps[2];
  // On the map: a face under every party.
  for (const std::string& line : dumps) EXPECT_EQ(line.find(" face=-1 "), std::string::npos) << line;
}

TEST_F(OptestTool, DumpAllListsEveryPartyInSlotOrder) {
  const ToolRun r = run({"--dump", "party:all"}, "0");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ids;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("dump party ", 0) == 0) ids.push_back(line.substr(11, line.find(':') - 11));
  }
  // Without --campaign-frames the map is not set up: no faces.
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"})) << r.out;
  // ai: its AI settings (the default behaviour and point of parties.txt);
  // current: what it executes (nothing decided yet).
  EXPECT_NE(r.out.find("dump party 2: pos=6.0000,10.0000,0.0000 ai=0,-1,6,10 face=-1 flags=0x200 "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" name='The Grey Ferry' faction=0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" current=0,-1,0,0 attached_to=-1 attached= joined=0 template=0 icons=0,0 "
                       "stacks=2:4:0:0:0:0\n"),
            std::string::npos)
      << r.out;
}

// With players and the campaign running, a party change made by the block
// reaches every ready player as a campaign message (kind 24).
TEST_F(OptestTool, PartyChangesReachThePlayersAsCampaignMessages) {
  const ToolRun r = run({"--players", "2", "--campaign-frames", "0"}, "1 1230 1 1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("message: slot=1 kind=24 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: slot=2 kind=24 "), std::string::npos) << r.out;
}

// A death writes its kill line to the server log, which optest opens for
// the seam's steps: a suicide-less death without a killer shows the icon of
// the class it was given, then the victim (Heartland's militia, troop 2).
TEST_F(OptestTool, AKillShowsItsKillLineAndMessage) {
  const ToolRun r = run({"--scene", "flat", "--players", "1", "--step", "spawn 2 150 150", "--step", "kill 15 -1 2"}, "0");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("serverlog:  <img=ico_punch> Militia\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: slot=1 kind=13 "), std::string::npos) << r.out;
}

TEST_F(OptestTool, DumpsTheAiSettingsAndTheGameValues) {
  const ToolRun r = run({"--dump", "party:1", "--dump", "game"},
                        "3 1640 2 1 5 1030 3 5 2 0 1080 2 -5 150");
  ASSERT_EQ(r.status, 0) << r.err;
  // The AI behaviour is set; the one being executed is not (no frame ran).
  EXPECT_NE(r.out.find("dump party 1: pos=-20.0000,14.0000,0.0000 ai=5,-1,-20,14 face=-1 "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" name='Hill Raiders Band' faction=2 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" traits=0x22 current=0,-1,0,0 attached_to=-1 attached= joined=0 template=0 icons=0,0 "
                       "stacks=5:8:0:1:0:0;4:6:0:0:0:0;2:3:1:0:0:0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dump game: wait=5,2,0,1 weather=0.5,0.5 player_troop=0 share=0,101 script_flags=0x0 "
                       "script_party=0 script_factor=1 focus=0 advantage=0 menu=0 flags=0,0,0 "),
            std::string::npos)
      << r.out;
}

// Heartland's patrol (6) wanders, the merchant (7) travels to the ferry, the
// raider band (9) meets the farmstead (8); the deserters (5) leave.
TEST_F(OptestTool, OneSeedGivesOneCampaign) {
  auto dumps = [this](const std::string& seed) {
    const ToolRun r = run({"--seed", seed, "--campaign-frames", "400", "--dump", "party:all"}, "0");
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> byId;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("dump party ", 0) == 0) byId[line.substr(11, line.find(':') - 11)] = line;
    }
    return byId;
  };
  const auto first = dumps("5");
  EXPECT_EQ(dumps("5"), first);
  const auto other = dumps("6");
  ASSERT_EQ(first.count("6"), 1u);
  EXPECT_NE(other.at("6"), first.at("6"));
  EXPECT_EQ(first.count("5"), 0u) << "the deserters left";
  for (const auto& [id, line] : first) EXPECT_EQ(line.find(" face=-1 "), std::string::npos) << line;
  EXPECT_EQ(first.at("6").find("pos=16.0000,-4.0000,"), std::string::npos) << first.at("6");
  EXPECT_NE(first.at("7").find("pos=7.0000,9.0000,"), std::string::npos) << first.at("7");
  EXPECT_NE(first.at("8").find(" current=7,9,"), std::string::npos) << first.at("8");
  EXPECT_NE(first.at("9").find(" current=7,8,"), std::string::npos) << first.at("9");
}

TEST_F(OptestTool, TheSecondBlockRunsAfterTheFrames) {
  const ToolRun r = run({"--campaign-frames", "3", "--frame-seconds", "0.05", "--then", "1 2105 2 72057594037927936 5"},
                        "1 2133 2 72057594037927936 3");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "condition: true\nr0=8\n");
}

// Heartland: factions 0 and 4 at 0.2; quest 1 repeatable; the date hook
// writes "Day <days>"; string 1 "The valley is awake.". Relation 150 sets
// both ways to 1; the quest starts with giver 1; two log entries.
// Five more of troop 2 in the hill band, a new member stack before its
// prisoners; the main party's first seed row is the generator's first 32
// draws for seed 1 (41, 18467, 6334, ...); the visitor scene's entry records.
TEST_F(OptestTool, DumpsStacksSeedsAndEntryRecords) {
  const ToolRun r = run({"--seed", "1", "--dump", "party:1", "--dump", "party:0", "--dump", "scene:1", "--dump", "game"},
                        "4 1610 3 1 2 5 1261 1 1 1265 5 4 2 2 1 -1 1263 3 6 2 9");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" stacks=5:8:0:1:0:0;4:6:0:0:0:0;2:5:0:0:0:0;2:3:1:0:0:0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" stacks=6:10:0:0:0:0;2:24:0:0:0:0;3:12:0:0:0:0 seeds0=41,18467,6334,26500,19169,15724,"
                       "11478,29358,26962,24464,5705,28145,23281,16827,9961,491,2995,11942,4827,5436,32391,14604,"
                       "3902,153,292,12382,17421,18716,19718,19895,5447,21726\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" checksum=0x0 entry4=2/2;1/1;-1/-1;-53453 entry6=2;;;9\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" visitor_scene=1 script_hour=0\n"), std::string::npos) << r.out;
}

TEST_F(OptestTool, DumpsFactionsQuestsAndTheGame) {
  const std::string valleyAwake = std::to_string((int64_t{3} << 56) + 1);
  const ToolRun r = run({"--dump", "faction:4", "--dump", "quest:1", "--dump", "game", "--dump", "faction:6"},
                        "4 1270 3 0 4 150 1280 2 1 1 1105 2 " + valleyAwake + " 0 1105 2 " + valleyAwake + " 5");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("optest: --dump: no faction 6\n", 0), 0u) << r.err;
  EXPECT_NE(r.out.find("dump faction 4: name='Monastery of the Ford' colour=FFFFD700 rel=1,0,0,0,1,0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dump quest 1: status=0x100 flags=0x2 giver=1 start=6 note='' name='Drive off the Raiders' "
                       "text='Raiders gather in the hills.' v1=0 v2=0 v3=0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" log_text='Day 0|-1|The valley is awake.|Day 0|5|The valley is awake.' day=-1 "
                       "hours=0 encounter=-100000,-100000 visitor_scene=0 script_hour=0\n"),
            std::string::npos)
      << r.out;
}

TEST_F(OptestTool, RefusesBadFrameAndDumpOptions) {
  struct OptestDumpCase {
    std::vector<std::string> options;
    std::string message;
    bool reportFirst;
  };
  const OptestDumpCase cases[] = {
      {{"--dump", "nosuchkind:1"}, "optest: --dump: unknown kind nosuchkind\n", false},
      {{"--dump", "party"}, "optest: --dump needs KIND:ID: party\n", false},
      {{"--dump", "party:x"}, "optest: --dump: not a record id: party:x\n", false},
      {{"--dump", "party:-1"}, "optest: --dump: not a record id: party:-1\n", false},
      {{"--campaign-frames", "-1"}, "optest: --campaign-frames needs a count from 0 to 100000000: -1\n", false},
      {{"--frame-seconds", "fast"}, "optest: --frame-seconds needs a number of 0 or more: fast\n", false},
      // A record not in use is found only after the block ran.
      {{"--dump", "party:77"}, "optest: --dump: no party 77\n", true},
  };
  for (const OptestDumpCase& c : cases) {
    const ToolRun r = run(c.options, "0");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    EXPECT_EQ(r.out, c.reportFirst ? "condition: true\n" : "") << c.message;
  }
}

TEST_F(OptestTool, SavesTheSlotAndLoadsItBack) {
  const std::string folder = dir_.path() + "/data/Quellmark Tolvark YOT2/Heartland/Savegames/";
  const ToolRun saved = run({"--save-no", "3"}, "1 985 0");
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_NE(saved.out.find("log: Saving game...\n"), std::string::npos) << saved.out;
  EXPECT_NE(saved.out.find("log: Savegame succeded!\n"), std::string::npos) << saved.out;
  const std::string first = readFile(folder + "sg03.sav");
  ASSERT_GT(first.size(), 12u);
  EXPECT_EQ(first.substr(0, 8), std::string("TVRK\x96\x04\x00\x00", 8));

  // Loaded and saved again: the game state is the same, byte for byte (the
  // header's player name is the module's once a game is loaded: optest does
  // not rename the player troop as the server's start does).
  const ToolRun again = run({"--load-game", "--save-no", "3"}, "1 985 0");
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string second = readFile(folder + "sg03.sav");
  EXPECT_EQ(readFile(folder + "last_savegame_backup.sav"), first);
  auto state = [](const std::string& file) {
    size_t at = 12;
    for (int name = 0; name < 2; ++name) {
      int32_t n = 0;
      std::memcpy(&n, file.data() + at, 4);
      at += 4 + static_cast<size_t>(n);
    }
    return file.substr(at + 8);
  };
  EXPECT_EQ(state(second), state(first));

  // A damaged file stops the start with its byte; no new game is saved.
  std::ofstream(folder + "sg04.sav", std::ios::binary) << first.substr(0, first.size() / 2);
  const ToolRun damaged = run({"--load-game", "--save-no", "4"}, "1 985 0");
  EXPECT_EQ(damaged.status, 3);
  EXPECT_EQ(damaged.err.rfind("optest: ERROR: Load error: damaged savegame ", 0), 0u) << damaged.err;
  EXPECT_EQ(readFile(folder + "sg04.sav"), first.substr(0, first.size() / 2));
}

TEST_F(OptestTool, AgentStepsNeedAUsedAgentAndTheirOperands) {
  struct OptestAgentStepCase {
    std::string step;
    std::string message;
  };
  const OptestAgentStepCase kAgentStepRows[] = {
      {"hitcapsule 0", "optest: step hitcapsule needs a used agent: 0\n"},
      {"think 3", "optest: step think needs a used agent: 3\n"},
      {"anim 0 1", "optest: --step anim needs 3 operands: anim 0 1\n"},
      {"lock 0 soon", "optest: --step lock needs numbers: lock 0 soon\n"},
  };
  for (const OptestAgentStepCase& c : kAgentStepRows) {
    const ToolRun r = run({"--scene", "flat", "--step", c.step}, "0");
    EXPECT_EQ(r.status, 2) << c.step;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The messages shown on the player's screen, with their colour, after the
// log lines; only with --screen.
TEST_F(OptestTool, ScreenShowsThePlayersMessages) {
  // Three Sumpter Horses (kind 1) into the player troop (0), then two out.
  const std::string block = "2 1535 3 0 1 3 1536 3 0 1 2";
  const ToolRun r = run({"--screen"}, block);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("screen: FFFFFFFF 3 x Sumpter Horse added to your pack.\n"
                       "screen: FFFFFFFF 2 x Sumpter Horse taken from your pack.\n"),
            std::string::npos)
      << r.out;
  const ToolRun quiet = run({}, block);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out.find("screen:"), std::string::npos) << quiet.out;
}

// The troop and item read-outs, with values from Heartland's troops.txt and
// item_kinds1.txt: the militia (troop 2) carries a spear, a round shield
// (200 hit points), boots, a mail shirt and a helmet in inventory slots 0-4
// (slot numbers 10-14); a horse has 100 hit points. The sword (kind 4) has
// thrust word 276 (0x114) and swing word 25.
TEST_F(OptestTool, DumpsTroopsAndItemKinds) {
  const ToolRun r = run({"--dump", "troop:2", "--dump", "item:4", "--dump", "item:18"},
                        "3 1535 3 2 1 3 3800 2 4 35 3801 2 4 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\ndump troop 2: xp="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" gold=0 flags=0x300000 faction=0 skin=0 up1=0 up2=0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" prof=50,50,50,50,50,50,50 name='Militia' items=10:5:0:0x0;11:6:0:0xC8;12:12:0:0x0;"
                       "13:11:0:0x0;14:10:0:0x0;15:1:0:0x64;16:1:0:0x64;17:1:0:0x64\n"),
            std::string::npos)
      << r.out;
  // 3800 with 0x23, then 3801 with type 2: 0x223.
  EXPECT_NE(r.out.find("dump item 4: price=150 weight=1.5 type=2 flags=0x600002 thrust=0x223 swing=0x19 head=0 "
                       "body=0 leg=0 speed=100 missile_speed=0 factor1=1 factor2=1 spare=0 skeleton='skel_horse'\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("dump item 18: price=90 weight=2.25 type=10 flags=0x41000a thrust=0x11A swing=0x0 head=0 "
                       "body=0 leg=0 speed=95 missile_speed=4500 "),
            std::string::npos)
      << r.out;
  // The upgrade paths of the recruit; the quartermaster's horse in slot 8.
  const ToolRun troops = run({"--dump", "troop:7", "--dump", "troop:10"}, "0");
  ASSERT_EQ(troops.status, 0) << troops.err;
  EXPECT_NE(troops.out.find(" up1=8 up2=9 "), std::string::npos) << troops.out;
  EXPECT_NE(troops.out.find(" items=8:20:0:0x64;11:17:0:0x0;"), std::string::npos) << troops.out;
  EXPECT_EQ(run({"--dump", "troop:16"}, "0").status, 2);
  EXPECT_EQ(run({"--dump", "item:23"}, "0").status, 2);
}

// Through the tool: an item kind's weight and length in fixed point, a
// missing skeleton model, the capped weapon points and proficiency.
TEST_F(OptestTool, ItemAndTroopExtensionsFromOutside) {
  const ToolRun r = run({"--sreg", "0=no_such_skeleton", "--dump", "troop:7"},
                        "6 2700 2 72057594037927936 3 2713 2 72057594037927937 1 2709 2 72057594037927938 18 "
                        "3813 2 4 0 1525 2 7 250 3709 3 7 2 1500");
  ASSERT_EQ(r.status, 0) << r.err;
  // Spear (kind 5) weighs 2.25; the horse's length is 0.
  EXPECT_EQ(r.out.rfind("condition: true\nr0=225\nr1=100\nr2=4500\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("console: SCRIPT ERROR: Failed to get skeleton model no_such_skeleton\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(" free_weapon=99 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" prof=40,40,1000,40,40,40,40 "), std::string::npos) << r.out;
}

// Heartland's muster records: the levy (12) upgrades to the footman (13), the
// footman to the sergeant (14); the oathsworn (15) are never wounded. The
// levy muster (party 10, template 4) holds 5 levies, 2 footmen and a
// prisoner militia; the oath guard (11, template 5) 3 oathsworn, 2
// sergeants and 2 prisoner recruits; the muster scouts (12) ride with the
// levy muster from the start of a new game. The farmstead (8) holds 2
// militia. Stacks read troop:count:flags:wounded:ready:xp.
TEST_F(OptestTool, HeartlandMusterRecords) {
  struct MusterCase {
    const char* name;
    std::vector<std::string> options;
    std::string block;
    std::vector<std::string> expected;
  };
  const MusterCase kMusterCases[] = {
      {"records", {"--dump", "troop:12", "--dump", "troop:13", "--dump", "troop:14", "--dump", "troop:15"}, "0",
       {"dump troop 12: ", " flags=0x0 faction=0 skin=0 up1=13 up2=0 ", "dump troop 13: ", " up1=14 up2=0 ",
        "dump troop 15: ", " flags=0x80 "}},
      {"parties from templates", {"--dump", "party:10", "--dump", "party:11"}, "0",
       {" template=4 icons=0,0 stacks=12:5:0:0:0:0;13:2:0:0:0:0;2:1:1:0:0:0\n",
        " template=5 icons=0,0 stacks=15:3:0:0:0:0;14:2:0:0:0:0;7:2:1:0:0:0\n"}},
      {"attached at the start", {"--campaign-frames", "1", "--dump", "party:10", "--dump", "party:12"}, "0",
       {" attached_to=-1 attached=12 ", " attached_to=10 attached= "}},
      // Five ready levies join the footmen and their stack goes; then the
      // seven footmen, with no sergeant stack, become sergeants in place.
      {"upgrade chain",
       {"--dump", "party:10"},
       "4 3906 3 10 0 5 3905 4 10 0 5 0 3906 3 10 0 7 3905 4 10 0 7 0",
       {" stacks=14:7:0:0:0:0;2:1:1:0:0:0\n"}},
      {"upgrade in place", {"--dump", "party:10"}, "2 3906 3 10 1 2 3905 4 10 1 2 0",
       {" stacks=12:5:0:0:0:0;14:2:0:0:0:0;2:1:1:0:0:0\n"}},
      {"template share at minimum", {"--dump", "party:8"}, "2 1080 2 0 0 1675 3 8 4 0",
       {" stacks=2:2:0:0:0:0;12:3:0:0:0:0;13:1:0:0:0:0;2:1:1:0:0:0\n"}},
      {"template share at maximum", {"--dump", "party:8"}, "2 1080 2 100 100 1675 3 8 4 0",
       {" stacks=2:2:0:0:0:0;12:8:0:0:0:0;13:4:0:0:0:0;2:2:1:0:0:0\n"}},
      // Flipped: the members come as prisoners, the prisoner slot joins the
      // farmstead's militia.
      {"template flipped", {"--dump", "party:8"}, "2 1080 2 0 0 1675 3 8 4 1",
       {" stacks=2:3:0:0:0:0;12:3:1:0:0:0;13:1:1:0:0:0\n"}},
      // Every healthy member of the oath guard falls: the oathsworn all die
      // (none wounded) and the farmstead collects them as three dead.
      {"never wounded", {"--dump", "party:11", "--dump", "party:8"}, "1 1697 3 11 1000000 8",
       {" prisoners=2 name='Oath Guard' ", " stacks=15:0:0:0:0:0;", "15:3:0:0:0:0"}},
  };
  for (const MusterCase& c : kMusterCases) {
    const ToolRun r = run(c.options, c.block);
    ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
    for (const std::string& part : c.expected) {
      EXPECT_NE(r.out.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.out;
    }
  }
}

namespace {

// Orders through the seam: a player takes an agent, its group's leaders are
// told (kind 57: division (7) | leader + 1 (10)), everyone learns the
// player's agent (kind 50: player + 1 (8 player bits) | agent + 1 (10)),
// and an order is announced to its player only (kind 40: player + 1 (8) |
// kind (5) | count (5) | entries (32 each)). Bits written by hand, bytes
// least significant bit first.
struct OptestOrderCase {
  std::string what;
  std::vector<std::string> steps;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

TEST_F(OptestTool, OrdersReachTheirPlayersAndTheDivisions) {
  const std::vector<std::string> taken = {"spawn 0 150 150", "player 1 15"};
  const auto with = [&taken](std::vector<std::string> more) {
    std::vector<std::string> all = taken;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const OptestOrderCase kOptestOrderRows[] = {
      {"player",
       taken,
       {"message: slot=1 kind=57 bits=000800\nmessage: slot=1 kind=57 bits=010800\n"
        "message: slot=1 kind=57 bits=020800\nmessage: slot=1 kind=50 bits=021000\n",
        "message: slot=2 kind=5 bits=", "\nmessage: slot=2 kind=50 bits=021000\n"},
       {"slot=2 kind=57"}},
      {"hold order to division 0",
       with({"order 1 0 0 15"}),
       {"message: slot=1 kind=40 bits=0241000000000000000000\n",
        "division: group=1 index=0 leader=15 movement=1 riding=0 weapons=0 firing=0 spacing=4 rows=2 members=0 "
        "hold=150.000,150.000,0.000\n"},
       {"slot=2 kind=40"}},
      // Division 9: the list is code 2 (bit 19 set) and -1 (bits 50-81).
      {"charge to all", with({"order 1 9 2 15"}), {"message: slot=1 kind=40 bits=024108000000fcffffff03\n"}, {}},
      {"hold beyond the edge",
       with({"hold 15 500 500 7"}),
       {"message: slot=1 kind=40 bits=024100000000fcffffff03\n",
        "index=2 leader=15 movement=1 riding=0 weapons=0 firing=0 spacing=4 rows=2 members=0 "
        "hold=385.000,385.000,7.000\n"},
       {}},
      {"clear", with({"clear"}),
       {"mission: agents=0 ", "message: slot=1 kind=41 bits=\n", "message: slot=2 kind=41 bits=\n"},
       {"division:"}},
  };
  for (const OptestOrderCase& c : kOptestOrderRows) {
    std::vector<std::string> options = {"--scene", "flat", "--players", "2"};
    for (const std::string& s : c.steps) options.insert(options.end(), {"--step", s});
    const ToolRun r = run(options, "0");
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_EQ(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
  }
  const ToolRun bad = run({"--scene", "flat", "--step", "order 0 10 0"}, "0");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("step order needs a division from 0 to 9"), std::string::npos) << bad.err;
}

struct OptestPropCase {
  const char* what;
  std::vector<std::string> options;
  std::string block;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

// Prop 15 (spr_crate) spawned at (210, 200, 0); register 3 at (10, 20, 0.5).
// Golden payloads packed by hand from the layouts: instance (14), then the
// frame as 3 x 17 bits of (v + 50) / 0.01 (6000, 7000, 5050) and 4 x 12 bits
// of (q + 1.01) / 0.0005 truncated (4019, 2019, 2019, 2019).
TEST_F(OptestTool, PropRowsTellThePlayers) {
  const std::string r0 = "72057594037927936";
  const std::string r1 = "72057594037927937";
  const std::vector<std::string> withProp = {"--scene", "flat", "--players", "1", "--step", "prop 1 210 200",
                                             "--pos", "3=10,20,0.5"};
  const OptestPropCase kOptestPropRows[] = {
      {"count, find, hit points", withProp,
       "6 1810 2 " + r0 + " 1 1811 3 " + r1 + " 1 0 1814 2 15 500 1820 2 15 700 1870 1 15 1815 2 " + r0 + " 15",
       {"condition: true\nr0=500\nr1=15\n"}, {}},
      {"no second crate", withProp, "1 1811 3 " + r0 + " 1 1", {"condition: false\n"}, {"r0="}},
      {"moved, told", withProp, "1 1855 3 15 3 0",
       {"message: slot=1 kind=46 bits=0f00dc05ac0dba13667ffcc66ffc00\n"}, {}},
      {"moved silently", withProp, "1 1855 3 15 3 1", {"pos=10.000,20.000,0.500"}, {"kind=46"}},
      // Duration r(2.5, 0.01, 17) = 250, start flag 0.
      {"animated and stopped", withProp,
       "4 1860 3 15 3 250 1862 2 " + r0 + " 15 1861 1 15 1862 2 " + r1 + " 15",
       {"r0=1\n", "message: slot=1 kind=43 bits=0f00dc05ac0dba13667ffcc66ffcf40100\n"
                  "message: slot=1 kind=45 bits=0f00\n"},
       {"r1="}},
      // Agent + 1 = 0 (10); the spawn frame (26000, 25000, 5000); 400 + 1000
      // (14); the closing bit.
      {"damaged, told", withProp, "3 1814 2 15 500 1877 4 15 -1 100 1 1815 2 " + r0 + " 15",
       {"r0=400\n", "message: slot=1 kind=48 bits=0f0000906550c3204e98fdf11bbff1c32b02\n"}, {}},
      {"no damage at 0 hit points", withProp, "2 1814 2 15 0 1877 4 15 -1 100 1", {"condition: true\n"},
       {"kind=48"}},
      {"ray down onto the ground", {"--scene", "flat", "--pos", "7=150,150,10,1,0,0,0,0,-1,0,1,0"},
       "1 1900 5 " + r0 + " 8 7 0 0", {"condition: true\nr0=-1\n", "p8=o(150,150,0)"}, {}},
      {"ray up", {"--scene", "flat", "--pos", "7=150,150,10,1,0,0,0,0,1,0,1,0"}, "1 1900 5 " + r0 + " 8 7 0 0",
       {"condition: false\nr0=-1\n"}, {"p8="}},
      {"no scene", {}, "1 1853 2 " + r0 + " 0", {"console: SCRIPT ERROR: Invalid Scene_prop Instance ID: 0\n"}, {}},
  };
  for (const OptestPropCase& c : kOptestPropRows) {
    const ToolRun r = run(c.options, c.block);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_EQ(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
  }
}

// Heartland's demo scripts run as a new user runs them: 12 shows the militia
// agent's health percentage and damage factor, 13 equips it with arrows (30)
// and a helmet (item 10, the head slot 4), 14 narrows the field of view to 5
// (clamped to 9) and orders the last group (slot limit 250) to charge, 15
// gives player 1 team 1, troop 2 and a balance of 500, 16 spawns a barrel,
// moves it and bursts sparks there. Scripts 12 and 13 spawn their militia
// agent on the seam's scene; without it nothing spawns and the agent is -1.
TEST_F(OptestTool, HeartlandDemoScripts) {
  // The demo scripts spawn their militia agent at (150, 150) themselves.
  const std::vector<std::string> withMilitia = {"--scene", "flat"};
  const OptestPropCase kHeartlandDemoRows[] = {
      {"health and damage factor", withMilitia, "1 1 1 12",
       {"r0=15\nr1=100\nr2=100\n",
        "console: Militia agent 15: health 100 percent, damage factor 100\n"},
       {"SCRIPT ERROR"}},
      {"health without the seam", {}, "1 1 1 12",
       {"r0=-1\n", "console: SCRIPT ERROR: Invalid Agent ID: -1\n"}, {"console: Militia", "r1="}},
      {"the militia stands where the script spawned it", withMilitia, "1 1 1 12",
       {"agent: id=15 kind=0 troop=2 team=0", "pos=150.000,150.000,0.000"}, {"SCRIPT ERROR"}},
      {"arrows and a helmet", withMilitia, "1 1 1 13",
       {"r0=15\nr1=30\nr2=10\n", "console: Militia agent 15 carries 30 arrows and wears item 10 on its head\n"},
       {"SCRIPT ERROR"}},
      {"arrows without the seam", {}, "1 1 1 13",
       {"console: SCRIPT ERROR: Invalid Agent ID: -1\n"}, {"console: Militia", "r1="}},
      {"narrowed view and charge", {}, "1 1 1 14",
       {"condition: true\nr0=9\nr1=250\nr2=2\n",
        "console: Field of view 9; the last group (250) is ordered to charge: movement order 2\n"},
       {"SCRIPT ERROR"}},
      // Player 1 + 1 in 8 bits, team 1 + 1 in 3, troop 2 + 1 in the troop
      // width; the balance 500 in 17 bits, to player 1 only.
      {"team, troop and balance", {"--players", "3"}, "1 1 2 15 1",
       {"r0=1\nr1=1\nr2=2\nr3=500\n", "console: Player 1 joins team 1 as troop 2 with a balance of 500\n",
        "message: slot=1 kind=14 bits=0202\nmessage: slot=1 kind=15 bits=0203\n"
        "message: slot=1 kind=31 bits=f40100\n"
        "message: slot=2 kind=14 bits=0202\nmessage: slot=2 kind=15 bits=0203\n"
        "message: slot=3 kind=14 bits=0202\nmessage: slot=3 kind=15 bits=0203\n"},
       {"slot=2 kind=31", "slot=3 kind=31"}},
      // A barrel spawned at (150, 150), moved to (160, 150) and a burst of
      // sparks there: the player at (200, 200) is 64 units away, inside the
      // burst's reach of 100 / 2 + 20.
      {"prop moved with a burst", {"--scene", "flat", "--players", "1"}, "1 1 1 16",
       {"console: Prop 15 moved to (160, 150) with a burst of sparks\n",
        "object: id=15 kind=10 kindid=0 variation=0 prunable=0 pos=160.000,150.000,0.000\n",
        "message: slot=1 kind=7 ", "message: slot=1 kind=46 ", "message: slot=1 kind=47 "},
       {"SCRIPT ERROR"}},
      {"prop and burst without the seam", {"--players", "1"}, "1 1 1 16",
       {"message: slot=1 kind=47 "}, {"kind=7 ", "kind=46 "}},
  };
  for (const OptestPropCase& c : kHeartlandDemoRows) {
    const ToolRun r = run(c.options, c.block);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_EQ(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
  }
}

struct OptestAdminCase {
  const char* what;
  std::vector<std::string> options;
  std::string block;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

// A module script runs console commands through the application's own
// dispatcher and keeps the server's passwords, map list and parties.
TEST_F(OptestTool, ModuleScriptsAdministerTheServer) {
  const std::string r0 = "72057594037927936";
  const std::string q50(50, 'q');
  const OptestAdminCase kOptestAdminRows[] = {
      {"console command", {"--sreg", "3=get_port"}, "1 3514 2 2 3",
       {"s2='Server port is 7240'\n", "log: Script command : get_port\n"}, {}},
      // The script sets the password, but reads it (as every password) as
      // the empty text: whether it was taken is the players-admin tests'.
      {"admin password taken", {"--sreg", "1=Good_1", "--sreg", "3=get_pass_admin"}, "2 3500 1 1 3514 2 2 3",
       {"s2='Admin password is '\n"}, {"is Good_1", "log: Good_1", "log: Script command : get_pass_admin Good"}},
      {"admin password of 50 letters", {"--sreg", "1=" + q50, "--sreg", "3=get_pass_admin"},
       "2 3500 1 1 3514 2 2 3", {"s2='Admin password is '\n"}, {}},
      {"private password with a blank", {"--sreg", "1=a b", "--sreg", "3=get_pass_private"},
       "2 3501 1 1 3514 2 2 3", {"s2='Private password is '\n"}, {}},
      {"masked in the log", {"--sreg", "3=set_pass_admin Hidden_1"}, "1 3514 2 2 3",
       {"log: Script command : set_pass_admin ****\n"}, {"log: Script command : set_pass_admin Hidden"}},
      // Three entries, the last removed without an operand.
      {"map list of three", {"--sreg", "3=get_maps_list"},
       "6 3506 1 0 3506 1 1 3506 1 2 3507 0 3502 1 " + r0 + " 3514 2 2 3",
       {"r0=2\n", "s2='Maps list:\\x0A1- Heartland_Village\\x0A2- Mill_Field\\x0A'\n"}, {}},
      {"map list of one kept", {"--sreg", "3=get_maps_list"}, "3 3506 1 2 3507 0 3514 2 2 3",
       {"s2='Maps list:\\x0A1- Stone_Ridge\\x0A'\n"}, {}},
      // Index = count appends; index 0 inserts in front.
      {"map list inserts", {"--sreg", "3=get_maps_list"}, "4 3506 1 0 3506 2 1 1 3506 2 2 0 3514 2 2 3",
       {"s2='Maps list:\\x0A1- Stone_Ridge\\x0A2- Heartland_Village\\x0A3- Mill_Field\\x0A'\n"}, {}},
      // variant 1 | group 1 | sub-kind 3 | player + 1 = 2 (8) | party + 1 = 0 (17)
      {"party unbound", {"--players", "2"}, "3 2907 2 1 0 2907 2 1 -1 2906 2 " + r0 + " 1",
       {"r0=-1\n", "message: slot=1 kind=24 bits=6304020000\nmessage: slot=1 kind=24 bits=6304000000\n"}, {}},
      {"no timed ban of the server's player", {"--players", "1"}, "1 2904 2 0 60", {"condition: true\n"},
       {"kind=61", "banned"}},
      {"no timed ban for no time", {"--players", "1"}, "1 2904 2 1 0", {"condition: true\n"}, {"kind=61"}},
      {"timed ban", {"--players", "1"}, "1 2904 2 1 60", {"message: slot=1 kind=61 bits=\n"}, {}},
  };
  for (const OptestAdminCase& c : kOptestAdminRows) {
    const ToolRun r = run(c.options, c.block);
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_EQ(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
  }
}

}  // namespace

namespace {

// The engine configuration that the optest runs of this fixture read, with
// bBreakTolvarkCompatibility set.
void writeCompatibilityBreakConfig(const std::string& home) {
  const fs::path folder = fs::path(home) / "data" / "Quellmark Tolvark YOT2";
  fs::create_directories(folder);
  std::ofstream(folder / "zvk_config.ini") << "[Network]\r\nbBreakTolvarkCompatibility=true\r\n";
}

}  // namespace

// A script message composed with 3405 and 3407 (5 in 3 bits) and sent with
// 3401 to player 1 with id 7: kind 1 with the 28 bits 1 | 0000 | 27 (12) |
// 7 (8) | 101, least significant bit first: bytes 61 03 0e 0a. Delivered
// with 3402 instead, Heartland's hook-58 script keeps the 8-bit integer in
// net_message_value (global 9) and the text in string register 0.
TEST_F(OptestTool, ScriptMessagesReachThePlayerAndTheMessageHook) {
  writeCompatibilityBreakConfig(dir_.path());
  const ToolRun sent = run({"--players", "1"}, "3 3405 1 0 3407 3 0 5 3 3401 3 1 7 0");
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_NE(sent.out.find("\nmessage: slot=1 kind=1 bits=61030e0a\n"), std::string::npos) << sent.out;
  EXPECT_EQ(sent.out.find("console:"), std::string::npos) << sent.out;

  const ToolRun delivered =
      run({"--sreg", "1=Hello from the mill"}, "4 3405 1 0 3407 3 0 42 8 3406 2 0 1 3402 2 5 0");
  EXPECT_EQ(delivered.status, 0) << delivered.err;
  EXPECT_NE(delivered.out.find("\ng9=42\n"), std::string::npos) << delivered.out;
  EXPECT_NE(delivered.out.find("\ns0='Hello from the mill'\n"), std::string::npos) << delivered.out;
}

// Without the flag the buffer rows refuse; a chat line to the server's own
// player queues nothing.
TEST_F(OptestTool, ScriptMessagesWithoutTheCompatibilityBreak) {
  const ToolRun r = run({"--players", "1", "--sreg", "1=hi"}, "3 3405 1 0 3400 4 0 1 1 1 3400 4 1 0 1 1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("console: SCRIPT ERROR: Operation requires bBreakTolvarkCompatibility=true in config\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("message: slot=0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nmessage: slot=1 kind=33 "), std::string::npos) << r.out;
}

namespace {

struct OptestUseCase {
  const char* what;
  std::vector<std::string> uses;
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

// Agents 15 (slot 1's) and 14 stand beside Heartland's supply chest (object
// 15: -44, -47 and -48 triggers; the -47 one keeps the agent in r40, the
// -48 one the object left in r41) and its crate (object 14: no -44 trigger).
// Message 42 is the object id in 14 bits: 15 -> 0f 00.
TEST_F(OptestTool, OnlyAPropWithAUseTriggerCanBeUsed) {
  const OptestUseCase kOptestUseRows[] = {
      {"the crate has no use trigger", {"use 15 14"}, {"step: use used=-1\n"}, {"kind=42", "r40="}},
      {"the chest is used, its user told", {"use 15 15"},
       {"step: use used=15\n", "r40=15\n", "message: slot=1 kind=42 bits=0f00\n"}, {"slot=2 kind=42", "r41="}},
      {"one user at a time", {"use 15 15", "use 14 15"}, {"step: use used=15\nstep: use used=-1\n"}, {}},
      {"a cancel leaves it to the next", {"use 15 15", "use 15 15 1", "use 14 15"},
       {"step: use used=15\nstep: use used=-1\nstep: use used=15\n", "r40=14\nr41=15\n"}, {}},
  };
  for (const OptestUseCase& c : kOptestUseRows) {
    std::vector<std::string> options = {"--scene", "flat", "--players", "2"};
    for (const char* s : {"spawn 2 201 200", "spawn 2 199 200", "prop 4 200 200", "prop 1 200 201", "player 1 15"}) {
      options.insert(options.end(), {"--step", s});
    }
    for (const std::string& s : c.uses) options.insert(options.end(), {"--step", s});
    const ToolRun r = run(options, "0");
    EXPECT_EQ(r.status, 0) << c.what << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
    for (const std::string& line : c.absent) EXPECT_EQ(r.out.find(line), std::string::npos) << c.what << "\n" << r.out;
  }
}

// Heartland's heartland_order_report (script 18) on the server as started,
// without a scene or players: orders to division 0 of the group of no player
// (250, the player limit), read back through division -5, then the clear
// (op 416) and the reset orders.
TEST_F(OptestTool, HeartlandOrderReportReadsDivisionsWithoutAScene) {
  const ToolRun r = run({}, "1 1 1 18");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("log: Group 250, division -5 (read as 0): movement 2, firing 1, riding 2, weapons 3\n"
                       "log: After the clear: movement 2, firing 0, riding 0, weapons 0\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
}

// Heartland's operation names reach Lua: the stack operations load and call
// "return game.op.hl_store_sum(4)" in a protected call, which leaves true,
// the destination's final value 4 and the operation's 0 on the stack.
TEST_F(OptestTool, HeartlandLuaRunsADestinationOperationThroughGameOp) {
  const std::string reg = "72057594037927936";
  const std::string block = "7 5109 1 2 5112 2 1 1 5112 2 3 1 5105 2 " + reg + " -2 5105 2 72057594037927937 -1 " +
                            "5111 2 72057594037927939 -1 5100 1 72057594037927938";
  const ToolRun r =
      run({"--sreg", "1=loadstring", "--sreg", "2=return game.op.hl_store_sum(4)", "--sreg", "3=pcall"}, block);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "condition: true\nr0=4\nr2=3\nr3=3\ns1='loadstring'\ns2='return game.op.hl_store_sum(4)'\n"
            "s3='pcall'\n");
}

}  // namespace
