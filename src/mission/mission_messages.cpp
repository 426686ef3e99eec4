#include "mission/mission_messages.h"

#include "mission/mission_players.h"

namespace {
MissionMessageSink gMissionMessageSink = nullptr;
MissionPlayers* gMissionPlayerTable = nullptr;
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

MissionPlayers* missionPlayers() { return gMissionPlayerTable; }
