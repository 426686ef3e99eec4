// A game of the test's own with a few troops, pointed at by gGame while the
// test runs, and a recorder of the party messages the campaign lets through.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "campaign/campaign_messages.h"
#include "campaign/game.h"
#include "module/records.h"
#include "module/skill.h"
#include "module/troop.h"
#include "script/hook_scripts.h"

namespace campaign_test {

// Troop indices of the fixture's game.
inline constexpr int32_t kPlayer = 0;
inline constexpr int32_t kHero = 1;
inline constexpr int32_t kFootman = 2;
inline constexpr int32_t kRider = 3;
inline constexpr int32_t kArcher = 4;

inline std::vector<PartyMessageFields>& recordedMessages() {
  static std::vector<PartyMessageFields> messages;
  return messages;
}
inline void recordMessage(const PartyMessageFields& m) { recordedMessages().push_back(m); }

class CampaignTest : public ::testing::Test {
 protected:
  CampaignTest() {
    for (Skill& skill : gSkills) {
      skill.maxLevel = 10;
      skill.flags = 0;
    }
    for (int32_t& hook : gHookScripts) hook = -1;
    game_.troops.resize(5);
    game_.troops[kPlayer].flags = 0x10;
    game_.troops[kHero].flags = 0x10;
    game_.troops[kRider].flags = 0x400;
    for (Troop& t : game_.troops) {
      t.hitPoints = 50.0f;
      t.upgrade1 = 4;
    }
    game_.troops[kArcher].upgrade1 = 0;
    gGame = &game_;
    recordedMessages().clear();
    previousSink_ = setPartyMessageSink(&recordMessage);
  }
  ~CampaignTest() override {
    setPartyMessageSink(previousSink_);
    gGame = nullptr;
    resetCampaignState();
    resetModuleData();
  }

  // A new party from the pool, reset.
  Party& newParty() {
    const int32_t id = game_.parties.allocate();
    Party& p = *game_.party(id);
    p.reset();
    return p;
  }

  Game game_;
  PartyMessageSink previousSink_ = nullptr;
};

}  // namespace campaign_test
