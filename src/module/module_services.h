// What the core asks of the module data: the loaders that ServerApp::run
// calls in its fixed order, the record arrays that ServerApp::shutdown frees,
// and the record fields that the console reads.
//
// The loaders of the files whose records are not read yet accept only empty
// tables (module_loaders.h).
#pragma once

#include <cstdint>

#include "base/engine_string.h"

// One mission template (the console compares and prints the name).
struct MissionTemplate {
  EngineString id;
  EngineString name;
};

// One scene record of the game (the console compares and prints the name).
struct Scene {
  EngineString id;
  EngineString name;
};

// One faction record of the game (the console compares and prints the id).
struct Faction {
  EngineString name;
  EngineString id;
};

// The module's mission templates, in the order of mission_templates.txt.
extern MissionTemplate* gMissionTemplates;
extern int32_t gNumMissionTemplates;

// Data files of the program or module "Data\\" folder.
void loadItemModifiers();
void loadFloraKinds();
void loadGroundSpecs();
void loadSkyboxes();

// Destroys, in this order, the record arrays that the module loaders
// allocated: item kinds, game menus, skyboxes, mission templates, scene-prop
// kinds, flora kinds, map icons, party templates. Each array that exists is
// freed with its records and its pointer set to null.
void freeModuleRecordArrays();

// ServerApp::loadModuleData and Game::loadModuleRecords belong to the module
// data too; they are declared with their classes and defined in
// load_order.cpp.
