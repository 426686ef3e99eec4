// The module's record types that other subsystems read, the tables the
// module data owns, and the names of the data files that scripts may switch.
//
// Records of files whose readers are not built yet hold only the fields the
// console reads; their tables stay empty (module_loaders.h).
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/troop.h"

// One mission template (the console compares and prints the name).
struct MissionTemplate {
  EngineString id;
  EngineString name;
};

// One scene record (the console compares and prints the name).
struct Scene {
  EngineString id;
  EngineString name;
};

// One faction record (the console compares and prints the id).
struct Faction {
  EngineString name;
  EngineString id;
};

// The module's mission templates, in the order of mission_templates.txt.
extern std::vector<MissionTemplate> gMissionTemplates;

// The files the item kinds, troops and parties are read from:
// "item_kinds1.txt", "troops.txt" and "parties.txt" unless a script switches
// them.
extern EngineString gItemKindsFileName;
extern EngineString gTroopsFileName;
extern EngineString gPartiesFileName;

// Empties every table the module data owns (mission templates, strings,
// quick strings, the particle system count, item modifiers and kinds, skills,
// skins and the global face) and puts the data file names
// back to their defaults.
void resetModuleData();
