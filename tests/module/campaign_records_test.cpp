// Party templates, quests, info pages and conversation sentences.
#include <gtest/gtest.h>

#include "module/conversation.h"
#include "module/info_page.h"
#include "module/party_template.h"
#include "module/quest.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

// Writes small campaign text files, loads them and checks the records, with underscores in names
// and texts turned into spaces. Party templates and the conversation land in globals, while quests
// and info pages fill a vector the test passes in. Tokens are read in sequence, so several files
// are shaped to shift the later fields if a record took too many or too few. The conversation
// tests reset the global at their end to leave no sentences for the next test.
class CampaignRecordsTest : public RecordTest {};

TEST_F(CampaignRecordsTest, PartyTemplateStacksOfTroopMinusOneAreOneToken) {
  // Each template has six stacks. A troop of -1 stands alone, while another troop is followed by
  // minimum, maximum and flags, so pt_a reads as -1, then 4 1 5 9, then -1 three times, then 2 0 1
  // 0. Taking four tokens for a -1 would misplace the rest and pt_b.
  module_.write("party_templates.txt",
                "partytemplatesfile version 1\n2\n"
                "pt_a Two_Men 12 3 1 7 -1 4 1 5 9 -1 -1 -1 2 0 1 0\n"
                "pt_b B 0 0 0 0 -1 -1 -1 -1 -1 -1\n");
  loadPartyTemplates();
  ASSERT_EQ(gPartyTemplates.size(), 2u);
  const PartyTemplate& a = gPartyTemplates[0];
  EXPECT_EQ(a.name, "Two Men");
  EXPECT_EQ(a.flags, 12u);
  EXPECT_EQ(a.menu, 3);
  EXPECT_EQ(a.faction, 1);
  EXPECT_EQ(a.personality, 7);
  EXPECT_EQ(a.stacks[0].troop, -1);
  EXPECT_EQ(a.stacks[1].troop, 4);
  EXPECT_EQ(a.stacks[1].minimum, 1);
  EXPECT_EQ(a.stacks[1].maximum, 5);
  EXPECT_EQ(a.stacks[1].flags, 9u);
  EXPECT_EQ(a.stacks[4].troop, -1);
  EXPECT_EQ(a.stacks[5].troop, 2);
  EXPECT_EQ(a.stacks[5].maximum, 1);
  EXPECT_EQ(a.counters, (std::array<int32_t, 3>{}));
  EXPECT_EQ(gPartyTemplates[1].id, "pt_b");
}

TEST_F(CampaignRecordsTest, QuestsAndInfoPages) {
  module_.write("quests.txt",
                "questsfile version 1\n2\nqst_a Mend_it 258 The_miller_waits.\nqst_b B 0 Text\n");
  std::vector<Quest> quests;
  loadQuests(quests);
  ASSERT_EQ(quests.size(), 2u);
  Quest& a = quests[0];
  EXPECT_EQ(a.name, "Mend it");
  EXPECT_EQ(a.description, "The miller waits.");
  EXPECT_EQ(a.descriptionText(), "The miller waits.");
  EXPECT_EQ(a.shownName, "Mend it");
  EXPECT_TRUE(a.isRepeatable());
  EXPECT_FALSE(quests[1].isRepeatable());
  EXPECT_EQ(a.giver, -1);
  EXPECT_EQ(a.status, 0u);
  // The flags were 258, or 0x102. Setting 0x01 gives 0x101: the old low bit 0x02 goes and 0x100
  // stays.
  a.setFlags(0x01);
  EXPECT_EQ(a.flags, 0x101u);
  a.setNote(EngineString("noted"));
  EXPECT_EQ(a.note, "noted");
  a.status = (1u << 8) | (1u << 11);
  // With bits 8 and 11 set the quest is active and failed at once, yet not concluded.
  EXPECT_TRUE(a.isActive());
  EXPECT_FALSE(a.isCompleted());
  EXPECT_FALSE(a.isSucceeded());
  EXPECT_TRUE(a.isFailed());
  EXPECT_FALSE(a.isConcluded());

  // Starts with three pages, before the file is written, to show that loading without it empties
  // the list rather than keeping old entries.
  std::vector<InfoPage> pages(3);
  loadInfoPages(pages);
  EXPECT_TRUE(pages.empty());
  module_.write("info_pages.txt", "infopagesfile version 1\n1\nip_a The_Valley A_quiet_valley\n");
  loadInfoPages(pages);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].displayName(), "The Valley");
  EXPECT_EQ(pages[0].text, "A quiet valley");
}

TEST_F(CampaignRecordsTest, SentencesOfBothVersionsAndTheirSpeaker) {
  const std::string sentences =
      "3\n"
      "dlga_a 3145728 4 1 31 2 1224979098644774912 0 Good_day 5 0%s\n"
      "dlga_b 3211264 5 0 Me 6 1 2133 2 1224979098644774912 1%s\n"
      "dlga_c 0 6 0 Partner 7 0%s\n";
  auto file = [&](int version, const char* trailing) {
    std::string text = "dialogsfile version " + std::to_string(version) + "\n";
    char buffer[512];
    // The template has one %s per sentence, so the same trailing token ends all three: nothing for
    // version 1, a voice-over token for version 2.
    std::snprintf(buffer, sizeof(buffer), sentences.c_str(), trailing, trailing, trailing);
    return text + buffer;
  };
  module_.write("conversation.txt", file(1, ""));
  loadConversationFile();
  ASSERT_EQ(gConversation.sentenceCount(), 3);
  // Loading again replaces the sentences, so the count stays 3 rather than 6. The extra token must
  // be consumed, or the next sentence would start one token late.
  module_.write("conversation.txt", file(2, " NO_VOICEOVER"));
  loadConversationFile();
  ASSERT_EQ(gConversation.sentenceCount(), 3);
  const DialogSentence& a = gConversation.sentences[0];
  EXPECT_EQ(a.id, "dlga_a");
  EXPECT_EQ(a.inputState, 4);
  EXPECT_EQ(a.outputState, 5);
  EXPECT_EQ(a.text, "Good day");
  EXPECT_EQ(a.conditions.name, "Sentence [0] dlga_a Conditions");
  EXPECT_EQ(a.conditions.count(), 1);
  EXPECT_EQ(gConversation.sentences[1].consequences.name, "Sentence [1] dlga_b Consequences");
  EXPECT_EQ(gConversation.sentences[2].outputState, 7);

  // Sentence 0: bits 20-31 hold 3; sentence 1: bit 16 and troop 3; sentence
  // 2: no flags (the partner).
  gConversation.partnerTroop = 9;
  const struct {
    int32_t sentence;
    int32_t override;
    // An override replaces the sentence's troop 3 or the partner 9, but not the 42 passed in,
    // which bit 16 selects. Override 0 is a real troop; -1 means none.
    int32_t speaker;
  } cases[] = {{0, -1, 3}, {0, 5, 5}, {1, -1, 42}, {1, 5, 42}, {2, -1, 9}, {2, 0, 0}};
  for (const auto& c : cases) {
    gConversation.currentSentence = c.sentence;
    gConversation.speakerOverrideTroop = c.override;
    EXPECT_EQ(gConversation.speakerTroop(42), c.speaker) << c.sentence << " " << c.override;
  }
  // The loop left currentSentence at 2, and the text is returned by reference, so the assignment
  // changes that sentence.
  gConversation.currentText().assignCString("Hello");
  EXPECT_EQ(gConversation.currentText(), "Hello");
  gConversation = Conversation();
}

// A block name is cut where a 2048-byte format buffer would cut it: 2047
// bytes, whatever part of the name the cut falls in.
TEST_F(CampaignRecordsTest, SentenceBlockNamesStopAt2047Bytes) {
  const std::string longId(3000, 'x');
  const std::string nearId(2047 - 24, 'y');  // "Sentence [0] " + id + " Conditions" is 2047
  module_.write("conversation.txt", "dialogsfile version 1\n2\n" + longId + " 0 1 0 T 2 0\n" + nearId +
                                        " 0 1 0 T 2 0\n");
  loadConversationFile();
  ASSERT_EQ(gConversation.sentenceCount(), 2);
  const EngineString& cut = gConversation.sentences[0].consequences.name;
  EXPECT_EQ(cut.length(), 2047);
  // "Sentence [0] " takes 13 bytes, leaving 2034 for the id, so the suffix is lost entirely.
  EXPECT_EQ(cut.str(), "Sentence [0] " + longId.substr(0, 2047 - 13));
  // 13 + 2023 + 11 is exactly 2047, so this name survives whole.
  EXPECT_EQ(gConversation.sentences[1].conditions.name.str(), "Sentence [1] " + nearId + " Conditions");
  // " Consequences" is two bytes longer: its last two are cut.
  EXPECT_EQ(gConversation.sentences[1].consequences.name.str(), "Sentence [1] " + nearId + " Consequenc");
  gConversation = Conversation();
}

}  // namespace
