// The script layer's operand checks and their messages.
#include <gtest/gtest.h>

#include "script/script_harness.h"
#include "script/validators.h"
#include "settings/config.h"

namespace {

// Register ids run from 0 to 127, so the refused cases are the nearest values outside that range,
// -1 and 128.
TEST(ScriptIdChecks, MessagesOfRefusedIds) {
  ScriptHarness h;
  ScriptHarness::expectRefused({
      {checkRegisterId, -1, "Invalid Register ID: -1"},
      {checkRegisterId, 128, "Invalid Register ID: 128"},
  });
}

TEST(ScriptIdChecks, AcceptedRegistersAndIdsBelowACount) {
  ScriptHarness h;
  for (int32_t id : {0, 127}) EXPECT_TRUE(checkRegisterId(id));
  // The count itself is excluded: with a count of 3, id 2 passes and 3 is refused, and the refused
  // id fills the %d of the caller's message.
  EXPECT_TRUE(checkIdBelow(2, 3, "Invalid Thing ID: %d"));
  bool result = true;
  // printed returns the text the check wrote and stores the check's own answer in result, which
  // starts true so that a refusal is seen to change it.
  EXPECT_EQ(ScriptHarness::printed([] { return checkIdBelow(3, 3, "Invalid Thing ID: %d"); }, result),
            "SCRIPT ERROR: Invalid Thing ID: 3\n");
  EXPECT_FALSE(result);
  EXPECT_EQ(ScriptHarness::printed([] { return checkIdBelow(-1, 3, "Invalid Thing ID: %d"); }, result),
            "SCRIPT ERROR: Invalid Thing ID: -1\n");
}

TEST(ScriptIdChecks, CompatibilityBreak) {
  ScriptHarness h;
  // The setting is a global shared by the whole process, so its value is put back at the end for
  // later tests.
  const bool saved = bBreakTolvarkCompatibility;
  bool result = true;
  bBreakTolvarkCompatibility = false;
  EXPECT_EQ(ScriptHarness::printed([] { return checkCompatibilityBreakAllowed(); }, result),
            "SCRIPT ERROR: Operation requires bBreakTolvarkCompatibility=true in config\n");
  EXPECT_FALSE(result);
  bBreakTolvarkCompatibility = true;
  EXPECT_TRUE(checkCompatibilityBreakAllowed());
  bBreakTolvarkCompatibility = saved;
}
TEST(ScriptIdChecks, FilePaths) {
  ScriptHarness h;
  struct Case {
    const char* name;
    const char* cleaned;  // null: refused
    const char* message;
  };
  // Spaces and dots are stripped from the front, so "  ..  " ends up empty and gets the same
  // message as "", while the inner dot of "scores.json" stays.
  const Case cases[] = {
      {"data/file", nullptr, "invalid character in file path"},
      {"what?", nullptr, "invalid character in file path"},
      {"..\\up", nullptr, "invalid character in file path"},
      {"c:x", nullptr, "invalid character in file path"},
      {" ..name ", "name", nullptr},
      {"scores.json", "scores.json", nullptr},
      {"  ..  ", nullptr, "invalid empty file path"},
      {"", nullptr, "invalid empty file path"},
  };
  for (const Case& c : cases) {
    // Each case needs its own string because checkFilePath cleans it in place.
    EngineString name(c.name);
    bool result = false;
    const std::string out = ScriptHarness::printed([&] { return checkFilePath(name); }, result);
    if (c.cleaned != nullptr) {
      EXPECT_TRUE(result) << c.name;
      EXPECT_EQ(name, c.cleaned);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_FALSE(result) << c.name;
      EXPECT_EQ(out, std::string("SCRIPT ERROR: ") + c.message + "\n") << c.name;
    }
  }
  // A separator hidden behind a zero byte is still seen.
  EngineString hidden;
  // The explicit length of 4 keeps the bytes after the zero; read as a C string, the name would
  // end at "a" and the slash would be lost.
  hidden.assignBytes("a\0/b", 4);
  bool result = true;
  ScriptHarness::printed([&] { return checkFilePath(hidden); }, result);
  EXPECT_FALSE(result);
}

TEST(ScriptIdChecks, SuppressedErrorsReportNothing) {
  ScriptHarness h;
  // Suppression drops the message and leaves the error flag unset, but the check still returns
  // false.
  bSuppressScriptErrors = true;
  bool result = true;
  EXPECT_EQ(ScriptHarness::printed([] { return checkRegisterId(-1); }, result), "");
  EXPECT_FALSE(result);
  EXPECT_FALSE(gScriptErrorFlag);
}

}  // namespace
