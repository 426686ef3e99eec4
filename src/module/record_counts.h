// Record counts of the module's global tables (the id checks of
// module/id_checks.h compare against them).
//
// The counts of tables whose loaders are not built yet are those of an empty
// world: 0.
#pragma once

#include <cstdint>

int32_t moduleStringCount();
int32_t moduleQuickStringCount();
int32_t moduleMapIconCount();
int32_t modulePartyTemplateCount();
int32_t moduleItemKindCount();
int32_t moduleScenePropKindCount();
int32_t moduleMenuCount();
int32_t moduleActionCount();
int32_t moduleParticleSystemCount();
int32_t moduleSkinCount();
