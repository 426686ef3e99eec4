// The module's record types that other subsystems read, the tables the
// module data owns, and the names of the data files that scripts may switch.
//
// Records of files whose readers are not built yet hold only the fields the
// console reads; their tables stay empty (module_loaders.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/faction.h"
#include "module/mission_template.h"
#include "module/scene.h"
#include "module/troop.h"

// The files the item kinds, troops and parties are read from:
// "item_kinds1.txt", "troops.txt" and "parties.txt" unless a script switches
// them.
extern EngineString gItemKindsFileName;
extern EngineString gTroopsFileName;
extern EngineString gPartiesFileName;

// Empties every table the module data owns (scene prop kinds, menus, map
// icons, mission templates, party templates, conversation sentences,
// actions, flora kinds, ground specs, skyboxes, strings, quick strings, the
// particle system count, item modifiers and kinds, skills, skins and the
// global face) and puts the data file names
// back to their defaults.
void resetModuleData();
