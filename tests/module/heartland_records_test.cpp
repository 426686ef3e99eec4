// The demo module's own records of every world kind load whole, with the
// body and animation names the demo's resources register.
#include <gtest/gtest.h>

#include <string>

#include "module/action.h"
#include "module/module_loaders.h"
#include "module/record_fixture.h"

namespace {

const std::string kHeartland = std::string(TOLVARK_SOURCE_DIR) + "/modules/Heartland";

class HeartlandRecords : public record_test::RecordTest {
 protected:
  HeartlandRecords() { module_.copyFrom(kHeartland); }
};

TEST_F(HeartlandRecords, EveryWorldTableLoads) {
  EXPECT_EQ(record_test::fatalTextOf(loadScenePropKinds), "");
  EXPECT_EQ(gScenePropKinds.size(), 5u);
  EXPECT_EQ(record_test::fatalTextOf(loadGameMenus), "");
  EXPECT_EQ(gGameMenus.size(), 2u);
  EXPECT_EQ(record_test::fatalTextOf(loadMapIcons), "");
  EXPECT_EQ(gMapIcons.size(), 3u);
  EXPECT_EQ(record_test::fatalTextOf([] { loadConversationFile(); }), "");
  ASSERT_EQ(gConversation.sentenceCount(), 4);
  // The captain's sentence names its speaker in flag bits 20-31.
  EXPECT_EQ(gConversation.sentences[3].flags >> DialogSentence::kSpeakerShift, 1u);
  EXPECT_EQ(record_test::fatalTextOf(loadMissionTemplates), "");
  EXPECT_EQ(gMissionTemplates.size(), 2u);
  EXPECT_EQ(record_test::fatalTextOf(loadPartyTemplates), "");
  ASSERT_EQ(gPartyTemplates.size(), 6u);
  EXPECT_EQ(gPartyTemplates[3].id, "pt_hero_band");
  // The two muster templates: three slots each, the third of prisoners, every
  // slot with a minimum below its maximum; the other three slots empty.
  struct HeartlandTemplateSlot {
    size_t templateIndex;
    int32_t slot, troop, minimum, maximum;
    uint32_t flags;
  };
  const HeartlandTemplateSlot kHeartlandTemplateSlots[] = {
      {4, 0, 12, 3, 8, 0}, {4, 1, 13, 1, 4, 0}, {4, 2, 2, 1, 2, 1}, {4, 3, -1, 0, 0, 0},
      {5, 0, 15, 2, 5, 0}, {5, 1, 14, 1, 3, 0}, {5, 2, 7, 1, 3, 1}, {5, 5, -1, 0, 0, 0},
  };
  EXPECT_EQ(gPartyTemplates[4].id, "pt_levy_muster");
  EXPECT_EQ(gPartyTemplates[5].name, "Oath Guard");
  for (const HeartlandTemplateSlot& c : kHeartlandTemplateSlots) {
    const PartyTemplateStack& s = gPartyTemplates[c.templateIndex].stacks[static_cast<size_t>(c.slot)];
    EXPECT_EQ(s.troop, c.troop) << c.templateIndex << ":" << c.slot;
    EXPECT_EQ(s.minimum, c.minimum) << c.templateIndex << ":" << c.slot;
    EXPECT_EQ(s.maximum, c.maximum) << c.templateIndex << ":" << c.slot;
    EXPECT_EQ(s.flags, c.flags) << c.templateIndex << ":" << c.slot;
  }
  EXPECT_EQ(record_test::fatalTextOf(loadActionsFile), "");
  ASSERT_EQ(gActions.size(), 570u);
  // Movement actions sit below reactions and deaths; deaths take the whole
  // body; the rows the module always had keep their words.
  EXPECT_EQ(gActions[21].secondFlags & action_flag::kPriorityMask, 10u);
  EXPECT_EQ(gActions[400].secondFlags & action_flag::kPriorityMask, 70u);
  EXPECT_EQ(gActions[569].secondFlags & action_flag::kPriorityMask, 100u);
  EXPECT_NE(gActions[569].flags & action_flag::kFullBody, 0u);
  EXPECT_EQ(gActions[1].flags, 83886080u);
  EXPECT_EQ(gActions[2].secondFlags, 32u);
  EXPECT_EQ(record_test::fatalTextOf(loadFloraKinds), "");
  EXPECT_EQ(gFloraKinds.size(), 3u);
  EXPECT_EQ(record_test::fatalTextOf(loadGroundSpecs), "");
  EXPECT_EQ(gGroundSpecs.size(), 11u);
  EXPECT_EQ(record_test::fatalTextOf(loadSkyboxes), "");
  EXPECT_EQ(gSkyboxes.size(), 2u);
  std::vector<Faction> factions;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadFactions(factions); }), "");
  ASSERT_EQ(factions.size(), 6u);
  // Factions 0 and 4 at 0.2 both ways; 3 and 5 at 0.125 one way, -0.125 the
  // other.
  EXPECT_FLOAT_EQ(factions[0].relations[4], 0.2f);
  EXPECT_FLOAT_EQ(factions[4].relations[0], 0.2f);
  EXPECT_FLOAT_EQ(factions[3].relations[5], 0.125f);
  EXPECT_FLOAT_EQ(factions[5].relations[3], -0.125f);
  std::vector<Scene> scenes;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadScenes(scenes); }), "");
  EXPECT_EQ(scenes.size(), 5u);
  std::vector<Quest> quests;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadQuests(quests); }), "");
  ASSERT_EQ(quests.size(), 3u);
  EXPECT_TRUE(quests[1].isRepeatable());
  EXPECT_FALSE(quests[2].isRepeatable());
  std::vector<InfoPage> pages;
  EXPECT_EQ(record_test::fatalTextOf([&] { loadInfoPages(pages); }), "");
  EXPECT_EQ(pages.size(), 2u);
}

}  // namespace
