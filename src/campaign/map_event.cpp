#include "campaign/map_event.h"

#include "base/clocks.h"

MapEvent::MapEvent() : createdStamp(gameClockNow(kServerClock)) { reset(); }

void MapEvent::reset() {
  eventState = kNone;
  position = {0.0f, 0.0f};
  sceneObject = nullptr;
  entityScale = 0.3f;
  placedMark = -10000.0f;
  attachedParties.clear();
}
