// The settings of section [Input]: their variables with the built-in defaults,
// and the table that reads, clamps and writes them, in catalogue order.
#include "settings/config.h"
#include "settings/config_catalogue.h"

#include "base/engine_string.h"

float fMouseSensitivity = 0.5f;
float fMouseXScale = 1.0f;
float fMouseYScale = 1.5f;
bool bInvertMouseX = false;
bool bInvertMouseY = false;
float fMouseScrollTime = 0.5f;
int32_t iGamepadLeftThumbDeadzone = 10000;
int32_t iGamepadRightThumbDeadzone = 10000;
int32_t iGamepadTriggerThreshold = 128;
bool bEnableGamepadVibration = true;

namespace {

constexpr SettingEntry kInputEntries[] = {
    floatSetting("fMouseSensitivity", fMouseSensitivity, 0.0f, 1.0f),
    floatSetting("fMouseXScale", fMouseXScale),
    floatSetting("fMouseYScale", fMouseYScale),
    boolSetting("bInvertMouseX", bInvertMouseX),
    boolSetting("bInvertMouseY", bInvertMouseY),
    floatSetting("fMouseScrollTime", fMouseScrollTime),
    intSetting("iGamepadLeftThumbDeadzone", iGamepadLeftThumbDeadzone),
    intSetting("iGamepadRightThumbDeadzone", iGamepadRightThumbDeadzone),
    intSetting("iGamepadTriggerThreshold", iGamepadTriggerThreshold),
    boolSetting("bEnableGamepadVibration", bEnableGamepadVibration),
};

}  // namespace

const SettingSection kInputSection = {"Input", kInputEntries};
