// The player profiles of the server: the list read from profiles.dat and the
// index of the current profile. The list is read once at start-up
// (readProfiles) and never written; callers check an index against count()
// before using it.
//
// profiles.dat (application-data folder), binary, little-endian; a string is
// a 32-bit byte count and its bytes. Fields marked vN are present from file
// version N on:
//   i32 version (11 or more: not read, the list stays empty)
//   i32 current profile index
//   i32 profile count, then each profile:
//     string name; v6 i32 skin; v7 i32 banner; 4 x u64 face keys;
//     v2 i32 n and n entries (kept);
//     v3 i32 value A, i32 m and m entries (read and dropped);
//     v9 i32 B, i32 C, i32 (dropped), i32 D, i32 (dropped), i32 E, F, G
//   an entry:
//     string name; 3 x i32; v8 u64 (dropped); i32; 4 x string; 4 x i32;
//     v5 2 x i32; v10 2 x i32; v4 i32 k and k x i32
#pragma once

#include <cstdint>
#include <vector>

#include "base/engine_string.h"
#include "module/face.h"

class Stream;

// One entry of a profile; the server keeps entries but gives them no
// meaning.
struct ProfileEntry {
  EngineString name;
  int32_t first[3] = {0, -1, -1};
  int32_t fourth = -1;
  EngineString texts[4];
  int32_t values[4] = {0, 0, 0, 0};
  int32_t pair[2] = {0, 0};
  std::vector<int32_t> list;
  int32_t last[2] = {0, 0};
};

struct PlayerProfile {
  EngineString name;
  int32_t skin = 0;
  int32_t banner = -1;
  FaceKeys faceKeys;
  std::vector<ProfileEntry> entries;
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

// The newest profiles.dat version this server reads.
inline constexpr int32_t kNewestProfilesVersion = 10;

// Reads makeAppDataPath("profiles.dat") into gProfileList (readProfilesFile).
void readProfiles();
// Replaces `list` with the profiles of the file at `path`. A missing file or
// a version above 10 gives an empty list; a damaged file (a count or length
// larger than the bytes left, a file that ends inside a profile) gives an
// empty list and the warning "Invalid profiles file %s". Then the index
// rule: an index that is negative or not below the count becomes 0 when a
// profile exists, else -1.
void readProfilesFile(const EngineString& path, ProfileList& list);
