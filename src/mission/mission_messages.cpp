/*
 * Keeps four process-wide hooks, three function pointers and a player table, through which mission
 * code reaches the layers above it. Each setter swaps its hook and returns the old one, so a
 * temporary user can put it back. The forwarding functions drop the call while their hook is null,
 * whereas missionPlayers() hands the null out.
 */
#include "mission/mission_messages.h"

#include "mission/mission_players.h"

namespace {
MissionMessageSink gMissionMessageSink = nullptr;
MissionPlayers* gMissionPlayerTable = nullptr;
AgentFieldSink gAgentFieldSink = nullptr;
}  // namespace

MissionMessageSink setMissionMessageSink(MissionMessageSink sink) {
  const MissionMessageSink old = gMissionMessageSink;
  gMissionMessageSink = sink;
  return old;
}

void queueMissionMessage(const MissionMessageFields& fields) {
  if (gMissionMessageSink != nullptr) gMissionMessageSink(fields);
}

MissionPlayers* setMissionPlayers(MissionPlayers* players) {
  MissionPlayers* old = gMissionPlayerTable;
  gMissionPlayerTable = players;
  return old;
}

// Null until a table is installed, so callers test it before use, as setPlayerAgent does.
MissionPlayers* missionPlayers() { return gMissionPlayerTable; }

AgentFieldSink setAgentFieldSink(AgentFieldSink sink) {
  const AgentFieldSink old = gAgentFieldSink;
  gAgentFieldSink = sink;
  return old;
}

void writeAgentField(int32_t agent, int32_t field, int32_t value, bool mark) {
  if (gAgentFieldSink != nullptr) gAgentFieldSink(agent, field, value, mark);
}

namespace {
AgentFieldsResetSink gAgentFieldsResetSink = nullptr;
}  // namespace

AgentFieldsResetSink setAgentFieldsResetSink(AgentFieldsResetSink sink) {
  const AgentFieldsResetSink old = gAgentFieldsResetSink;
  gAgentFieldsResetSink = sink;
  return old;
}

void resetAgentFields(int32_t agent) {
  if (gAgentFieldsResetSink != nullptr) gAgentFieldsResetSink(agent);
}
