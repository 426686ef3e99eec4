// A map event: an encounter on the campaign map, a battle between an
// attacking and a defending party (1) or a ship's landing (2). Events live in
// the game's map-event SlotPool; an event's handle is its slot index. This
// header holds the record and its reset; creating, simulating and ending
// events is the map event code's.
#pragma once

#include <cstdint>
#include <vector>

#include "base/game_timer.h"
#include "base/pooled_record.h"
#include "base/vector.h"

class ByteReader;
class ByteWriter;
class SceneObject;
class Stream;

class MapEvent : public PooledRecord {
 public:
  static constexpr int32_t kNone = 0;
  static constexpr int32_t kBattle = 1;
  static constexpr int32_t kShipLanding = 2;

  // Stamps the simulation timer and the creation stamp, then resets.
  MapEvent();
  // Run when the slot is allocated: no event, zero position, no map entity,
  // the two marker floats at 0.3 and -10000.0, no attached parties.
  void reset() override;

  // The faces under the position and landing position, the ground height,
  // the simulation timer restarted with interval 0.1. A ship landing off
  // water, or landing off land, logs a warning (each once per run).
  void place();
  // One simulation step of the battle: the -5 simple triggers, then the
  // simulate-battle hook while the trigger result is 0, the tidy passes of
  // both groups; a result other than 0 ends the battle.
  void simulateBattle();
  // Ends the event: for a battle the parties leave it and the destroyed ones
  // are removed; then the entity, the attached parties and the slot go.
  void end();

  // Savegame body: an empty string, eventState (i32), position and
  // landingPosition (2 f32 each), two f32 0, attackerId and defenderId
  // (i32), the simulation timer's stamp (i64), simulationInterval (f32).
  // The read fields are taken as they are; the load checks the ids.
  void write(Stream& out) const;
  void write(ByteWriter& out) const;
  void read(Stream& in);
  void read(ByteReader& in);

  // 0 none, 1 battle, 2 ship landing. (PooledRecord::state is the slot's.)
  int32_t eventState = kNone;
  Vector2 position{0.0f, 0.0f};
  Vector2 landingPosition{0.0f, 0.0f};
  float groundHeight = 0.0f;
  // Two values the record carries for the map entity: reset to 0.3 and
  // -10000.0; placing the event restores the second.
  float entityScale = 0.3f;
  float placedMark = -10000.0f;
  // Indices of the map faces under the two positions, -1 none.
  int32_t face = -1;
  int32_t landingFace = -1;
  // The event's entity in the campaign map scene; not owned here.
  SceneObject* sceneObject = nullptr;
  int32_t attackerId = -1;
  int32_t defenderId = -1;
  GameTimer simulationTimer{kCampaignClock};
  // Game hours between two simulation steps.
  float simulationInterval = 0.0f;
  // Troops of both sides when the battle began.
  int32_t startSize = 0;
  int32_t reservedInt = 0;
  // Clock 0 at construction.
  int64_t createdStamp = 0;
  // Parties that joined the event without being part of either side's group.
  std::vector<int32_t> attachedParties;
  // A value scripts set (0 at reset); the server does nothing else with it.
  float eventValue = 0.0f;

 private:
  template <class Out>
  void writeTo(Out& out) const;
  template <class In>
  void readFrom(In& in);
};
