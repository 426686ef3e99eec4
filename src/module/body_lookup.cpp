/*
 * Resolves a body name through the global resource manager; the fallback pointer is borrowed from
 * the manager's list, which keeps ownership.
 */
#include "module/body_lookup.h"

#include "base/log.h"
#include "scene/resource.h"
#include "scene/resource_manager.h"

const Body* findModuleBody(const EngineString& name) {
  if (const Body* body = gResourceManager.findBody(name)) return body;
  logWarningOnce("Failed to get body %s", name.c_str());
  const auto& bodies = gResourceManager.bodies;
  return bodies.empty() ? nullptr : bodies.front().get();
}
