// The troop operation that copies the current player profile's face keys
// into a troop: only with a current profile inside the list.
#include <gtest/gtest.h>

#include <cstdint>

#include "campaign/game.h"
#include "module/troop.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "script/script_harness.h"

namespace {

using H = ScriptHarness;

// Each row points the global gGame at a fresh Game with three troops, fills the global
// gProfileList with two profiles, and runs the operation as a script text. The result is read from
// troop 2, and both globals are put back before the next row.
struct ProfileFaceCase {
  const char* name;
  int32_t currentIndex;
  int64_t troop;
  uint64_t wantFirstWord;
};

TEST(TroopProfileFaceOps, CopiesTheCurrentProfilesKeys) {
  const ProfileFaceCase kProfileFaceRows[] = {
      {"profile 1", 1, 2, 0x22}, {"profile 0", 0, 2, 0x11},     {"no current profile", -1, 2, 0},
      {"index past the list", 2, 2, 0}, {"troop refused", 1, 3, 0},
  };
  for (const ProfileFaceCase& c : kProfileFaceRows) {
    Game game;
    game.troops.resize(3);
    Game* const saved = gGame;
    gGame = &game;
    // A copy of the whole list, since the row changes the global in place; EXPECT checks do not
    // return early, so the restore below is reached after a failed one too.
    ProfileList savedProfiles = gProfileList;
    gProfileList.profiles.resize(2);
    gProfileList.profiles[0].faceKeys.words = {0x11, 1, 2, 3};
    gProfileList.profiles[1].faceKeys.words = {0x22, 4, 5, 6};
    gProfileList.currentIndex = c.currentIndex;
    H h;
    installNetOperationFamilies();
    // The script run must succeed in the refused rows too: troop 3 of 3 is out of range, yet only
    // the unchanged keys show it.
    EXPECT_TRUE(h.runText(H::text({{op::troop_set_face_key_from_current_profile, c.troop}}))) << c.name;
    EXPECT_EQ(game.troops[2].faceKeys1.words[0], c.wantFirstWord) << c.name;
    // The last word, 6 for profile 1, shows that the copy goes past the first word.
    if (c.wantFirstWord == 0x22) {
      EXPECT_EQ(game.troops[2].faceKeys1.words[3], 6u);
    }
    EXPECT_EQ(game.troops[2].faceKeys2.words[0], 0u) << c.name;  // the second set stays
    gProfileList = savedProfiles;
    gGame = saved;
  }
}

TEST(TroopProfileFaceOps, SweepOfTheFamily) {
  Game game;
  game.troops.resize(3);
  Game* const saved = gGame;
  gGame = &game;
  H h;
  installNetOperationFamilies();
  EXPECT_EQ(H::sweepFamily("troop profile faces"), 1);
  // The global must let go of the local Game before it is destroyed.
  gGame = saved;
}

}  // namespace
