// Actions (actions.txt): the module's numbered agent animations, each a
// name, flags, a priority and animation sequences; and the classifiers that
// name an action number as a step of an attack or a defence (fixed number
// ranges of the server, not taken from the file).
//
// File form (no header): int count, then per action:
//   string name | u32 flags | u32 second flags | int sequence count |
//   per sequence: float duration | string animation | int first frame |
//   int last frame | u32 flags | u32 packed channel bytes (low byte
//   first) | 3 floats: vector | float value
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "scene/skeleton.h"

class Stream;

struct ActionSequence {
  // The animation part, the flags, the channel word, vector and value.
  static constexpr int32_t kMinFileTokens = 10;

  uint32_t flags = 0;
  // Byte / 255 of the packed channel word, or -1.0 for a byte of 0.
  std::array<float, 4> channels{-1.0f, -1.0f, -1.0f, -1.0f};
  AnimationSequence animation;
  std::array<float, 3> vector{};
  float value = 0.0f;

  void read(Stream& stream);
};

// Bits of an action's second flags word (the priority-and-flags word).
namespace action_flag {
// Low 12 bits: the priority.
inline constexpr uint32_t kPriorityMask = 0xFFF;
// Bits 12-15: the mounted attack sector.
inline constexpr int32_t kSectorShift = 12;
inline constexpr uint32_t kSectorMask = 0xF;
inline constexpr uint32_t kRightAttackSpeed = 1u << 21;
inline constexpr uint32_t kLeftAttackSpeed = 1u << 22;
inline constexpr uint32_t kBoneCapsule = 1u << 23;
inline constexpr uint32_t kUnmarkedField = 1u << 24;
inline constexpr uint32_t kRestartTime = 1u << 27;
inline constexpr uint32_t kStopBit = 1u << 29;
// The first flags word: an action of the whole body.
inline constexpr uint32_t kFullBody = 0x400;
}  // namespace action_flag

struct Action {
  static constexpr int32_t kDefaultPriority = 100;
  // Name, both flag words and the sequence count.
  static constexpr int32_t kMinFileTokens = 4;

  EngineString name;
  std::vector<ActionSequence> sequences;
  int32_t sequenceCount = 0;
  uint32_t flags = 0;
  // The flags' top byte when it is not 0, else 100.
  int32_t priority = kDefaultPriority;
  // Kept whole for the mission, which reads its low bits.
  uint32_t secondFlags = 0;

  void read(Stream& stream);
};

// The module's actions, index = action number.
extern std::vector<Action> gActions;

// Replaces gActions with the count and the actions of the reader.
void readActionList(Stream& stream);
void loadActionsFile();

// Attack and defence steps of an action number.
bool isAttackActionStep5(int32_t action);
bool isAttackActionStep4(int32_t action);

struct ActionPhase {
  int32_t phase;
  int32_t direction;
};
// Phase 0 ready, 1 release, and the direction of an attack action; other
// actions give phase -1, direction 0.
ActionPhase getAttackActionPhaseAndDirection(int32_t action);
// Phase 0..2 and direction of a defence action; others give -1, -1.
ActionPhase getDefendActionPhaseAndDirection(int32_t action);
