// The troop operation that reads the server's player-profile list: the
// troop's first face-key set becomes the current profile's face keys. With
// no current profile (the index outside the list) nothing changes.
#include "campaign/game.h"
#include "campaign/id_checks.h"
#include "module/troop.h"
#include "net/ops/families.h"
#include "net/player_profiles.h"
#include "script/dispatch.h"
#include "script/opcodes.h"

namespace {

void opFaceKeysFromProfile(OperationFrame& f) {
  if (!checkTroopId(f.i(1))) return;
  if (gProfileList.currentIndex < 0 || gProfileList.currentIndex >= gProfileList.count()) return;
  Troop* t = gGame->troop(f.i(1));
  if (t != nullptr) t->faceKeys1 = gProfileList.current().faceKeys;
}

constexpr OperationRow kTroopProfileFaceRows[] = {
    {op::troop_set_face_key_from_current_profile, opFaceKeysFromProfile},
};

}  // namespace

void installTroopProfileFaceOperations() { installOperationFamily("troop profile faces", kTroopProfileFaceRows); }
