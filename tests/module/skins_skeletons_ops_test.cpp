// A skin's colour word and a skeleton model's three bone masks, changed by
// scripts: the masks each (bone, mode) pair leaves, the silent refusals of
// bones and modes out of range, and the messages of unknown skins and
// models.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "module/face.h"
#include "module/ops/families.h"
#include "module/record_fixture.h"
#include "module/records.h"
#include "scene/resource_manager.h"
#include "scene/skeleton.h"
#include "script/script_harness.h"
#include "script/text_registers.h"

namespace {

using H = ScriptHarness;
using SkeletonMasks = std::array<uint64_t, 3>;

// The skeleton is registered before model_ is looked up, and the pointer is good only until
// destroyAll in the destructor. The masks live in that shared model, so they carry over from one
// run to the next within a test.
class SkinSkeletonOps : public ::testing::Test {
 protected:
  SkinSkeletonOps() {
    record_test::registerSkeleton("skel_test");
    model_ = gResourceManager.findSkeletonModel(EngineString("skel_test"));
  }
  ~SkinSkeletonOps() override {
    gResourceManager.destroyAll();
    resetModuleData();
  }

  // Runs the statements with string register 0 holding the text; returns
  // the first console line.
  std::string runSkinOps(const std::vector<std::vector<int64_t>>& statements, const char* text = "skel_test") {
    H h;
    installModuleOperationFamilies();
    gStringRegisters[0] = text;
    StatementBlock block;
    for (const std::vector<int64_t>& s : statements) {
      // A statement is its opcode followed by its operands, so {op, 0, 63, 3} is appended with
      // three operands. An empty vector is not allowed, since s[0] is read first.
      block.append(static_cast<uint32_t>(s[0]), s.data() + 1, static_cast<int32_t>(s.size() - 1));
    }
    // The run is expected to succeed even when an operation is refused; a refusal shows only in
    // the console text.
    EXPECT_TRUE(h.run(block));
    // Without a newline find returns npos and substr keeps the whole text, so a silent run gives
    // "". Later lines are dropped.
    return h.console().substr(0, h.console().find('\n'));
  }

  SkeletonMasks masks() const { return {model_->boneSets[0], model_->boneSets[1], model_->boneSets[2]}; }

  SkeletonModel* model_ = nullptr;
};

// One row: the masks before the run, the statements to run in order, and the masks expected after
// it.
struct BoneMaskCase {
  const char* name;
  SkeletonMasks start;
  std::vector<std::vector<int64_t>> statements;
  SkeletonMasks want;
};

// The mode is the number of masks, counted from the first, that hold the bone: its bit is set in
// those and cleared in the rest. Mode 2 on bone 7 thus turns {0, 0, 128} into {128, 128, 0}. Other
// bones' bits stay as they were.
TEST_F(SkinSkeletonOps, BoneMasks) {
  constexpr uint64_t kTop = uint64_t{1} << 63;
  constexpr uint64_t kAll = ~uint64_t{0};
  // Three different, non-zero masks, so that a refused operation is seen to leave each one
  // untouched.
  const SkeletonMasks kMixed = {0x7F, 0xF83FF, 0xFBFFF};
  const BoneMaskCase kBoneMaskRows[] = {
      {"bone 63 mode 3 sets it in all three", {}, {{op::skeleton_set_bone_mask, 0, 63, 3}}, {kTop, kTop, kTop}},
      {"mode 0 clears it in all three", {kAll, kAll, kAll}, {{op::skeleton_set_bone_mask, 0, 5, 0}},
       {kAll & ~uint64_t{32}, kAll & ~uint64_t{32}, kAll & ~uint64_t{32}}},
      {"mode 1 after mode 3 leaves mask 1 only", {},
       {{op::skeleton_set_bone_mask, 0, 10, 3}, {op::skeleton_set_bone_mask, 0, 10, 1}}, {1u << 10, 0, 0}},
      {"mode 2 sets masks 1 and 2, clears 3", {0, 0, 1u << 7}, {{op::skeleton_set_bone_mask, 0, 7, 2}},
       {1u << 7, 1u << 7, 0}},
      {"5202 then mode 2 for bone 0", kMixed,
       {{op::skeleton_clear_bone_masks, 0}, {op::skeleton_set_bone_mask, 0, 0, 2}}, {1, 1, 0}},
      {"5202 clears all", kMixed, {{op::skeleton_clear_bone_masks, 0}}, {0, 0, 0}},
      {"bone 64 does nothing", kMixed, {{op::skeleton_set_bone_mask, 0, 64, 3}}, kMixed},
      {"bone -1 does nothing", kMixed, {{op::skeleton_set_bone_mask, 0, -1, 3}}, kMixed},
      {"mode 4 does nothing", kMixed, {{op::skeleton_set_bone_mask, 0, 1, 4}}, kMixed},
      {"mode -1 does nothing", kMixed, {{op::skeleton_set_bone_mask, 0, 1, -1}}, kMixed},
      {"the bone's low word: 2^32 + 8 is bone 8", {}, {{op::skeleton_set_bone_mask, 0, (int64_t{1} << 32) + 8, 3}},
       {1u << 8, 1u << 8, 1u << 8}},
  };
  for (const BoneMaskCase& c : kBoneMaskRows) {
    // The rows share one model, so the start masks are written afresh to keep a row from depending
    // on the one before.
    for (int m = 0; m < 3; ++m) model_->boneSets[m] = c.start[static_cast<size_t>(m)];
    // An empty console is expected of the out-of-range rows too, since they are refused without a
    // message.
    EXPECT_EQ(runSkinOps(c.statements), "") << c.name;
    EXPECT_EQ(masks(), c.want) << c.name;
  }
}

TEST_F(SkinSkeletonOps, UnknownModelAndRefusedName) {
  // Bits 0 and 1 are set as a witness: clearing bone 1 would leave 1 and clearing the masks would
  // leave 0, so the 3 checked at the end proves that none of the refused statements touched this
  // model.
  model_->boneSets[0] = 3;
  EXPECT_EQ(runSkinOps({{op::skeleton_set_bone_mask, 0, 1, 0}}, "no_such_skeleton"),
            "SCRIPT ERROR: Failed to get skeleton model no_such_skeleton");
  EXPECT_EQ(runSkinOps({{op::skeleton_clear_bone_masks, 0}}, "no_such_skeleton"),
            "SCRIPT ERROR: Failed to get skeleton model no_such_skeleton");
  // The operand is a string register number, not a name, so 200 is reported as a bad register
  // rather than as an unknown model.
  EXPECT_EQ(runSkinOps({{op::skeleton_clear_bone_masks, 200}}), "SCRIPT ERROR: Invalid String Register ID: 200");
  EXPECT_EQ(model_->boneSets[0], 3u);
}

TEST_F(SkinSkeletonOps, SkinColour) {
  gFace.skins.resize(2);
  gFace.skinCount = 2;
  // A skin record that has only been created already has this colour.
  EXPECT_EQ(gFace.skins[1].color, 0xFF660202u);
  // Only the low 32 bits of the operand are kept: -1 gives all ones, and 0x123456789 below loses
  // its leading 1.
  EXPECT_EQ(runSkinOps({{op::skin_set_color, 1, -1}}), "");
  EXPECT_EQ(gFace.skins[1].color, 0xFFFFFFFFu);
  EXPECT_EQ(runSkinOps({{op::skin_set_color, 0, 0x123456789}}), "");
  EXPECT_EQ(gFace.skins[0].color, 0x23456789u);
  // With two skins the valid IDs are 0 and 1, so 2 and -1 test both edges.
  EXPECT_EQ(runSkinOps({{op::skin_set_color, 2, 5}}), "SCRIPT ERROR: Invalid Skin ID: 2");
  EXPECT_EQ(runSkinOps({{op::skin_set_color, -1, 5}}), "SCRIPT ERROR: Invalid Skin ID: -1");
  EXPECT_EQ(gFace.skins[1].color, 0xFFFFFFFFu);
}

TEST_F(SkinSkeletonOps, SweepOfTheFamily) {
  // Two skins exist before the sweep, so the family has valid IDs to work with.
  gFace.skins.resize(2);
  gFace.skinCount = 2;
  H h;
  installModuleOperationFamilies();
  // The 3 equals the number of operations used in the tests above: two for bone masks and one for
  // skin colour.
  EXPECT_EQ(H::sweepFamily("skins and skeleton models"), 3);
}

}  // namespace
