/*
 * Installs the campaign layer's script operations by calling the installer of one family after
 * another. A new family needs its call added here as well as its declaration in the header, or
 * this function will not install its operations.
 */
#include "campaign/ops/families.h"

void installCampaignOperationFamilies() {
  installSavegameOperations();
  installRecordSlotOperations();
  installTroopRecordOperations();
  installTroopInventoryOperations();
  installScenePropertyOperations();
  installDataReloadOperations();
  installPartyTroopConditionOperations();
  installItemKindPropertyOperations();
  installTroopItemExtensionOperations();
  installPartyPlacementOperations();
  installPartyAttributeOperations();
  installCampaignStateOperations();
  installFactionQuestOperations();
  installNoteLogOperations();
  installCampaignQueryOperations();
  installConversationCalendarOperations();
  installPartyStackOperations();
  installPartyExperienceOperations();
  installPartyStackExtensionOperations();
  installScriptedGameValueOperations();
}
