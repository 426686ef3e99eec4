// The note operations of troops, factions, parties, quests and info pages
// (a note from the current dialogue line or from a text, the shared note
// flag, and rows that only check their owner), and the log texts: an entry
// of the game's log string, a plain line for the server log and console,
// and the script's tooltip text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base_settings.h"
#include "base/log.h"
#include "base/math_utils.h"
#include "base/screen_messages.h"
#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "campaign/id_checks.h"
#include "campaign/ops/families.h"
#include "module/conversation.h"
#include "module/faction.h"
#include "module/id_checks.h"
#include "module/info_page.h"
#include "module/note_block.h"
#include "module/ops/text_operand.h"
#include "module/quest.h"
#include "module/troop.h"
#include "platform/console_output.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/text_limits.h"

EngineString gScriptText;

namespace {

// The event code under which a dialogue line is being spoken.
constexpr int32_t kDialogueEventCode = 4;

enum class NoteOwner { kTroop, kFaction, kParty, kQuest, kInfoPage };

// The note block of the owner, or nullptr after its validator refused the
// id (which reports it).
NoteBlock* noteBlockOf(NoteOwner owner, int32_t id) {
  switch (owner) {
    case NoteOwner::kTroop:
      return checkTroopId(id) ? &gGame->troop(id)->notes : nullptr;
    case NoteOwner::kFaction:
      return checkFactionId(id) ? &gGame->faction(id)->notes : nullptr;
    case NoteOwner::kParty:
      return checkPartyId(id) ? &gGame->party(id)->notes : nullptr;
    case NoteOwner::kQuest:
      return checkQuestId(id) ? &gGame->quest(id)->notes : nullptr;
    case NoteOwner::kInfoPage:
      return checkInfoPageId(id) ? &gGame->infoPage(id)->notes : nullptr;
  }
  return nullptr;
}

bool noteIndexInRange(int32_t index) { return index >= 0 && index < NoteBlock::kNoteCount; }

// The day the note is written, or -1 when the operation's date switch is 0.
int32_t noteDay(int64_t dateSwitch) { return dateSwitch != 0 ? gGame->daysPassed : -1; }

// Operands: owner, note index, date switch.
template <NoteOwner kOwner>
void opNoteFromDialogue(OperationFrame& f) {
  if (f.eventId != kDialogueEventCode) return;
  NoteBlock* notes = noteBlockOf(kOwner, f.i(1));
  if (notes == nullptr || !noteIndexInRange(f.i(2))) return;
  EngineString text;
  if (const Troop* speaker = gGame->troop(gConversation.speakerTroop(gGame->playerTroop))) {
    text.append(speaker->displayName());
  }
  text.appendCString(": ");
  text.append(gConversation.currentText());
  notes->setNote(f.i(2), text, noteDay(f.x(3)));
}

// Operands: owner, note index, text, date switch.
template <NoteOwner kOwner>
void opNoteFromText(OperationFrame& f) {
  if (!checkStringId(f.i(3), f.tag(3))) return;
  NoteBlock* notes = noteBlockOf(kOwner, f.i(1));
  if (notes == nullptr || !noteIndexInRange(f.i(2))) return;
  EngineString text;
  if (readTextOperand(f, 3, text)) notes->setNote(f.i(2), text, noteDay(f.x(4)));
}

template <NoteOwner kOwner>
void opSetNoteAvailable(OperationFrame& f) {
  if (NoteBlock* notes = noteBlockOf(kOwner, f.i(1))) notes->sharedFlag = f.x(2) != 0 ? 1 : 0;
}

// Rows kept for scripts that ask for a note's picture: the server draws
// none, so only the owner is checked.
template <NoteOwner kOwner>
void opNoteMeshCheck(OperationFrame& f) {
  noteBlockOf(kOwner, f.i(1));
}

// A script text may carry a player's name: control bytes other than tab
// become '?' before it reaches the server log or the console, so that no
// line can be forged there.
std::string printableLogLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) c = '?';
  }
  return line;
}

// Appends to the game's log string; past kMaxScriptTextBytes the oldest
// bytes go, with one script error.
void appendToGameLog(Game& g, const EngineString& entry) {
  EngineString& log = g.logText;
  const int64_t total = int64_t{log.length()} + entry.length();
  if (total <= kMaxScriptTextBytes) {
    log.append(entry);
    return;
  }
  reportScriptError("Log text longer than %d bytes; its oldest entries were dropped", kMaxScriptTextBytes);
  if (entry.length() >= kMaxScriptTextBytes) {
    log.assignBytes(entry.data() + (entry.length() - kMaxScriptTextBytes), kMaxScriptTextBytes);
    return;
  }
  log.erase(0, static_cast<int32_t>(total - kMaxScriptTextBytes));
  log.append(entry);
}

void opDisplayLogMessage(OperationFrame& f) {
  if (!checkStringId(f.i(1), f.tag(1))) return;
  EngineString text;
  if (!readTextOperand(f, 1, text)) return;
  const int32_t value = f.i(2) != 0 ? f.i(2) : -1;
  displayScreenMessage(text, static_cast<uint32_t>(value));
  if (gGame != nullptr) {
    EngineString entry;
    if (gGame->logText.length() > 2) entry.appendChar('|');
    // A clock a script set anywhere: the calendar's reading as the tick
    // takes it.
    const int32_t hours = truncToInt32(gGame->calendarTimer.elapsedSeconds());
    entry.append(gameDateText(hours));
    entry.appendFormat("|%d|", value);
    entry.append(text);
    appendToGameLog(*gGame, entry);
  }
  if (bEditMode) logInfo("%s", printableLogLine(text.view()).c_str());
}

void opDisplayDebugMessage(OperationFrame& f) {
  EngineString text;
  if (!readTextOperand(f, 1, text)) return;
  const std::string line = printableLogLine(text.view());
  logInfo("%s", line.c_str());
  consoleWrite(line + "\n");
}

void opSetTooltipText(OperationFrame& f) {
  EngineString text;
  if (readTextOperand(f, 1, text)) gScriptText = text;
}

constexpr OperationRow kNoteLogRows[] = {
    {op::add_info_page_note_tableau_mesh, opNoteMeshCheck<NoteOwner::kInfoPage>},
    {op::add_info_page_note_from_dialog, opNoteFromDialogue<NoteOwner::kInfoPage>},
    {op::add_info_page_note_from_sreg, opNoteFromText<NoteOwner::kInfoPage>},
    {op::troop_set_note_available, opSetNoteAvailable<NoteOwner::kTroop>},
    {op::faction_set_note_available, opSetNoteAvailable<NoteOwner::kFaction>},
    {op::party_set_note_available, opSetNoteAvailable<NoteOwner::kParty>},
    {op::quest_set_note_available, opSetNoteAvailable<NoteOwner::kQuest>},
    {op::display_log_message, opDisplayLogMessage},
    {op::add_troop_note_tableau_mesh, opNoteMeshCheck<NoteOwner::kTroop>},
    {op::add_faction_note_tableau_mesh, opNoteMeshCheck<NoteOwner::kFaction>},
    {op::add_party_note_tableau_mesh, opNoteMeshCheck<NoteOwner::kParty>},
    {op::add_quest_note_tableau_mesh, opNoteMeshCheck<NoteOwner::kQuest>},
    {op::add_quest_note_from_dialog, opNoteFromDialogue<NoteOwner::kQuest>},
    {op::add_quest_note_from_sreg, opNoteFromText<NoteOwner::kQuest>},
    {op::add_troop_note_from_dialog, opNoteFromDialogue<NoteOwner::kTroop>},
    {op::add_faction_note_from_dialog, opNoteFromDialogue<NoteOwner::kFaction>},
    {op::add_party_note_from_dialog, opNoteFromDialogue<NoteOwner::kParty>},
    {op::add_troop_note_from_sreg, opNoteFromText<NoteOwner::kTroop>},
    {op::add_faction_note_from_sreg, opNoteFromText<NoteOwner::kFaction>},
    {op::add_party_note_from_sreg, opNoteFromText<NoteOwner::kParty>},
    {op::set_tooltip_text, opSetTooltipText},
};

// The console line has a family of its own: it prints whatever the script
// gives it, which the sweep of the other rows must not take for a fault.
constexpr OperationRow kDebugLineRows[] = {
    {op::display_debug_message, opDisplayDebugMessage},
};

}  // namespace

void installNoteLogOperations() {
  installOperationFamily("notes and log texts", kNoteLogRows);
  installOperationFamily("debug console lines", kDebugLineRows);
}
