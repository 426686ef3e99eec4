/*
 * Gives the script loops their view of the current mission's pools and agent grid. Each call looks
 * at gMission again and returns a plain end value, -1 or the origin when there is none, so a loop
 * stops cleanly. A grid query keeps its cursor as raw words in the caller's AgentGridQuery, so
 * beginAgentGridQuery has to fill them before nextAgentInGridQuery reads them.
 */
#include "mission/record_walks.h"

#include <cstring>

#include "mission/mission.h"

static_assert(sizeof(AgentGridCursor) <= sizeof(AgentGridQuery), "the loop frame holds a grid cursor");

int32_t agentIndexEnd() { return gMission != nullptr ? gMission->agents.usedEnd() : 0; }

int32_t firstAgentIndex() {
  if (gMission == nullptr) return 0;
  const int32_t first = gMission->agents.firstUsed();
  return first;
}

int32_t nextAgentIndex(int32_t index) {
  if (gMission == nullptr) return 0;
  // nextUsed moves index in place; the result is then held to the end, so callers see one end
  // value.
  gMission->agents.nextUsed(index);
  return index < agentIndexEnd() ? index : agentIndexEnd();
}

Vector3 agentPosition(int32_t index) {
  if (gMission == nullptr || !gMission->isValidAgentId(index)) return Vector3{0.0f, 0.0f, 0.0f};
  return gMission->agent(index).position;
}

int32_t beginAgentGridQuery(const Vector3& centre, float radius, AgentGridQuery& query) {
  // Cleared first, so the words are defined even without a mission.
  query = AgentGridQuery{};
  if (gMission == nullptr) return -1;
  AgentGridCursor cursor;
  const int32_t first = gMission->agentGrid.beginQuery(centre, radius, cursor);
  std::memcpy(query.words, &cursor, sizeof(cursor));
  return first;
}

int32_t nextAgentInGridQuery(AgentGridQuery& query) {
  if (gMission == nullptr) return -1;
  AgentGridCursor cursor;
  std::memcpy(&cursor, query.words, sizeof(cursor));
  const int32_t next = gMission->agentGrid.nextInQuery(cursor);
  // Stored back so that the next call continues from here.
  std::memcpy(query.words, &cursor, sizeof(cursor));
  return next;
}

int32_t missionObjectIndexEnd() { return gMission != nullptr ? gMission->missionObjects.usedEnd() : 0; }

int32_t missionObjectIndexFrom(int32_t index) {
  if (gMission == nullptr) return 0;
  if (index < 0) index = 0;
  while (index < missionObjectIndexEnd() && !gMission->isValidMissionObjectId(index)) ++index;
  return index < missionObjectIndexEnd() ? index : missionObjectIndexEnd();
}

int32_t missionObjectPropKind(int32_t index) {
  // The -1 for a free slot matches no filter, as matchingObject compares only with values of 0 or
  // more.
  if (gMission == nullptr || !gMission->isValidMissionObjectId(index)) return -1;
  return gMission->missionObject(index).kindId;
}

int32_t missionObjectKind(int32_t index) {
  if (gMission == nullptr || !gMission->isValidMissionObjectId(index)) return -1;
  return gMission->missionObject(index).kind;
}
