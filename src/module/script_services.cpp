// Empty-world forms of the module record counts.
#include "module/script_services.h"

// With every count a constant 0, a check that an id is below its count fails for each id from 0
// up.
int32_t moduleStringCount() { return 0; }
int32_t moduleQuickStringCount() { return 0; }
int32_t moduleMapIconCount() { return 0; }
int32_t modulePartyTemplateCount() { return 0; }
int32_t moduleItemKindCount() { return 0; }
int32_t moduleScenePropKindCount() { return 0; }
int32_t moduleMenuCount() { return 0; }
int32_t moduleActionCount() { return 0; }
int32_t moduleParticleSystemCount() { return 0; }
int32_t moduleSkinCount() { return 0; }
