// Four boolean engine settings read and switched at run time (the running
// value only: nothing is written to the configuration file), and the
// opcodes that exist for the game client and do nothing of use on the
// server. Every row is true.
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/ops/families.h"
#include "script/script_error.h"
#include "settings/config.h"

namespace {

void opGetShowCasualties(OperationFrame& f) { f.store(bShowCasualties ? 1 : 0); }
void opSetShowCasualties(OperationFrame& f) { bShowCasualties = f.x(1) != 0; }
void opGetCheatMode(OperationFrame& f) { f.store(bCheatMode ? 1 : 0); }
void opSetCheatMode(OperationFrame& f) { bCheatMode = f.x(1) != 0; }
void opGetRagdollHeadshots(OperationFrame& f) { f.store(bRagdollHeadshots ? 1 : 0); }
void opSetRagdollHeadshots(OperationFrame& f) { bRagdollHeadshots = f.x(1) != 0; }
void opSetEditMode(OperationFrame& f) { bEditMode = f.x(1) != 0; }

// Client values the server does not have.
void opStubStoresMinusOne(OperationFrame& f) { f.store(-1); }

// The server has no presentations: every id is refused.
void opPresentationCheckId(OperationFrame& f) { reportScriptError("Invalid Presentation ID: %d", f.i(1)); }

constexpr OperationRow kEngineFlagsRows[] = {
    {op::engine_get_show_casualties, opGetShowCasualties},
    {op::engine_set_show_casualties, opSetShowCasualties},
    {op::engine_get_cheat_mode, opGetCheatMode},
    {op::engine_set_cheat_mode, opSetCheatMode},
    {op::engine_get_ragdoll_headshots, opGetRagdollHeadshots},
    {op::engine_set_ragdoll_headshots, opSetRagdollHeadshots},
    {op::engine_set_edit_mode, opSetEditMode},
    {op::client_stub_get_value, opStubStoresMinusOne},
    {op::client_stub_a, operationDoesNothing},
    {op::client_stub_b, operationDoesNothing},
    {op::client_stub_c, operationDoesNothing},
    {op::presentation_stub_get_value, opStubStoresMinusOne},
    {op::presentation_check_id, opPresentationCheckId},
    {op::presentation_stub_a, operationDoesNothing},
    {op::presentation_stub_get_other_value, opStubStoresMinusOne},
    {op::presentation_stub_b, operationDoesNothing},
    {op::presentation_stub_c, operationDoesNothing},
    {op::presentation_stub_d, operationDoesNothing},
};

}  // namespace

void installEngineFlagOperations() { installOperationFamily("engine flags and stubs", kEngineFlagsRows); }
