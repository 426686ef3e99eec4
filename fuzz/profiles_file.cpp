// profiles.dat: arbitrary bytes read as the profiles file.
//
// Property: the current index lies in -1..count - 1, and is -1 exactly when
// there is no profile; a file of a version above 10 gives no profile.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.h"
#include "net/player_profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::writeInput(
      "profiles.dat", std::string_view(reinterpret_cast<const char*>(data), size));
  ProfileList list;
  readProfilesFile(EngineString(path.c_str()), list);
  fuzz::require(list.currentIndex >= -1 && list.currentIndex < list.count(),
                "the index lies in -1..count - 1");
  fuzz::require((list.currentIndex == -1) == (list.count() == 0), "-1 exactly without profiles");
  if (size >= 4) {
    const int32_t version = static_cast<int32_t>(
        data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
    if (version > kNewestProfilesVersion) {
      fuzz::require(list.count() == 0, "a newer version gives no profile");
    }
  }
  return 0;
}
