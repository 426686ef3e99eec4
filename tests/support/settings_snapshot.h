// The values of every setting of the catalogue, and of the two values the
// configuration set-up derives from them (gNumGroups,
// gNumReplicatedAgentFields), taken when the snapshot is made, so that a
// test can put them back after it has changed some.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "settings/config_store_types.h"

struct SettingEntry;

class SettingsSnapshot {
 public:
  SettingsSnapshot();
  void restore() const;

 private:
  struct Value {
    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    bool b = false;
    EngineString s;
    char c = 0;
    ConfigVec2 v2;
    ConfigVec3 v3;
    ConfigIntVec2 iv2;
  };

  static Value capture(const SettingEntry& e);
  static void apply(const SettingEntry& e, const Value& v);

  std::vector<Value> saved_;
  int32_t numGroups_ = 0;
  int32_t numReplicatedAgentFields_ = 0;
};
