// The autosave: the language string "ui_autosaving" is looked up (the
// dedicated server shows it nowhere), then the game is saved into its
// current slot, whatever the script passes. Without a game nothing happens.
#include "base/language_strings.h"
#include "campaign/game.h"
#include "campaign/ops/families.h"
#include "campaign/savegame.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

void opAutoSave(OperationFrame&) {
  lookupLanguageString(EngineString("ui_autosaving"));
  if (gGame != nullptr) saveGame();
}

constexpr OperationRow kSavegameRows[] = {{op::auto_save, opAutoSave}};

}  // namespace

void installSavegameOperations() { installOperationFamily("savegame", kSavegameRows); }
