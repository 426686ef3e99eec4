// MissionObject: a thing placed in the mission's scene (a scene prop
// instance, an item lying on the ground, a flora instance or a passage),
// kept in the mission's mission-object pool; its id is its slot index.
//
// Kinds: 0 a scene prop placed with the scene, 2/7/8/9 item-based objects,
// 4 a flora instance, 5 a passage, 6 an item lying in the scene, 10 a scene
// prop spawned at run time. The kind id names a scene prop kind, an item
// kind or a flora kind by kind.
#pragma once

#include <cstdint>
#include <memory>

#include "base/engine_string.h"
#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/position.h"
#include "base/vector.h"
#include "script/slot_vector.h"

class CompositeBodyPart;
class ItemKind;
class SceneObject;
struct MissionMessageFields;

namespace mission_object_kind {
inline constexpr int32_t kSceneProp = 0;
inline constexpr int32_t kKind1 = 1;
inline constexpr int32_t kItemKind2 = 2;
inline constexpr int32_t kFlora = 4;
inline constexpr int32_t kPassage = 5;
inline constexpr int32_t kItem = 6;
inline constexpr int32_t kItemKind7 = 7;
inline constexpr int32_t kItemKind8 = 8;
inline constexpr int32_t kItemKind9 = 9;
inline constexpr int32_t kSpawnedProp = 10;
}  // namespace mission_object_kind

class MissionObject : public PooledRecord {
 public:
  static constexpr int32_t kMaxPlainVariation = 127;
  static constexpr float kDefaultHitPoints = 100.0f;

  MissionObject();
  // The reset values: frames identity, movement idle, scale 1, kind, kind
  // id and variation 0, no name, no entity, not prunable.
  void reset() override;
  // Reset, then the name and variation by kind (see the .cpp), the frame
  // and spawn frame, the kind and the kind id.
  void initByKind(int32_t kind, int32_t kindId, int32_t variation, const Position& frame);
  // The scene entity with its collision body, the kind's initialisation
  // trigger (-40 for a scene prop, -50 for an item), then settleOnGround
  // for kinds 6, 8 and 9. False, with nothing created, without the
  // mission's scene collision.
  bool setUpBodies();
  // Hit points from the initial ones (100 when not above 0); with place and
  // an entity, the object stands 0.1 above the ground under it.
  void settleOnGround(bool place);

  // Movement and the entity (mission/object_motion.cpp). The entity takes
  // the frame and scale (nothing without an entity).
  void setFrame(const Position& newFrame);
  void setScale(const Vector3& newScale);
  void refreshEntity();
  // Prunable, with the deadline seconds from now.
  void setPruneTime(float seconds);
  // Advances a movement to the mission clock; a finished one ends at its
  // target (a scene prop's kind then runs its -46 triggers).
  void updateMovement();
  // A movement to the target frame over the seconds, turning by turn
  // degrees about the frame's s axis; a running one is taken over from
  // where it is.
  void startAnimation(const Position& target, float turn, float duration);
  // Halts a movement where it has got to.
  void stopAnimation();
  // Message 20 in its prop form to every ready player (only with
  // bCanObjectsMakeSound, an entity and a sound other than -1).
  void playSound(int32_t sound, int32_t flags);
  // Switches the entity's two body parts (its resource part, then its own
  // part, each when present) on or off: off sets their inactive flag, on
  // clears it.
  void setBodiesActive(bool active);

  // The announcement of a new object (message 7) in the message's values:
  // ints object id, parent (-1: attached to no other object), kind, kind
  // id, variation, prunable (0/1); floats the frame's side, forward and up
  // rows, then its origin.
  void writeSpawnMessage(MissionMessageFields& message, int32_t objectId, int32_t parent) const;

  bool isSceneProp() const { return kind == 0 || kind == 10; }
  bool isItemObject() const { return kind == 2 || (kind >= 6 && kind <= 9); }

  Position frame = gIdentityFrame;
  Position spawnFrame = gIdentityFrame;
  Position targetFrame = gIdentityFrame;
  Position startFrame = gIdentityFrame;
  Vector3 scale{1.0f, 1.0f, 1.0f};
  int32_t movementState = -1;
  float movementDuration = 1.0f;
  GameTimer movementTimer{kMissionClock};
  float movementProgress = 0.0f;
  float turn = 0.0f;
  float turnedAngle = 0.0f;
  uint8_t turning = 0;
  float currentAngle = 0.0f;
  float baseAngle = 0.0f;
  GameTimer useTimer{kMissionClock};
  int32_t kind = 0;
  int32_t kindId = 0;
  EngineString name;
  int32_t variation = 0;
  int32_t words[2] = {0, 0};
  SceneObject* entity = nullptr;
  // The maximum hit points (the hit points a settle or a restore starts
  // from) and the current ones.
  float initialHitPoints = 0.0f;
  float hitPoints = 0.0f;
  // The instance's second variation number.
  int32_t secondVariation = 0;
  // A word and a timer of the module's scripts; nothing else reads them.
  int32_t scriptWord = 0;
  GameTimer scriptTimer{kMissionClock};
  int32_t resetWord = -1;
  uint8_t byteValue = 0;
  uint8_t prunable = 0;
  // Items and spawned props (kinds 6-10): objects that move or go away.
  uint8_t dynamic = 0;
  GameTimer pruneDeadline{kMissionClock};
  GameTimer extraTimer{kMissionClock};
  // Script slots; emptied by reset.
  SlotVector slots;
};

// The built body of a shield kind, in the shield's own frame: two dynamic
// capsules of the given radius, sized by the kind's width (its weapon
// length / 100, times widthFactor) and height (its missile speed / 100, at
// least the width). A shield mission object of kind 9 takes it with factor
// 1 and radius 0.08; a shield lying in the scene with factor 1.1 and radius
// 0.1; a shield carried on an agent's back is tested against the first.
std::unique_ptr<CompositeBodyPart> buildShieldBody(const ItemKind& kind, float widthFactor, float radius);
