// The operations on factions and quests: relations between factions (the
// player's faction 0 is the only one whose changes are announced), faction
// names and colours, and the quest state machine with its flags, note and
// cached display texts.
#include <cstdint>
#include <string_view>

#include "base/math_utils.h"
#include "base/screen_messages.h"
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/conversation.h"
#include "module/faction.h"
#include "module/ops/text_operand.h"
#include "module/quest.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/text_tokens.h"

namespace {

constexpr uint32_t kRelationImprovedColour = 0xFF6FFF28u;
constexpr uint32_t kRelationDeterioratedColour = 0xFFFF7028u;

// Returns null when the id check refuses the operand, and reaches through gGame only after the
// check has passed. Callers therefore need just a null test before they use the faction.
Faction* factionOperand(const OperationFrame& f, int32_t k) {
  return checkFactionId(f.i(k)) ? gGame->faction(f.i(k)) : nullptr;
}

Quest* questOperand(const OperationFrame& f, int32_t k) {
  return checkQuestId(f.i(k)) ? gGame->quest(f.i(k)) : nullptr;
}

// The relation of a faction toward another; a table shorter than the
// faction count (a record built by hand) grows with neutral relations.
float& factionRelationOf(Faction& from, int32_t to) {
  // The index must already have passed the faction check, since a negative one would turn into a
  // huge size in the cast. A table of 3 entries asked for faction 5 grows to 6, with 0.0 in the
  // new places. Growing can move the table, so a reference returned earlier for the same faction
  // may no longer be valid.
  if (from.relations.size() <= static_cast<size_t>(to)) from.relations.resize(static_cast<size_t>(to) + 1, 0.0f);
  return from.relations[static_cast<size_t>(to)];
}

// Rounds rather than truncates, so that a stored fraction slightly below a whole percent still
// gives the number the script set.
int32_t factionRelationPercent(Faction& from, int32_t to) { return roundToInt(factionRelationOf(from, to) * 100.0f); }

// Writes the same value into both factions' tables, which keeps the relation symmetric. Both ids
// are checked before either table is touched, so a refused id changes nothing.
void opSetRelation(OperationFrame& f) {
  const int32_t a = f.i(1);
  const int32_t b = f.i(2);
  if (!checkFactionId(a) || !checkFactionId(b)) return;
  Faction& fa = *gGame->faction(a);
  Faction& fb = *gGame->faction(b);
  // Read before the writes below, as the message needs the old value.
  const int32_t before = factionRelationPercent(fa, b);
  // Operand 3 is in percent: -30 is stored as -0.3, while 250 becomes 2.5 and is clamped to 1.0.
  const float r = clampFloat(static_cast<float>(static_cast<double>(f.i(3)) / 100.0), -1.0f, 1.0f);
  factionRelationOf(fa, b) = r;
  factionRelationOf(fb, a) = r;
  const int32_t after = factionRelationPercent(fa, b);
  if (a != 0 && b != 0) return;
  // Compares whole percents, so a change too small to alter the rounded number gives no message.
  if (before != after) {
    const bool improved = before < after;
    // One of the two ids is 0 here, so the larger one is the other faction: 0 and 4 give 4.
    const EngineString name = gGame->faction(a > b ? a : b)->displayName();
    displayScreenMessage(
        formatLanguageMessage(improved ? "ui_your_relations_with_value_has_improved_from_number_to_number"
                                       : "ui_your_relations_with_value_has_deteriorated_from_number_to_number",
                              {name.view(), int64_t{before}, int64_t{after}}),
        improved ? kRelationImprovedColour : kRelationDeterioratedColour);
  }
  // Runs even when the percentage stayed the same, and names the faction that is not the player's.
  gGame->markFactionPartiesChanged(a == 0 ? b : a);
}

void opFactionSetName(OperationFrame& f) {
  Faction* faction = factionOperand(f, 1);
  EngineString text;
  if (faction != nullptr && readTextOperand(f, 2, text)) faction->rename(text);
}

// The operand's bits are taken as unsigned, so -1 sets 0xFFFFFFFF.
void opFactionSetColor(OperationFrame& f) {
  if (Faction* faction = factionOperand(f, 1)) faction->setColor(static_cast<uint32_t>(f.i(2)));
}

void opFactionGetColor(OperationFrame& f) {
  if (Faction* faction = factionOperand(f, 2)) f.store(int64_t{faction->color()});
}

// The giver is the troop of operand 2 when it is a valid troop; a negative
// operand takes the dialogue's troop without a message, an invalid one after
// its script error.
void opStartQuest(OperationFrame& f) {
  if (!checkQuestId(f.i(1))) return;
  const int32_t troop = f.i(2);
  const int32_t giver = troop >= 0 && checkTroopId(troop) ? troop : gConversationTroopId;
  gGame->startQuest(f.i(1), giver);
}

void opCompleteQuest(OperationFrame& f) {
  if (checkQuestId(f.i(1))) gGame->completeQuest(f.i(1));
}

void opSucceedQuest(OperationFrame& f) {
  if (checkQuestId(f.i(1))) gGame->succeedQuest(f.i(1));
}

void opFailQuest(OperationFrame& f) {
  if (checkQuestId(f.i(1))) gGame->failQuest(f.i(1));
}

void opCancelQuest(OperationFrame& f) {
  if (checkQuestId(f.i(1))) gGame->cancelQuest(f.i(1));
}

// Only the low 8 bits of the operand survive the cast: 257 sets the flags to 1.
void opQuestSetFlags(OperationFrame& f) {
  if (Quest* q = questOperand(f, 1)) q->setFlags(static_cast<uint8_t>(f.i(2)));
}

void opConcludeQuest(OperationFrame& f) {
  if (checkQuestId(f.i(1))) gGame->concludeQuest(f.i(1));
}

void opSetupQuestText(OperationFrame& f) {
  Quest* q = questOperand(f, 1);
  if (q == nullptr) return;
  // Held in a local copy so that the view passed on stays valid while the quest's own field is
  // rewritten.
  const EngineString text = q->descriptionText();
  expandTextTokens(q->description, text.view(), false);
  const EngineString name = q->displayName();
  expandTextTokens(q->shownName, name.view(), false);
}

void opQuestSetNote(OperationFrame& f) {
  Quest* q = questOperand(f, 1);
  EngineString text;
  // The text is read only for a valid quest, and a failed read leaves the old note in place.
  if (q != nullptr && readTextOperand(f, 2, text)) q->setNote(text);
}

constexpr OperationRow kFactionQuestRows[] = {
    {op::set_relation, opSetRelation},
    {op::faction_set_name, opFactionSetName},
    {op::faction_set_color, opFactionSetColor},
    {op::faction_get_color, opFactionGetColor},
    {op::start_quest, opStartQuest},
    {op::complete_quest, opCompleteQuest},
    {op::succeed_quest, opSucceedQuest},
    {op::fail_quest, opFailQuest},
    {op::cancel_quest, opCancelQuest},
    {op::quest_set_flags, opQuestSetFlags},
    {op::conclude_quest, opConcludeQuest},
    {op::setup_quest_text, opSetupQuestText},
    {op::quest_set_note, opQuestSetNote},
};

}  // namespace

void installFactionQuestOperations() { installOperationFamily("factions and quests", kFactionQuestRows); }
