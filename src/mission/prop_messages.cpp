/*
 * Packs scene prop changes into mission messages and queues them for clients. Each queue function
 * sets its own kind, puts the instance id in the first int and leaves the audience at the default;
 * those that carry a frame share one float layout.
 */
#include "mission/prop_messages.h"

// Fills floats 0 to 11 and drops each row's fourth float. The caller sets floatCount, and its
// extra values start at kFrameFloatCount, which must stay 12 or they would overwrite the frame or
// leave a gap.
void putFrameFloats(MissionMessageFields& fields, const Position& f) {
  fields.floats[0] = f.rot.s.x;
  fields.floats[1] = f.rot.s.y;
  fields.floats[2] = f.rot.s.z;
  fields.floats[3] = f.rot.f.x;
  fields.floats[4] = f.rot.f.y;
  fields.floats[5] = f.rot.f.z;
  fields.floats[6] = f.rot.u.x;
  fields.floats[7] = f.rot.u.y;
  fields.floats[8] = f.rot.u.z;
  fields.floats[9] = f.o.x;
  fields.floats[10] = f.o.y;
  fields.floats[11] = f.o.z;
}

void queuePropPosition(int32_t instance, const Position& frame) {
  MissionMessageFields message;
  message.kind = kPropPositionKind;
  message.intCount = 1;
  message.ints[0] = instance;
  putFrameFloats(message, frame);
  message.floatCount = kFrameFloatCount;
  queueMissionMessage(message);
}

void queuePropAnimate(int32_t instance, const Position& target, float duration, bool withTurn, float turn) {
  MissionMessageFields message;
  message.kind = kPropAnimateKind;
  message.intCount = 2;
  message.ints[0] = instance;
  message.ints[1] = withTurn ? 1 : 0;
  putFrameFloats(message, target);
  message.floats[kFrameFloatCount] = duration;
  // Without a turn the slot is still sent as zero, so the float count is the same either way.
  message.floats[kFrameFloatCount + 1] = withTurn ? turn : 0.0f;
  message.floatCount = kFrameFloatCount + 2;
  queueMissionMessage(message);
}

void queuePropStopAnimating(int32_t instance) {
  MissionMessageFields message;
  message.kind = kPropStopAnimatingKind;
  message.intCount = 1;
  message.ints[0] = instance;
  queueMissionMessage(message);
}

// The agent may be -1, when the damage names none.
void queuePropAgentUpdate(int32_t instance, int32_t agent, const Position& frame, float hitPoints) {
  MissionMessageFields message;
  message.kind = kPropAgentUpdateKind;
  message.intCount = 2;
  message.ints[0] = instance;
  message.ints[1] = agent;
  putFrameFloats(message, frame);
  message.floats[kFrameFloatCount] = hitPoints;
  message.floatCount = kFrameFloatCount + 1;
  queueMissionMessage(message);
}
