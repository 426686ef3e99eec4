// The script camera of the mission: its mode, frame and field of view set
// at once or moved over a time, the followed agent, the view colour, the
// team-damage switch and the script scale. The server draws nothing: it
// keeps the state for the scripts that read it back. Transitions run on the
// mission clock, which this server never advances, so a transition stays at
// its start and the current values are the from values.
//
// The frame and the field of view share one duration and one timer: every
// row that sets or restarts them writes both transition records.
#include <cstdint>

#include "base/math_utils.h"
#include "base/position.h"
#include "mission/id_checks.h"
#include "mission/mission.h"
#include "mission/ops/families.h"
#include "script/dispatch.h"
#include "script/opcodes.h"
#include "script/registers.h"
#include "script/text_registers.h"
#include "script/validators.h"
#include "settings/config.h"

namespace {

// Field of view bounds in degrees: below the first gives it, the second
// and above give one less.
constexpr int32_t kMinFieldOfView = 9;
constexpr int32_t kFieldOfViewLimit = 150;

float clampFieldOfView(int32_t v) {
  if (v < kMinFieldOfView) return static_cast<float>(kMinFieldOfView);
  if (v >= kFieldOfViewLimit) return static_cast<float>(kFieldOfViewLimit - 1);
  return static_cast<float>(v);
}

// A duration operand in milliseconds, in seconds.
float cameraSeconds(int64_t milliseconds) { return static_cast<float>(milliseconds) * 0.001f; }

void setCameraDuration(Mission& m, float seconds) {
  m.vectorTransition.duration = seconds;
  m.secondTransition.duration = seconds;
}

void restartCameraTimer(Mission& m) {
  m.vectorTransition.timer.reset();
  m.secondTransition.timer.reset();
}

Position* cameraRegister(const OperationFrame& f, int32_t k) {
  const int32_t id = f.i(k);
  return checkRegisterId(id) ? &gPositionRegisters[id] : nullptr;
}

// Mode first: a mode other than 0, or no positive duration, stops the
// running transition; mode 0 with a duration starts one from the current
// frame and field of view.
void opCameraSetMode(OperationFrame& f) {
  if (gMission == nullptr) return;
  Mission& m = *gMission;
  const int32_t mode = f.i(1) < 0 ? 0 : (f.i(1) >= 1 ? 1 : f.i(1));
  m.cameraValue = mode;
  if (mode != 0 || f.i(2) <= 0) {
    setCameraDuration(m, 0.0f);
    return;
  }
  const Position frame = m.currentTransitionVector();
  const float fieldOfView = m.currentTransitionValueB();
  m.vectorTransition.to = frame;
  m.secondTransition.to = fieldOfView;
  setCameraDuration(m, cameraSeconds(f.x(2)));
  restartCameraTimer(m);
  m.transitionOscillations = f.i(3) > 0 ? f.i(3) : 0;
}

void opStoreCameraValueA(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(truncToInt32(gMission->currentTransitionValueA() * static_cast<float>(gFixedPointMultiplier)));
}

void opSetNoTeamDamage(OperationFrame& f) {
  if (gMission != nullptr) gMission->noTeamDamage = f.x(1) != 0 ? 1 : 0;
}

void opSetViewColor(OperationFrame& f) {
  if (gMission != nullptr) gMission->colourTransition.from = static_cast<uint32_t>(f.i(1));
}

void opFadeViewColor(OperationFrame& f) {
  if (gMission == nullptr) return;
  Mission& m = *gMission;
  const uint32_t current = m.currentTransitionColor();
  m.colourTransition.from = current;
  m.colourTransition.to = static_cast<uint32_t>(f.i(1));
  m.colourTransition.duration = cameraSeconds(f.x(2));
  m.colourTransition.timer.reset();
}

void opCameraStoreFrame(OperationFrame& f) {
  Position* p = cameraRegister(f, 1);
  if (p != nullptr && gMission != nullptr) *p = gMission->currentTransitionVector();
}

void opCameraSetFrame(OperationFrame& f) {
  const Position* p = cameraRegister(f, 1);
  if (p == nullptr || gMission == nullptr) return;
  gMission->vectorTransition.from = *p;
  setCameraDuration(*gMission, 0.0f);
}

void opCameraMoveToFrame(OperationFrame& f) {
  const Position* p = cameraRegister(f, 1);
  if (p == nullptr || gMission == nullptr || f.x(2) <= 0) return;
  Mission& m = *gMission;
  const Position frame = m.currentTransitionVector();
  const float fieldOfView = m.currentTransitionValueB();
  const Position target = *p;
  m.vectorTransition.from = frame;
  m.vectorTransition.to = target;
  m.secondTransition.to = fieldOfView;
  setCameraDuration(m, cameraSeconds(f.x(2)));
  restartCameraTimer(m);
  m.transitionOscillations = f.i(3) > 0 ? f.i(3) : 0;
  m.transitionWord = -1;
}

void opCameraStoreFieldOfView(OperationFrame& f) {
  if (gMission != nullptr) f.store(truncToInt32(gMission->currentTransitionValueB()));
}

void opCameraSetFieldOfView(OperationFrame& f) {
  if (gMission == nullptr) return;
  gMission->secondTransition.from = clampFieldOfView(f.i(1));
  setCameraDuration(*gMission, 0.0f);
}

// The frame holds where it stands while the field of view moves.
// Both transitions start from where they stand now: the frame toward target
// (the current frame when null), the field of view toward fieldOfView.
void startFrameAndFieldOfView(Mission& m, const Position* target, int32_t fieldOfView, int64_t ms,
                              int32_t oscillations) {
  const Position frame = m.currentTransitionVector();
  const float currentFieldOfView = m.currentTransitionValueB();
  const Position to = target != nullptr ? *target : frame;
  m.vectorTransition.from = frame;
  m.vectorTransition.to = to;
  m.secondTransition.from = currentFieldOfView;
  m.secondTransition.to = clampFieldOfView(fieldOfView);
  setCameraDuration(m, cameraSeconds(ms));
  restartCameraTimer(m);
  m.transitionOscillations = oscillations;
  m.transitionWord = -1;
}

void opCameraChangeFieldOfView(OperationFrame& f) {
  if (gMission == nullptr || f.x(2) <= 0) return;
  startFrameAndFieldOfView(*gMission, nullptr, f.i(1), f.x(2), f.i(3));
}

void opCameraMoveWithFieldOfView(OperationFrame& f) {
  const Position* p = cameraRegister(f, 1);
  if (p == nullptr || gMission == nullptr || f.x(3) <= 0) return;
  startFrameAndFieldOfView(*gMission, p, f.i(2), f.x(3), f.i(4));
}

void opCameraFollowAgent(OperationFrame& f) {
  if (!checkAgentId(f.i(1)) || gMission == nullptr) return;
  gMission->cameraTarget = f.i(1);
  gMission->cameraFollowValue = f.i(2);
}

void opCameraStopFollowing(OperationFrame&) {
  if (gMission != nullptr) gMission->cameraTarget = -1;
}

void opCameraSetAnchor(OperationFrame& f) {
  if (gMission == nullptr) return;
  gMission->transitionWord = f.i(1);
  restartCameraTimer(*gMission);
}

void opStoreScriptScale(OperationFrame& f) {
  if (gMission == nullptr) return;
  f.store(truncToInt32(static_cast<float>(gFixedPointMultiplier) * gMission->scriptScale));
}

void opSetScriptScale(OperationFrame& f) {
  if (gMission == nullptr) return;
  gMission->scriptScale = static_cast<float>(f.x(1)) / static_cast<float>(gFixedPointMultiplier);
}

void opZoomIsDisabled(OperationFrame& f) { f.condition = bDisableZoom; }

constexpr OperationRow kMissionCameraRows[] = {
    {op::camera_set_mode, opCameraSetMode},
    {op::store_camera_value_a, opStoreCameraValueA},
    {op::set_no_team_damage, opSetNoTeamDamage},
    {op::set_view_color, opSetViewColor},
    {op::fade_view_color, opFadeViewColor},
    {op::camera_store_frame, opCameraStoreFrame},
    {op::camera_set_frame, opCameraSetFrame},
    {op::camera_move_to_frame, opCameraMoveToFrame},
    {op::camera_store_field_of_view, opCameraStoreFieldOfView},
    {op::camera_set_field_of_view, opCameraSetFieldOfView},
    {op::camera_change_field_of_view, opCameraChangeFieldOfView},
    {op::camera_move_with_field_of_view, opCameraMoveWithFieldOfView},
    {op::camera_follow_agent, opCameraFollowAgent},
    {op::camera_stop_following, opCameraStopFollowing},
    {op::camera_set_anchor, opCameraSetAnchor},
    {op::store_script_scale, opStoreScriptScale},
    {op::set_script_scale, opSetScriptScale},
    {op::zoom_is_disabled, opZoomIsDisabled},
};

}  // namespace

void installMissionCameraOperations() { installOperationFamily("mission camera", kMissionCameraRows); }
