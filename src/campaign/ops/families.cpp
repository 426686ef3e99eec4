#include "campaign/ops/families.h"

void installCampaignOperationFamilies() {
  installSavegameOperations();
  installRecordSlotOperations();
  installTroopRecordOperations();
  installTroopInventoryOperations();
  installFactionQuestOperations();
  installNoteLogOperations();
  installCampaignQueryOperations();
  installConversationCalendarOperations();
}
