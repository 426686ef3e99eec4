#include "mission/ops/families.h"

void installMissionOperationFamilies() {
  installPositionSceneOperations();
  installPositionVectorOperations();
  installMissionRecordSlotOperations();
  installEncounterConditionOperations();
  installConversationAgentOperations();
  installPartyBandAgentOperations();
  installMissionEntryOperations();
  installSpawningParticleOperations();
}
