// The operation families of the campaign layer: operations that read or
// change the game object and its records (and the module's records beside
// them). Installed by installOperationFamilies in core.
#pragma once

void installSavegameOperations();
void installRecordSlotOperations();
void installTroopRecordOperations();
void installTroopInventoryOperations();
void installScenePropertyOperations();
void installDataReloadOperations();
void installPartyTroopConditionOperations();
void installItemKindPropertyOperations();
void installTroopItemExtensionOperations();
void installPartyPlacementOperations();
void installPartyAttributeOperations();
void installCampaignStateOperations();
void installFactionQuestOperations();
void installNoteLogOperations();
void installCampaignQueryOperations();
void installConversationCalendarOperations();
void installPartyStackOperations();
void installPartyExperienceOperations();
void installPartyStackExtensionOperations();
void installScriptedGameValueOperations();

// The script's tooltip text (set_tooltip_text); nothing else in the server
// reads it.
class EngineString;
extern EngineString gScriptText;

void installCampaignOperationFamilies();
