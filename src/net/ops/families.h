// The operation families of the network layer: operations that read the
// server's players, profiles and texts besides the module's records and the
// game (string registers and names, face key texts, text operations, the
// extension core band).
// Installed by installOperationFamilies in core after the lower layers'
// families.
#pragma once

#include <cstdint>

void installStringRegisterOperations();
void installFaceKeyTextOperations();
void installTextOperations();
void installExtensionCoreOperations();
void installPlayerSlotOperations();
void installTroopProfileFaceOperations();
void installSceneEntryOperations();
void installNetworkEventOperations();
void installPlayerOperations();
void installGroupOrderOperations();
void installTeamsOptionsOperations();
void installSettingsWebLogOperations();
void installPlayersAdminOperations();
void installScriptMessageOperations();

// The scene whose entry records the visitor rows change (0 at start).
extern int32_t gVisitorScene;

void installNetOperationFamilies();
