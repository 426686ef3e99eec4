// String registers, record names and link tags: test, clear and fill a
// string register from a game text, another register, a record's display
// name, a date, one of the game's text slots or one of the server's own
// texts; wrap a record's name in a link tag that clients turn into a
// reference; escape a register for a URL.
//
// Game texts (2320, 2321) and the quest and info page names (2336, 2337)
// are expanded; the other names and the link tags are copied as they are,
// braces and '<' included. The records answer by their display names (the
// language string first).
//
// Agents (2332) come from a pool that stays empty until the mission's
// agents exist: its check refuses every id, so that operation ends after
// the check.
#include <utility>

#include "base/text_utils.h"
#include "campaign/game.h"
#include "campaign/game_queries.h"
#include "campaign/id_checks.h"
#include "mission/id_checks.h"
#include "module/id_checks.h"
#include "module/item_kind.h"
#include "module/ops/text_operand.h"
#include "net/id_checks.h"
#include "net/network_services.h"
#include "net/ops/families.h"
#include "script/opcodes.h"
#include "script/text_registers.h"
#include "script/text_tokens.h"
#include "script/validators.h"

namespace {

// Scratch for expansions (the main thread runs every operation).
EngineString& registerScratch() {
  static EngineString text;
  return text;
}

void opIsEmpty(OperationFrame& f) {
  const EngineString* r = stringRegisterOperand(f, 1);
  if (r != nullptr) f.condition = r->empty();
}

void opClear(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r != nullptr) r->clear();
}

// Written once for every frame (script/dispatch.h): scripts store texts in
// nearly every loop that builds a message.
template <typename Frame>
void opStoreString(Frame& f) {
  const int32_t id = f.i(1);
  if (checkRegisterId(id)) storeTextOperand(f.i(2), f.tag(2), gStringRegisters[id]);
}

// Operand 2 is a register number whatever its tag. The expansion is built
// apart first, so a register may be expanded into itself.
void opStoreStringReg(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const EngineString* source = stringRegisterOperand(f, 2);
  if (source == nullptr || !expandTextTokens(registerScratch(), source->view(), false)) return;
  std::swap(*r, registerScratch());
}

const Troop* troopOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkTroopId(id) ? &gGame->troops[static_cast<size_t>(id)] : nullptr;
}

const ItemKind* itemKindOperand(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkItemKindId(id) ? &gItemKinds[static_cast<size_t>(id)] : nullptr;
}

void opTroopName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const Troop* t = troopOperand(f, 2)) r->assign(t->displayName());
}

void opTroopNamePlural(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const Troop* t = troopOperand(f, 2)) r->assign(t->displayPluralName());
}

void opTroopNameByCount(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const Troop* t = troopOperand(f, 2)) {
    r->assign(f.i(3) > 1 ? t->displayPluralName() : t->displayName());
  }
}

void opItemName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const ItemKind* k = itemKindOperand(f, 2)) r->assign(k->displayName());
}

void opItemNamePlural(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const ItemKind* k = itemKindOperand(f, 2)) r->assign(k->displayPluralName());
}

void opItemNameByCount(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const ItemKind* k = itemKindOperand(f, 2)) {
    r->assign(f.i(3) > 1 ? k->displayPluralName() : k->displayName());
  }
}

void opPartyName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkPartyId(id)) r->assign(gGame->party(id)->displayName());
}

// No agent exists until the mission's agents do.
void opAgentName(OperationFrame& f) {
  if (stringRegisterOperand(f, 1) == nullptr) return;
  checkAgentId(f.i(2));
}

void opFactionName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkFactionId(id)) *r = gGame->factions[static_cast<size_t>(id)].displayName();
}

void opQuestName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkQuestId(id)) return;
  const EngineString name = gGame->quests[static_cast<size_t>(id)].displayName();
  if (expandTextTokens(registerScratch(), name.view(), false)) r->assign(registerScratch());
}

void opInfoPageName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkInfoPageId(id)) return;
  const EngineString name = gGame->infoPages[static_cast<size_t>(id)].displayName();
  if (expandTextTokens(registerScratch(), name.view(), false)) r->assign(registerScratch());
}

void opDate(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t hours = f.i(2);
  if (hours >= 0) *r = gameDateText(hours);
}

void opTroopLink(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  if (const Troop* t = troopOperand(f, 2)) *r = formatString("<trp=%d>%s</>", f.i(2), t->displayName().c_str());
}

void opPartyLink(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (checkPartyId(id)) *r = formatString("<p=%d>%s</>", id, gGame->party(id)->displayName().c_str());
}

void opFactionLink(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkFactionId(id)) return;
  const EngineString name = gGame->factions[static_cast<size_t>(id)].displayName();
  *r = formatString("<fac=%d>%s</>", id, name.c_str());
}

// The quest's name as it was when the quests were loaded.
void opQuestLink(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkQuestId(id)) return;
  *r = formatString("<qst=%d>%s</>", id, gGame->quests[static_cast<size_t>(id)].shownName.c_str());
}

void opInfoPageLink(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkInfoPageId(id)) return;
  const EngineString name = gGame->infoPages[static_cast<size_t>(id)].displayName();
  *r = formatString("<ip=%d>%s</>", id, name.c_str());
}

// The game's nine saved name texts are the party group names, which
// savegames keep. An index outside 0..8 (or no game) changes nothing,
// silently.
void opGameTextSlot(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t index = f.i(2);
  if (gGame == nullptr || index < 0 || index >= 9) return;
  r->assign(gGame->partyGroupNames[static_cast<size_t>(index)]);
}

void opPlayerName(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  const int32_t id = f.i(2);
  if (!checkPlayerId(id)) return;
  r->assign(gNetServer.players[static_cast<size_t>(id)].displayName(f.i(3) != 0));
}

// The game password is the operator's secret: a script reads the empty
// text (base/secret_text.h).
void opServerPassword(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->clear();
}

void opServerName(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->assign(gNetServer.serverName);
}

void opWelcomeMessage(OperationFrame& f) {
  if (EngineString* r = stringRegisterOperand(f, 1)) r->assign(gNetServer.welcomeMessage);
}

void opEncodeUrl(OperationFrame& f) {
  EngineString* r = stringRegisterOperand(f, 1);
  if (r == nullptr) return;
  EngineString escaped = r->urlEscape();
  if (textResultFits(static_cast<size_t>(escaped.length()))) *r = std::move(escaped);
}

constexpr OperationRow kStringRegistersRows[] = {
    {op::str_is_empty, opIsEmpty},
    {op::str_clear, opClear},
    {op::str_store_string, opStoreString<OperationFrame>},
    {op::str_store_string_reg, opStoreStringReg},
    {op::str_store_troop_name, opTroopName},
    {op::str_store_troop_name_plural, opTroopNamePlural},
    {op::str_store_troop_name_by_count, opTroopNameByCount},
    {op::str_store_item_name, opItemName},
    {op::str_store_item_name_plural, opItemNamePlural},
    {op::str_store_item_name_by_count, opItemNameByCount},
    {op::str_store_party_name, opPartyName},
    {op::str_store_agent_name, opAgentName},
    {op::str_store_faction_name, opFactionName},
    {op::str_store_quest_name, opQuestName},
    {op::str_store_info_page_name, opInfoPageName},
    {op::str_store_date, opDate},
    {op::str_store_troop_name_link, opTroopLink},
    {op::str_store_party_name_link, opPartyLink},
    {op::str_store_faction_name_link, opFactionLink},
    {op::str_store_quest_name_link, opQuestLink},
    {op::str_store_info_page_name_link, opInfoPageLink},
    {op::str_store_game_text_slot, opGameTextSlot},
    {op::str_store_player_name, opPlayerName},
    {op::str_store_server_password, opServerPassword},
    {op::str_store_server_name, opServerName},
    {op::str_store_welcome_message, opWelcomeMessage},
    {op::str_encode_url, opEncodeUrl},
};

constexpr DirectRow kStringRegistersDirectForms[] = {
    {op::str_store_string, directForm<opStoreString<DirectFrame>>, 2, plainForm<opStoreString<PlainFrame>>},
};

}  // namespace

void installStringRegisterOperations() {
  installOperationFamily("string registers", kStringRegistersRows);
  installDirectForms(kStringRegistersDirectForms);
}
