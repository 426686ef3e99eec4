// The module record counts; the tables not loaded yet are empty.
#include "module/record_counts.h"

#include "module/action.h"
#include "module/face.h"
#include "module/game_menu.h"
#include "module/item_kind.h"
#include "module/map_icon.h"
#include "module/module_loaders.h"
#include "module/party_template.h"
#include "module/scene_prop_kind.h"
#include "module/strings.h"

// These functions measure the tables at each call, so a count follows a load or a reset at once
// and nothing has to be updated beside the table. Valid ids run from 0 to the count less one.
int32_t moduleStringCount() { return static_cast<int32_t>(gStrings.size()); }
int32_t moduleQuickStringCount() { return static_cast<int32_t>(gQuickStrings.size()); }
int32_t moduleMapIconCount() { return static_cast<int32_t>(gMapIcons.size()); }
int32_t modulePartyTemplateCount() { return static_cast<int32_t>(gPartyTemplates.size()); }
int32_t moduleItemKindCount() { return static_cast<int32_t>(gItemKinds.size()); }
int32_t moduleScenePropKindCount() { return static_cast<int32_t>(gScenePropKinds.size()); }
int32_t moduleMenuCount() { return static_cast<int32_t>(gGameMenus.size()); }
int32_t moduleActionCount() { return static_cast<int32_t>(gActions.size()); }
// The loader keeps no particle system records, so the stored number is the count.
int32_t moduleParticleSystemCount() { return gParticleSystemCount; }
// Kept apart from gFace.skins, so whatever changes the skins must set both.
int32_t moduleSkinCount() { return gFace.skinCount; }
