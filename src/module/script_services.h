// Record counts of the module's global tables that the script engine checks
// ids against.
//
// Until the module data loaders are built these are their empty-world forms:
// no records, every count 0.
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
