// Actions: priority, channel values, sequences through the animation
// lookup, and the attack and defence classifiers.
#include <gtest/gtest.h>

#include "module/action.h"
#include "module/record_fixture.h"

namespace {

using record_test::RecordTest;

// Loads a small actions file and checks the parsed records, then checks the classifiers that turn
// plain action numbers into steps, phases and directions. The loader fills the shared gActions, so
// the file has to be written before loadActionsFile runs and the list is read after it. The
// classifier test needs no fixture, as its inputs are tables of numbers.
class ActionTest : public RecordTest {};

TEST_F(ActionTest, PriorityChannelsAndSequences) {
  // Priority comes from the top byte of the first number, with 0 read as 100: 83886080 is
  // 0x05000000 and gives 5, while 16777215 is 0x00FFFFFF and gives 100.
  module_.write("actions.txt",
                "3\n"
                "stand 0 7 1\n 2.0 anim_missing_for_actions 0 30 4 0 0.5 0.25 1 3\n"
                "walk 83886080 4294967295 2\n"
                " 1.0 anim_missing_for_actions 1 2 0 4278255615 0 0 0 0\n"
                " 1.0 anim_missing_for_actions 3 4 0 16711935 0 0 0 0\n"
                "empty 16777215 0 0\n");
  loadActionsFile();
  ASSERT_EQ(gActions.size(), 3u);
  const Action& stand = gActions[0];
  EXPECT_EQ(stand.priority, 100);
  EXPECT_EQ(stand.secondFlags, 7u);
  ASSERT_EQ(stand.sequenceCount, 1);
  const ActionSequence& s = stand.sequences[0];
  EXPECT_FLOAT_EQ(s.animation.duration, 2.0f);
  EXPECT_EQ(s.animation.animation, nullptr);  // none registered
  EXPECT_EQ(s.animation.endFrame, 30);
  EXPECT_EQ(s.flags, 4u);
  // Each byte of the packed word becomes one channel, 0 giving -1 and 255 giving 1, so a word of 0
  // gives -1 four times.
  EXPECT_EQ(s.channels, (std::array<float, 4>{-1.0f, -1.0f, -1.0f, -1.0f}));
  EXPECT_FLOAT_EQ(s.vector[1], 0.25f);
  EXPECT_FLOAT_EQ(s.value, 3.0f);

  const Action& walk = gActions[1];
  EXPECT_EQ(walk.priority, 5);
  EXPECT_EQ(walk.secondFlags, 0xFFFFFFFFu);
  ASSERT_EQ(walk.sequenceCount, 2);
  // 0xFF00FFFF, low byte first.
  EXPECT_EQ(walk.sequences[0].channels, (std::array<float, 4>{1.0f, 1.0f, -1.0f, 1.0f}));
  // 0x00FF00FF.
  EXPECT_EQ(walk.sequences[1].channels, (std::array<float, 4>{1.0f, -1.0f, 1.0f, -1.0f}));
  EXPECT_EQ(gActions[2].priority, 100);
  EXPECT_EQ(gActions[2].sequences.size(), 0u);
  // Three sequences name the same unregistered animation, yet the warning is logged once.
  EXPECT_EQ(log_.count("WARNING: Failed to get skeleton animation anim_missing_for_actions\n"), 1);
}

// 128 counts as both steps, while 223/224 and 492/493 sit on either side of a boundary.
TEST(ActionClasses, AttackAndDefenceSteps) {
  const struct {
    int32_t action;
    bool step5;
    bool step4;
  } steps[] = {{128, true, true}, {249, false, false}, {248, false, false}, {224, true, false},
               {223, false, true}, {492, true, false}, {493, false, true}, {0, false, false}};
  for (const auto& c : steps) {
    EXPECT_EQ(isAttackActionStep5(c.action), c.step5) << c.action;
    EXPECT_EQ(isAttackActionStep4(c.action), c.step4) << c.action;
  }
  const struct {
    int32_t action;
    int32_t phase;
    int32_t direction;
  } attacks[] = {{215, 0, 0}, {490, 1, 0}, {200, 0, 1}, {306, 1, 1}, {205, 0, 2},
                 {301, 1, 2}, {484, 0, 3}, {211, 1, 3}, {212, -1, 0}, {128, -1, 0}};
  for (const auto& c : attacks) {
    const ActionPhase p = getAttackActionPhaseAndDirection(c.action);
    EXPECT_EQ(p.phase, c.phase) << c.action;
    EXPECT_EQ(p.direction, c.direction) << c.action;
  }
  // A number that is no defence gives -1 for phase and direction, unlike the attacks above, where
  // direction stays 0.
  const struct {
    int32_t action;
    int32_t phase;
    int32_t direction;
  } defends[] = {{324, 0, 0}, {366, 2, 0}, {355, 1, 1}, {339, 0, 2}, {381, 2, 2},
                 {329, 0, 3}, {371, 2, 3}, {319, 0, 5}, {312, 2, 5}, {313, -1, -1}};
  for (const auto& c : defends) {
    const ActionPhase p = getDefendActionPhaseAndDirection(c.action);
    EXPECT_EQ(p.phase, c.phase) << c.action;
    EXPECT_EQ(p.direction, c.direction) << c.action;
  }
}

}  // namespace
