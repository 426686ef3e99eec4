// The messages that mission changes queue (mission/mission_messages.h): the
// network layer builds each one by its kind and queues it to its audience
// (every ready player, one slot, or one slot when it is ready).
// installMissionMessageSending connects it to the mission's sink; the
// start-up calls it once. A kind without a builder queues nothing.
#pragma once

#include "mission/mission_messages.h"

struct NetMessage;

// Builds the message of the fields' kind; false for a kind without a
// builder.
bool buildMissionMessage(const MissionMessageFields& fields, NetMessage& message);
// Builds and queues one message to its audience.
void sendMissionMessage(const MissionMessageFields& fields);

// The agent's replicated fields (the agent table): a write stamps the cell
// when marked, a reset gives every field of the agent its initial value with
// stamp 0 (the agent was removed).
void writeAgentReplicatedField(int32_t agent, int32_t field, int32_t value, bool mark);
void resetAgentReplicatedFields(int32_t agent);
// Connects the mission's message, agent field and agent reset sinks to the
// network.
void installMissionMessageSending();
