// The messages that mission changes queue for the clients. The mission
// decides what is sent and to whom; the network layer above builds the
// message through the sink it installs at start-up, and tests install a
// recorder of their own. Without a sink messages go nowhere.
#pragma once

#include <array>
#include <cstdint>

enum class MissionAudience : int32_t {
  kAll = 0,         // every ready player
  kOne = 1,         // the one slot
  kOneIfReady = 2,  // the one slot, when it is ready
  kInRadius = 3,    // every ready player within radius of center
};

struct MissionMessageFields {
  static constexpr int32_t kMaxValues = 36;
  // The network message kind.
  int32_t kind = 0;
  MissionAudience audience = MissionAudience::kAll;
  int32_t slot = -1;
  int32_t intCount = 0;
  std::array<int64_t, kMaxValues> ints{};
  int32_t floatCount = 0;
  std::array<float, kMaxValues> floats{};
  // kInRadius: the point and the radius (squared distances compared).
  std::array<float, 3> center{};
  float radius = 0.0f;
};

using MissionMessageSink = void (*)(const MissionMessageFields&);

// Installs the sink (nullptr: messages go nowhere); returns the previous one.
MissionMessageSink setMissionMessageSink(MissionMessageSink sink);
// Hands the message to the sink.
void queueMissionMessage(const MissionMessageFields& fields);

// A write of one of an agent's replicated fields (4 and 5: the lower- and
// upper-body actions). mark false stores the value without marking a change;
// mark true marks it even when the value is equal. The network layer
// installs the sink; without one the writes go nowhere.
using AgentFieldSink = void (*)(int32_t agent, int32_t field, int32_t value, bool mark);
AgentFieldSink setAgentFieldSink(AgentFieldSink sink);
void writeAgentField(int32_t agent, int32_t field, int32_t value, bool mark);

// Puts every replicated field of an agent back to its initial value with
// stamp 0 (a removed agent). The replication tables install the sink;
// without one nothing happens.
using AgentFieldsResetSink = void (*)(int32_t agent);
AgentFieldsResetSink setAgentFieldsResetSink(AgentFieldsResetSink sink);
void resetAgentFields(int32_t agent);
