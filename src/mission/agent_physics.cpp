// An agent's physics proxy: made, placed and removed only when a physics
// world exists, which in the product it never does.
#include "mission/agent_physics.h"

#include "mission/agent.h"
#include "mission/mission.h"

namespace {

// Mirrors an agent as a proxy in the one installed world, which this pointer refers to without
// owning. The agent's physicsObject handle links the two: non-null means a proxy was made and not
// yet removed. With no world or no handle, placing does nothing, so placeOnGround can call it
// unconditionally.
AgentPhysicsWorld* gAgentPhysicsWorld = nullptr;

constexpr float kHorseMaxSlope = 0.6981317f;
constexpr float kHumanMaxSlope = 1.5707964f;

}  // namespace

AgentPhysicsWorld* setAgentPhysicsWorld(AgentPhysicsWorld* world) {
  AgentPhysicsWorld* old = gAgentPhysicsWorld;
  // Existing handles are not carried over, so agents should have no proxies when the world is
  // swapped.
  gAgentPhysicsWorld = world;
  return old;
}

AgentPhysicsWorld* agentPhysicsWorld() { return gAgentPhysicsWorld; }

void Agent::createPhysicsProxy() {
  AgentPhysicsWorld* world = gAgentPhysicsWorld;
  if (world == nullptr) return;
  // The old proxy goes first, as its handle is overwritten below.
  if (physicsObject != nullptr) removePhysicsProxy();
  const float s = scale;
  AgentProxyParameters p;
  p.agent = id;
  if (isHuman()) {
    p.shapeA = Vector3{0.0f, 0.0f, 0.75f * s};
    p.shapeB = Vector3{0.0f, 0.0f, 1.45f * s};
    p.shapeRadius = 0.25f;
    p.maxSpeed = 10.0f;
    p.mass = 100.0f;
    p.maxSlope = kHumanMaxSlope;
    const bool riding = hasHorse();
    p.layer = riding ? agent_physics_layer::kRider
                     : (isAiControlled() ? agent_physics_layer::kAiHuman : agent_physics_layer::kHuman);
  } else {
    p.shapeA = Vector3{0.0f, -0.3f * s, 1.05f * s};
    p.shapeB = Vector3{0.0f, 0.67f * s, 1.15f * s};
    // The axis matches the horse's collision capsule, with three quarters of its radius: 0.3.
    p.shapeRadius = 0.4f * 0.75f;
    p.maxSpeed = 16.0f;
    p.mass = 500.0f;
    p.maxSlope = kHorseMaxSlope;
    p.layer = isAiControlled() ? agent_physics_layer::kAiHorse : agent_physics_layer::kHorse;
  }
  p.position = position;
  p.velocity = velocity;
  physicsObject = world->createProxy(p);
}

void Agent::removePhysicsProxy() {
  if (physicsObject == nullptr) return;
  if (gAgentPhysicsWorld != nullptr) gAgentPhysicsWorld->removeProxy(physicsObject);
  // The handle is cleared even when no world is left to take it.
  physicsObject = nullptr;
}

void Agent::placePhysicsProxy() {
  if (physicsObject == nullptr || gAgentPhysicsWorld == nullptr) return;
  gAgentPhysicsWorld->placeProxy(physicsObject, position,
                                 isAiControlled() ? agent_physics_layer::kAiHuman : agent_physics_layer::kHuman);
}
