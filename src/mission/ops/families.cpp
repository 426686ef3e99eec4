/*
 * Registers the mission layer's operations by running one installer per family in a fixed
 * sequence; an installer such as installMissionCameraOperations passes its own opcode table to
 * installOperationFamily, so a new family needs a call here too.
 */
#include "mission/ops/families.h"

void installMissionOperationFamilies() {
  installPositionSceneOperations();
  installPositionVectorOperations();
  installMissionRecordSlotOperations();
  installEncounterConditionOperations();
  installConversationAgentOperations();
  installPartyBandAgentOperations();
  installAgentStateOperations();
  installMissionBandNoOpOperations();
  installAgentPositionOperations();
  installAgentFactorOperations();
  installScenePropInstanceOperations();
  installPropPhysicsOperations();
  installBattleSettingOperations();
  installMissionCameraOperations();
  installMissionTimerOperations();
  installAgentEquipmentBlowOperations();
  installExtensionAgentOperations();
  installMissionEntryOperations();
  installSpawningParticleOperations();
}
