// Parties made by the campaign's scripts: from a template near a point, and
// a hero's own party (Game::createParty, Game::spawnHeroParty in game.h),
// and the random point near a centre that a new party is placed at.
#pragma once

#include <cstdint>

#include "base/vector.h"

// How far from its centre spawnPartyNear places a party (3.0 at the start;
// scripts set it). resetCampaignState restores it.
extern float gPartySpawnRadius;

// A point within radius of the centre on the same map region as the centre
// (up to 5000 draws; the last one inside the circle when none is); the
// centre itself when it lies on no face.
Vector2 randomMapPointNear(Vector2 centre, float radius);

// A point within radius of the centre on a face of the wanted terrain (water,
// else open land; a connector suits both), up to 50000 draws; found tells
// whether one did. The last point drawn inside the circle otherwise.
Vector2 randomMapPointByTerrain(Vector2 centre, bool water, bool& found, float radius);

// Game::createParty at randomMapPointNear(centre, gPartySpawnRadius).
int32_t spawnPartyNear(Vector2 centre, int32_t templateId);
