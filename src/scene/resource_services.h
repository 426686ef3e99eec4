// What the core and the module settings ask of the resources and the physics
// kit: the resource manager's start-up calls (scene/resource_manager.h), the
// physics kit's set-up and its error filter.
//
// The physics kit is in its empty-world form: no physics world ever exists.
#pragma once

#include "scene/resource_manager.h"

// The physics kit: memory system (with an 8 MB solver buffer), base system
// with havokErrorReport as its error callback, and a 200,000-byte stack area
// for the calling thread. No physics world is created.
void initPhysicsKit();
// Shuts down the base system and the memory system.
void shutdownPhysicsKit();
// True while a physics world exists (never, on this server so far).
bool physicsWorldExists();
// Empties the per-scene physics lists and releases the physics world.
void clearPhysics();
// The physics kit's error callback: drops the kit's chatter ("Warning:
// Building MOPP code", "Welding", "Server", "Listening") and logs every other
// message as "Havok: %s".
void havokErrorReport(const char* message);
