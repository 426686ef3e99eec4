// The operation families of the mission layer: operations that read the
// game object or the running mission. Installed by installOperationFamilies
// in core.
#pragma once

void installPositionSceneOperations();
void installPositionVectorOperations();
void installMissionRecordSlotOperations();
void installEncounterConditionOperations();
void installConversationAgentOperations();
void installPartyBandAgentOperations();
void installAgentStateOperations();
void installMissionBandNoOpOperations();
void installAgentPositionOperations();
void installAgentFactorOperations();
void installScenePropInstanceOperations();
void installPropPhysicsOperations();
void installBattleSettingOperations();
void installMissionCameraOperations();
void installMissionTimerOperations();
void installAgentEquipmentBlowOperations();
void installExtensionAgentOperations();
void installMissionEntryOperations();
void installSpawningParticleOperations();

void installMissionOperationFamilies();
