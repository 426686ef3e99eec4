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
void installMissionEntryOperations();
void installSpawningParticleOperations();

void installMissionOperationFamilies();
