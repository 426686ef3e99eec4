// Walks over the mission's records for the script loops: the agents in use
// in pool order with their positions, the agent grid's query around a
// point, and the mission objects in use with their kinds.
// Without a mission every end is 0 and a grid query finds nothing.
#pragma once

#include <cstdint>

#include "base/vector.h"

// One past the last used agent slot.
int32_t agentIndexEnd();
// The first agent in use at or after index 0, or agentIndexEnd() when none.
int32_t firstAgentIndex();
// The first agent in use after index, or agentIndexEnd() when none.
int32_t nextAgentIndex(int32_t index);
// The agent's position on the map.
Vector3 agentPosition(int32_t index);

// The state of one agent grid query; kept by the loop that runs it.
struct AgentGridQuery {
  int32_t words[12];
};
// Starts a query for the agents within radius of centre: the first agent
// found, or -1.
int32_t beginAgentGridQuery(const Vector3& centre, float radius, AgentGridQuery& query);
// The next agent of the query, or -1 when it is exhausted.
int32_t nextAgentInGridQuery(AgentGridQuery& query);

// One past the last used mission-object slot.
int32_t missionObjectIndexEnd();
// The first mission object in use at or after index, or
// missionObjectIndexEnd() when none.
int32_t missionObjectIndexFrom(int32_t index);
// The object's scene prop kind id and its mission-object kind (0 a placed
// scene prop, 10 a spawned prop, 6 an item lying in the scene).
int32_t missionObjectPropKind(int32_t index);
int32_t missionObjectKind(int32_t index);
