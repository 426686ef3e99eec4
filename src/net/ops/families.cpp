/*
 * Runs the network layer's installers one after another, so that a single call registers their
 * operation tables.
 */
#include "net/ops/families.h"

void installNetOperationFamilies() {
  installStringRegisterOperations();
  installFaceKeyTextOperations();
  installTextOperations();
  // Adds two families: the rows that sleep or drive the profiler are kept apart from the core
  // band.
  installExtensionCoreOperations();
  installPlayerSlotOperations();
  installTroopProfileFaceOperations();
  installSceneEntryOperations();
  installNetworkEventOperations();
  installPlayerOperations();
  installGroupOrderOperations();
  installTeamsOptionsOperations();
  installSettingsWebLogOperations();
  installPlayersAdminOperations();
  installScriptMessageOperations();
}
