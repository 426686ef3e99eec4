// The module record counts; the tables not loaded yet are empty.
#include "module/record_counts.h"

#include "module/face.h"
#include "module/item_kind.h"
#include "module/module_loaders.h"
#include "module/strings.h"

int32_t moduleStringCount() { return static_cast<int32_t>(gStrings.size()); }
int32_t moduleQuickStringCount() { return static_cast<int32_t>(gQuickStrings.size()); }
int32_t moduleMapIconCount() { return 0; }
int32_t modulePartyTemplateCount() { return 0; }
int32_t moduleItemKindCount() { return static_cast<int32_t>(gItemKinds.size()); }
int32_t moduleScenePropKindCount() { return 0; }
int32_t moduleMenuCount() { return 0; }
int32_t moduleActionCount() { return 0; }
int32_t moduleParticleSystemCount() { return gParticleSystemCount; }
int32_t moduleSkinCount() { return gFace.skinCount; }
