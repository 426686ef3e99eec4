// Id checks of sound and track operands, which follow the sound settings.
#include <gtest/gtest.h>

#include "scene/sound_table.h"
#include "script/script_harness.h"
#include "settings/config.h"

namespace {

TEST(SceneIdChecks, SoundAndTrackMessagesFollowTheSoundSettings) {
  ScriptHarness h;
  // The settings are globals shared with other tests, so they are saved here and put back at the
  // end.
  const bool sound = bSound;
  const bool music = bMusic;
  bool result = true;
  bSound = true;
  bMusic = true;
  EXPECT_EQ(ScriptHarness::printed([] { return checkSoundId(0); }, result), "SCRIPT ERROR: Invalid Sound ID: 0\n");
  EXPECT_EQ(ScriptHarness::printed([] { return checkTrackId(0); }, result), "SCRIPT ERROR: Invalid Track ID: 0\n");
  // Cleared after the two printed errors, so the last check proves that silent failures leave it
  // unset.
  gScriptErrorFlag = false;
  bMusic = false;
  EXPECT_EQ(ScriptHarness::printed([] { return checkTrackId(0); }, result), "");
  EXPECT_FALSE(result);
  bSound = false;
  bMusic = true;
  EXPECT_EQ(ScriptHarness::printed([] { return checkSoundId(0); }, result), "");
  EXPECT_FALSE(result);
  // Track messages need both settings: with music on but sound off, nothing is printed.
  EXPECT_EQ(ScriptHarness::printed([] { return checkTrackId(0); }, result), "");
  EXPECT_FALSE(gScriptErrorFlag);
  bSound = sound;
  bMusic = music;
}
}  // namespace
