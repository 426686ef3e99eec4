// What the core and the module settings ask of the resources and the physics
// kit: the resource manager's start-up calls (scene/resource_manager.h), the
// physics kit's set-up and its error filter (scene/physics.h).
#pragma once

#include "scene/physics.h"
#include "scene/resource_manager.h"
