/*
 * Copies the value of each catalogue entry into a flat list and later writes it back by position
 * alone. Saving and restoring walk the catalogue in the same nested order, so its sections and
 * entries must be the same, in the same order, both times. The entry's type picks the one field of
 * a saved value that is used; the others keep their defaults.
 */
#include "support/settings_snapshot.h"

#include "settings/config.h"
#include "settings/config_catalogue.h"

SettingsSnapshot::SettingsSnapshot()
    : numGroups_(gNumGroups), numReplicatedAgentFields_(gNumReplicatedAgentFields) {
  for (const SettingSection* section : settingCatalogue()) {
    for (const SettingEntry& e : section->entries) saved_.push_back(capture(e));
  }
}

void SettingsSnapshot::restore() const {
  size_t i = 0;
  for (const SettingSection* section : settingCatalogue()) {
    // The index runs on across sections: after a first section of 3 entries, the second starts at
    // 3.
    for (const SettingEntry& e : section->entries) apply(e, saved_[i++]);
  }
  // Put back directly, since writing the settings through their pointers does not derive these two
  // again.
  gNumGroups = numGroups_;
  gNumReplicatedAgentFields = numReplicatedAgentFields_;
}

SettingsSnapshot::Value SettingsSnapshot::capture(const SettingEntry& e) {
  Value v;
  switch (e.type) {
    case SettingType::Int: v.i = *e.value.i; break;
    case SettingType::UInt: v.u = *e.value.u; break;
    case SettingType::Float: v.f = *e.value.f; break;
    case SettingType::Bool: v.b = *e.value.b; break;
    case SettingType::String: v.s = *e.value.s; break;
    case SettingType::Char: v.c = *e.value.c; break;
    case SettingType::Vec2: v.v2 = *e.value.v2; break;
    case SettingType::Vec3: v.v3 = *e.value.v3; break;
    case SettingType::IntVec2: v.iv2 = *e.value.iv2; break;
  }
  return v;
}

// The cases must pair the same types and fields as capture, or a default would overwrite the
// setting.
void SettingsSnapshot::apply(const SettingEntry& e, const Value& v) {
  switch (e.type) {
    case SettingType::Int: *e.value.i = v.i; break;
    case SettingType::UInt: *e.value.u = v.u; break;
    case SettingType::Float: *e.value.f = v.f; break;
    case SettingType::Bool: *e.value.b = v.b; break;
    case SettingType::String: *e.value.s = v.s; break;
    case SettingType::Char: *e.value.c = v.c; break;
    case SettingType::Vec2: *e.value.v2 = v.v2; break;
    case SettingType::Vec3: *e.value.v3 = v.v3; break;
    case SettingType::IntVec2: *e.value.iv2 = v.iv2; break;
  }
}
