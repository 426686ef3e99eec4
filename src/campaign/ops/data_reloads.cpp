// Reloads of the item kinds, troops and initial parties from module files
// while the server runs. With operand 1 not 0 the text of operand 2 names a
// new file, which must be a plain file name of the module folder. The file
// is opened through a walk from the module folder, links resolved
// (openScriptNamedModuleFile): a link that leads out of the folder is the
// same failure as a missing file.
//
// A reload never ends the server: the file goes through the start-up
// readers into a table built apart, which replaces the game's only when the
// whole read succeeded. Any failure is one script error naming the file (the
// readers' own texts) and leaves the old table and the old file name. A new
// name stays for later loads only once a read from it succeeded.
//
// Nothing may point into a replaced table afterwards: the troops and item
// kinds are not reloaded while the mission has agents or objects (they name
// both by index), nor the parties inside a party loop; stacks of troops the
// new table lacks are dropped (as the parties reader drops them), and item
// slots naming a kind beyond the new count are emptied; a battle of a party
// the new pool lacks ends, and other map events forget such a party, as
// when a savegame is loaded. A replaced table is
// not freed at once: the code that ran the script (a loop over parties that
// called a hook script) may still hold references into it. It is kept until
// the next campaign frame begins (releaseReplacedReloadTables). A table a
// reload reads is made while the script runs, so it stays on the script
// memory account while it is current and while it is kept: a reload whose
// new table the account refuses ("not enough script memory to reload the
// ...") changes nothing, so a script that reloads in a loop holds no more
// than the budget. Every row is true. The new table must fit what the
// account had left when the reload began: its reader refuses a count whose
// records would not with its count error, before allocating them.
#include "campaign/ops/data_reloads.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/engine_string.h"
#include "base/log.h"
#include "base/record_count.h"
#include "platform/script_memory.h"
#include "base/stream.h"
#include "campaign/campaign_hooks.h"
#include "campaign/game.h"
#include "campaign/ops/families.h"
#include "campaign/party.h"
#include "campaign/record_loops.h"
#include "module/item_kind.h"
#include "module/module_files.h"
#include "module/ops/text_operand.h"
#include "module/records.h"
#include "module/troop.h"
#include "script/opcodes.h"
#include "script/script_error.h"
#include "script/validators.h"

namespace {

// The tables reloads replaced. A table read by a reload was made while the
// script ran: it stays on the script memory account while it is kept.
struct ReplacedReloadTables {
  std::vector<std::vector<Troop>> troops;
  std::vector<std::vector<ItemKind>> itemKinds;
  std::vector<std::unique_ptr<IdPool<Party>>> parties;
};

// Room for one more kept table, taken before the reload swaps anything in
// (a refusal then changes nothing); false (reported) when refused.
template <typename Kept>
bool roomForReplacedTable(std::vector<Kept>& kept, const char* what) {
  try {
    if (kept.size() == kept.capacity()) kept.reserve(std::max<size_t>(4, 2 * kept.capacity()));
  } catch (const std::bad_alloc&) {
    reportScriptError("not enough script memory to keep the replaced %s", what);
    return false;
  }
  return true;
}

ReplacedReloadTables& replacedReloadTables() {
  static ReplacedReloadTables tables;
  return tables;
}

struct ReloadFailure {};

[[noreturn]] void throwReloadFailure(const EngineString&) { throw ReloadFailure{}; }

// Runs a loader with its fatal errors turned into one script error, and a
// table the script memory account refuses into another. True when it
// returned.
template <typename Load>
bool runReloadLoader(Load load, const char* what) {
  const FatalErrorHook previousHook = fatalErrorHook();
  const EngineString previousText = gFatalErrorText;
  setFatalErrorHook(throwReloadFailure);
  bool loaded = true;
  bool refused = false;
  try {
    load();
  } catch (const ReloadFailure&) {
    loaded = false;
  } catch (const std::bad_alloc&) {
    loaded = false;
    refused = true;
  }
  setFatalErrorHook(previousHook);
  if (refused) {
    reportScriptError("not enough script memory to reload the %s", what);
  } else if (!loaded) {
    std::string_view text = gFatalErrorText.view();
    constexpr std::string_view kFatalPrefix = "ERROR: ";
    if (text.substr(0, kFatalPrefix.size()) == kFatalPrefix) text.remove_prefix(kFatalPrefix.size());
    reportScriptError("%.*s", static_cast<int>(text.size()), text.data());
  }
  gFatalErrorText = previousText;
  return loaded;
}

// The path check, and no control byte either (the name is printed and
// logged).
bool plainReloadFileName(EngineString& name) {
  if (!checkFilePath(name)) return false;
  for (char c : name.view()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      reportScriptError("invalid character in file path");
      return false;
    }
  }
  return true;
}

// Runs the reload with the file name the operands give: the current one,
// or with operand 1 not 0 the text of operand 2 when it passes its checks.
// The file is opened through the module folder's walk and handed to read.
// True when the file was read.
template <typename Read>
bool reloadDataFile(const OperationFrame& f, EngineString& fileName, const char* what,
                    Read read) {
  const EngineString oldName = fileName;
  if (f.x(1) != 0) {
    EngineString text;
    if (readTextOperand(f, 2, text) && plainReloadFileName(text)) fileName = text;
  }
  const bool loaded = runReloadLoader([&] {
    TextReader reader;
    openScriptNamedModuleFile(reader, fileName);
    read(reader);
  }, what);
  if (loaded) return true;
  fileName = oldName;
  return false;
}

// Empties every troop item slot whose kind the item kind table lacks.
void emptyUnknownItemSlots(std::vector<Troop>& troops) {
  const auto kindCount = static_cast<int32_t>(gItemKinds.size());
  for (Troop& troop : troops) {
    for (ItemSlot& slot : troop.inventory) {
      if (slot.kindId >= kindCount) slot = ItemSlot();
    }
    for (ItemSlot& slot : troop.equipment) {
      if (slot.kindId >= kindCount) slot = ItemSlot();
    }
  }
}

// Drops the stacks whose troop the troop table lacks, keeping the order of
// the others.
void dropUnknownTroopStacks(Game& game) {
  const int32_t troopCount = game.numTroops();
  for (int32_t id = game.parties.firstUsedId(); id < game.parties.nextNewId(); game.parties.nextUsedId(id)) {
    Party* p = game.parties.find(id);
    if (p == nullptr) continue;
    int32_t kept = 0;
    for (int32_t i = 0; i < p->stackCount; ++i) {
      const int32_t troop = p->stack(i).troop;
      if (troop >= 0 && troop < troopCount) p->stack(kept++) = p->stack(i);
    }
    if (kept == p->stackCount) continue;
    for (int32_t i = kept; i < p->stackCount; ++i) p->stack(i) = PartyStack{};
    p->setStackCount(kept);
  }
}

bool refuseReloadDuringMission(const char* what) {
  if (!missionHoldsRecords()) return false;
  reportScriptError("Cannot reload the %s while the mission has agents or objects", what);
  return true;
}

void opReloadItemKinds(OperationFrame& f) {
  if (refuseReloadDuringMission("item kinds")) return;
  // The old table is set aside while the file is read (the reader fills a
  // table of its own and moves it in only at the end) and put back when
  // the read fails.
  ReplacedReloadTables& replaced = replacedReloadTables();
  const RecordTableLimitScope newTableBound(scriptMemoryLeft());
  if (!roomForReplacedTable(replaced.itemKinds, "item kinds")) return;
  std::vector<ItemKind> old;
  old.swap(gItemKinds);
  if (!reloadDataFile(f, gItemKindsFileName, "item kinds",
                      [](TextReader& reader) { readItemKindList(reader); })) {
    old.swap(gItemKinds);
    return;
  }
  replaced.itemKinds.push_back(std::move(old));
  if (gGame != nullptr) emptyUnknownItemSlots(gGame->troops);
}

void opReloadTroops(OperationFrame& f) {
  if (refuseReloadDuringMission("troops")) return;
  if (gGame == nullptr) {
    reportScriptError("Cannot reload the troops without a game");
    return;
  }
  ReplacedReloadTables& replaced = replacedReloadTables();
  const RecordTableLimitScope newTableBound(scriptMemoryLeft());
  if (!roomForReplacedTable(replaced.troops, "troops")) return;
  std::vector<Troop> table;
  if (!reloadDataFile(f, gTroopsFileName, "troops",
                      [&table](TextReader& reader) { readTroopList(reader, table); })) {
    return;
  }
  table.swap(gGame->troops);
  replaced.troops.push_back(std::move(table));
  emptyUnknownItemSlots(gGame->troops);
  dropUnknownTroopStacks(*gGame);
}

void opReloadParties(OperationFrame& f) {
  if (openPartyLoopCount() > 0) {
    reportScriptError("Cannot reload the parties inside a party loop");
    return;
  }
  if (gGame == nullptr) {
    reportScriptError("Cannot reload the parties without a game");
    return;
  }
  ReplacedReloadTables& replaced = replacedReloadTables();
  const RecordTableLimitScope newTableBound(scriptMemoryLeft());
  if (!roomForReplacedTable(replaced.parties, "parties")) return;
  std::unique_ptr<IdPool<Party>> pool;
  if (!reloadDataFile(f, gPartiesFileName, "parties", [&pool](TextReader& reader) {
        pool = std::make_unique<IdPool<Party>>();
        Game::readPartyList(reader, *pool);
      })) {
    return;
  }
  gGame->parties.swap(*pool);
  // Kept before anything else can fail: the code that ran the script may
  // still hold references into the replaced pool.
  replaced.parties.push_back(std::move(pool));
  // The map events name parties of the replaced pool: settled as a
  // savegame's are against the parties it holds (the host's own step, run
  // whole).
  const WholeUpdateScope settle;
  gGame->settleMapEventsOfGoneParties();
}

constexpr OperationRow kDataReloadsRows[] = {
    {op::reload_item_kinds, opReloadItemKinds},
    {op::reload_troops, opReloadTroops},
    {op::reload_parties, opReloadParties},
};

}  // namespace

void releaseReplacedReloadTables() {
  ReplacedReloadTables& tables = replacedReloadTables();
  tables.troops.clear();
  tables.itemKinds.clear();
  tables.parties.clear();
}

void installDataReloadOperations() { installOperationFamily("data reloads", kDataReloadsRows); }
