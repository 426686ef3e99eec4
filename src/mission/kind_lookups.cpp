/*
 * Turns kind ids into table indices by a range check alone, and a scene prop kind's flags into the
 * flags of its body. Flora and item lookups fall back to index 0, which callers cannot tell from a
 * real 0, while scene props give -1.
 */
#include "mission/kind_lookups.h"

#include "module/flora_kind.h"
#include "module/item_kind.h"
#include "module/scene_prop_kind.h"

namespace {

// The body flags of each scene prop type; any other type takes 0x8.
struct PropTypeBodyFlags {
  uint8_t type;
  uint32_t flags;
};
constexpr PropTypeBodyFlags kPropTypeBodyFlagRows[] = {
    {8, 0x10C},     {9, 0x10008},   {11, 0x80008},
    {12, 0x100008}, {13, 0x20000C}, {14, 0x100000C},
};
constexpr uint32_t kPlainPropBodyFlags = 0x8;

}  // namespace

int32_t findFloraKindById(int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < gFloraKinds.size() ? id : 0;
}

int32_t findItemKindById(int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < gItemKinds.size() ? id : 0;
}

int32_t findScenePropKindById(int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < gScenePropKinds.size() ? id : -1;
}

uint32_t scenePropBodyFlags(uint64_t propKindFlags) {
  const auto type = static_cast<uint8_t>(propKindFlags & scene_prop_flag::kTypeMask);
  uint32_t flags = kPlainPropBodyFlags;
  for (const PropTypeBodyFlags& row : kPropTypeBodyFlagRows) {
    if (row.type == type) flags = row.flags;
  }
  // The flag bits act after the type has chosen its row, so they adjust that row: type 8 starts at
  // 0x10C, and the removing bit turns it into 0x104.
  if ((propKindFlags & scene_prop_flag::kAddsBodyFlag4) != 0) flags |= 0x4u;
  if ((propKindFlags & scene_prop_flag::kRemovesBodyFlag8) != 0) flags &= ~0x8u;
  if ((propKindFlags & scene_prop_flag::kAddsBodyFlag40000) != 0) flags |= 0x40000u;
  if ((propKindFlags & scene_prop_flag::kAddsBodyFlag800000) != 0) flags |= 0x800000u;
  return flags;
}
