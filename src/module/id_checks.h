// Id checks of operands that name the module's records; each reports its
// own script error when it refuses.
#pragma once

#include <cstdint>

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
bool checkSkinId(int32_t id);
