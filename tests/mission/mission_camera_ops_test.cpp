// The script camera rows: mode, frame and field of view set at once or
// started as transitions (which stay at their start: the mission clock does
// not move on this server), the followed agent, the view colour, the
// team-damage switch, the script scale and the zoom switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/clocks.h"
#include "base/position.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/registers.h"
#include "script/script_harness.h"
#include "script/text_registers.h"
#include "settings/config.h"

namespace {

using H = ScriptHarness;

// A frame whose every float (padding included) differs from the identity.
Position rotatedCameraFrame() {
  Position p = gIdentityFrame;
  p.rot.s.set(0.0f, 1.0f, 0.0f);
  p.rot.f.set(-1.0f, 0.0f, 0.0f);
  p.rot.u.set(0.0f, 0.0f, 1.0f);
  p.o.set(12.5f, -3.25f, 7.0f);
  // The w floats get values of their own so that the byte comparison also notices a copy that
  // leaves them out.
  p.rot.s.w = 0.25f;
  p.rot.f.w = 0.5f;
  p.rot.u.w = 0.75f;
  p.o.w = 1.0f;
  return p;
}

// Compares raw memory, w floats included, which suits frames that must be copied exactly. A frame
// read back from a running transition is compared with equals() instead.
bool sameCameraBytes(const Position& a, const Position& b) { return std::memcmp(&a, &b, sizeof(Position)) == 0; }

class MissionCameraOps : public ::testing::Test {
 protected:
  MissionCameraOps() : mission_(std::make_unique<Mission>()), savedMission_(gMission) {
    // savedMission_ has already taken the old global in the initializer list, so the swap must
    // stay in the body. The reset gives the known start that ResetValues describes.
    gMission = mission_.get();
    mission_->reset();
  }
  ~MissionCameraOps() override {
    gMission = savedMission_;
    // The switch is a global that the last checks of FollowColourAndSwitches leave on, so it is
    // turned off here for the tests that follow.
    bDisableZoom = false;
  }
  // Returns the script's outcome: false when a condition such as zoom_is_disabled does not hold. A
  // refused operand still returns true, so refusals have to be checked through the console.
  bool run(std::initializer_list<std::vector<int64_t>> statements) {
    installMissionOperationFamilies();
    return h_.runText(H::text(statements));
  }
  std::string firstConsoleLine() const { return h_.console().substr(0, h_.console().find('\n')); }

  H h_;
  std::unique_ptr<Mission> mission_;
  Mission* savedMission_;
};

TEST_F(MissionCameraOps, ResetValues) {
  Mission& m = *mission_;
  // Each field gets a value unlike its default first, so that a field reset() forgot would show.
  // The script scale is the exception that must survive.
  m.cameraValue = 1;
  m.transitionWord = 4;
  m.secondTransition.from = 20.0f;
  m.vectorTransition.duration = 3.0f;
  m.cameraTarget = 5;
  m.colourTransition = {7u, 9u, 2.0f, GameTimer(kMissionClock)};
  m.noTeamDamage = 1;
  m.scriptScale = 2.5f;
  m.reset();
  EXPECT_EQ(m.cameraValue, 0);
  EXPECT_EQ(m.transitionWord, -1);
  EXPECT_EQ(m.secondTransition.from, 75.0f);
  EXPECT_EQ(m.vectorTransition.duration, 0.0f);
  EXPECT_EQ(m.secondTransition.duration, 0.0f);
  EXPECT_EQ(m.cameraTarget, -1);
  EXPECT_EQ(m.colourTransition.from, 0u);
  EXPECT_EQ(m.colourTransition.duration, 0.0f);
  EXPECT_EQ(m.currentTransitionValueA(), 1.0f);
  EXPECT_EQ(m.noTeamDamage, 0);
  EXPECT_EQ(m.scriptScale, 2.5f) << "reset leaves the script scale";
}

TEST_F(MissionCameraOps, FieldOfViewIsClamped) {
  struct FieldOfViewCase {
    int64_t given;
    float from;
    int64_t stored;
  };
  // The view is kept between 9 and 149 degrees. The last row shows that the operand is cut to 32
  // bits before the clamp: 0x100000005 becomes 5 and then 9, where the uncut number would have
  // given 149.
  const FieldOfViewCase kFieldOfViewCases[] = {
      {5, 9.0f, 9}, {9, 9.0f, 9}, {-400, 9.0f, 9}, {75, 75.0f, 75}, {149, 149.0f, 149}, {150, 149.0f, 149},
      {400, 149.0f, 149}, {0x100000005LL, 9.0f, 9},
  };
  for (const FieldOfViewCase& c : kFieldOfViewCases) {
    mission_->vectorTransition.duration = 2.0f;
    EXPECT_TRUE(run({{op::camera_set_field_of_view, c.given}, {op::camera_store_field_of_view, H::reg(0)}}));
    EXPECT_EQ(mission_->secondTransition.from, c.from) << c.given;
    EXPECT_EQ(gRegisters[0], c.stored) << c.given;
    EXPECT_EQ(mission_->vectorTransition.duration, 0.0f) << "the running transition stops";
  }
}

TEST_F(MissionCameraOps, ModeRow) {
  struct CameraModeCase {
    int64_t mode;
    int64_t duration;
    int64_t easing;
    int32_t storedMode;
    float durationAfter;
    int32_t easingAfter;
  };
  // Modes outside 0 and 1 go to the nearer of the two: 7 becomes 1 and -3 becomes 0. A transition
  // starts just for mode 0 with a positive duration in milliseconds, so 1500 gives 1.5 seconds,
  // and a negative easing becomes 0. In the other rows the easing keeps its marker, 99.
  const CameraModeCase kCameraModeCases[] = {
      {7, 500, 3, 1, 0.0f, 99},   {-3, 0, 3, 0, 0.0f, 99},  {0, -20, 3, 0, 0.0f, 99},
      {0, 1500, 3, 0, 1.5f, 3},   {0, 1500, -2, 0, 1.5f, 0}, {-1, 250, 0, 0, 0.25f, 0},
      {1, 250, 4, 1, 0.0f, 99},
  };
  for (const CameraModeCase& c : kCameraModeCases) {
    mission_->reset();
    // A duration of 9 stands for a transition already running, so the rows that expect 0 prove
    // that setting the mode stops it. The marker 99 shows whether the easing was written.
    mission_->vectorTransition.duration = 9.0f;
    mission_->transitionOscillations = 99;
    const Position frame = rotatedCameraFrame();
    mission_->vectorTransition.from = frame;
    mission_->secondTransition.from = 40.0f;
    EXPECT_TRUE(run({{op::camera_set_mode, c.mode, c.duration, c.easing}}));
    EXPECT_EQ(mission_->cameraValue, c.storedMode) << c.mode;
    EXPECT_FLOAT_EQ(mission_->vectorTransition.duration, c.durationAfter) << c.mode << " " << c.duration;
    EXPECT_FLOAT_EQ(mission_->secondTransition.duration, c.durationAfter) << "one duration";
    EXPECT_EQ(mission_->transitionOscillations, c.easingAfter) << c.mode << " " << c.easing;
    if (c.durationAfter > 0.0f) {
      EXPECT_TRUE(mission_->vectorTransition.to.equals(frame)) << "to the current frame";
      EXPECT_EQ(mission_->secondTransition.to, 40.0f);
    }
  }
}

TEST_F(MissionCameraOps, FrameRows) {
  Mission& m = *mission_;
  const Position frame = rotatedCameraFrame();
  // The two registers start out different, so the store has to bring the frame back through the
  // mission's camera for the comparison to hold.
  gPositionRegisters[3] = frame;
  gPositionRegisters[4] = gIdentityFrame;
  EXPECT_TRUE(run({{op::camera_set_frame, 3}, {op::camera_store_frame, 4}}));
  EXPECT_TRUE(sameCameraBytes(gPositionRegisters[4], frame)) << "all sixteen floats";

  // A move of one second starts at the current frame and stays there.
  Position target = gIdentityFrame;
  target.o.set(100.0f, 200.0f, 300.0f);
  gPositionRegisters[5] = target;
  gPositionRegisters[6] = gIdentityFrame;
  // A word other than -1 is set first, to show that starting a move puts it back to -1.
  m.transitionWord = 2;
  EXPECT_TRUE(run({{op::camera_move_to_frame, 5, 1000, -2}, {op::camera_store_frame, 6}}));
  EXPECT_EQ(m.vectorTransition.duration, 1.0f);
  EXPECT_EQ(m.transitionOscillations, 0) << "a negative easing keeps 0";
  EXPECT_EQ(m.transitionWord, -1);
  EXPECT_TRUE(sameCameraBytes(m.vectorTransition.to, target));
  EXPECT_TRUE(gPositionRegisters[6].equals(frame)) << "the clock does not move";

  // No duration: nothing changes.
  m.transitionWord = 6;
  m.transitionOscillations = 8;
  // Durations of 0 and -1 both count as none. The frame and the view of 20 differ from the current
  // targets, so a partly applied statement would show below.
  EXPECT_TRUE(run({{op::camera_move_to_frame, 3, 0, 5}, {op::camera_move_with_field_of_view, 3, 20, -1, 5},
                   {op::camera_change_field_of_view, 20, 0, 5}}));
  EXPECT_EQ(m.transitionWord, 6);
  EXPECT_EQ(m.transitionOscillations, 8);
  EXPECT_TRUE(sameCameraBytes(m.vectorTransition.to, target));
  EXPECT_EQ(m.secondTransition.to, 75.0f);

  // With a field of view, any easing is kept.
  EXPECT_TRUE(run({{op::camera_move_with_field_of_view, 3, 200, 2000, -2}}));
  EXPECT_EQ(m.transitionOscillations, -2);
  EXPECT_EQ(m.secondTransition.to, 149.0f);
  EXPECT_EQ(m.secondTransition.from, 75.0f);
  EXPECT_EQ(m.secondTransition.duration, 2.0f);
  EXPECT_TRUE(sameCameraBytes(m.vectorTransition.to, frame));
  EXPECT_EQ(m.transitionWord, -1);
  m.transitionWord = 1;
  // The target view of 3 is raised to 9, and 400 milliseconds become 0.4 seconds. The duration is
  // written to the frame transition too, although no frame was given.
  EXPECT_TRUE(run({{op::camera_change_field_of_view, 3, 400, 7}, {op::camera_store_field_of_view, H::reg(1)}}));
  EXPECT_EQ(m.secondTransition.to, 9.0f);
  EXPECT_EQ(m.transitionOscillations, 7);
  EXPECT_EQ(m.transitionWord, -1);
  EXPECT_NEAR(m.vectorTransition.duration, 0.4f, 1e-7f);
  EXPECT_EQ(gRegisters[1], 75) << "still at its start";

  // An anchor holds the frame transition at its from frame.
  EXPECT_TRUE(run({{op::camera_set_anchor, 0}}));
  EXPECT_EQ(m.transitionWord, 0);
}

TEST_F(MissionCameraOps, RefusedOperandsChangeNothing) {
  struct RefusedCameraCase {
    std::vector<int64_t> statement;
    const char* message;
  };
  // Position registers end at 127. Agent 3 is refused because the test has allocated no agent.
  const RefusedCameraCase kRefusedCameraCases[] = {
      {{op::camera_store_frame, 128}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::camera_set_frame, -1}, "SCRIPT ERROR: Invalid Register ID: -1"},
      {{op::camera_move_to_frame, 500, 1000, 1}, "SCRIPT ERROR: Invalid Register ID: 500"},
      {{op::camera_move_with_field_of_view, 128, 50, 1000, 1}, "SCRIPT ERROR: Invalid Register ID: 128"},
      {{op::camera_follow_agent, 3, 9}, "SCRIPT ERROR: Invalid Agent ID: 3"},
  };
  for (const RefusedCameraCase& c : kRefusedCameraCases) {
    // The reset makes the checks below speak for this row alone: a refused statement must leave
    // the duration, the word and the target at their reset values.
    mission_->reset();
    installMissionOperationFamilies();
    EXPECT_TRUE(h_.runText(H::text({c.statement}))) << c.message;
    EXPECT_EQ(firstConsoleLine(), c.message);
    EXPECT_EQ(mission_->vectorTransition.duration, 0.0f);
    EXPECT_EQ(mission_->transitionWord, -1);
    EXPECT_EQ(mission_->cameraTarget, -1);
  }
}

TEST_F(MissionCameraOps, FollowColourAndSwitches) {
  Mission& m = *mission_;
  const int32_t agent = m.allocateAgent();
  EXPECT_TRUE(run({{op::camera_follow_agent, agent, 42}}));
  EXPECT_EQ(m.cameraTarget, agent);
  EXPECT_EQ(m.cameraFollowValue, 42);
  EXPECT_TRUE(run({{op::camera_stop_following}}));
  EXPECT_EQ(m.cameraTarget, -1);

  // A fade starts from the current colour; a set changes only the start.
  m.colourTransition.from = 0xFF102030u;
  // The colour has its top bit set, so it has to be kept as an unsigned 32-bit value to come back
  // as 0x80FFFFFF.
  EXPECT_TRUE(run({{op::fade_view_color, 0x80FFFFFFLL, 1500}}));
  EXPECT_EQ(m.colourTransition.from, 0xFF102030u);
  EXPECT_EQ(m.colourTransition.to, 0x80FFFFFFu);
  EXPECT_FLOAT_EQ(m.colourTransition.duration, 1.5f);
  EXPECT_TRUE(run({{op::set_view_color, 0x11223344}}));
  EXPECT_EQ(m.colourTransition.from, 0x11223344u);
  EXPECT_FLOAT_EQ(m.colourTransition.duration, 1.5f) << "the duration stays set";
  EXPECT_EQ(m.currentTransitionColor(), 0x11223344u);

  struct TeamDamageCase {
    int64_t operand;
    uint8_t flag;
  };
  // The flag looks at the whole 64-bit operand, unlike the field of view: 0x100000000 has 32 zero
  // low bits and still sets it. Any nonzero value, such as -1, is stored as 1.
  for (const TeamDamageCase& c : {TeamDamageCase{1, 1}, TeamDamageCase{0, 0}, TeamDamageCase{0x100000000LL, 1},
                                  TeamDamageCase{-1, 1}}) {
    EXPECT_TRUE(run({{op::set_no_team_damage, c.operand}}));
    EXPECT_EQ(m.noTeamDamage, c.flag) << c.operand;
  }

  // Value A stays 1.0: 2002 stores the multiplier.
  struct CameraScaleCase {
    int32_t multiplier;
    int64_t scale;
    int64_t valueA;
    int64_t scaleBack;
  };
  // The scale is divided by the multiplier when set and multiplied by it when stored: 250 with
  // multiplier 100 is kept as 2.5, with 1000 as 0.25, and both come back as 250. Value A is 1.0,
  // so storing it gives the multiplier itself.
  const CameraScaleCase kCameraScaleCases[] = {
      {100, 250, 100, 250}, {1000, 250, 1000, 250}, {100, -75, 100, -75}, {1, 3, 1, 3},
  };
  for (const CameraScaleCase& c : kCameraScaleCases) {
    gFixedPointMultiplier = c.multiplier;
    EXPECT_TRUE(run({{op::set_script_scale, c.scale}, {op::store_script_scale, H::reg(2)},
                     {op::store_camera_value_a, H::reg(3)}}));
    EXPECT_EQ(gRegisters[2], c.scaleBack) << c.multiplier;
    EXPECT_EQ(gRegisters[3], c.valueA) << c.multiplier;
  }
  // The multiplier is global and the last row left it at 1. It goes back to 100 here, for the
  // check below and for later tests.
  gFixedPointMultiplier = 100;
  EXPECT_TRUE(run({{op::set_script_scale, 250}}));
  EXPECT_EQ(m.scriptScale, 2.5f);

  bDisableZoom = false;
  EXPECT_FALSE(run({{op::zoom_is_disabled}}));
  bDisableZoom = true;
  EXPECT_TRUE(run({{op::zoom_is_disabled}}));
}

TEST_F(MissionCameraOps, SweepLeavesOnlyScriptErrors) {
  installMissionOperationFamilies();
  // The family is run with no agents, with three agents, and with no mission at all. The
  // destructor puts the saved mission back, so the null pointer does not outlive the test.
  EXPECT_GT(H::sweepFamily("mission camera"), 0);
  mission_->allocateAgent();
  mission_->allocateAgent();
  mission_->allocateAgent();
  EXPECT_GT(H::sweepFamily("mission camera"), 0);
  gMission = nullptr;
  EXPECT_GT(H::sweepFamily("mission camera"), 0);
}

}  // namespace
