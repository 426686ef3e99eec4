// The sound and music track tables: their counts and the id checks of
// sound and track operands.
//
// Until the sound table is built this is its empty-world form: no sounds.
// The music track table is always empty on this server.
#pragma once

#include <cstdint>
#include <string_view>

int32_t soundCount();
int32_t musicTrackCount();

// Id checks of sound and track operands; each reports its own script error
// when it refuses.
// Reported only while sound is on; otherwise false without a message.
bool checkSoundId(int32_t id);
// Reported only while sound and music are on; otherwise false silently.
bool checkTrackId(int32_t id);

// The id of the first sound whose name is exactly `name`, -1 when none.
int32_t findSoundId(std::string_view name);
