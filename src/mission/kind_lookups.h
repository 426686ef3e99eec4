// Kind lookups by id for mission objects. A kind id is the record's index
// in its table.
#pragma once

#include <cstdint>

// The index of the flora kind with that id, 0 when none.
int32_t findFloraKindById(int32_t id);
// The item kind's index, 0 when none.
int32_t findItemKindById(int32_t id);
// The scene prop kind's index, -1 when none.
int32_t findScenePropKindById(int32_t id);

// The body part flags a scene prop's body takes from its prop kind's flags
// (the type in the low byte, then the flag bits that add or remove).
uint32_t scenePropBodyFlags(uint64_t propKindFlags);
