// Script file calls against the file system as it changes: a folder of the
// Lua folder swapped for a link to an outside folder while a script opens
// files in it, links inside the Lua folder, package.searchpath, and paths too
// long to take.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "lua_fixture.h"

namespace fs = std::filesystem;

namespace {

class SandboxFilesTest : public LuaModuleTest {
 protected:
  void SetUp() override {
    LuaModuleTest::SetUp();
    put("outside/f.txt", "outside\n");
    put("Modules/T/lua/data/f.txt", "inside\n");
    put("Modules/T/lua/data/code.lua", "return 'code'\n");
  }
};

// How long the swapping runs: a few seconds here; TOLVARK_LINK_RACE_SECONDS
// makes it a soak (20 s by hand).
double raceSeconds() {
  const char* text = std::getenv("TOLVARK_LINK_RACE_SECONDS");
  const double seconds = text ? std::atof(text) : 0.0;
  return seconds > 0.0 ? seconds : 2.0;
}

TEST_F(SandboxFilesTest, AFolderSwappedForALinkNeverLeadsOutside) {
  gLuaHost.init();
  ASSERT_EQ(run("reads, inside, written, failed = 0, 0, 0, 0 result = 'ready'"), "ready");
  const std::string outside = fs::absolute("outside").string();
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  // Swaps data for a link to the outside folder and back, 200 times a second.
  std::thread swapper([&] {
    std::error_code ignored;
    while (!stop.load()) {
      fs::rename("Modules/T/lua/data", "Modules/T/lua/parked", ignored);
      fs::create_directory_symlink(outside, "Modules/T/lua/data", ignored);
      std::this_thread::sleep_for(std::chrono::microseconds(2500));
      fs::remove("Modules/T/lua/data", ignored);
      fs::rename("Modules/T/lua/parked", "Modules/T/lua/data", ignored);
      std::this_thread::sleep_for(std::chrono::microseconds(2500));
      ++swaps;
    }
  });
  const char* chunk =
      "for i = 1, 200 do\n"
      "  local f = io.open('data/f.txt')\n"
      "  if f then\n"
      "    local text = f:read('*l') f:close() reads = reads + 1\n"
      "    if text == 'inside' then inside = inside + 1 elseif text ~= nil then error('read ' .. text) end\n"
      "  else failed = failed + 1 end\n"
      "  local w = io.open('data/w' .. (i % 4) .. '.txt', 'w')\n"
      "  if w then w:write('written') w:close() written = written + 1 else failed = failed + 1 end\n"
      "  local chunk = loadfile('data/code.lua') if chunk and chunk() ~= 'code' then error('loaded another chunk') end\n"
      "end\n";
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(raceSeconds());
  while (std::chrono::steady_clock::now() < end && luaErrors().empty()) gLuaHost.runChunk(chunk, "=race");
  stop = true;
  swapper.join();
  EXPECT_TRUE(luaErrors().empty()) << luaErrors().front();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(std::stol(run("result = inside")), 0);
  EXPECT_GT(std::stol(run("result = written")), 0);
  EXPECT_EQ(run("result = inside == reads"), "true");
  std::string outsideNames;
  for (const auto& entry : fs::directory_iterator("outside")) outsideNames += entry.path().filename().string() + " ";
  EXPECT_EQ(outsideNames, "f.txt ");
  EXPECT_EQ(readFile("outside/f.txt"), "outside\n");
  std::printf("%s reads, %s writes, %s failed opens, %ld swaps\n", run("result = reads").c_str(),
              run("result = written").c_str(), run("result = failed").c_str(), swaps.load());
}

TEST_F(SandboxFilesTest, LinksInsideAreFollowedAndLinksOutRefused) {
  fs::create_directory_symlink("data", "Modules/T/lua/alias");
  fs::create_directory_symlink(fs::absolute("outside"), "Modules/T/lua/out");
  fs::create_symlink("../outside/f.txt", "Modules/T/lua/climb.txt");
  ASSERT_EQ(::mkfifo("Modules/T/lua/pipe", 0644), 0);
  ASSERT_EQ(::mkfifo("Modules/T/lua/piped.lua", 0644), 0);
  gLuaHost.init();
  const struct {
    const char* chunk;
    const char* expected;
  } rows[] = {
      {"result = io.open('alias/f.txt'):read('*l')", "inside"},
      {"result = select(2, io.open('climb.txt'))", "YOT Sandbox error for path 'climb.txt': leads out of Modules/T/lua"},
      {"result = select(2, io.open('out/f.txt', 'a'))", "YOT Sandbox error for path 'out/f.txt': leads out of Modules/T/lua"},
      {"result = select(2, io.open('missing/f.txt'))", "Modules/T/lua/missing/f.txt: No such file or directory"},
      {"result = select(2, io.open('data/f.txt', 'rw'))", "nil"},  // raised: invalid mode
      {"local n = 0 for a, b in io.lines('alias/f.txt', 1, '*l') do n = n + 1 result = a .. '|' .. b end", "i|nside"},
      {"result = select(2, pcall(io.lines, 'missing.txt'))",
       "bad argument #1 to '?' (Modules/T/lua/missing.txt: No such file or directory)"},
      {"result = select(2, pcall(io.lines, 'out/f.txt'))",
       "YOT Sandbox error for path 'out/f.txt': leads out of Modules/T/lua"},
      {"io.output('alias/o.txt') io.write('o') io.close() io.output(io.stdout) "
       "io.input('data/o.txt') result = io.input():read('*a')",
       "o"},
      {"result = tostring(os.rename('alias/o.txt', 'data/p.txt'))", "true"},
      {"result = tostring(os.remove('out'))", "true"},  // the link goes, not the folder
      {"result = select(2, os.remove('data/none.txt'))", "Modules/T/lua/data/none.txt: No such file or directory"},
      {"result = require('alias.code')", "code"},
      {"result = select(2, loadfile('missing.lua'))", "cannot open Modules/T/lua/missing.lua: No such file or directory"},
      {"result = select(2, loadfile('data'))", "cannot open Modules/T/lua/data: is not a regular file"},
      // A FIFO the module ships is refused at once, never waited on.
      {"result = select(2, io.open('pipe', 'r'))", "Modules/T/lua/pipe: is not a regular file"},
      {"result = select(2, io.open('pipe', 'a'))", "Modules/T/lua/pipe: is not a regular file"},
      {"result = select(2, loadfile('pipe'))", "cannot open Modules/T/lua/pipe: is not a regular file"},
      {"result = select(2, pcall(require, 'piped'))",
       "module 'piped' not found:\n\tno field package.preload['piped']\n\tno file 'piped.lua'\n\tno file "
       "'piped\\init.lua'"},
  };
  for (const auto& row : rows) EXPECT_EQ(run(row.chunk), row.expected) << row.chunk;
  EXPECT_EQ(readFile("Modules/T/lua/data/p.txt"), "o");
  EXPECT_TRUE(fs::exists("outside/f.txt"));
  EXPECT_EQ(readFile("outside/f.txt"), "outside\n");
}

// What a failed file call gives a script: the sandbox's words with the rule
// after them, or the path and the gate's words, and a number a script can
// compare (0 for a refusal, else the POSIX error number).
TEST_F(SandboxFilesTest, FailuresNameTheRuleAndAComparableNumber) {
  fs::create_directory_symlink(fs::absolute("outside"), "Modules/T/lua/outlink");
  ASSERT_EQ(::mkfifo("Modules/T/lua/pipe", 0644), 0);
  // A file of the module outside lua/ that the module ships with a second
  // name in lua/ (a hard link).
  put("Modules/T/troops.txt", "troops\n");
  fs::create_hard_link("Modules/T/troops.txt", "Modules/T/lua/hard.txt");
  gLuaHost.init();
  const std::string otherNames = "Modules/T/lua/hard.txt: has other names: a script may not write a file another "
                                 "name leads to|31";
  const struct {
    const char* call;
    std::string expected;
  } rows[] = {
      {"io.open('hard.txt', 'w')", otherNames},
      {"io.open('hard.txt', 'a')", otherNames},
      {"io.open('hard.txt', 'r+')", otherNames},
      {"io.open('hard.txt', 'a+b')", otherNames},
      {"io.open('data')", "Modules/T/lua/data: is not a regular file|21"},
      {"io.open('data', 'a')", "Modules/T/lua/data: is not a regular file|21"},
      {"io.open('pipe')", "Modules/T/lua/pipe: is not a regular file|6"},
      {"io.open('missing.txt')", "Modules/T/lua/missing.txt: No such file or directory|2"},
      {"io.open('outlink/x.txt')", "YOT Sandbox error for path 'outlink/x.txt': leads out of Modules/T/lua|0"},
      {"io.open('outlink/f.txt', 'w')", "YOT Sandbox error for path 'outlink/f.txt': leads out of Modules/T/lua|0"},
      {"io.open('../x.txt')", "YOT Sandbox error for path '../x.txt': leads out of Modules/T/lua|0"},
      {"io.open('%storage%/../../x.txt')",
       "YOT Sandbox error for path '%storage%/../../x.txt': leads out of YOT/T|0"},
      {"io.open(string.rep('a', 4097))",
       "YOT Sandbox error for path '" + std::string(4097, 'a') + "': is longer than 4096 bytes|0"},
      {"os.remove('outlink/f.txt')", "YOT Sandbox error for path 'outlink/f.txt': leads out of Modules/T/lua|0"},
      {"loadfile('outlink/x.lua')", "YOT Sandbox error for path 'outlink/x.lua': leads out of Modules/T/lua|0"},
      {"mkdir('outlink/d')", "YOT Sandbox error for path 'outlink/d': leads out of Modules/T/lua|0"},
      {"rmdir('../d')", "YOT Sandbox error for path '../d': leads out of Modules/T/lua|0"},
      {"os.rename('data/f.txt', 'outlink/g.txt')",
       "YOT Sandbox error for path 'outlink/g.txt': leads out of Modules/T/lua|0"},
  };
  for (const auto& row : rows) {
    const std::string chunk =
        std::string("local f, m, c = ") + row.call + " result = tostring(m) .. '|' .. tostring(c)";
    EXPECT_EQ(run(chunk), row.expected) << row.call;
  }
  // The raised forms carry the same words.
  EXPECT_EQ(run("result = select(2, pcall(io.lines, 'outlink/f.txt'))"),
            "YOT Sandbox error for path 'outlink/f.txt': leads out of Modules/T/lua");
  EXPECT_EQ(run("result = select(2, pcall(dofile, 'outlink/x.lua'))"),
            "YOT Sandbox error for path 'outlink/x.lua': leads out of Modules/T/lua");
  EXPECT_EQ(run("result = select(2, pcall(io.input, 'outlink/f.txt'))"),
            "YOT Sandbox error for path 'outlink/f.txt': leads out of Modules/T/lua");
  EXPECT_EQ(run("result = select(2, pcall(io.output, '../o.txt'))"),
            "YOT Sandbox error for path '../o.txt': leads out of Modules/T/lua");
  EXPECT_FALSE(fs::exists("outside/d"));
  // Read, it opens; the module's file is what it was.
  EXPECT_EQ(run("result = io.open('hard.txt'):read('*l')"), "troops");
  // A database with a second name opens to read only.
  EXPECT_EQ(run("local db = require('lsqlite3').open('d.sqlite') result = db:exec('CREATE TABLE t(x)') db:close()"),
            "0");
  fs::create_hard_link("Modules/T/lua/d.sqlite", "Modules/T/d.sqlite");
  EXPECT_EQ(run("local db = require('lsqlite3').open('d.sqlite') "
                "result = db:exec('SELECT * FROM t') .. '|' .. db:exec('INSERT INTO t VALUES (1)') db:close()"),
            "0|8");
  EXPECT_EQ(readFile("Modules/T/troops.txt"), "troops\n");
}

TEST_F(SandboxFilesTest, SearchPathAnswersOnlyForTheSandbox) {
  gLuaHost.init();
  // The reproducer, its output collected instead of printed.
  const std::string oracle = readFile(std::string(TOLVARK_TEST_DATA_DIR) + "/lua/searchpath_oracle.lua");
  ASSERT_FALSE(oracle.empty());
  gLuaHost.runChunk("printed = {} print = function(...) for i = 1, select('#', ...) do "
                    "printed[#printed + 1] = tostring((select(i, ...))) end end",
                    "=capture");
  gLuaHost.runChunk(oracle, "=searchpath_oracle");
  EXPECT_TRUE(luaErrors().empty());
  const std::string printed = run("result = table.concat(printed, '|')");
  EXPECT_EQ(printed,
            "shadow readable:|nil|\n\tno file '/etc/shadow'|"
            "missing file:   |nil|\n\tno file '/etc/no_such_file'");
  const struct {
    const char* chunk;
    const char* expected;
  } rows[] = {
      {"result = package.searchpath('passwd', '/etc/?')", "nil"},
      {"result = select(2, package.searchpath('passwd', '/etc/?;../?'))", "\n\tno file '/etc/passwd'\n\tno file '../passwd'"},
      {"result = package.searchpath('data.code', 'x/?.lua;?.lua')", "data/code.lua"},
      {"result = package.searchpath('data_f', '?.txt', '_')", "data/f.txt"},
      {"result = package.searchpath('f', '../../../outside/?.txt')", "nil"},
  };
  for (const auto& row : rows) EXPECT_EQ(run(row.chunk), row.expected) << row.chunk;
}

size_t openDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(SandboxFilesTest, FailedOpensHoldNoDescriptors) {
  gLuaHost.init();
  const size_t before = openDescriptors();
  EXPECT_EQ(run("collectgarbage('stop') local n = 0 for i = 1, 2000 do "
                "if not io.open('../x') then n = n + 1 end if not io.open('missing/x', 'w') then n = n + 1 end "
                "if not pcall(io.lines, 'missing.txt') then n = n + 1 end end result = n"),
            "6000");
  EXPECT_LT(openDescriptors(), before + 10);
  run("collectgarbage('restart')");
}

TEST_F(SandboxFilesTest, PathsOverTheLimitAreRefusedAtOnce) {
  gLuaHost.init();
  // 4096 bytes still open; 4097 and a 200 KB path of "./" are refused.
  EXPECT_EQ(run("local p = string.rep('./', 2043) .. 'data/f.txt' result = #p .. io.open(p):read('*l')"),
            "4096inside");
  EXPECT_EQ(run("local p = string.rep('./', 2043) .. '/data/f.txt' result = #p == 4097 and select(2, io.open(p)) == "
                "'YOT Sandbox error for path ' .. \"'\" .. p .. \"': is longer than 4096 bytes\""),
            "true");
  EXPECT_EQ(run("local p = string.rep('./', 100000) .. 'data/f.txt' result = select(3, io.open(p))"), "0");
  EXPECT_EQ(run("result = select(2, mkdir(string.rep('a', 5000))):sub(1, 30)"), "YOT Sandbox error for path 'aa");
}

// The files all scripts hold open together are capped: the kernel's
// descriptor limit less the server's reserve (256). Past the cap io.open
// fails with the cap in its reason and EMFILE's number; io.lines and a
// database of lsqlite3 count on the same account; what a script drops is
// given back at its collection. The process's own descriptors stay free.
TEST_F(SandboxFilesTest, ScriptsHoldAtMostTheCapOfFilesTogether) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlim_t soft = 256 + 30;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < soft) GTEST_SKIP() << "hard limit too low";
  const rlimit lowered{soft, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  gLuaHost.init();
  const size_t before = openDescriptors();
  EXPECT_EQ(run("kept = {} local n, m, c = 0 while true do local f f, m, c = io.open('data/f.txt') "
                "if not f then break end n = n + 1 kept[n] = f end result = n .. '|' .. m .. '|' .. c"),
            "30|Modules/T/lua/data/f.txt: scripts hold 30 open files, the most they may|24");
  EXPECT_LE(openDescriptors(), before + 30);
  EXPECT_EQ(run("result = select(2, pcall(io.lines, 'data/f.txt'))"),
            "bad argument #1 to '?' (Modules/T/lua/data/f.txt: scripts hold 30 open files, the most they may)");
  EXPECT_EQ(run("local sqlite3 = require('lsqlite3') local db, code = sqlite3.open('%storage%db.sqlite') "
                "result = tostring(db) .. '|' .. tostring(code)"),
            "nil|14");
  // Dropped and collected: the files are given back, a database opens.
  EXPECT_EQ(run("kept = nil collectgarbage() collectgarbage() local sqlite3 = require('lsqlite3') "
                "local db = sqlite3.open('%storage%db.sqlite') result = db:exec('CREATE TABLE t(x)') "
                "db:close()"),
            "0");
  EXPECT_LE(openDescriptors(), before + 2);
}

// io.tmpfile makes its file without a name in the module's storage folder,
// never in the system's temporary folder, and counts it among the files
// scripts hold.
TEST_F(SandboxFilesTest, TemporaryFilesLieInTheStorageFolderAndAreCounted) {
  gLuaHost.init();
  EXPECT_EQ(run("tmp = io.tmpfile() tmp:write('scratch') tmp:seek('set', 0) result = tmp:read('*a')"), "scratch");
  // The descriptor the file object holds leads into the storage folder.
  const std::string storage = fs::canonical("YOT/T").string();
  int inStorage = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target.rfind(storage + "/", 0) == 0 && target.find("(deleted)") != std::string::npos) ++inStorage;
    EXPECT_EQ(target.find("/tmp/tmpf"), std::string::npos) << target;
  }
  EXPECT_EQ(inStorage, 1);
  // Nothing with a name was left there.
  EXPECT_TRUE(fs::is_empty("YOT/T"));
  EXPECT_EQ(run("tmp:close() tmp = nil result = io.type(io.tmpfile())"), "file");
  // Counted: past the cap it fails as io.open does.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 256 + 5) GTEST_SKIP() << "hard limit too low";
  const rlimit lowered{256 + 5, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};
  EXPECT_EQ(run("collectgarbage() held = {} local f, m, c repeat f, m, c = io.tmpfile() held[#held + 1] = f "
                "until not f result = #held .. '|' .. m .. '|' .. c"),
            "5|YOT/T: scripts hold 5 open files, the most they may|24");
  run("held = nil collectgarbage()");
}

}  // namespace
