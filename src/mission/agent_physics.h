// The physics world that agents' character proxies would live in. The
// product never has one (the world is always null); tests install a
// recording world to see what an agent asks of it.
#pragma once

#include <cstdint>

#include "base/vector.h"

// What a character proxy is built with.
struct AgentProxyParameters {
  // The capsule shape.
  Vector3 shapeA{0.0f, 0.0f, 0.0f};
  Vector3 shapeB{0.0f, 0.0f, 0.0f};
  float shapeRadius = 0.0f;
  Vector3 position{0.0f, 0.0f, 0.0f};
  Vector3 velocity{0.0f, 0.0f, 0.0f};
  float dynamicFriction = 1.0f;
  float staticFriction = 0.0f;
  Vector3 up{0.0f, 0.0f, 1.0f};
  float keepDistance = 0.05f;
  int32_t userPlanes = 4;
  float maxSpeed = 10.0f;
  float mass = 100.0f;
  float maxSlope = 0.0f;
  float penetrationRecoverySpeed = 10.0f;
  int32_t maxCastIterations = 3;
  // The collision layer of the proxy's phantom.
  int32_t layer = 0;
  int32_t agent = -1;
};

class AgentPhysicsWorld {
 public:
  virtual ~AgentPhysicsWorld() = default;
  // A new proxy's handle (never null).
  virtual void* createProxy(const AgentProxyParameters& parameters) = 0;
  virtual void removeProxy(void* proxy) = 0;
  // Moves the proxy to the position with zero velocity and sets its layer.
  virtual void placeProxy(void* proxy, const Vector3& position, int32_t layer) = 0;
};

// Installs the world (nullptr: none, as in the product); returns the
// previous one.
AgentPhysicsWorld* setAgentPhysicsWorld(AgentPhysicsWorld* world);
AgentPhysicsWorld* agentPhysicsWorld();

// Collision layers of agents' proxies.
namespace agent_physics_layer {
inline constexpr int32_t kRider = 10;
inline constexpr int32_t kHuman = 2;
inline constexpr int32_t kAiHuman = 3;
inline constexpr int32_t kHorse = 11;
inline constexpr int32_t kAiHorse = 12;
}  // namespace agent_physics_layer
