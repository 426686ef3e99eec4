// The colour word of a skin record and the three bone masks of a loaded
// skeleton model, changed in place at run time: every user of the model sees
// the change at once. Every row is true.
#include <cstdint>

#include "base/engine_string.h"
#include "module/face.h"
#include "module/id_checks.h"
#include "module/ops/families.h"
#include "module/ops/text_operand.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/opcodes.h"
#include "script/script_error.h"

namespace {

constexpr int32_t kSkeletonMaskCount = 3;
constexpr int32_t kSkeletonModeCount = 4;

// The model named by text operand k, or null after its message.
SkeletonModel* namedSkeletonModel(const OperationFrame& f, int32_t k) {
  EngineString name;
  if (!readTextOperand(f, k, name)) return nullptr;
  SkeletonModel* model = gResourceManager.findSkeletonModel(name);
  if (model == nullptr) reportScriptError("Failed to get skeleton model %s", name.c_str());
  return model;
}

void opSetSkinColor(OperationFrame& f) {
  const int32_t id = f.i(1);
  // The count and the list agree once skins.txt is read; the second test
  // keeps a count set apart from the list from reaching past it.
  if (!checkSkinId(id) || static_cast<size_t>(id) >= gFace.skins.size()) return;
  gFace.skins[static_cast<size_t>(id)].color = static_cast<uint32_t>(f.i(2));
}

void opSetBoneMask(OperationFrame& f) {
  const int32_t bone = f.i(2);
  const int32_t mode = f.i(3);
  if (bone < 0 || bone >= SkeletonModel::kMaxBones || mode < 0 || mode >= kSkeletonModeCount) return;
  SkeletonModel* model = namedSkeletonModel(f, 1);
  if (model == nullptr) return;
  const uint64_t bit = uint64_t{1} << bone;
  for (int32_t m = 0; m < kSkeletonMaskCount; ++m) {
    if (m < mode) {
      model->boneSets[m] |= bit;
    } else {
      model->boneSets[m] &= ~bit;
    }
  }
}

void opClearBoneMasks(OperationFrame& f) {
  SkeletonModel* model = namedSkeletonModel(f, 1);
  if (model == nullptr) return;
  for (uint64_t& mask : model->boneSets) mask = 0;
}

constexpr OperationRow kSkinsSkeletonsRows[] = {
    {op::skin_set_color, opSetSkinColor},
    {op::skeleton_set_bone_mask, opSetBoneMask},
    {op::skeleton_clear_bone_masks, opClearBoneMasks},
};

}  // namespace

void installSkinSkeletonOperations() { installOperationFamily("skins and skeleton models", kSkinsSkeletonsRows); }
