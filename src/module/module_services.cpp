// The record arrays of the module that the core frees at shutdown. The
// loaders are in module_loaders.h and load_order.cpp.
#include "module/module_services.h"

MissionTemplate* gMissionTemplates = nullptr;
int32_t gNumMissionTemplates = 0;

void freeModuleRecordArrays() {
  delete[] gMissionTemplates;
  gMissionTemplates = nullptr;
  gNumMissionTemplates = 0;
}
