// Empty-world form of the sound table counts, and the sound id checks.
#include "scene/sound_table.h"

#include "script/script_error.h"
#include "settings/config.h"

int32_t soundCount() { return 0; }
int32_t musicTrackCount() { return 0; }

bool checkSoundId(int32_t id) {
  if (id >= 0 && id < soundCount()) return true;
  if (bSound) reportScriptError("Invalid Sound ID: %d", id);
  return false;
}

bool checkTrackId(int32_t id) {
  if (id >= 0 && id < musicTrackCount()) return true;
  if (bMusic && bSound) reportScriptError("Invalid Track ID: %d", id);
  return false;
}

// stand-in until the sound table lands
int32_t findSoundId(std::string_view) { return -1; }
