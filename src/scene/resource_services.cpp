// The physics kit's empty-world form: no physics world is ever created.
#include "scene/resource_services.h"

#include <cstring>

#include "base/log.h"

void initPhysicsKit() {}
void shutdownPhysicsKit() {}
bool physicsWorldExists() { return false; }
void clearPhysics() {}

void havokErrorReport(const char* message) {
  static const char* const kDropped[] = {"Warning: Building MOPP code", "Welding", "Server",
                                         "Listening"};
  for (const char* text : kDropped) {
    if (std::strstr(message, text) != nullptr) return;
  }
  logInfo("Havok: %s", message);
}
