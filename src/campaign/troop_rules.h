// The troop rules that the party record asks of the campaign: skill levels
// with the module's modifier hook, and the experience an upgrade costs.
#pragma once

#include <cstdint>

// The troop's 4-bit skill level capped by the skill's maximum; with
// modifiers hook 27 (troop, skill) runs with the result preset to 0 and its
// result is added, the sum kept within 0 .. the maximum. 0 for a troop or
// skill outside the tables.
int32_t troopSkillLevel(int32_t troop, int32_t skill, bool withModifiers);

// 1000 for a negative troop; else hook 43 (troop, 0) decides when bound
// (result preset to 1000); else int(boundary[level + 1] * 0.006 + 30).
int32_t upgradeXpCost(int32_t troop);
