// The extension context: what it holds after construction, and what a new
// game resets and what it keeps.
#include <gtest/gtest.h>

#include <memory>

#include "base/clocks.h"
#include "script/extension_context.h"
#include "script/script_array.h"
#include "settings/script_dictionary.h"
#include "script_harness.h"

namespace {

TEST(ExtensionContext, BitMasks) {
  const uint32_t* m = gExtensionContext.bitMasks;
  EXPECT_EQ(m[0], 0u);
  EXPECT_EQ(m[1], 1u);
  EXPECT_EQ(m[5], 31u);
  EXPECT_EQ(m[31], 0x7FFFFFFFu);
  EXPECT_EQ(m[32], 0xFFFFFFFFu);
}

TEST(ExtensionContext, NewGameResetsItsOwnPartOnly) {
  ScriptHarness h;
  ExtensionContext& c = gExtensionContext;
  c.musicTrack = 4;
  c.musicPlayMode = 2;
  c.musicSecondTrack = 9;
  gTriggerParams[0] = 5;
  gTriggerParams[15] = 6;
  gGlobalVariables.set(3, 8);
  gTriggerResult = 11;
  gFixedPointMultiplier = 1000;
  gRegisters[2] = 13;
  gStringRegisters[2].assignCString("kept");
  c.floatRegisters[7] = 2.5f;
  c.scriptTimers[3].stamp = 777;
  const EngineString savedUrl = sModuleDownloadUrl;
  sModuleDownloadUrl.assignCString("https://example.invalid/new");
  c.moduleDownloadUrl.assignCString("stale");

  c.resetForNewGame();

  EXPECT_EQ(c.musicTrack, -1);
  EXPECT_EQ(c.musicPlayMode, 0);
  EXPECT_EQ(c.musicSecondTrack, -1);
  for (int64_t p : gTriggerParams) EXPECT_EQ(p, -100000);
  EXPECT_EQ(gGlobalVariables.size(), 0);
  EXPECT_EQ(gTriggerResult, 0);
  EXPECT_EQ(gFixedPointMultiplier, 100);
  EXPECT_EQ(c.moduleDownloadUrl.str(), "https://example.invalid/new");
  // Registers of every kind and timers survive.
  EXPECT_EQ(gRegisters[2], 13);
  EXPECT_EQ(gStringRegisters[2].str(), "kept");
  EXPECT_EQ(c.floatRegisters[7], 2.5f);
  EXPECT_EQ(c.scriptTimers[3].stamp, 777);
  sModuleDownloadUrl = savedUrl;
}

// A context takes the dictionaries and arrays it still holds with it (the
// leak checker of the sanitizer build sees any it leaves).
TEST(ExtensionContext, ObjectsLeftOpenGoWithTheContext) {
  auto context = std::make_unique<ExtensionContext>();
  auto* dictionary = new ScriptDictionary();
  dictionary->setString("key", "a value long enough to live outside the string itself");
  const int32_t d = context->handles.add(context->dictionaryTag, dictionary);
  const int32_t a = context->handles.add(context->arrayTag, ScriptArray::create(1, {4}).release());
  EXPECT_EQ(context->dictionary(d), dictionary);
  ASSERT_NE(context->array(a), nullptr);
  context.reset();
}

TEST(ExtensionContext, ScriptTimersRunOnClockZero) {
  for (const GameTimer& t : gExtensionContext.scriptTimers) EXPECT_EQ(t.clock, 0);
}

}  // namespace
