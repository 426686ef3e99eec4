// The messages that tell every ready player about a scene prop instance:
// its new frame, a movement started or stopped, and damage taken. Each
// builds one set of fields and hands it to the mission's message sink once
// (mission/mission_messages.h), which queues the one built message to every
// ready player.
//
// Fields handed to the sink (the network layer builds from them):
//   kind 43 propAnimate       ints: instance, start flag (0/1);
//                             floats: target frame (12), duration, turn
//   kind 45 propStopAnimating ints: instance
//   kind 46 propPosition      ints: instance; floats: frame (12)
//   kind 48 propAgentUpdate   ints: instance, agent (-1 none);
//                             floats: frame (12), hit points
// A frame travels as its side, forward and up rows, then its origin, x y z
// each.
#pragma once

#include <cstdint>

#include "base/position.h"
#include "mission/mission_messages.h"

inline constexpr int32_t kPropAnimateKind = 43;
inline constexpr int32_t kPropStopAnimatingKind = 45;
inline constexpr int32_t kPropPositionKind = 46;
inline constexpr int32_t kPropAgentUpdateKind = 48;
// The twelve floats of a frame in the message fields.
inline constexpr int32_t kFrameFloatCount = 12;

// Writes the frame's twelve floats at floats[0..11].
void putFrameFloats(MissionMessageFields& fields, const Position& frame);

void queuePropPosition(int32_t instance, const Position& frame);
// withTurn false sends the start flag 0 and no turn.
void queuePropAnimate(int32_t instance, const Position& target, float duration, bool withTurn, float turn);
void queuePropStopAnimating(int32_t instance);
void queuePropAgentUpdate(int32_t instance, int32_t agent, const Position& frame, float hitPoints);
