/*
 * Guards script operands that are used as record ids, by comparing each id with a limit and
 * returning whether it may be used. Most limits are asked for at the time of the call, so they
 * follow the module data loaded at that moment; the item modifier limit is a constant.
 */
#include "module/id_checks.h"

#include "module/record_counts.h"
#include "module/records.h"
#include "script/registers.h"
#include "script/script_error.h"
#include "script/validators.h"

bool checkMapIconId(int32_t id) {
  return checkIdBelow(id, moduleMapIconCount(), "Invalid Map Icon ID: %d");
}

bool checkPartyTemplateId(int32_t id) {
  return checkIdBelow(id, modulePartyTemplateCount(), "Invalid Party Template ID: %d");
}

bool checkItemKindId(int32_t id) {
  return checkIdBelow(id, moduleItemKindCount(), "Invalid Item Kind ID: %d");
}

bool checkItemModifierId(int32_t id) {
  // The unsigned cast lets one comparison refuse negative ids too: -1 becomes 4294967295. Ids 0 to
  // 42 pass, 43 is refused.
  if (static_cast<uint32_t>(id) < 43u) return true;
  reportScriptError("Invalid Item Modifier ID: %d", id);
  return false;
}

bool checkScenePropId(int32_t id) {
  return checkIdBelow(id, moduleScenePropKindCount(), "Invalid Scene_prop ID: %d");
}

bool checkMenuId(int32_t id) { return checkIdBelow(id, moduleMenuCount(), "Invalid Menu ID: %d"); }

bool checkStringId(int32_t id, int32_t kindTag) {
  switch (kindTag) {
    case 3:
      return checkIdBelow(id, moduleStringCount(), "Invalid String ID: %d");
    case 22:
      return checkIdBelow(id, moduleQuickStringCount(), "Invalid Quick String ID: %d");
    case 0:
      return checkIdBelow(id, kRegisterCount, "Invalid String Register ID: %d");
    default:
      // The id is not looked at here, so -1 with tag 5 passes without an error.
      return true;
  }
}

bool checkMissionTemplateId(int32_t id) {
  return checkIdBelow(id, static_cast<int32_t>(gMissionTemplates.size()),
                      "Invalid Mission Template ID: %d");
}

bool checkAnimationId(int32_t id) {
  return checkIdBelow(id, moduleActionCount(), "Invalid Animation ID: %d");
}

bool checkParticleSystemId(int32_t id) {
  return checkIdBelow(id, moduleParticleSystemCount(), "Invalid particle_system ID: %d");
}

bool checkSkinId(int32_t id) { return checkIdBelow(id, moduleSkinCount(), "Invalid Skin ID: %d"); }
