// The faction and quest operations (relations with their messages, names,
// colours, the quest state machine) and the note and log text operations
// (notes by owner, the dialogue note, the game's log string, the console
// line and its control bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/base_settings.h"
#include "base/clocks.h"
#include "base/language_strings.h"
#include "base/screen_messages.h"
#include "campaign/campaign_fixture.h"
#include "campaign/ops/families.h"
#include "module/conversation.h"
#include "module/faction.h"
#include "module/quest.h"
#include "platform/console_output.h"
#include "script/hook_scripts.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "script/text_limits.h"

namespace {

using H = ScriptHarness;
using campaign_test::kFootman;
using campaign_test::kHero;
using campaign_test::kRider;

// Valid faction ids are 0 to 5, with 0 the player's faction, so the count itself serves as the
// first invalid id.
constexpr int32_t kFactionCount = 6;

std::vector<std::string>& factionScreenLines() {
  // The observer is a plain function pointer and cannot carry state, so the lines it records live
  // in a function static. They outlast a test, and the fixture clears them.
  static std::vector<std::string> shown;
  return shown;
}
void recordFactionScreenLine(const EngineString& text, uint32_t colour) {
  char hex[16];
  // Eight hex digits, a space and the ending zero take 10 of the 16 bytes. The colour comes first,
  // so one string comparison checks both colour and text.
  std::snprintf(hex, sizeof(hex), "%08X ", colour);
  factionScreenLines().push_back(hex + std::string(text.view()));
}

// The date hook writes "Day <days>" into the result text.
void factionDateProbe(OperationFrame& f) {
  // Operand 1 is the day number, which the hook script copies from its first parameter into a
  // register before it calls this probe.
  gTriggerResultString = EngineString(("Day " + std::to_string(f.x(1))).c_str());
}

// Sets up six neutral factions, three quests, two info pages and the global text state these
// operations use. Scripts run through runFactionOps, which returns the console, so a test sees
// errors there while screen messages arrive through the observer. The language strings, the
// conversation, the edit mode and the observer are globals, so the destructor puts them back for
// the tests that follow.
class FactionNoteOps : public campaign_test::CampaignTest {
 protected:
  FactionNoteOps() {
    game_.factions.resize(kFactionCount);
    for (int32_t i = 0; i < kFactionCount; ++i) {
      Faction& fa = game_.factions[static_cast<size_t>(i)];
      fa.name = EngineString(("Faction " + std::to_string(i)).c_str());
      // Each faction holds a full row, its own entry included, so relations can be indexed by any
      // pair of ids from 0 to 5.
      fa.relations.assign(kFactionCount, 0.0f);
    }
    game_.quests.resize(3);
    // Quest 1 alone is repeatable. Quests 0 and 2 keep their flags until a test changes them.
    game_.quests[1].flags = Quest::kRepeatable;
    game_.infoPages.resize(2);
    game_.troops[kHero].name = "Aldric";
    gLanguageStrings.clear();
    // The part before the bar is the key and the rest the text. The relation messages fill in the
    // other faction's name and then the old and new relation in percent.
    addLanguageLine(
        "ui_your_relations_with_value_has_improved_from_number_to_number|Your relations with %s have improved from "
        "%d to %d.");
    addLanguageLine(
        "ui_your_relations_with_value_has_deteriorated_from_number_to_number|Your relations with %s have "
        "deteriorated from %d to %d.");
    factionScreenLines().clear();
    // The former observer is kept so that the destructor can hand it back.
    previousObserver_ = setScreenMessageObserver(&recordFactionScreenLine);
    gConversation.partnerTroop = 0;
    gConversation.currentText().clear();
    bEditMode = false;
  }
  ~FactionNoteOps() override {
    setScreenMessageObserver(previousObserver_);
    gLanguageStrings.clear();
    gConversation.partnerTroop = 0;
    gConversation.currentText().clear();
    bEditMode = false;
  }
  // Runs the statements under the event code; returns the console.
  std::string runFactionOps(std::initializer_list<std::vector<int64_t>> statements, int32_t eventId = kEventIdNoTrigger) {
    installCampaignOperationFamilies();
    StatementBlock b = h_.parse(H::text(statements));
    // The run is expected to succeed even where a statement reports a script error, so errors have
    // to be read from the returned console text.
    EXPECT_TRUE(h_.run(b, {}, eventId));
    return h_.console();
  }
  float relation(int32_t a, int32_t b) const {
    return game_.factions[static_cast<size_t>(a)].relations[static_cast<size_t>(b)];
  }
  void setRelation(int32_t a, int32_t b, float r) {
    // Writes both directions straight into the table, with no message and no mark on parties, so a
    // row can start from any relation.
    game_.factions[static_cast<size_t>(a)].relations[static_cast<size_t>(b)] = r;
    game_.factions[static_cast<size_t>(b)].relations[static_cast<size_t>(a)] = r;
  }
  H h_;
  ScreenMessageObserver previousObserver_ = nullptr;
};

// One set_relation call: a and b go in as operands in this order, percent is the new relation
// times 100, and before and after are stored values between -1 and 1.
struct RelationChangeCase {
  const char* name;
  int32_t a, b;
  float before;
  int64_t percent;
  float after;
  std::vector<std::string> shown;
  // The faction whose parties are marked changed, -1 none.
  int32_t marked;
};

TEST_F(FactionNoteOps, RelationChangesAreSymmetricAndAnnouncedForThePlayerFaction) {
  // Percent is divided by 100 and held between -1 and 1: 150 gives 1.5, stored as 1.0 and shown as
  // 100. A message and marked parties need the player's faction, id 0, on either side, and both
  // then concern the other faction. A change to the same value still marks the parties but shows
  // nothing.
  const RelationChangeCase kRelationChangeRows[] = {
      {"player and 4 up past the top",
       0,
       4,
       0.2f,
       150,
       1.0f,
       {"FF6FFF28 Your relations with Faction 4 have improved from 20 to 100."},
       4},
      {"4 and player down, the name of the higher faction",
       4,
       0,
       0.2f,
       -30,
       -0.3f,
       {"FFFF7028 Your relations with Faction 4 have deteriorated from 20 to -30."},
       4},
      {"below the bottom", 0, 2, 0.0f, -500, -1.0f, {"FFFF7028 Your relations with Faction 2 have deteriorated from 0 to -100."}, 2},
      {"unchanged: no message, parties still marked", 0, 4, 0.2f, 20, 0.2f, {}, 4},
      {"3 and 5: quiet, nothing marked", 3, 5, 0.0f, 40, 0.4f, {}, -1},
  };
  for (const RelationChangeCase& c : kRelationChangeRows) {
    // Clears the whole table, because the rows share one game and an earlier pair would otherwise
    // keep its relation.
    for (Faction& fa : game_.factions) fa.relations.assign(kFactionCount, 0.0f);
    setRelation(c.a, c.b, c.before);
    Party& p2 = newParty();
    p2.faction = 2;
    Party& p3 = newParty();
    p3.faction = 3;
    Party& p4 = newParty();
    p4.faction = 4;
    // Cleared after the faction is set, so a mark seen below comes from the operation.
    for (Party* p : {&p2, &p3, &p4}) p->changed = 0;
    factionScreenLines().clear();
    EXPECT_EQ(runFactionOps({{op::set_relation, c.a, c.b, c.percent}}), "") << c.name;
    EXPECT_FLOAT_EQ(relation(c.a, c.b), c.after) << c.name;
    EXPECT_FLOAT_EQ(relation(c.b, c.a), c.after) << c.name;
    EXPECT_EQ(factionScreenLines(), c.shown) << c.name;
    // The mark follows the other faction and not the player's, so in the row with 0 and 2 only the
    // party of faction 2 is marked.
    EXPECT_EQ(p2.changed, c.marked == 2 ? 1 : 0) << c.name;
    EXPECT_EQ(p3.changed, 0) << c.name;
    EXPECT_EQ(p4.changed, c.marked == 4 ? 1 : 0) << c.name;
  }
}

TEST_F(FactionNoteOps, StoredRelationRoundsHalfDown) {
  // A relation of 0.125 is exact in binary and gives a true tie: 12.5 becomes 12 and -12.5 becomes
  // -13, so halves go to the lower number and not toward zero.
  const struct {
    float relation;
    int64_t want;
  } kStoredRelationRows[] = {{0.125f, 12}, {-0.125f, -13}, {-0.5f, -50}, {1.0f, 100}};
  for (const auto& c : kStoredRelationRows) {
    setRelation(1, 2, c.relation);
    runFactionOps({{op::store_relation, H::reg(3), 1, 2}});
    EXPECT_EQ(gRegisters[3], c.want) << c.relation;
  }
  // Stores both directions after a set in the same script, which shows that the limit of 100 holds
  // for the pair.
  runFactionOps({{op::set_relation, 0, 4, 150}, {op::store_relation, H::reg(1), 0, 4}, {op::store_relation, H::reg(2), 4, 0}});
  EXPECT_EQ(gRegisters[1], 100);
  EXPECT_EQ(gRegisters[2], 100);
}

TEST_F(FactionNoteOps, FactionNameAndColour) {
  gStringRegisters[2] = "The Free Towns";
  runFactionOps({{op::faction_set_name, 3, 2},
                 {op::faction_set_color, 3, 0x00123456},
                 {op::faction_get_color, H::reg(1), 3},
                 {op::faction_set_color, 4, -1},
                 {op::faction_get_color, H::reg(2), 4}});
  EXPECT_EQ(game_.factions[3].displayName(), "The Free Towns");
  EXPECT_EQ(game_.factions[3].customName, 1);
  // The colour was given with a zero top byte and comes back with 0xFF there, so a faction colour
  // is stored fully opaque.
  EXPECT_EQ(gRegisters[1], 0xFF123456ll);
  // The high bit set: a positive number.
  EXPECT_EQ(gRegisters[2], 0xFFFFFFFFll);
}

// One operation on a quest: flags are the quest's own settings, while before and after are its
// status bits.
struct QuestOpStepCase {
  const char* name;
  uint32_t flags;
  uint32_t before;
  int32_t opcode;
  uint32_t after;
};

TEST_F(FactionNoteOps, QuestStateMachine) {
  constexpr uint32_t kA = Quest::kActive, kC = Quest::kCompleted, kS = Quest::kSucceeded, kF = Quest::kFailed,
                     kD = Quest::kConcluded, kR = Quest::kRepeatable;
  // Starting gives exactly the active bit, except that an active quest that is not repeatable
  // keeps its status. Completing needs the active bit and trades it for completed, leaving a
  // failed bit alone. A repeatable quest drops to 0 instead. Succeeding and failing add their own
  // bit plus concluded and clear nothing, and cancelling clears the whole status.
  const QuestOpStepCase kQuestStepRows[] = {
      {"start a new quest", 0, 0, op::start_quest, kA},
      {"start a concluded failed quest again", 0, kC | kF | kD, op::start_quest, kA},
      {"start an active quest: kept", 0, kA | kS, op::start_quest, kA | kS},
      {"start an active repeatable quest: exactly active", kR, kA | kS, op::start_quest, kA},
      {"complete", 0, kA, op::complete_quest, kC},
      {"complete a repeatable quest", kR, kA, op::complete_quest, 0},
      {"complete a quest not taken", 0, 0, op::complete_quest, 0},
      {"complete a failed active quest", 0, kA | kF, op::complete_quest, kC | kF},
      {"complete an active completed quest: kept", 0, kA | kC, op::complete_quest, kA | kC},
      {"complete an active completed repeatable quest", kR, kA | kC, op::complete_quest, 0},
      {"succeed", 0, kA, op::succeed_quest, kA | kS | kD},
      {"fail", 0, kA, op::fail_quest, kA | kF | kD},
      {"fail a completed quest", 0, kC, op::fail_quest, kC | kF | kD},
      {"cancel from any state", 0, kA | kC | kF | kD, op::cancel_quest, 0},
      {"conclude", 0, kA, op::conclude_quest, kA | kD},
  };
  for (const QuestOpStepCase& c : kQuestStepRows) {
    Quest& q = game_.quests[2];
    // Flags and status are both overwritten, so no row depends on the one before it.
    q.flags = c.flags;
    q.status = c.before;
    // Starting a quest takes a giver as a further operand, while the other operations here take
    // just the quest id.
    const std::vector<int64_t> statement =
        c.opcode == op::start_quest ? std::vector<int64_t>{c.opcode, 2, kHero} : std::vector<int64_t>{c.opcode, 2};
    installCampaignOperationFamilies();
    EXPECT_TRUE(h_.runText(H::text({statement})));
    EXPECT_EQ(h_.console(), "") << c.name;
    EXPECT_EQ(q.status, c.after) << c.name;
  }
}

TEST_F(FactionNoteOps, QuestGiverStartTimeFlagsAndNote) {
  gGameClocks[kCampaignClock] = 1000000000;
  // At 100000 units an hour, 3050000 units are 30.5 hours, the start time expected below.
  game_.calendarTimer.stamp = gGameClocks[kCampaignClock] - 3050000;  // 30.5 hours
  const struct {
    int64_t giver;
    int32_t want;
    const char* console;
  } kQuestGiverRows[] = {
      {kRider, kRider, ""},
      {0, 0, ""},
      {-1, 0, ""},
      {INT64_MIN, 0, ""},
      {99, 0, "SCRIPT ERROR: Invalid Troop ID: 99\n"},
  };
  for (const auto& c : kQuestGiverRows) {
    // The value 77 is none of the expected givers, so a 0 afterwards was really written. This also
    // covers troop 99, which reports an error and still leaves the giver at 0.
    game_.quests[0].giver = 77;
    EXPECT_EQ(runFactionOps({{op::start_quest, 0, c.giver}}).substr(0, std::string(c.console).size()), c.console);
    EXPECT_EQ(game_.quests[0].giver, c.want) << c.giver;
  }
  // An active quest that is not repeatable takes the new giver and start time
  // and keeps its status.
  game_.quests[0].status = Quest::kActive | Quest::kSucceeded;
  // Zeroed so that the 30.5 below has to come from the second start.
  game_.quests[0].startTime = 0.0f;
  runFactionOps({{op::start_quest, 0, kFootman}});
  EXPECT_EQ(game_.quests[0].giver, kFootman);
  EXPECT_FLOAT_EQ(game_.quests[0].startTime, 30.5f);
  EXPECT_EQ(game_.quests[0].status, Quest::kActive | Quest::kSucceeded);

  // The placeholder is expanded when the note is set, so register 5 must hold its word before the
  // script runs.
  gStringRegisters[4] = "Find the {s5}";
  gStringRegisters[5] = "miller";
  game_.quests[0].flags = 0x100;
  runFactionOps({{op::quest_set_flags, 0, 0x2FF}, {op::quest_set_note, 0, 4}});
  // The operation adds the low byte of its operand and ignores the rest: 0x100 stays, 0xFF is
  // added and 0x200 is dropped, which gives 0x1FF.
  EXPECT_EQ(game_.quests[0].flags, 0x1FFu);
  EXPECT_EQ(game_.quests[0].note, "Find the miller");
}

TEST_F(FactionNoteOps, QuestTextsAreExpandedFromTheLanguage) {
  Quest& q = game_.quests[1];
  q.id = "qst_mill";
  // The stored texts differ from the language lines, so the checks show which source was used. The
  // name is looked up by the quest's id and the description by that id with _text added.
  q.name = "stored name";
  q.text = "stored text";
  gStringRegisters[5] = "miller";
  addLanguageLine("qst_mill|Help the {s5}");
  addLanguageLine("qst_mill_text|The {s5} needs grain.");
  runFactionOps({{op::setup_quest_text, 1}});
  EXPECT_EQ(q.shownName, "Help the miller");
  EXPECT_EQ(q.description, "The miller needs grain.");
}

TEST_F(FactionNoteOps, HostileIdsOnlyReportScriptErrors) {
  // Ids are cut to 32 bits before they are checked: INT64_MAX has all its low bits set and is
  // reported as -1. The first ids past the end follow from the fixture, such as 6 for factions, 3
  // for quests and 2 for info pages. No party exists here, so any party id is invalid.
  const struct {
    std::vector<int64_t> statement;
    const char* message;
  } kFactionHostileRows[] = {
      {{op::set_relation, 0, kFactionCount, 50}, "Invalid Faction ID: 6"},
      {{op::set_relation, -1, 0, 50}, "Invalid Faction ID: -1"},
      {{op::faction_get_color, H::reg(1), INT64_MAX}, "Invalid Faction ID: -1"},
      {{op::start_quest, 3, 0}, "Invalid Quest ID: 3"},
      {{op::complete_quest, INT64_MAX}, "Invalid Quest ID: -1"},
      {{op::quest_set_note, -5, 0}, "Invalid Quest ID: -5"},
      {{op::add_troop_note_from_sreg, 9, 0, 0, 1}, "Invalid Troop ID: 9"},
      {{op::add_faction_note_from_sreg, 6, 0, 0, 1}, "Invalid Faction ID: 6"},
      {{op::add_party_note_from_sreg, 12, 0, 0, 1}, "Invalid Party ID: 12"},
      {{op::add_quest_note_from_sreg, 3, 0, 0, 1}, "Invalid Quest ID: 3"},
      {{op::add_info_page_note_from_sreg, 2, 0, 0, 1}, "Invalid Info_page ID: 2"},
      {{op::add_troop_note_from_sreg, 1, 0, 200, 1}, "Invalid String Register ID: 200"},
      {{op::add_party_note_tableau_mesh, 7, 0}, "Invalid Party ID: 7"},
      {{op::quest_set_note_available, 3, 1}, "Invalid Quest ID: 3"},
      {{op::display_log_message, 128, 0}, "Invalid String Register ID: 128"},
  };
  for (const auto& c : kFactionHostileRows) {
    installCampaignOperationFamilies();
    EXPECT_TRUE(h_.runText(H::text({c.statement})));
    // Compares the first console line alone, so whatever the harness prints after the error does
    // not matter.
    EXPECT_EQ(h_.console().substr(0, h_.console().find('\n')), std::string("SCRIPT ERROR: ") + c.message)
        << c.message;
  }
  // The refused log message must not leave a partial entry behind.
  EXPECT_EQ(game_.logText, "");
}

TEST_F(FactionNoteOps, NotesFromTextByOwner) {
  // The day is stored as the note's value when the last operand is 1. With 0 the value is -1, as
  // note 15 shows.
  game_.daysPassed = 12;
  // The first party gets id 0, which is the owner id used in the party row below.
  Party& party = newParty();
  gStringRegisters[1] = "Met at the ford";
  const struct {
    int32_t opcode;
    int32_t owner;
    NoteBlock* notes;
  } kNoteOwnerRows[] = {
      {op::add_troop_note_from_sreg, kHero, &game_.troops[kHero].notes},
      {op::add_faction_note_from_sreg, 5, &game_.factions[5].notes},
      {op::add_party_note_from_sreg, 0, &party.notes},
      {op::add_quest_note_from_sreg, 2, &game_.quests[2].notes},
      {op::add_info_page_note_from_sreg, 1, &game_.infoPages[1].notes},
  };
  for (const auto& c : kNoteOwnerRows) {
    // Operands are owner, note index, string register and the day switch. Index 15 is the last
    // valid one, while 16 and -1 are ignored without a console message.
    EXPECT_EQ(runFactionOps({{c.opcode, c.owner, 3, 1, 1},
                             {c.opcode, c.owner, 15, 1, 0},
                             {c.opcode, c.owner, 16, 1, 1},
                             {c.opcode, c.owner, -1, 1, 1}}),
              "")
        << c.opcode;
    EXPECT_EQ(c.notes->note(3).text, "Met at the ford") << c.opcode;
    EXPECT_EQ(c.notes->note(3).value, 12) << c.opcode;
    EXPECT_EQ(c.notes->note(15).value, -1) << c.opcode;
    for (int32_t i = 0; i < NoteBlock::kNoteCount; ++i) {
      // Checks the remaining notes too, so an index such as 16 cannot have landed in another place
      // of the block.
      if (i != 3 && i != 15) {
        EXPECT_EQ(c.notes->note(i).text, "") << c.opcode << " note " << i;
      }
    }
  }
}

TEST_F(FactionNoteOps, DialogueNotesOnlyUnderTheDialogueEvent) {
  game_.daysPassed = 4;
  gConversation.partnerTroop = kHero;
  gConversation.currentText() = "Well met.";
  // Event code 4 is the one under which a dialogue note is written, as the speaker's name, a colon
  // and the current text. Under other codes, or with index 16, the statement does nothing and
  // reports no error.
  const struct {
    int32_t eventId;
    int64_t index;
    const char* text;
  } kDialogueNoteRows[] = {
      {4, 2, "Aldric: Well met."},
      {0, 2, ""},
      {kEventIdNoTrigger, 2, ""},
      {4, 16, ""},
  };
  for (const auto& c : kDialogueNoteRows) {
    // A fresh block for each row, so the text from the first row cannot pass for a result of a
    // later one.
    game_.troops[kFootman].notes = NoteBlock();
    EXPECT_EQ(runFactionOps({{op::add_troop_note_from_dialog, kFootman, c.index, 1}}, c.eventId), "");
    EXPECT_EQ(game_.troops[kFootman].notes.note(2).text, c.text) << c.eventId;
  }
  EXPECT_EQ(game_.troops[kFootman].notes.note(2).value, 0);
  runFactionOps({{op::add_info_page_note_from_dialog, 1, 0, 1}}, 4);
  EXPECT_EQ(game_.infoPages[1].notes.note(0).text, "Aldric: Well met.");
  // This is the day, set to 4 above, and not the event code, which happens to be the same number.
  EXPECT_EQ(game_.infoPages[1].notes.note(0).value, 4);
}

TEST_F(FactionNoteOps, SharedNoteFlagAndCheckOnlyRows) {
  Party& party = newParty();
  // The operand 1 << 40 has zero low 32 bits and still turns the flag on, so the test for nonzero
  // must use the full 64 bits. A value of -1 also becomes 1, and for quest 1 the later 0 wins.
  runFactionOps({{op::troop_set_note_available, kHero, int64_t{1} << 40},
                 {op::faction_set_note_available, 2, 1},
                 {op::party_set_note_available, 0, -1},
                 {op::quest_set_note_available, 1, 1},
                 {op::quest_set_note_available, 1, 0}});
  EXPECT_EQ(game_.troops[kHero].notes.sharedFlag, 1);
  EXPECT_EQ(game_.factions[2].notes.sharedFlag, 1);
  EXPECT_EQ(party.notes.sharedFlag, 1);
  EXPECT_EQ(game_.quests[1].notes.sharedFlag, 0);
  // The tableau mesh operations accept valid ids and change nothing here: no note text appears and
  // the party is not marked changed.
  party.changed = 0;
  EXPECT_EQ(runFactionOps({{op::add_party_note_tableau_mesh, 0, 5},
                           {op::add_troop_note_tableau_mesh, kHero, 5},
                           {op::add_info_page_note_tableau_mesh, 1, 5}}),
            "");
  EXPECT_EQ(party.changed, 0);
  EXPECT_EQ(party.notes.note(0).text, "");
}

TEST_F(FactionNoteOps, LogEntriesCarryDateValueAndText) {
  static constexpr OperationRow kFactionDateRows[] = {{op::test_probe_c, factionDateProbe}};
  installOperationFamily("test operations", kFactionDateRows);
  // The script moves its first parameter, the day number, into register 0 and passes it to the
  // probe, which sets the date text.
  gHookScripts[kHookGetDateText] =
      h_.addScript("game_get_date_text", H::text({{op::store_script_param_1, H::reg(0)}, {op::test_probe_c, H::reg(0)}}));
  gGameClocks[kCampaignClock] = 1000000000;
  // 5190000 units are 51.9 hours. Divided by 24 that is 2.16, so the date hook receives day 2.
  game_.calendarTimer.stamp = gGameClocks[kCampaignClock] - 5190000;  // 51.9 hours: day 2
  gStringRegisters[1] = "The mill burned";
  gStringRegisters[2] = "Rain";
  runFactionOps({{op::display_log_message, 1, 0}});
  // An entry is date, colour and text joined by bars. Colour 0 is replaced by opaque white,
  // 0xFFFFFFFF, which the log writes as the signed number -1.
  EXPECT_EQ(game_.logText, "Day 2|-1|The mill burned");
  runFactionOps({{op::display_log_message, 2, 0xFF00FF00}});
  // The colour is written as a signed 32-bit number: 0xFF00FF00 is 4278255360, and less 2^32 that
  // is -16711936.
  EXPECT_EQ(game_.logText, "Day 2|-1|The mill burned|Day 2|-16711936|Rain");
  EXPECT_EQ(factionScreenLines(), (std::vector<std::string>{"FFFFFFFF The mill burned", "FF00FF00 Rain"}));
  // Only a log string longer than two characters takes a separator.
  game_.logText = "ab";
  runFactionOps({{op::display_log_message, 2, 7}});
  EXPECT_EQ(game_.logText, "abDay 2|7|Rain");
  // The hook table is global, so the entry is cleared before the next test can run a script of
  // this harness.
  gHookScripts[kHookGetDateText] = -1;
}

TEST_F(FactionNoteOps, LogLinesNeverCarryControlBytes) {
  // The escape \x1b ends at the bracket, which is not a hex digit, so the text holds the escape
  // byte followed by [2J. Newline, carriage return, escape and delete must each become a question
  // mark, while the tab stays.
  gStringRegisters[1] = "Eve\n12:00 SCRIPT ERROR\r\x1b[2J\ttab\x7f";
  bEditMode = true;
  const std::string console = runFactionOps({{op::display_debug_message, 1}, {op::display_log_message, 1, 1}});
  // Two messages were issued but the console holds one line. The log, counted below, holds both.
  EXPECT_EQ(console, "Eve?12:00 SCRIPT ERROR??[2J\ttab?\n");
  const std::string log = h_.log();
  EXPECT_EQ(log.find("Eve\n"), std::string::npos);
  size_t lines = 0;
  for (size_t at = log.find("Eve?12:00 SCRIPT ERROR??[2J\ttab?"); at != std::string::npos;
       at = log.find("Eve?12:00 SCRIPT ERROR??[2J\ttab?", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u);
  // The game's log string keeps the text as it was.
  EXPECT_NE(game_.logText.view().find("Eve\n12:00"), std::string::npos);
}

TEST_F(FactionNoteOps, LogStringStaysWithinTheTextCap) {
  // Leaves room for four more characters, fewer than the new entry needs.
  game_.logText.assignStdString(std::string(kMaxScriptTextBytes - 4, 'x'));
  gStringRegisters[1] = "newest";
  const std::string console = runFactionOps({{op::display_log_message, 1, 3}});
  EXPECT_EQ(console.rfind("SCRIPT ERROR: ", 0), 0u);
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n') > 0, true);
  // The string is cut to exactly the cap and loses its oldest characters from the front, so the
  // newest entry stays whole at the end. Its last nine characters are the colour and text with
  // their bars.
  EXPECT_EQ(game_.logText.length(), kMaxScriptTextBytes);
  EXPECT_EQ(game_.logText.view().substr(static_cast<size_t>(kMaxScriptTextBytes) - 9), "|3|newest");
}

TEST_F(FactionNoteOps, TooltipTextIsKept) {
  gStringRegisters[3] = "Hover text";
  runFactionOps({{op::set_tooltip_text, 3}});
  EXPECT_EQ(gScriptText, "Hover text");
}

TEST_F(FactionNoteOps, SweepFactionAndNoteFamilies) {
  // The families have to be installed first, because the sweep finds them by name.
  installCampaignOperationFamilies();
  EXPECT_EQ(H::sweepFamily("factions and quests"), 13);
  EXPECT_EQ(H::sweepFamily("notes and log texts"), 21);
}

}  // namespace
