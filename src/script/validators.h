// Operand validators: each checks one id before an operation touches a
// record, and reports its own script error when it refuses.
#pragma once

#include <cstdint>

class EngineString;

bool checkRegisterId(int32_t id);
bool checkPartyId(int32_t id);
bool checkFactionId(int32_t id);
bool checkTroopId(int32_t id);
bool checkSceneId(int32_t id);
bool checkQuestId(int32_t id);
bool checkInfoPageId(int32_t id);
// Reported only while sound is on; otherwise false without a message.
bool checkSoundId(int32_t id);
// Reported only while sound and music are on; otherwise false silently.
bool checkTrackId(int32_t id);
bool checkMapIconId(int32_t id);
bool checkPartyTemplateId(int32_t id);
bool checkItemKindId(int32_t id);
bool checkItemModifierId(int32_t id);
bool checkScenePropId(int32_t id);
bool checkMenuId(int32_t id);
// Tag 3 a module string, tag 22 a quick string, tag 0 a string register;
// any other tag is always valid.
bool checkStringId(int32_t id, int32_t kindTag);
bool checkMissionTemplateId(int32_t id);
bool checkAnimationId(int32_t id);
bool checkParticleSystemId(int32_t id);
bool checkPropInstanceId(int32_t id);
bool checkAgentId(int32_t id);
bool checkGroupId(int32_t id);
bool checkPlayerId(int32_t id);
bool checkTeamId(int32_t id);
bool checkSkinId(int32_t id);
bool checkMissileId(int32_t id);
bool checkCompatibilityBreakAllowed();
bool checkLuaStackIndex(int32_t index);
// Refuses names with any of < > : " / \ | ? *; otherwise trims the name,
// strips its leading dots and trims again, in place, and refuses what is left
// when it is empty.
bool checkFilePath(EngineString& name);
