// What the core asks of the mission subsystem: the one mission object, the
// encounter state reset and the terrain generator's state.
//
// Until the mission subsystem is built these are its empty-world forms: the
// mission holds no agents, groups or scene.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mission/team.h"

class SceneCollision;
struct Vector3;

class Mission {
 public:
  Mission();
  ~Mission();
  Mission(const Mission&) = delete;
  Mission& operator=(const Mission&) = delete;

  // The point lies inside the scene's outer rectangle (never, while no scene
  // is loaded).
  bool isInsideSceneBounds(const Vector3& point) const;
  // The ground grid's height at the horizontal position; 0.0 when the
  // mission has no scene collision or no ground grid.
  float groundQueryAt(const Vector3& position) const;

  // The loaded mission scene's collision; null while no scene is loaded.
  SceneCollision* sceneCollision = nullptr;

  // The record of team 0..7, without a check.
  Team& teamInfo(int32_t team) { return teams[static_cast<size_t>(team)]; }
  std::array<Team, Team::kTeamCount> teams{};
};

// The one mission object, created at start-up.
extern Mission* gMission;

// The encounter state: party ids and indexes -1, flags and values 0.
struct EncounterState {
  int32_t attackerPartyId = -1;
  int32_t defenderPartyId = -1;
  int32_t attackerIndex = -1;
  int32_t defenderIndex = -1;
  int32_t flags = 0;
  int32_t value = 0;
};
extern EncounterState gEncounterState;
void resetEncounterState();
