// The sandbox's path walk: where each script path lands, or that it is
// refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lua/lua_sandbox.h"

namespace {

const std::string kLua = "Modules\\T\\lua\\";
// One step above this folder is accepted: "%storage%\\..\\x" becomes "YOT\\T\\..\\x", which lies
// directly in YOT. A second step up is refused.
const std::string kStorage = "YOT\\T\\";

TEST(SandboxPath, MapsOrRefuses) {
  struct Case {
    const char* path;
    // nullopt means refused; the empty path is not a refusal and maps to the Lua folder itself.
    std::optional<std::string> expected;
  };
  // Steps up are counted but stay in the result: "a\\..\\..\\x" goes to depth 1, 0, then -1 and is
  // refused. "..." counts as a step up too.
  const Case cases[] = {
      {"data\\x.txt", kLua + "data\\x.txt"},
      {"./data/x.txt", kLua + "data\\x.txt"},
      {"\\data\\x.txt", kLua + "data\\x.txt"},
      {"..\\x", std::nullopt},
      {"a\\..\\x", kLua + "a\\..\\x"},
      {"a\\..\\..\\x", std::nullopt},
      {"a/../..", std::nullopt},
      {"a\\..", kLua + "a\\.."},
      {"..", std::nullopt},
      {"%storage%\\..\\x", kStorage + "..\\x"},
      {"%storage%\\..\\..\\x", std::nullopt},
      {"%storage%..\\..", std::nullopt},
      {"%STORAGE%db.sqlite", kStorage + "db.sqlite"},
      {"%Storage%/sub/db.sqlite", kStorage + "sub\\db.sqlite"},
      {"C:x", std::nullopt},
      {"x.txt:stream", std::nullopt},
      {"a!b", std::nullopt},
      {"a\\...\\...\\x", std::nullopt},
      {"a\\...\\x", kLua + "a\\...\\x"},
      {".\\x", kLua + "x"},
      {"x\\.\\y", kLua + "x\\.\\y"},
      {"", kLua},
      {"/etc/passwd", kLua + "etc\\passwd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mapSandboxPath(c.path, kLua, kStorage), c.expected) << c.path;
  }
}

TEST(SandboxPath, StoragePrefixIsCaseInsensitiveAndWhole) {
  EXPECT_TRUE(hasStoragePrefix("%StOrAgE%x"));
  EXPECT_TRUE(hasStoragePrefix("%storage%"));
  // Without the closing percent sign the text is an ordinary path.
  EXPECT_FALSE(hasStoragePrefix("%storage"));
  EXPECT_FALSE(hasStoragePrefix("x%storage%"));
}

}  // namespace
