// The player profiles of the server: the list read from profiles.dat and the
// index of the current profile. The list stays empty until the profiles
// file is read; callers check an index against count() before using it.
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/face.h"

struct PlayerProfile {
  EngineString name;
  int32_t skin = 0;
  int32_t banner = -1;
  FaceKeys faceKeys;
  int32_t valueA = 0;
  int32_t valueB = 0;
  int32_t valueC = 0;
  int32_t valueD = 0;
  int32_t valueE = 0;
  int32_t valueF = 0;
  int32_t valueG = 0;
};

struct ProfileList {
  // -1 when there is no current profile.
  int32_t currentIndex = -1;
  std::vector<PlayerProfile> profiles;

  int32_t count() const { return static_cast<int32_t>(profiles.size()); }
  // The current profile; only valid when 0 <= currentIndex < count().
  PlayerProfile& current() { return profiles[static_cast<size_t>(currentIndex)]; }
};

extern ProfileList gProfileList;
