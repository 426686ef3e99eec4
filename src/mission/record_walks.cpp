#include "mission/record_walks.h"

int32_t agentIndexEnd() { return 0; }
int32_t firstAgentIndex() { return agentIndexEnd(); }
int32_t nextAgentIndex(int32_t) { return agentIndexEnd(); }
Vector3 agentPosition(int32_t) { return Vector3{0.0f, 0.0f, 0.0f}; }

int32_t beginAgentGridQuery(const Vector3&, float, AgentGridQuery& query) {
  query = AgentGridQuery{};
  return -1;
}
int32_t nextAgentInGridQuery(AgentGridQuery&) { return -1; }

int32_t missionObjectIndexEnd() { return 0; }
int32_t missionObjectIndexFrom(int32_t) { return missionObjectIndexEnd(); }
int32_t missionObjectPropKind(int32_t) { return -1; }
int32_t missionObjectKind(int32_t) { return -1; }
