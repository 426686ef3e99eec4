#include "campaign/ops/families.h"

void installCampaignOperationFamilies() {
  installRecordSlotOperations();
  installTroopRecordOperations();
  installTroopInventoryOperations();
}
