#include "campaign/ops/families.h"

void installCampaignOperationFamilies() {
  installSavegameOperations();
  installRecordSlotOperations();
  installTroopRecordOperations();
  installTroopInventoryOperations();
  installPartyPlacementOperations();
  installPartyAttributeOperations();
  installCampaignStateOperations();
}
